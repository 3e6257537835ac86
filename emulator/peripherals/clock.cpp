#include "peripherals/clock.h"

#include "peripherals/regs.h"

namespace emu {

namespace {

enum : uint32_t { PLLCON = 0x0, CLKCON = 0x4, CLKSLOW = 0x8, LOCKTIME = 0xc };

constexpr RegDef kRegs[] = {
    {"PLLCON", PLLCON, 0x38080, 0xff3f3, Access::RW},  // MDIV[19:12] PDIV[9:4] SDIV[1:0]
    {"CLKCON", CLKCON, 0x7ff8, 0x7fff, Access::RW},
    {"CLKSLOW", CLKSLOW, 0x9, 0x3f, Access::RW},  // SLOW_VAL[3:0] SLOW_BIT b4 PLL_OFF b5
    {"LOCKTIME", LOCKTIME, 0xfff, 0xfff, Access::RW},
};

constexpr uint32_t kClkconStop = 1u << 0, kClkconSlIdle = 1u << 1;
constexpr uint32_t kSlowBit = 1u << 4;

}  // namespace

ClockPower::ClockPower(Context& ctx, uint32_t fin_hz, std::function<void(uint32_t)> set_mclk)
    : Peripheral(ctx, "clock", kBase, kSize), fin_(fin_hz), set_mclk_(std::move(set_mclk)) {
  reset();
}

uint32_t ClockPower::pll_output(uint32_t pllcon, uint32_t fin_hz) {
  uint64_t m = ((pllcon >> 12) & 0xff) + 8;
  uint64_t p = ((pllcon >> 4) & 0x3f) + 2;
  uint64_t s = pllcon & 3;
  return uint32_t(m * fin_hz / (p << s));
}

void ClockPower::reset() {
  pllcon_ = find_reg(kRegs, PLLCON)->reset;
  clkcon_ = find_reg(kRegs, CLKCON)->reset;
  clkslow_ = find_reg(kRegs, CLKSLOW)->reset;
  locktime_ = find_reg(kRegs, LOCKTIME)->reset;
  recompute();
}

void ClockPower::recompute() {
  uint32_t hz;
  if (clkslow_ & kSlowBit) {
    uint32_t slow_val = clkslow_ & 0xf;
    hz = slow_val ? fin_ / (2 * slow_val) : fin_;
  } else {
    hz = pll_output(pllcon_, fin_);
  }
  if (hz == 0) hz = 1;
  bool changed = hz != mclk_;
  mclk_ = hz;
  if (changed && set_mclk_) set_mclk_(hz);
}

uint32_t ClockPower::mmio_read(uint32_t addr, unsigned) {
  switch (addr - kBase) {
    case PLLCON:
      return pllcon_;
    case CLKCON:
      return clkcon_;
    case CLKSLOW:
      return clkslow_;
    case LOCKTIME:
      return locktime_;
  }
  ctx_.guest_error(name(), "read of unknown offset");
  return 0;
}

void ClockPower::mmio_write(uint32_t addr, uint32_t value, unsigned) {
  uint32_t off = addr - kBase;
  const RegDef* r = write_target(ctx_, name(), kRegs, off);
  if (!r) return;
  value &= r->writable;
  switch (off) {
    case PLLCON:
      pllcon_ = value;
      recompute();
      break;
    case CLKCON:
      if (value & (kClkconStop | kClkconSlIdle)) ctx_.unimplemented(name(), "CLKCON STOP and SL_IDLE modes");
      clkcon_ = value & ~(kClkconStop | kClkconSlIdle);
      if ((clkcon_ & kClkconIdle) && idle_hook_) idle_hook_();
      break;
    case CLKSLOW:
      clkslow_ = value;
      recompute();
      break;
    case LOCKTIME:
      locktime_ = value;
      break;
  }
}

}  // namespace emu
