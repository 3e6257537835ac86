#include "peripherals/gpio.h"

#include <string>

#include "peripherals/regs.h"

namespace emu {

namespace {

// Per port: register offsets, pin count, widths of the writable fields, reset
// of the configuration register. Ports A and B have no pull-up register.
struct PortDef {
  char letter;
  uint32_t con_off, dat_off, pup_off;  // pup_off 0: none
  unsigned pins;
  uint32_t con_mask, con_reset;
};
constexpr PortDef kPortDefs[Gpio::kPorts] = {
    {'A', 0x00, 0x04, 0x00, 10, 0x3ff, 0x3ff},
    {'B', 0x08, 0x0c, 0x00, 11, 0x7ff, 0x7ff},
    {'C', 0x10, 0x14, 0x18, 16, 0xffffffff, 0xaaaaaaaa},
    {'D', 0x1c, 0x20, 0x24, 8, 0xffff, 0x0},
    {'E', 0x28, 0x2c, 0x30, 9, 0x3ffff, 0x0},
    {'F', 0x34, 0x38, 0x3c, 9, 0x3fffff, 0x0},
    {'G', 0x40, 0x44, 0x48, 8, 0xffff, 0x0},
};

enum : uint32_t { SPUCR = 0x4c, EXTINT = 0x50, EXTINTPND = 0x54 };

constexpr RegDef kOtherRegs[] = {
    {"SPUCR", SPUCR, 0x4, 0x7, Access::RW},
    {"EXTINT", EXTINT, 0x0, 0x77777777, Access::RW},
    {"EXTINTPND", EXTINTPND, 0x0, 0xf, Access::W1C},
};

constexpr unsigned kEintFunction = 3;  // PCONG field 11
constexpr unsigned kIntpndEint0 = 25;  // EINT0..3 at 25..22
constexpr unsigned kIntpndEint4567 = 21;

uint32_t pin_mask(unsigned pins) { return pins >= 32 ? 0xffffffff : (1u << pins) - 1; }

}  // namespace

Gpio::Gpio(Context& ctx) : Peripheral(ctx, "gpio", kBase, kSize) {
  for (auto& p : ports_) p.ext = 0xffffffff;
  reset();
}

int Gpio::index(char port) {
  if (port >= 'a' && port <= 'g') port = char(port - 'a' + 'A');
  return port >= 'A' && port <= 'G' ? port - 'A' : -1;
}

unsigned Gpio::pins(char port) {
  int i = index(port);
  return i < 0 ? 0 : kPortDefs[i].pins;
}

void Gpio::reset() {
  for (unsigned i = 0; i < kPorts; ++i) {
    ports_[i].con = kPortDefs[i].con_reset;
    ports_[i].dat = 0;  // undefined at reset; reads as 0 until written
    ports_[i].pup = 0;
  }
  spucr_ = find_reg(kOtherRegs, SPUCR)->reset;
  extint_ = 0;
  extintpnd_ = 0;
  update_irq();
}

uint32_t Gpio::dat(char port) const {
  int i = index(port);
  return i < 0 ? 0 : ports_[i].dat;
}
uint32_t Gpio::con(char port) const {
  int i = index(port);
  return i < 0 ? 0 : ports_[i].con;
}
uint32_t Gpio::pup(char port) const {
  int i = index(port);
  return i < 0 ? 0 : ports_[i].pup;
}

unsigned Gpio::pin_function(char port, unsigned pin) const {
  int i = index(port);
  if (i < 0 || pin >= kPortDefs[i].pins) return 0;
  uint32_t con = ports_[i].con;
  if (i <= 1) return (con >> pin) & 1;  // A, B: 0 output, 1 function
  if (kPortDefs[i].letter == 'F' && pin >= 5) {
    unsigned v = (con >> (10 + 3 * (pin - 5))) & 7;  // PF5-8: 3-bit fields
    return v >= 2 ? v : 0;
  }
  unsigned v = (con >> (2 * pin)) & 3;
  return v >= 2 ? v : 0;
}

Gpio::PinMode Gpio::pin_mode(char port, unsigned pin) const {
  int i = index(port);
  if (i < 0 || pin >= kPortDefs[i].pins) return PinMode::Input;
  uint32_t con = ports_[i].con;
  if (i <= 1) return (con >> pin & 1) ? PinMode::Function : PinMode::Output;
  unsigned v =
      (kPortDefs[i].letter == 'F' && pin >= 5) ? (con >> (10 + 3 * (pin - 5))) & 7 : (con >> (2 * pin)) & 3;
  if (v == 0) return PinMode::Input;
  if (v == 1) return PinMode::Output;
  return PinMode::Function;
}

bool Gpio::pin_level(char port, unsigned pin) const {
  int i = index(port);
  if (i < 0 || pin >= kPortDefs[i].pins) return true;
  if (pin_mode(port, pin) == PinMode::Output) return (ports_[i].dat >> pin) & 1;
  return (ports_[i].ext >> pin) & 1;
}

uint32_t Gpio::read_dat(unsigned p) const {
  uint32_t v = 0;
  for (unsigned pin = 0; pin < kPortDefs[p].pins; ++pin)
    if (pin_level(kPortDefs[p].letter, pin)) v |= 1u << pin;
  return v;
}

bool Gpio::eint_enabled(unsigned n) const { return pin_function('G', n) == kEintFunction; }

void Gpio::set_input(char port, unsigned pin, bool level) {
  int i = index(port);
  if (i < 0 || pin >= kPortDefs[i].pins) return;
  bool old = (ports_[i].ext >> pin) & 1;
  if (level)
    ports_[i].ext |= 1u << pin;
  else
    ports_[i].ext &= ~(1u << pin);
  if (kPortDefs[i].letter == 'G' && old != level && eint_enabled(pin)) eint_edge(pin, old, level);
  update_irq();
}

void Gpio::eint_edge(unsigned n, bool old_level, bool new_level) {
  unsigned code = (extint_ >> (4 * n)) & 7;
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
    extintpnd_ |= 1u << (n - 4);
}

// Level triggers and the EINT4567 summary line are recomputed from the state.
void Gpio::update_irq() {
  for (unsigned n = 0; n < 8; ++n) {
    unsigned code = (extint_ >> (4 * n)) & 7;
    bool level_trigger = code <= 1;
    bool active = false;
    if (level_trigger && eint_enabled(n)) {
      bool pin = (ports_[6].ext >> n) & 1;
      active = code == 0 ? !pin : pin;
    }
    if (n < 4)
      ctx_.irq_level(kIntpndEint0 - n, active);
    else if (active)
      extintpnd_ |= 1u << (n - 4);
  }
  ctx_.irq_level(kIntpndEint4567, extintpnd_ != 0);
}

void Gpio::write_port_reg(unsigned p, unsigned reg, uint32_t value) {
  Port& port = ports_[p];
  const PortDef& def = kPortDefs[p];
  if (reg == 0)
    port.con = value & def.con_mask;
  else if (reg == 1)
    port.dat = value & pin_mask(def.pins);
  else
    port.pup = value & pin_mask(def.pins);
  if (reg != 2)
    for (auto& fn : listeners_) fn(def.letter);
}

uint32_t Gpio::mmio_read(uint32_t addr, unsigned) {
  uint32_t off = addr - kBase;
  for (unsigned p = 0; p < kPorts; ++p) {
    const PortDef& def = kPortDefs[p];
    if (off == def.con_off) return ports_[p].con;
    if (off == def.dat_off) return read_dat(p);
    if (def.pup_off && off == def.pup_off) return ports_[p].pup;
  }
  switch (off) {
    case SPUCR:
      return spucr_;
    case EXTINT:
      return extint_;
    case EXTINTPND:
      return extintpnd_;
  }
  ctx_.guest_error(name(), "read of unknown offset");
  return 0;
}

void Gpio::mmio_write(uint32_t addr, uint32_t value, unsigned) {
  uint32_t off = addr - kBase;
  for (unsigned p = 0; p < kPorts; ++p) {
    const PortDef& def = kPortDefs[p];
    unsigned reg = off == def.con_off                    ? 0
                   : off == def.dat_off                  ? 1
                   : (def.pup_off && off == def.pup_off) ? 2
                                                         : 3;
    if (reg == 3) continue;
    write_port_reg(p, reg, value);
    if (p == 6 && reg == 0) update_irq();  // EINT functions of port G changed
    return;
  }
  switch (off) {
    case SPUCR:
      spucr_ = value & find_reg(kOtherRegs, SPUCR)->writable;
      return;
    case EXTINT:
      extint_ = value & find_reg(kOtherRegs, EXTINT)->writable;
      update_irq();
      return;
    case EXTINTPND:
      extintpnd_ &= ~(value & 0xf);
      update_irq();
      return;
  }
  ctx_.guest_error(name(), "write to unknown offset");
}

}  // namespace emu
