// Clock and power: PLL formula, slow mode, reset values; watchdog timing and expiry.
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "peripherals/clock.h"
#include "peripherals/watchdog.h"

namespace emu::test {
namespace {

constexpr uint32_t PLLCON = 0x01d80000, CLKCON = 0x01d80004, CLKSLOW = 0x01d80008, LOCKTIME = 0x01d8000c;
constexpr uint32_t WTCON = 0x01d30000, WTDAT = 0x01d30004, WTCNT = 0x01d30008;
constexpr uint32_t kFin = 8000000;

TEST(BoardClock, ResetValuesAndMclkAtPowerOn) {
  BoardContext c;
  // `told` starts at 0, so the check below also proves that the constructor itself reports the
  // clock.
  uint32_t told = 0;
  ClockPower clk(c, kFin, [&](uint32_t hz) { told = hz; });
  EXPECT_EQ(c.rd(clk, PLLCON), 0x38080u) << "PLLCON reset";
  EXPECT_EQ(c.rd(clk, CLKCON), 0x7ff8u) << "CLKCON reset";
  EXPECT_EQ(c.rd(clk, CLKSLOW), 0x9u) << "CLKSLOW reset";
  EXPECT_EQ(c.rd(clk, LOCKTIME), 0xfffu) << "LOCKTIME reset";
  EXPECT_EQ(clk.mclk(), 51200000u) << "m = 64, p = 10, s = 0 at 8 MHz";
  EXPECT_EQ(told, 51200000u) << "the machine is told the power-on clock";
}

TEST(BoardClock, PllFormula) {
  // Fpllo = (MDIV + 8) * Fin / ((PDIV + 2) * 2^SDIV)
  struct {
    // The first row worked through: MDIV 0x38 = 56, PDIV 2 and SDIV 1 give (56 + 8) * 8 MHz / (4 *
    // 2) = 64 MHz.
    uint32_t pllcon, hz;
  } rows[] = {
      {0x38021, 64000000},  // the firmware's setting
      {0x78061, 64000000},  // the in-limits alternative
      {0x38080, 51200000},  // reset value
      {0x38022, 32000000},  // SDIV 2
      {0x00000, 32000000},  // m = 8, p = 2, s = 0
  };
  for (auto& r : rows)
    EXPECT_EQ(ClockPower::pll_output(r.pllcon, kFin), r.hz) << std::hex << "PLLCON 0x" << r.pllcon;
}

TEST(BoardClock, WritesChangeMclkAndSlowModeDividesTheCrystal) {
  BoardContext c;
  std::vector<uint32_t> told;
  ClockPower clk(c, kFin, [&](uint32_t hz) { told.push_back(hz); });
  c.wr(clk, PLLCON, 0x38021);
  EXPECT_EQ(clk.mclk(), 64000000u) << "PLLCON 0x38021";
  // Bit 4 selects slow mode and the low bits are SLOW_VAL, so this is 8 MHz / (2 * 4) = 1 MHz.
  c.wr(clk, CLKSLOW, 0x10 | 4);
  EXPECT_EQ(clk.mclk(), 1000000u) << "slow mode: Fin / (2 * SLOW_VAL)";
  // The division formula has no result for SLOW_VAL 0, so this case needs its own check.
  c.wr(clk, CLKSLOW, 0x10);
  EXPECT_EQ(clk.mclk(), kFin) << "slow mode with SLOW_VAL 0: Fin";
  // SLOW_VAL is 8 but bit 4 is clear, so the divider must have no effect.
  c.wr(clk, CLKSLOW, 8);
  EXPECT_EQ(clk.mclk(), 64000000u) << "slow mode off: the PLL again";
  // The first entry comes from the constructor, the other four from the writes in order.
  EXPECT_EQ(told, (std::vector<uint32_t>{51200000, 64000000, 1000000, kFin, 64000000}))
      << "each change reported";
}

TEST(BoardClock, IdleBitStopsUntilWoken) {
  BoardContext c;
  int stops = 0;
  ClockPower clk(c, kFin, nullptr);
  clk.set_idle_hook([&] { ++stops; });
  c.wr(clk, CLKCON, 0x7ff8 | ClockPower::kClkconIdle);
  EXPECT_TRUE(clk.idle()) << "CLKCON.IDLE set";
  EXPECT_EQ(stops, 1) << "the core is told to stop";
  clk.wake();
  // Compares the whole register, so waking must also leave the other CLKCON bits as written.
  EXPECT_EQ(c.rd(clk, CLKCON), 0x7ff8u) << "IDLE clears itself on wake-up";
}

// Tick = (prescaler + 1) * division cycles; expiry after WTCNT ticks.
TEST(BoardWatchdog, RunsFromResetAndResetsTheBoardAtExpiry) {
  BoardContext c;
  Watchdog wdt(c);
  EXPECT_EQ(c.rd(wdt, WTCON), 0x8021u) << "WTCON reset: running, reset enabled";
  EXPECT_EQ(c.rd(wdt, WTDAT), 0x8000u) << "WTDAT reset";
  EXPECT_EQ(c.rd(wdt, WTCNT), 0x8000u) << "WTCNT reset";
  // Prescaler 0x80 gives 129 * 16 = 2064 cycles a tick, and 32768 ticks make 67633152 cycles.
  const uint64_t tick = 129 * 16, expiry = 32768 * tick;
  c.run_to(tick);
  EXPECT_EQ(c.rd(wdt, WTCNT), 0x7fffu) << "one tick later";
  // 32767 whole ticks have passed here, so one is left on the counter.
  c.run_to(expiry - 1);
  EXPECT_TRUE(c.resets.empty()) << "no reset one cycle before expiry";
  EXPECT_EQ(c.rd(wdt, WTCNT), 1u) << "last tick before expiry";
  c.run_to(expiry);
  EXPECT_EQ(c.resets.size(), 1u) << "reset at expiry";
  EXPECT_EQ(c.rd(wdt, WTCNT), 0x8000u) << "WTCNT reloaded from WTDAT";
  EXPECT_EQ(c.rd(c.intc, INTPND) & (1u << Watchdog::kIrqBit), 0u) << "no INT_WDT with WTCON bit 2 clear";
}

TEST(BoardWatchdog, StoppedWatchdogNeverExpires) {
  BoardContext c;
  Watchdog wdt(c);
  c.wr(wdt, WTCON, 0);
  // 2^32 cycles is more than 63 periods at the reset settings, so an expiry left scheduled by the
  // stop would show up.
  c.run_to(uint64_t(1) << 32);
  EXPECT_TRUE(c.resets.empty()) << "WTCON 0 stops the watchdog";
  EXPECT_FALSE(wdt.mmio_time_dependent(WTCNT)) << "a stopped count does not move";
}

TEST(BoardWatchdog, InterruptModeRaisesIntWdtEveryPeriod) {
  BoardContext c;
  Watchdog wdt(c);
  // Stopped first so that the count of 100 holds still while the registers are set; the last WTCON
  // write then starts the period at the current cycle.
  c.wr(wdt, WTCON, 0);
  c.wr(wdt, WTDAT, 100);
  c.wr(wdt, WTCNT, 100);
  c.wr(wdt, WTCON, (0x01 << 8) | (1u << 5) | (3u << 3) | (1u << 2));  // prescaler 1, /128, interrupt only
  // 100 ticks of (1 + 1) * 128 = 256 cycles, 25600 in all.
  const uint64_t period = 100 * 2 * 128;
  c.run_to(period - 1);
  EXPECT_EQ(c.rd(c.intc, INTPND), 0u) << "before the first expiry";
  c.run_to(period);
  EXPECT_EQ(c.rd(c.intc, INTPND), 1u << Watchdog::kIrqBit) << "INT_WDT at expiry";
  // The pending bit has to be cleared here, or the check after the second period would pass on the
  // first interrupt alone.
  c.wr(c.intc, I_ISPC, 1u << Watchdog::kIrqBit);
  c.run_to(2 * period);
  // WTDAT is 100 here, unlike its reset value, so an expiry at exactly this cycle shows that the
  // reload used it.
  EXPECT_EQ(c.rd(c.intc, INTPND), 1u << Watchdog::kIrqBit) << "again one period later (reload from WTDAT)";
  EXPECT_TRUE(c.resets.empty()) << "reset disabled";
}

}  // namespace
}  // namespace emu::test
