/*
 * Holds the count as a stored value and the cycle it was valid at, and derives the current count
 * and the expiry from that pair. Whatever changes the pair or the tick length must call plan()
 * afterwards, or the scheduled expiry no longer matches what WTCNT reads. A WTDAT write does
 * neither and counts from the next expiry on.
 */
#include "peripherals/watchdog.h"

namespace emu {

namespace {

constexpr uint32_t kEnable = 1u << 5, kIntEnable = 1u << 2, kResetEnable = 1u << 0;

}  // namespace

using enum Access;

// WTCON: prescaler [15:8], enable b5, clock select [4:3], interrupt b2, reset b0.
// clang-format off
const Watchdog::Row Watchdog::WTCON = {"WTCON", 0x0, 0x8021, 0xff3d, RW, nullptr, &Watchdog::write_wtcon};
const Watchdog::Row Watchdog::WTDAT = {"WTDAT", 0x4, 0x8000, 0xffff, RW};
const Watchdog::Row Watchdog::WTCNT = {
    "WTCNT", 0x8, 0x8000, 0xffff, RW, &Watchdog::read_wtcnt, &Watchdog::write_wtcnt, 0, &Watchdog::counting};
// clang-format on
const Watchdog::Row* const Watchdog::kTable[] = {&WTCON, &WTDAT, &WTCNT};

Watchdog::Watchdog(Context& ctx) : RegisterModel(ctx, "watchdog", kBase, kSize, kTable) { reset(); }

void Watchdog::reset() {
  if (event_) ctx_.scheduler().cancel(event_);
  event_ = 0;
  reset_registers();
  start_cycle_ = ctx_.now();
  plan();
}

bool Watchdog::enabled() const { return (reg(WTCON) & kEnable) != 0; }

uint64_t Watchdog::cycles_per_tick() const {
  uint64_t prescaler = (reg(WTCON) >> 8) & 0xff;
  // Clock select 3 gives 16 << 3 = 128, so with prescaler 1 a tick lasts 256 cycles.
  uint64_t div = 16u << ((reg(WTCON) >> 3) & 3);
  return (prescaler + 1) * div;
}

uint32_t Watchdog::count() const {
  if (!enabled()) return reg(WTCNT);
  uint64_t ticks = (ctx_.now() - start_cycle_) / cycles_per_tick();
  uint64_t period = reg(WTCNT) ? reg(WTCNT) : 0x10000;
  if (ticks >= period) return 0;  // expiry is due this instant
  // The mask matters for a stored 0: it counts from 0x10000, which reads as 0 until the first tick
  // and 0xffff after it.
  return uint32_t((period - ticks) & 0xffff);
}

void Watchdog::plan() {
  if (event_) ctx_.scheduler().cancel(event_);
  event_ = 0;
  if (!enabled()) return;
  uint64_t period = reg(WTCNT) ? reg(WTCNT) : 0x10000;
  event_ = ctx_.scheduler().schedule_at(start_cycle_ + period * cycles_per_tick(), "watchdog", expiry());
}

void Watchdog::expire(uint64_t when) {
  event_ = 0;
  reg(WTCNT) = reg(WTDAT);
  start_cycle_ = when;
  uint32_t con = reg(WTCON);
  plan();
  if (con & kIntEnable) ctx_.irq_pulse(kIrqBit);
  if (con & kResetEnable) ctx_.request_reset("watchdog");
}

uint32_t Watchdog::read_wtcnt(const Row&) { return count(); }

void Watchdog::write_wtcon(const Row& r, uint32_t v) {
  // Taken before WTCON changes, since the elapsed ticks were counted at the old rate. Stopping
  // thus freezes the current count in WTCNT, and the part of a tick already elapsed is dropped.
  uint32_t live = count();
  reg(r) = v;
  reg(WTCNT) = live;
  start_cycle_ = ctx_.now();
  plan();
}

void Watchdog::write_wtcnt(const Row& r, uint32_t v) {
  reg(r) = v;
  start_cycle_ = ctx_.now();
  plan();
}

void Watchdog::save_model(StateWriter& w) const {
  w.u64(start_cycle_);
  w.u64(event_);
}

void Watchdog::load_model(StateReader& r) {
  start_cycle_ = r.u64();
  event_ = r.u64();
  // The saved id is bound to a new callback for this object; 0 means no expiry was pending.
  if (event_) ctx_.scheduler().rebind(event_, expiry());
}

}  // namespace emu
