// Clock and power management of the S3C44B0X (window 0x01D80000-0x01D8000F).
//
// Registers: PLLCON, CLKCON, CLKSLOW, LOCKTIME. No interrupt line.
//
// MCLK = Fpllo = (MDIV + 8) * Fin / ((PDIV + 2) * 2^SDIV) with Fin the 8 MHz
// crystal; in slow mode (CLKSLOW.SLOW_BIT) MCLK = Fin / (2 * SLOW_VAL), or Fin
// when SLOW_VAL is 0. The reset PLLCON 0x38080 gives 51.2 MHz; the firmware's
// 0x38021 gives 64 MHz. A new PLL setting takes effect at once (the lock time
// is not modelled: the core would stall for LOCKTIME / Fin, a few hundred
// microseconds, once at start-up). A PLLCON write at or outside the PLL's
// documented limits (1 MHz <= Fin/p < 2 MHz, 20 MHz < Fpllo < 66 MHz,
// Fpllo * 2^s < 170 MHz) is a board risk (pll-limits), and so is one with a
// lock time under 280 us (pll-lock-time).
//
// CLKCON.IDLE stops the core until the interrupt controller asserts nIRQ or
// nFIQ (a request that is unmasked, with its line enabled in INTCON); the bit
// clears itself on wake-up. STOP and SL_IDLE are reported as unimplemented.
// The peripheral clock-enable bits are kept and read back; models do not stop
// when their clock is gated.
#pragma once

#include <cstdint>
#include <functional>

#include "peripherals/regs.h"

namespace emu {

class ClockPower : public RegisterModel<ClockPower> {
 public:
  static constexpr uint32_t kBase = 0x01d80000, kSize = 0x10;
  static constexpr uint32_t kClkconIdle = 1u << 2;

  // `set_mclk` is told the new MCLK after every change (the machine's clock).
  ClockPower(Context& ctx, uint32_t fin_hz, std::function<void(uint32_t)> set_mclk);
  void reset() override;

  uint32_t mclk() const { return mclk_; }
  uint32_t pllcon() const { return reg(PLLCON); }
  uint32_t clkcon() const { return reg(CLKCON); }
  bool idle() const { return (reg(CLKCON) & kClkconIdle) != 0; }
  void wake() { reg(CLKCON) &= ~kClkconIdle; }  // an interrupt request ended IDLE
  // Called when the program sets CLKCON.IDLE (the machine stops the core).
  void set_idle_hook(std::function<void()> fn) { idle_hook_ = std::move(fn); }

  // Fpllo for a PLLCON value and crystal, Hz.
  static uint32_t pll_output(uint32_t pllcon, uint32_t fin_hz);

 private:
  // The register table (clock.cpp).
  static const Row PLLCON, CLKCON, CLKSLOW, LOCKTIME;
  static const Row* const kTable[];

  void write_clock(const Row& r, uint32_t v);  // PLLCON, CLKSLOW: MCLK follows
  void write_clkcon(const Row& r, uint32_t v);
  void check_pll(uint32_t pllcon);
  void recompute();
  void save_model(StateWriter& w) const override;
  void load_model(StateReader& r) override;

  uint32_t fin_;
  std::function<void(uint32_t)> set_mclk_;
  std::function<void()> idle_hook_;
  uint32_t mclk_ = 0;
};

}  // namespace emu
