#include "peripherals/watchdog.h"

#include "peripherals/regs.h"

namespace emu {

namespace {

enum : uint32_t { WTCON = 0x0, WTDAT = 0x4, WTCNT = 0x8 };

constexpr RegDef kRegs[] = {
    {"WTCON", WTCON, 0x8021, 0xff3d, Access::RW},  // prescaler[15:8] en b5 clk[4:3] int b2 rst b0
    {"WTDAT", WTDAT, 0x8000, 0xffff, Access::RW},
    {"WTCNT", WTCNT, 0x8000, 0xffff, Access::RW},
};

constexpr uint32_t kEnable = 1u << 5, kIntEnable = 1u << 2, kResetEnable = 1u << 0;

}  // namespace

Watchdog::Watchdog(Context& ctx) : Peripheral(ctx, "watchdog", kBase, kSize) { reset(); }

void Watchdog::reset() {
  if (event_) ctx_.scheduler().cancel(event_);
  event_ = 0;
  wtcon_ = find_reg(kRegs, WTCON)->reset;
  wtdat_ = find_reg(kRegs, WTDAT)->reset;
  cnt_at_start_ = find_reg(kRegs, WTCNT)->reset;
  start_cycle_ = ctx_.now();
  plan();
}

bool Watchdog::enabled() const { return (wtcon_ & kEnable) != 0; }

uint64_t Watchdog::cycles_per_tick() const {
  uint64_t prescaler = (wtcon_ >> 8) & 0xff;
  uint64_t div = 16u << ((wtcon_ >> 3) & 3);
  return (prescaler + 1) * div;
}

uint32_t Watchdog::count() const {
  if (!enabled()) return cnt_at_start_;
  uint64_t ticks = (ctx_.now() - start_cycle_) / cycles_per_tick();
  uint64_t period = cnt_at_start_ ? cnt_at_start_ : 0x10000;
  if (ticks >= period) return 0;  // expiry is due this instant
  return uint32_t((period - ticks) & 0xffff);
}

bool Watchdog::mmio_time_dependent(uint32_t addr) const { return addr - kBase == WTCNT && enabled(); }

void Watchdog::plan() {
  if (event_) ctx_.scheduler().cancel(event_);
  event_ = 0;
  if (!enabled()) return;
  uint64_t period = cnt_at_start_ ? cnt_at_start_ : 0x10000;
  event_ = ctx_.scheduler().schedule_at(start_cycle_ + period * cycles_per_tick(), "watchdog",
                                        [this](uint64_t when) { expire(when); });
}

void Watchdog::expire(uint64_t when) {
  event_ = 0;
  cnt_at_start_ = wtdat_;
  start_cycle_ = when;
  uint32_t con = wtcon_;
  plan();
  if (con & kIntEnable) ctx_.irq_pulse(kIrqBit);
  if (con & kResetEnable) ctx_.request_reset("watchdog");
}

uint32_t Watchdog::mmio_read(uint32_t addr, unsigned) {
  switch (addr - kBase) {
    case WTCON:
      return wtcon_;
    case WTDAT:
      return wtdat_;
    case WTCNT:
      return count();
  }
  ctx_.guest_error(name(), "read of unknown offset");
  return 0;
}

void Watchdog::mmio_write(uint32_t addr, uint32_t value, unsigned) {
  uint32_t off = addr - kBase;
  const RegDef* r = write_target(ctx_, name(), kRegs, off);
  if (!r) return;
  value &= r->writable;
  switch (off) {
    case WTCON: {
      uint32_t live = count();
      wtcon_ = value;
      cnt_at_start_ = live;
      start_cycle_ = ctx_.now();
      break;
    }
    case WTDAT:
      wtdat_ = value;
      return;
    case WTCNT:
      cnt_at_start_ = value;
      start_cycle_ = ctx_.now();
      break;
  }
  plan();
}

}  // namespace emu
