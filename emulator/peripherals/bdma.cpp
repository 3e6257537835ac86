/*
 * Moves data for one DMA channel a unit at a time, driven by request() calls from the peripheral.
 * Enabling the channel copies the initial registers into the current ones, and each request then
 * works on the current ones alone for address and count. When the count runs out, the channel
 * either reloads and goes on or disables itself. The status lives in ste_ rather than in the
 * register table, so it is merged into control reads and saved on its own.
 */
#include "peripherals/bdma.h"

#include <string>

namespace emu {

namespace {

constexpr uint32_t kAddrMask = 0x0FFFFFFF;
constexpr uint32_t kCountMask = 0xFFFFF;
constexpr unsigned kSteReady = 0, kSteRunning = 1, kSteTerminal = 2;
// Address direction: 0 and 3 (fixed) leave the address where it is.
constexpr unsigned kDirInc = 1, kDirDec = 2;
constexpr unsigned kIntsEveryUnit = 2, kIntsTerminal = 3;

}  // namespace

using enum Access;

// Every register resets to 0.
// clang-format off
const Bdma::Row Bdma::BDCON = {"BDCON", 0x00, 0, 0x0F, RW, &Bdma::read_bdcon, &Bdma::write_bdcon};
const Bdma::Row Bdma::BDISRC = {"BDISRC", 0x04, 0, 0xFFFFFFFF, RW};
const Bdma::Row Bdma::BDIDES = {"BDIDES", 0x08, 0, 0xFFFFFFFF, RW};
const Bdma::Row Bdma::BDICNT = {"BDICNT", 0x0C, 0, 0xFFFFFFFF, RW, nullptr, &Bdma::write_bdicnt};
const Bdma::Row Bdma::BDCSRC = {"BDCSRC", 0x10, 0, 0, RO, &Bdma::read_current};
const Bdma::Row Bdma::BDCDES = {"BDCDES", 0x14, 0, 0, RO, &Bdma::read_current};
const Bdma::Row Bdma::BDCCNT = {"BDCCNT", 0x18, 0, 0, RO};
// clang-format on
const Bdma::Row* const Bdma::kTable[] = {&BDCON, &BDISRC, &BDIDES, &BDICNT, &BDCSRC, &BDCDES, &BDCCNT};

Bdma::Bdma(Context& ctx, unsigned channel)
    : RegisterModel(ctx, channel == 0 ? "bdma0" : "bdma1", channel == 0 ? kBase0 : kBase1, kSize, kTable),
      channel_(channel) {
  reset();
}

void Bdma::reset() {
  reset_registers();
  ste_ = kSteReady;
}

// For example, QDS 0 with the status at terminal count reads 0x20. CMD reads 0.
uint32_t Bdma::read_bdcon(const Row& r) { return (reg(r) & 0x0C) | (ste_ << 4); }

uint32_t Bdma::read_current(const Row& r) {
  // The top four bits come from the initial register as it is now, the address from the current
  // one: BDISRC 0x9C000100 with a current address of 0x0C000102 reads 0x9C000102.
  const Row& initial = &r == &BDCSRC ? BDISRC : BDIDES;
  return (reg(initial) & ~kAddrMask) | reg(r);
}

void Bdma::write_bdcon(const Row& r, uint32_t v) {
  reg(r) = v & 0x0C;  // CMD clears itself
  // A cancel leaves the current addresses and count as they were, so they can still be read.
  if ((v & 3) == 3) {
    reg(BDICNT) &= ~CNT_EN;
    ste_ = kSteReady;
  } else if (v & 3) {
    ctx_.unimplemented(name(), "BDCON CMD " + std::to_string(v & 3));
  }
}

void Bdma::write_bdicnt(const Row& r, uint32_t v) {
  bool was = enabled();
  reg(r) = v;
  // Only EN going from 0 to 1 starts the channel. A write with EN already set changes the mode
  // bits at once, but its count waits for the next reload.
  if (enabled() && !was) start();
}

void Bdma::load_current() {
  reg(BDCSRC) = reg(BDISRC) & kAddrMask;
  reg(BDCDES) = reg(BDIDES) & kAddrMask;
  reg(BDCCNT) = reg(BDICNT) & kCountMask;
}

void Bdma::start() {
  load_current();
  ste_ = kSteRunning;
  unsigned qsc = reg(BDICNT) >> 30;
  // An unsupported source is only reported; the channel is still enabled and shown as running.
  if (!(channel_ == 0 && qsc == kIis))
    ctx_.unimplemented(name(), "request source QSC " + std::to_string(qsc));
  if (reg(BDCCNT) == 0) {
    terminal_count();
    return;
  }
  // This comes last because the hook may call request() straight away, which needs the current
  // registers loaded.
  if (on_enable) on_enable();
}

// Addresses wrap within 28 bits: 0x0FFFFFFE plus 2 becomes 0.
uint32_t Bdma::step(uint32_t addr, unsigned dir, unsigned unit) {
  if (dir == kDirInc) return (addr + unit) & kAddrMask;
  if (dir == kDirDec) return (addr - unit) & kAddrMask;
  return addr;
}

bool Bdma::request(unsigned src) {
  uint32_t isrc = reg(BDISRC), ides = reg(BDIDES), icnt = reg(BDICNT);
  // These are references, so the steps below update the registers themselves, and a reload in
  // terminal_count() replaces the stepped values.
  uint32_t &csrc = reg(BDCSRC), &cdes = reg(BDCDES), &ccnt = reg(BDCCNT);
  if (!enabled() || (icnt >> 30) != src || ccnt == 0) return false;
  unsigned dst = isrc >> 30;
  // Size code 3 has no unit; the request moves nothing and leaves the count unchanged.
  if (dst == 3) {
    ctx_.guest_error(name(), "BDISRC data size 11");
    return false;
  }
  unsigned unit = 1u << dst;
  unsigned dal = (isrc >> 28) & 3, das = (ides >> 28) & 3;
  if (dal == 0 || das == 0) ctx_.guest_error(name(), "address direction 00");
  Bus& bus = ctx_.bus();
  uint32_t v = unit == 1 ? bus.read8(csrc) : unit == 2 ? bus.read16(csrc) : bus.read32(csrc);
  if (unit == 1)
    bus.write8(cdes, uint8_t(v));
  else if (unit == 2)
    bus.write16(cdes, uint16_t(v));
  else
    bus.write32(cdes, v);
  // The bus must be told before cdes is stepped, while it still holds the address just written.
  bus.notify_external_write(cdes, unit);
  csrc = step(csrc, dal, unit);
  cdes = step(cdes, das, unit);
  // The count is in bytes and stops at 0 instead of wrapping. A count of 3 with 2-byte units goes
  // 3, 1, 0, so two units move.
  ccnt = ccnt > unit ? ccnt - unit : 0;
  unsigned ints = (reg(BDICNT) >> 22) & 3;
  // The last unit raises its interrupt inside terminal_count(), so the else keeps INTS 10 from
  // signalling it twice.
  if (ccnt == 0)
    terminal_count();
  else if (ints == kIntsEveryUnit)
    signal();
  return true;
}

void Bdma::terminal_count() {
  unsigned ints = (reg(BDICNT) >> 22) & 3;
  ste_ = kSteTerminal;
  if (ints == kIntsTerminal || ints == kIntsEveryUnit) signal();
  if (reg(BDICNT) & CNT_AR) {
    load_current();
    // If the reloaded count is 0, the status stays at terminal count and request() refuses further
    // units, although EN is still set.
    if (reg(BDCCNT) != 0) ste_ = kSteRunning;
  } else {
    reg(BDICNT) &= ~CNT_EN;
  }
}

void Bdma::signal() { ctx_.irq_pulse(irq_bit()); }

void Bdma::save_model(StateWriter& w) const { w.u32(ste_); }
void Bdma::load_model(StateReader& r) { ste_ = r.u32(); }

}  // namespace emu
