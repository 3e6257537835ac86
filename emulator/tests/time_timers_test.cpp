// PWM timer model against the chip's documented behaviour: input clock
// MCLK / (prescaler + 1) / divider, TCNTB + 1 counts per period, manual update,
// auto-reload, start and stop, double-buffered TCNTB, INT_TIMERn at underflow.
#include "peripherals/timers.h"

#include <gtest/gtest.h>

#include "time_fixture.h"

namespace emu {
namespace {

// Register addresses and TCON bits (hardware.md, PWM timers).
constexpr uint32_t TCFG0 = 0x01d50000, TCFG1 = 0x01d50004, TCON = 0x01d50008;
constexpr uint32_t TCNTB(unsigned n) { return n == 5 ? 0x01d50048 : 0x01d5000c + 0xc * n; }
constexpr uint32_t TCMPB(unsigned n) { return 0x01d50010 + 0xc * n; }
constexpr uint32_t TCNTO(unsigned n) { return n == 5 ? 0x01d5004c : 0x01d50014 + 0xc * n; }
constexpr unsigned kStartBit[6] = {0, 8, 12, 16, 20, 24};
constexpr uint32_t START(unsigned n) { return 1u << kStartBit[n]; }
constexpr uint32_t UPDATE(unsigned n) { return 2u << kStartBit[n]; }
constexpr uint32_t RELOAD(unsigned n) { return n == 5 ? 1u << 26 : 8u << kStartBit[n]; }
constexpr unsigned INT_TIMER(unsigned n) { return 13 - n; }

class TimersTest : public ::testing::Test {
 protected:
  void SetUp() override { tm.reset(); }
  void wr(uint32_t a, uint32_t v) { tm.mmio_write(a, v, 4); }
  uint32_t rd(uint32_t a) { return tm.mmio_read(a, 4); }
  // The driver's sequence: count buffer, manual update, then start (with or
  // without auto-reload) on the next TCON write.
  void load_and_start(unsigned n, uint32_t count, bool reload) {
    wr(TCNTB(n), count);
    wr(TCON, (rd(TCON) & ~(0xfu << kStartBit[n])) | UPDATE(n));
    wr(TCON, (rd(TCON) & ~UPDATE(n)) | START(n) | (reload ? RELOAD(n) : 0));
  }

  test::TimeContext ctx;
  Timers tm{ctx};
};

TEST_F(TimersTest, CountsDownAndUnderflowsAfterTcntbPlusOneCounts) {
  struct Case {
    unsigned timer;
    uint32_t tcfg0, tcfg1;
    uint64_t cycles_per_count;  // (prescaler + 1) * divider
    uint32_t tcntb;
  } const cases[] = {
      {3, 199u << 8, 4u << 12, 200 * 32, 0xffff},  // the stop-watch: 10 kHz, 0.1 ms per count
      {0, 0, 0, 1 * 2, 32000},                     // MCLK / 2
      {0, 49, 4, 50 * 32, 40},                     // 40 kHz
      {1, 4, 3u << 4, 5 * 16, 7},                  // prescaler 0 serves timer 1
      {2, 255u << 8, 2u << 8, 256 * 8, 3},         // prescaler 1 serves timer 2
      {4, 9u << 16, 1u << 16, 10 * 4, 100},        // prescaler 2 serves timer 4
      {5, 255u << 16, 3u << 20, 256 * 16, 2},      // and timer 5
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "timer " << c.timer << " TCNTB " << c.tcntb);
    tm.reset();
    ctx.pulses.clear();
    wr(TCFG0, c.tcfg0);
    wr(TCFG1, c.tcfg1);
    uint64_t t0 = ctx.clock;
    load_and_start(c.timer, c.tcntb, false);
    const uint64_t per = c.cycles_per_count;
    EXPECT_EQ(rd(TCNTO(c.timer)), c.tcntb) << "at the start";
    ctx.run_to(t0 + per - 1);
    EXPECT_EQ(rd(TCNTO(c.timer)), c.tcntb) << "one cycle before the first count";
    ctx.run_to(t0 + per);
    EXPECT_EQ(rd(TCNTO(c.timer)), c.tcntb - 1) << "after one count";
    ctx.run_to(t0 + c.tcntb * per - 1);
    EXPECT_EQ(rd(TCNTO(c.timer)), 1u) << "one cycle before reaching 0";
    ctx.run_to(t0 + c.tcntb * per);
    EXPECT_EQ(rd(TCNTO(c.timer)), 0u) << "reaches 0 after TCNTB counts";
    const uint64_t underflow = t0 + (c.tcntb + 1ull) * per;
    ctx.run_to(underflow - 1);
    EXPECT_EQ(ctx.count(INT_TIMER(c.timer)), 0u) << "no interrupt while the count rests at 0";
    ctx.run_to(underflow);
    EXPECT_EQ(ctx.count(INT_TIMER(c.timer)), 1u) << "INT_TIMER at the underflow, TCNTB + 1 counts";
    ctx.run_to(underflow + 1);
    EXPECT_EQ(rd(TCNTO(c.timer)), 0u) << "without auto-reload the timer stays at 0";
    ctx.run_to(underflow + 3 * (c.tcntb + 1ull) * per);
    EXPECT_EQ(ctx.count(INT_TIMER(c.timer)), 1u) << "and requests no further interrupt";
    for (unsigned other = 0; other < 6; ++other) {
      if (other == c.timer) continue;
      EXPECT_EQ(ctx.count(INT_TIMER(other)), 0u) << "timer " << other << " is idle";
    }
  }
}

TEST_F(TimersTest, AutoReloadUsesTheBufferAtEachUnderflow) {
  wr(TCFG0, 0);
  wr(TCFG1, 0);  // 2 cycles per count
  load_and_start(0, 9, true);
  ctx.run_to(30);   // underflows at 20 (10 counts) ...
  wr(TCNTB(0), 4);  // double-buffered: the running period is not disturbed
  EXPECT_EQ(rd(TCNTO(0)), 9u - 5u) << "5 counts into the second period";
  ctx.run_to(40 + 10 - 1);
  EXPECT_EQ(ctx.times(INT_TIMER(0)), (std::vector<uint64_t>{20, 40}))
      << "the new TCNTB applies from the next reload";
  ctx.run_to(40 + 10);
  EXPECT_EQ(ctx.times(INT_TIMER(0)), (std::vector<uint64_t>{20, 40, 50})) << "then 5 counts per period";
  EXPECT_EQ(rd(TCNTO(0)), 4u) << "reloaded from TCNTB";
}

TEST_F(TimersTest, StopFreezesTheCountAndStartResumesIt) {
  wr(TCFG0, 199u << 8);
  wr(TCFG1, 4u << 12);  // 6400 cycles per count
  load_and_start(3, 100, false);
  ctx.run_to(10 * 6400 + 123);
  wr(TCON, rd(TCON) & ~START(3));
  EXPECT_EQ(rd(TCNTO(3)), 90u) << "stopped after 10 counts";
  ctx.run_to(ctx.clock + 1000 * 6400);
  EXPECT_EQ(rd(TCNTO(3)), 90u) << "a stopped timer keeps its count";
  EXPECT_EQ(ctx.count(INT_TIMER(3)), 0u) << "and does not underflow";
  uint64_t t1 = ctx.clock;
  wr(TCON, rd(TCON) | START(3));
  ctx.run_to(t1 + 91 * 6400 - 1);
  EXPECT_EQ(ctx.count(INT_TIMER(3)), 0u) << "resumed from 90: 91 counts to the underflow";
  ctx.run_to(t1 + 91 * 6400);
  EXPECT_EQ(ctx.count(INT_TIMER(3)), 1u) << "underflow";
}

TEST_F(TimersTest, ManualUpdateHoldsTheCounter) {
  wr(TCNTB(1), 50);
  wr(TCMPB(1), 25);
  wr(TCON, UPDATE(1) | START(1));
  ctx.run_to(10000);
  EXPECT_EQ(rd(TCNTO(1)), 50u) << "held at TCNTB while the update bit is set";
  EXPECT_EQ(ctx.count(INT_TIMER(1)), 0u) << "no underflow while held";
  uint64_t t0 = ctx.clock;
  wr(TCON, START(1));
  ctx.run_to(t0 + 51 * 2);
  EXPECT_EQ(ctx.count(INT_TIMER(1)), 1u) << "counting starts once update is cleared";
}

TEST_F(TimersTest, WritingAnotherTimersFieldDoesNotDisturbARunningTimer) {
  load_and_start(0, 99, true);  // 200 cycles per period at /2
  ctx.run_to(150);
  // The drivers' read-modify-write of the timer-3 field, twice, mid-period.
  load_and_start(3, 10, false);
  ctx.run_to(170);
  wr(TCON, rd(TCON) & ~(0xfu << kStartBit[3]));
  ctx.run_to(1000);
  EXPECT_EQ(ctx.times(INT_TIMER(0)), (std::vector<uint64_t>{200, 400, 600, 800, 1000}))
      << "timer 0's periods";
}

TEST_F(TimersTest, ExpiredOneShotIsNotRestartedByRewritingItsStartBit) {
  load_and_start(3, 4, false);
  ctx.run_to(100);
  ASSERT_EQ(ctx.count(INT_TIMER(3)), 1u) << "expired at 10 cycles";
  wr(TCON, rd(TCON));  // the start bit still reads 1
  ctx.run_to(200);
  EXPECT_EQ(ctx.count(INT_TIMER(3)), 1u) << "no new period without a fresh start";
  EXPECT_EQ(rd(TCON) & START(3), START(3)) << "the start bit reads back as written";
}

TEST_F(TimersTest, ZeroCountWithAutoReloadUnderflowsEveryCount) {
  load_and_start(2, 0, true);
  ctx.run_to(2 * 5);
  EXPECT_EQ(ctx.times(INT_TIMER(2)), (std::vector<uint64_t>{2, 4, 6, 8, 10})) << "one count per period";
}

TEST_F(TimersTest, PrescalerChangeAppliesFromTheCurrentCount) {
  load_and_start(0, 100, false);  // 2 cycles per count
  ctx.run_to(20);                 // 10 counts done: 90 left
  wr(TCFG0, 9);                   // now 20 cycles per count
  EXPECT_EQ(rd(TCNTO(0)), 90u) << "the count is kept";
  ctx.run_to(20 + 20 * 10);
  EXPECT_EQ(rd(TCNTO(0)), 80u) << "ten counts at the new rate";
  ctx.run_to(20 + 20 * 91);
  EXPECT_EQ(ctx.times(INT_TIMER(0)), (std::vector<uint64_t>{20 + 20 * 91})) << "underflow at the new rate";
}

TEST_F(TimersTest, FirmwareStopWatchReadsTenthsOfMilliseconds) {
  // The timer-3 stop-watch at 64 MHz: prescaler 1 = 199, divider 1/32 (10 kHz),
  // TCNTB3 = 0xFFFF; the elapsed time is 0xFFFF - TCNTO3.
  wr(TCFG0, 199u << 8);
  wr(TCFG1, 4u << 12);
  load_and_start(3, 0xffff, false);
  ctx.run_to(64000);  // 1 ms
  EXPECT_EQ(0xffffu - rd(TCNTO(3)), 10u) << "1 ms reads 10";
  ctx.run_to(7ull * 64000000);  // 7 s
  EXPECT_EQ(0xffffu - rd(TCNTO(3)), 65535u) << "saturates at 65535";
}

TEST_F(TimersTest, ExternalClockOfTimers4And5DoesNotCount) {
  wr(TCFG1, 4u << 16 | 4u << 20);
  load_and_start(4, 10, false);
  load_and_start(5, 10, false);
  ctx.run_to(1000000);
  EXPECT_EQ(rd(TCNTO(4)), 10u) << "timer 4 on TCLK, which nothing drives";
  EXPECT_EQ(rd(TCNTO(5)), 10u) << "timer 5 likewise";
  EXPECT_EQ(ctx.unimplemented_log.size(), 1u) << "reported once";
}

TEST_F(TimersTest, DmaSelectedTimerRequestsNoInterrupt) {
  wr(TCFG1, 1u << 24);  // timer 0 requests DMA
  load_and_start(0, 1, false);
  ctx.run_to(100);
  EXPECT_EQ(ctx.count(INT_TIMER(0)), 0u) << "the request goes to DMA";
  EXPECT_EQ(ctx.unimplemented_log.size(), 1u) << "timer DMA reported as unimplemented";
}

TEST_F(TimersTest, RegistersReadBackWritableBitsAndTcntoIsReadOnly) {
  struct Case {
    uint32_t addr, written, read;
  } const cases[] = {{TCFG0, 0xffffffff, 0xffffffff},
                     {TCFG1, 0xffffffff, 0x0fffffff},
                     {TCNTB(0), 0x12345, 0x2345},
                     {TCMPB(4), 0xffffffff, 0xffff},
                     {TCNTB(5), 0xabcd, 0xabcd}};
  for (auto c : cases) {
    wr(c.addr, c.written);
    EXPECT_EQ(rd(c.addr), c.read) << std::hex << "register 0x" << c.addr;
  }
  ctx.guest_errors.clear();
  wr(TCNTO(2), 5);
  EXPECT_EQ(ctx.guest_errors.size(), 1u) << "TCNTO is read-only";
  for (unsigned n = 0; n < 6; ++n) {
    EXPECT_TRUE(tm.mmio_time_dependent(TCNTO(n))) << "TCNTO" << n << " counts with time alone";
    EXPECT_FALSE(tm.mmio_time_dependent(TCNTB(n))) << "TCNTB" << n;
  }
  EXPECT_FALSE(tm.mmio_time_dependent(TCON)) << "TCON";
}

}  // namespace
}  // namespace emu
