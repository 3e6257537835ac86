/*
 * Derives the core clock from the PLL and slow-mode registers and passes it to the board through a
 * callback when it changes. Writes to PLLCON and CLKSLOW are stored and then lead to recompute();
 * a PLLCON write is first checked against the documented limits, which reports risks but does not
 * block the setting. CLKCON writes take a separate path that calls the idle hook, and the idle bit
 * then stays set until wake() or another write clears it.
 */
#include "peripherals/clock.h"

#include <cstdio>

namespace emu {

namespace {

constexpr uint32_t kClkconStop = 1u << 0, kClkconSlIdle = 1u << 1;
constexpr uint32_t kSlowBit = 1u << 4;

// The PLL's documented operating limits, Hz: 1 MHz <= Fin/p < 2 MHz,
// 20 MHz < Fpllo < 66 MHz, Fpllo * 2^s < 170 MHz; and its lock time.
constexpr double kPhaseMin = 1e6, kPhaseMax = 2e6;
// A value equal to one of these limits already counts as a risk, unlike kPhaseMin, which is
// allowed.
constexpr double kPllMin = 20e6, kPllMax = 66e6, kVcoMax = 170e6;
constexpr double kLockSeconds = 280e-6;

}  // namespace

using enum Access;

// PLLCON: MDIV [19:12], PDIV [9:4], SDIV [1:0]. CLKSLOW: SLOW_VAL [3:0],
// SLOW_BIT b4, PLL_OFF b5.
// clang-format off
const ClockPower::Row ClockPower::PLLCON = {
    "PLLCON", 0x0, 0x38080, 0xff3f3, RW, nullptr, &ClockPower::write_clock};
const ClockPower::Row ClockPower::CLKCON = {
    "CLKCON", 0x4, 0x7ff8, 0x7fff, RW, nullptr, &ClockPower::write_clkcon};
const ClockPower::Row ClockPower::CLKSLOW = {
    "CLKSLOW", 0x8, 0x9, 0x3f, RW, nullptr, &ClockPower::write_clock};
const ClockPower::Row ClockPower::LOCKTIME = {"LOCKTIME", 0xc, 0xfff, 0xfff, RW};
// clang-format on
const ClockPower::Row* const ClockPower::kTable[] = {&PLLCON, &CLKCON, &CLKSLOW, &LOCKTIME};

ClockPower::ClockPower(Context& ctx, uint32_t fin_hz, std::function<void(uint32_t)> set_mclk)
    : RegisterModel(ctx, "clock", kBase, kSize, kTable), fin_(fin_hz), set_mclk_(std::move(set_mclk)) {
  // The reset runs recompute() with mclk_ still 0, so set_mclk is called during construction and
  // must be usable by then.
  reset();
}

// For 0x38021 and 8 MHz: m = 56 + 8 = 64, p = 2 + 2 = 4, s = 1, so 64 * 8 MHz / 8 = 64 MHz. The
// product is 64 bits wide because m can reach 263, which would overflow 32 bits with a crystal
// above about 16 MHz.
uint32_t ClockPower::pll_output(uint32_t pllcon, uint32_t fin_hz) {
  uint64_t m = ((pllcon >> 12) & 0xff) + 8;
  uint64_t p = ((pllcon >> 4) & 0x3f) + 2;
  uint64_t s = pllcon & 3;
  return uint32_t(m * fin_hz / (p << s));
}

void ClockPower::reset() {
  reset_registers();
  recompute();
}

void ClockPower::recompute() {
  uint32_t hz;
  // Slow mode bypasses the PLL, so a PLLCON write made now affects MCLK only after SLOW_BIT
  // clears. SLOW_VAL 9 with 8 MHz gives 8 MHz / 18, about 444 kHz.
  if (reg(CLKSLOW) & kSlowBit) {
    uint32_t slow_val = reg(CLKSLOW) & 0xf;
    hz = slow_val ? fin_ / (2 * slow_val) : fin_;
  } else {
    hz = pll_output(reg(PLLCON), fin_);
  }
  // The integer divisions can round down to 0; the floor of 1 Hz keeps a zero clock from the
  // callback.
  if (hz == 0) hz = 1;
  bool changed = hz != mclk_;
  // Stored before the callback runs, so mclk() already returns the new value inside it.
  mclk_ = hz;
  if (changed && set_mclk_) set_mclk_(hz);
}

void ClockPower::write_clock(const Row& r, uint32_t v) {
  reg(r) = v;
  // LOCKTIME is looked at only here, so a program has to set it before PLLCON for it to count.
  if (&r == &PLLCON) check_pll(v);
  recompute();
}

// A new PLL setting against the documented limits and the lock time.
void ClockPower::check_pll(uint32_t v) {
  const unsigned mdiv = (v >> 12) & 0xff, pdiv = (v >> 4) & 0x3f, sdiv = v & 3;
  // The limits are tested independently, so one write can report several risks. PLLCON 0x38021
  // with 8 MHz puts 8 / 4 = 2 MHz into the phase detector, which is reported as at its limit.
  const double phase = double(fin_) / (pdiv + 2);
  const double fout = double(pll_output(v, fin_)), vco = fout * double(1u << sdiv);
  char setting[64];
  std::snprintf(setting, sizeof setting, "PLLCON 0x%05x (MDIV %u, PDIV %u, SDIV %u)", v, mdiv, pdiv, sdiv);
  char what[192];
  if (phase < kPhaseMin || phase >= kPhaseMax) {
    std::snprintf(what, sizeof what, "%s: %.6g MHz into the phase detector, %s (1 MHz <= Fin/p < 2 MHz)",
                  setting, phase / 1e6, phase == kPhaseMax ? "at its limit" : "outside its range");
    ctx_.board_risk(name(), BoardRisk::PllLimits, what);
  }
  if (fout <= kPllMin || fout >= kPllMax) {
    std::snprintf(what, sizeof what, "%s: Fpllo %.6g MHz, %s (20 MHz < Fpllo < 66 MHz)", setting, fout / 1e6,
                  fout == kPllMin || fout == kPllMax ? "at a limit" : "outside its range");
    ctx_.board_risk(name(), BoardRisk::PllLimits, what);
  }
  if (vco >= kVcoMax) {
    std::snprintf(what, sizeof what, "%s: Fpllo x 2^s %.6g MHz, %s (below 170 MHz)", setting, vco / 1e6,
                  vco == kVcoMax ? "at its limit" : "past its limit");
    ctx_.board_risk(name(), BoardRisk::PllLimits, what);
  }
  // LOCKTIME counts crystal cycles: at 8 MHz, 4095 lasts about 512 us, while 2000 lasts 250 us and
  // is reported.
  const double lock = double(reg(LOCKTIME)) / fin_;
  if (lock < kLockSeconds) {
    std::snprintf(what, sizeof what, "%s with LOCKTIME %u: %.0f us to lock (more than 280 us needed)",
                  setting, reg(LOCKTIME), lock * 1e6);
    ctx_.board_risk(name(), BoardRisk::PllLockTime, what);
  }
}

void ClockPower::write_clkcon(const Row& r, uint32_t v) {
  if (v & (kClkconStop | kClkconSlIdle)) ctx_.unimplemented(name(), "CLKCON STOP and SL_IDLE modes");
  // STOP and SL_IDLE are not stored, so they read back 0; an IDLE bit in the same write still
  // works.
  reg(r) = v & ~(kClkconStop | kClkconSlIdle);
  // The bit is stored first, so idle() is true when the hook runs. The hook runs on each write
  // with IDLE set, even if it was set before.
  if ((reg(r) & kClkconIdle) && idle_hook_) idle_hook_();
}

// MCLK is the board's to restore with its history of clock changes.
void ClockPower::save_model(StateWriter& w) const { w.u32(mclk_); }
// Restoring does not call set_mclk_; later recomputations compare against this value to detect a
// change.
void ClockPower::load_model(StateReader& r) { mclk_ = r.u32(); }

}  // namespace emu
