/*
 * Turns guest accesses to the port registers and level changes from the board into pin levels,
 * listener calls and interrupt requests. A port letter becomes an index that selects its row in
 * the port table and its word of external levels, and the same index sits in the register rows so
 * that shared handlers know their port. Edges are judged once, at the moment an input changes;
 * level triggers and the shared EINT4-7 line are worked out again from the registers and external
 * levels after a change that can affect them. Handlers therefore store the new value first and
 * recompute second.
 */
#include "peripherals/gpio.h"

#include <cstdio>
#include <string>

namespace emu {

namespace {

// All eight port G pins use this same field value, so one test covers EINT0 to EINT7.
constexpr unsigned kEintFunction = 3;  // PCONG field 11
// The bit numbers run downwards, so the request bit is this value minus n: EINT2 is 25 - 2 = 23.
constexpr unsigned kIntpndEint0 = 25;  // EINT0..3 at 25..22
constexpr unsigned kIntpndEint4567 = 21;

}  // namespace

using enum Access;

// The writable bits of PCONx are its fields; of PDATx and PUPx, its pins. The
// last field of a PCONx or PDATx row is the port (0 = A) its handlers serve.
// clang-format off
const Gpio::Row Gpio::PCONA = {"PCONA", 0x00, 0x3ff, 0x3ff, RW, nullptr, &Gpio::write_port, 0};
const Gpio::Row Gpio::PDATA = {"PDATA", 0x04, 0x0, 0x3ff, RW, &Gpio::read_dat, &Gpio::write_port, 0};
const Gpio::Row Gpio::PCONB = {"PCONB", 0x08, 0x7ff, 0x7ff, RW, nullptr, &Gpio::write_port, 1};
const Gpio::Row Gpio::PDATB = {"PDATB", 0x0c, 0x0, 0x7ff, RW, &Gpio::read_dat, &Gpio::write_port, 1};
// Each two-bit field resets to 2, so all sixteen pins start in a function mode, not as inputs.
const Gpio::Row Gpio::PCONC = {"PCONC", 0x10, 0xaaaaaaaa, 0xffffffff, RW, nullptr, &Gpio::write_port, 2};
const Gpio::Row Gpio::PDATC = {"PDATC", 0x14, 0x0, 0xffff, RW, &Gpio::read_dat, &Gpio::write_port, 2};
const Gpio::Row Gpio::PUPC = {"PUPC", 0x18, 0x0, 0xffff, RW};
const Gpio::Row Gpio::PCOND = {"PCOND", 0x1c, 0x0, 0xffff, RW, nullptr, &Gpio::write_port, 3};
const Gpio::Row Gpio::PDATD = {"PDATD", 0x20, 0x0, 0xff, RW, &Gpio::read_dat, &Gpio::write_port, 3};
const Gpio::Row Gpio::PUPD = {"PUPD", 0x24, 0x0, 0xff, RW};
const Gpio::Row Gpio::PCONE = {"PCONE", 0x28, 0x0, 0x3ffff, RW, nullptr, &Gpio::write_port, 4};
const Gpio::Row Gpio::PDATE = {"PDATE", 0x2c, 0x0, 0x1ff, RW, &Gpio::read_dat, &Gpio::write_port, 4};
const Gpio::Row Gpio::PUPE = {"PUPE", 0x30, 0x0, 0x1ff, RW};
// The mask is 22 bits wide: pins 0-4 take two bits each (10), pins 5-8 three bits each (12).
const Gpio::Row Gpio::PCONF = {"PCONF", 0x34, 0x0, 0x3fffff, RW, nullptr, &Gpio::write_port, 5};
const Gpio::Row Gpio::PDATF = {"PDATF", 0x38, 0x0, 0x1ff, RW, &Gpio::read_dat, &Gpio::write_port, 5};
const Gpio::Row Gpio::PUPF = {"PUPF", 0x3c, 0x0, 0x1ff, RW};
const Gpio::Row Gpio::PCONG = {"PCONG", 0x40, 0x0, 0xffff, RW, nullptr, &Gpio::write_pcong, 6};
const Gpio::Row Gpio::PDATG = {"PDATG", 0x44, 0x0, 0xff, RW, &Gpio::read_dat, &Gpio::write_port, 6};
const Gpio::Row Gpio::PUPG = {"PUPG", 0x48, 0x0, 0xff, RW};
const Gpio::Row Gpio::SPUCR = {"SPUCR", 0x4c, 0x4, 0x7, RW};
// Four bits per EINT, of which the low three hold the trigger code; the top bit of each nibble is
// not writable.
const Gpio::Row Gpio::EXTINT = {"EXTINT", 0x50, 0x0, 0x77777777, RW, nullptr, &Gpio::write_extint};
const Gpio::Row Gpio::EXTINTPND = {"EXTINTPND", 0x54, 0x0, 0xf, W1C, nullptr, &Gpio::write_extintpnd};
// clang-format on
const Gpio::Row* const Gpio::kTable[] = {&PCONA, &PDATA, &PCONB, &PDATB, &PCONC,  &PDATC,    &PUPC,  &PCOND,
                                         &PDATD, &PUPD,  &PCONE, &PDATE, &PUPE,   &PCONF,    &PDATF, &PUPF,
                                         &PCONG, &PDATG, &PUPG,  &SPUCR, &EXTINT, &EXTINTPND};
// The order must stay A to G: index() and the port number in the register rows both select entries
// by position.
const Gpio::PortDef Gpio::kPortDefs[kPorts] = {
    {'A', 10, &PCONA, &PDATA, nullptr}, {'B', 11, &PCONB, &PDATB, nullptr}, {'C', 16, &PCONC, &PDATC, &PUPC},
    {'D', 8, &PCOND, &PDATD, &PUPD},    {'E', 9, &PCONE, &PDATE, &PUPE},    {'F', 9, &PCONF, &PDATF, &PUPF},
    {'G', 8, &PCONG, &PDATG, &PUPG},
};

Gpio::Gpio(Context& ctx) : RegisterModel(ctx, "gpio", kBase, kSize, kTable) {
  // Done here and not in reset(), so the levels the board has put on the pins survive a reset.
  ext_.fill(0xffffffff);
  reset();
}

int Gpio::index(char port) {
  // Lower-case letters are accepted too; anything outside A-G gives -1, which callers must test
  // before indexing.
  if (port >= 'a' && port <= 'g') port = char(port - 'a' + 'A');
  return port >= 'A' && port <= 'G' ? port - 'A' : -1;
}

unsigned Gpio::pins(char port) {
  int i = index(port);
  return i < 0 ? 0 : kPortDefs[i].pins;
}

// The data latches are undefined at reset; they read as 0 until written.
void Gpio::reset() {
  reset_registers();
  // With PCONG back at 0 no pin is an EINT and EXTINTPND is 0, so this drops all five request
  // lines.
  update_irq();
}

uint32_t Gpio::dat(char port) const {
  int i = index(port);
  return i < 0 ? 0 : reg(*kPortDefs[i].dat);
}
uint32_t Gpio::con(char port) const {
  int i = index(port);
  return i < 0 ? 0 : reg(*kPortDefs[i].con);
}
uint32_t Gpio::pup(char port) const {
  int i = index(port);
  // Ports A and B have no such register and give 0, as an unknown port does.
  return i < 0 || !kPortDefs[i].pup ? 0 : reg(*kPortDefs[i].pup);
}

unsigned Gpio::pin_function(char port, unsigned pin) const {
  int i = index(port);
  if (i < 0 || pin >= kPortDefs[i].pins) return 0;
  uint32_t con = reg(*kPortDefs[i].con);
  if (i <= 1) return (con >> pin) & 1;  // A, B: 0 output, 1 function
  if (kPortDefs[i].letter == 'F' && pin >= 5) {
    // PF5's field starts at bit 10, after five two-bit fields; PF6's starts at 10 + 3 = 13.
    unsigned v = (con >> (10 + 3 * (pin - 5))) & 7;  // PF5-8: 3-bit fields
    // Field values 0 (input) and 1 (output) both come back as 0; pin_mode() tells them apart.
    return v >= 2 ? v : 0;
  }
  unsigned v = (con >> (2 * pin)) & 3;
  return v >= 2 ? v : 0;
}

Gpio::PinMode Gpio::pin_mode(char port, unsigned pin) const {
  int i = index(port);
  if (i < 0 || pin >= kPortDefs[i].pins) return PinMode::Input;
  uint32_t con = reg(*kPortDefs[i].con);
  if (i <= 1) return (con >> pin & 1) ? PinMode::Function : PinMode::Output;
  unsigned v =
      (kPortDefs[i].letter == 'F' && pin >= 5) ? (con >> (10 + 3 * (pin - 5))) & 7 : (con >> (2 * pin)) & 3;
  if (v == 0) return PinMode::Input;
  if (v == 1) return PinMode::Output;
  return PinMode::Function;
}

bool Gpio::pin_level(char port, unsigned pin) const {
  int i = index(port);
  // A pin that does not exist reads high, like one nothing drives.
  if (i < 0 || pin >= kPortDefs[i].pins) return true;
  if (pin_mode(port, pin) == PinMode::Output) return (reg(*kPortDefs[i].dat) >> pin) & 1;
  return (ext_[i] >> pin) & 1;
}

uint32_t Gpio::read_dat(const Row& r) {
  const PortDef& def = kPortDefs[r.unit];
  uint32_t v = 0;
  for (unsigned pin = 0; pin < def.pins; ++pin) {
    if (pin_level(def.letter, pin)) v |= 1u << pin;
    // The report does not alter the value: the external level has already gone into the result.
    // Each affected pin is reported separately, on every read.
    if ((connected_[r.unit] >> pin & 1) && pin_mode(def.letter, pin) == PinMode::Function) {
      char what[96];
      unsigned fn = pin_function(def.letter, pin);
      if (def.letter == 'G' && fn == kEintFunction)
        std::snprintf(what, sizeof what,
                      "%s read while P%c%u is in its function EINT%u: the pin reads undefined",
                      std::string(r.name).c_str(), def.letter, pin, pin);
      else
        std::snprintf(what, sizeof what, "%s read while P%c%u is in its function %u: the pin reads undefined",
                      std::string(r.name).c_str(), def.letter, pin, fn);
      ctx_.board_risk(name(), BoardRisk::GpioFunctionRead, what);
    }
  }
  return v;
}

void Gpio::connect_input(char port, unsigned pin) {
  int i = index(port);
  if (i >= 0 && pin < kPortDefs[i].pins) connected_[i] |= 1u << pin;
}

bool Gpio::eint_enabled(unsigned n) const { return pin_function('G', n) == kEintFunction; }

void Gpio::set_input(char port, unsigned pin, bool level) {
  int i = index(port);
  if (i < 0 || pin >= kPortDefs[i].pins) return;
  bool old = (ext_[i] >> pin) & 1;
  if (level)
    ext_[i] |= 1u << pin;
  else
    ext_[i] &= ~(1u << pin);
  // The old != level test matters for the both-edges codes, which fire without comparing levels:
  // setting the same level twice must not count as an edge.
  if (kPortDefs[i].letter == 'G' && old != level && eint_enabled(pin)) eint_edge(pin, old, level);
  // Needed after an edge as well, because eint_edge() only sets the EXTINTPND bit for EINT4-7 and
  // the shared line is raised here.
  update_irq();
}

void Gpio::eint_edge(unsigned n, bool old_level, bool new_level) {
  // With EXTINT 0x200, EINT2 has code (0x200 >> 8) & 7 = 2, so a high-to-low change pulses bit 23.
  // Codes 0 and 1 are level triggers and fire nothing here.
  unsigned code = (reg(EXTINT) >> (4 * n)) & 7;
  bool fire = false;
  if (code >= 6)
    fire = true;  // both edges
  else if (code >= 4)
    fire = !old_level && new_level;  // rising
  else if (code >= 2)
    fire = old_level && !new_level;  // falling
  if (!fire) return;
  if (n < 4)
    ctx_.irq_pulse(kIntpndEint0 - n);
  else
    reg(EXTINTPND) |= 1u << (n - 4);
}

// Level triggers and the EINT4567 summary line are recomputed from the state.
void Gpio::update_irq() {
  for (unsigned n = 0; n < 8; ++n) {
    unsigned code = (reg(EXTINT) >> (4 * n)) & 7;
    bool level_trigger = code <= 1;
    bool active = false;
    if (level_trigger && eint_enabled(n)) {
      bool pin = (ext_[6] >> n) & 1;
      active = code == 0 ? !pin : pin;
    }
    if (n < 4)
      ctx_.irq_level(kIntpndEint0 - n, active);
    else if (active)
      reg(EXTINTPND) |= 1u << (n - 4);
  }
  // Must follow the loop, which may just have set a pending bit.
  ctx_.irq_level(kIntpndEint4567, reg(EXTINTPND) != 0);
}

void Gpio::write_port(const Row& r, uint32_t v) {
  // Stored before the listeners run, so one that calls dat() or con() sees the new value. They run
  // even when the value is unchanged.
  reg(r) = v;
  for (auto& fn : listeners_) fn(kPortDefs[r.unit].letter);
}

// The EINT functions of port G may have changed.
void Gpio::write_pcong(const Row& r, uint32_t v) {
  write_port(r, v);
  // Switching a pin to EINT can raise a level request at once, but never counts as an edge.
  update_irq();
}

void Gpio::write_extint(const Row& r, uint32_t v) {
  reg(r) = v;
  update_irq();
}

void Gpio::write_extintpnd(const Row& r, uint32_t v) {
  // With 0x3 pending, writing 0x1 leaves 0x2 and the shared line stays requested. A level trigger
  // still active has its bit set again by update_irq().
  reg(r) &= ~v;
  update_irq();
}

// The pins' listeners (the codec, the touch panel) keep their own state.
void Gpio::save_model(StateWriter& w) const {
  for (uint32_t e : ext_) w.u32(e);
}

void Gpio::load_model(StateReader& r) {
  // Read in the order save_model() wrote them, A to G. No listener is called and no interrupt line
  // recomputed here.
  for (uint32_t& e : ext_) e = r.u32();
}

}  // namespace emu
