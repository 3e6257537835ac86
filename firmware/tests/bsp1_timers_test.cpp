// Timers and delays, and the ADC that waits with them.
#include "adc.h"
#include "bsp1_support.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "testbus.h"
#include "timers.h"

namespace {

using testbus::Access;

// An empty handler used for its address: tests compare it with what testbus::vector finds in the
// slot.
void void_isr() {}

// The expected counts in these tests are worked out for a 64 MHz mclk. The loop factors start at 0
// so that a calibration left by an earlier test cannot pass for a fresh one.
class FwTimers : public ::testing::Test {
 protected:
  void SetUp() override {
    testbus::reset();
    mclk = 64000000;
    loop_ms = 0;
    loop_s = 0;
  }
};

// Writes to TCFG0, TCFG1, TCNTB0, TCON (the timer-0 set-up) in order.
std::vector<Access> timer0_setup_writes() {
  // The clock, vector and mask accesses that go with opening the timer are left out here and
  // checked separately, so one short list describes the programming of the timer itself.
  std::vector<Access> w;
  for (const Access& a : testbus::writes())
    if (a.addr == TCFG0.address || a.addr == TCFG1.address || a.addr == TCNTB0.address ||
        a.addr == TCON.address)
      w.push_back(a);
  return w;
}

TEST_F(FwTimers, InitClearsEveryTimerThenCalibrates) {
  testbus::set(CLKCON.address, 0);
  // Calibration: the stop-watch reads 0xffff once started, 0xffff - 1000 when stopped.
  testbus::script(TCNTO3.address, {0xffff, 0xffff - 1000});
  timers_init();
  std::vector<Access> first;
  // 17 is the length of the expected list below. What follows in the log belongs to the stop-watch
  // calibration, which has tests of its own.
  for (const Access& a : testbus::log()) {
    first.push_back(a);
    if (first.size() == 17) break;
  }
  // The count and compare buffers are zeroed first, then TCON 0x2222202 sets the manual-update
  // bits so the zeros are loaded, and the final 0 leaves the timers stopped.
  const std::vector<Access> expected = {
      {'R', CLKCON.address, 0, 4}, {'W', CLKCON.address, 0x488, 4},  // timers, GPIO, bridge
      {'W', TCFG0.address, 0, 4},  {'W', TCFG1.address, 0, 4},        {'W', TCNTB0.address, 0, 4},
      {'W', TCMPB0.address, 0, 4}, {'W', TCNTB1.address, 0, 4},       {'W', TCMPB1.address, 0, 4},
      {'W', TCNTB2.address, 0, 4}, {'W', TCMPB2.address, 0, 4},       {'W', TCNTB3.address, 0, 4},
      {'W', TCMPB3.address, 0, 4}, {'W', TCNTB4.address, 0, 4},       {'W', TCMPB4.address, 0, 4},
      {'W', TCNTB5.address, 0, 4}, {'W', TCON.address, 0x2222202, 4}, {'W', TCON.address, 0, 4},
  };
  EXPECT_EQ(first, expected) << "timers_init writes before the calibration";
  // 1,000 counts of 0.1 ms are 100 ms, so 1,000,000 iterations in that time make 10,000,000 a
  // second and 10,000 a millisecond.
  EXPECT_EQ(loop_s, 10000000u) << "1,000,000 iterations in 1,000 counts (100 ms)";
  EXPECT_EQ(loop_ms, 10000u);
}

TEST_F(FwTimers, StopwatchStartAndStopSequence) {
  testbus::set(TCFG0.address, 0x00ff00ff);  // prescalers of other timers must stay
  testbus::set(TCFG1.address, 0x00fff0ff);
  testbus::set(TCON.address, 0x00ff000f);
  testbus::script(TCNTO3.address, {0, 0, 0xffff});  // the count loads after two polls
  timer3_start();
  // 64 MHz / 200 / 32 is 10 kHz, one count every 0.1 ms. The final polls wait for a non-zero
  // count: stopping before the load would read 0, which timer3_stop reports as the full 65535
  // counts.
  const std::vector<Access> expected = {
      {'R', TCFG0.address, 0x00ff00ff, 4}, {'W', TCFG0.address, 0x00ffc7ff, 4},  // prescaler 1 = 199
      {'R', TCFG1.address, 0x00fff0ff, 4}, {'W', TCFG1.address, 0x00ff40ff, 4},  // timer 3 at 1/32
      {'W', TCNTB3.address, 0xffff, 4},    {'R', TCON.address, 0x00ff000f, 4},
      {'W', TCON.address, 0x00f2000f, 4},  // timer 3 manual update; timers 0 and 4 untouched
      {'R', TCON.address, 0x00f2000f, 4},  {'W', TCON.address, 0x00f1000f, 4},  // start, no auto-reload
      {'R', TCNTO3.address, 0, 4},         {'R', TCNTO3.address, 0, 4},
      {'R', TCNTO3.address, 0xffff, 4},
  };
  EXPECT_EQ(testbus::log(), expected) << "timer3_start sequence";

  struct Case {
    uint32_t tcnto3;
    uint16_t elapsed;
  };
  // The timer counts down from 0xffff, so the elapsed time is 0xffff less the count read: a count
  // of 1 gives 65534. A count that has run out reads 0 and gives 65535, the longest time the
  // stop-watch can report.
  const Case cases[] = {
      {0xffff, 0}, {0xffff - 10, 10}, {1, 65534}, {0, 65535}};  // 1 ms reads 10; stopped at 0
  for (const Case& c : cases) {
    testbus::clear_log();
    // Only the start bit of timer 3, bit 16, may be cleared; bit 21 and the low four bits belong
    // to other timers and must survive.
    testbus::set(TCON.address, 0x0021000f);
    testbus::set(TCNTO3.address, c.tcnto3);
    EXPECT_EQ(timer3_stop(), c.elapsed) << "TCNTO3 " << c.tcnto3;
    EXPECT_EQ(testbus::writes_to(TCON.address), std::vector<uint32_t>{0x0020000f}) << "timer 3 stopped only";
  }
}

TEST_F(FwTimers, TimeoutReadsTheCount) {
  // One non-zero reading satisfies the wait for the count to load. 300 is then also the value
  // expected in TCNTB3.
  testbus::script(TCNTO3.address, {300});
  timer3_start_timeout(300);
  EXPECT_EQ(testbus::writes_to(TCNTB3.address), std::vector<uint32_t>{300});
  testbus::set(TCNTO3.address, 1);
  EXPECT_EQ(timer3_timeout(), 0) << "count not yet 0";
  testbus::set(TCNTO3.address, 0);
  EXPECT_EQ(timer3_timeout(), 1) << "count reached 0";
}

TEST_F(FwTimers, ZeroTimeoutHasPassedAtOnce) {
  // A zero count never reads non-zero: waiting for it to load would hang.
  testbus::set(TCNTO3.address, 0);
  // Were the zero limit to wait for a non-zero count, this would end the test with an exception
  // after 1000 iterations instead of hanging the run.
  bsp1::escape_after_relaxes(1000);
  timer3_start_timeout(0);
  EXPECT_EQ(testbus::writes_to(TCNTB3.address), std::vector<uint32_t>{0});
  EXPECT_EQ(timer3_timeout(), 1) << "the limit 0 has passed";
}

TEST_F(FwTimers, CalibrationTable) {
  struct Case {
    uint16_t counts;  // 0.1 ms units measured for 1,000,000 iterations
    uint32_t loop_s, loop_ms;
  };
  // loop_s is 10^10 divided by the counts, and loop_ms is loop_s / 1000, both truncated. 3 counts
  // give 3333333333, which still fits 32 bits; 2 would give 5000000000, so loop_s becomes
  // 0xffffffff and loop_ms 4294967.
  const Case cases[] = {
      {1000, 10000000, 10000},   {65535, 152590, 152},  // saturated stop-watch: 10^10 / 65535
      {7, 1428571428, 1428571},  {3, 3333333333u, 3333333},
      {2, 0xffffffffu, 4294967},  // 5 * 10^9 does not fit 32 bits: saturates
      {0, 0xffffffffu, 4294967},  // nothing measured: taken as the fastest, no division by 0
  };
  for (const Case& c : cases) {
    testbus::reset();
    // The first reading ends the wait after the start, the second is what timer3_stop subtracts
    // from 0xffff, so the measured time comes out as exactly c.counts.
    testbus::script(TCNTO3.address, {0xffff, 0xffffu - c.counts});
    sw_delay_init();
    EXPECT_EQ(loop_s, c.loop_s) << "measured " << c.counts;
    EXPECT_EQ(loop_ms, c.loop_ms) << "measured " << c.counts;
  }
}

TEST_F(FwTimers, SoftwareDelaySpinsLoopMsTimesN) {
  loop_ms = 10000;
  loop_s = 10000000;
  struct Case {
    void (*fn)(uint16);
    uint16_t n;
    uint64_t iterations;
  };
  const Case cases[] = {
      {sw_delay_ms, 30, 300000}, {sw_delay_ms, 0, 0},       {sw_delay_ms, 1, 10000},
      {sw_delay_s, 0, 0},        {sw_delay_s, 1, 10000000},
  };
  for (const Case& c : cases) {
    // relax_count keeps growing across the cases, so each one is measured as a difference.
    const uint64_t before = testbus::relax_count();
    c.fn(c.n);
    EXPECT_EQ(testbus::relax_count() - before, c.iterations) << "n = " << c.n;
    // The software delays must leave timer 3 alone, so that a stop-watch or timeout running on it
    // is not disturbed.
    EXPECT_TRUE(testbus::log().empty()) << "no register touched";
  }
}

TEST_F(FwTimers, LongSoftwareDelaysDoNotWrap) {
  // loop x n beyond 32 bits: a 32-bit product would wrap to 2 iterations; the
  // wait must go on (the fixture leaves it after 1000).
  for (void (*fn)(uint16) : {sw_delay_ms, sw_delay_s}) {
    testbus::reset();
    // 0x80000001 * 2 is 0x100000002, whose low 32 bits are 2. Both factors are set because the two
    // functions under test use one each.
    loop_ms = loop_s = 0x80000001u;
    bsp1::escape_after_relaxes(1000);
    // A wrapped product would return after 2 iterations without throwing, so the exception is the
    // proof that the wait is still going on.
    EXPECT_THROW(fn(2), bsp1::Escape) << "still waiting after 1000 iterations";
  }
}

TEST_F(FwTimers, Timer3DelaysProgramOneShotCounts) {
  struct Case {
    void (*fn)(uint16);
    uint32_t tcfg0, tcfg1, tcntb3;
  };
  // 64 MHz / 2 gives 32000 counts a millisecond. A second at that rate would need 32000000, far
  // beyond the 16-bit counter, so the seconds version divides by 64 and 32 and needs 31250.
  const Case cases[] = {
      {timer3_delay_ms, 0x0000, 0x0000, 32000},  // prescaler 0, 1/2: 32 MHz, one millisecond
      {timer3_delay_s, 0x3f00, 0x4000, 31250},   // prescaler 63, 1/32: 31250 Hz, one second
  };
  for (const Case& c : cases) {
    testbus::reset();
    // Each wait: the count loads (non-zero), then runs out.
    testbus::script(TCNTO3.address, {0, 5, 5, 0, 7, 0});
    c.fn(2);
    EXPECT_EQ(testbus::writes_to(TCFG0.address), (std::vector<uint32_t>{c.tcfg0, c.tcfg0}));
    EXPECT_EQ(testbus::writes_to(TCFG1.address), (std::vector<uint32_t>{c.tcfg1, c.tcfg1}));
    EXPECT_EQ(testbus::writes_to(TCNTB3.address), (std::vector<uint32_t>{c.tcntb3, c.tcntb3}));
    EXPECT_EQ(testbus::writes_to(TCON.address), (std::vector<uint32_t>{0x20000, 0x10000, 0x20000, 0x10000}))
        << "manual update then start, no auto-reload, per unit";
    EXPECT_EQ(testbus::accesses_to({TCNTO3.address}).size(), 6u) << "every scripted count polled";
  }
  testbus::reset();
  timer3_delay_ms(0);
  timer3_delay_s(0);
  EXPECT_TRUE(testbus::log().empty()) << "n = 0 waits not at all";
}

TEST_F(FwTimers, OpenTickTable) {
  struct Case {
    uint16_t tps;
    uint32_t prescaler, mux, count;
  };
  // The input clock steps up after 10, 100 and 1000 ticks a second: 40 kHz, 400 kHz, 4 MHz, then
  // 32 MHz. Each count is that clock over tps, truncated: 400000 / 11 is 36363. The cases on both
  // sides of each step show the count staying within 16 bits.
  const Case cases[] = {
      {1, 49, 4, 40000},  {10, 49, 4, 4000},  {11, 4, 4, 36363},   {100, 4, 4, 4000},
      {101, 0, 3, 39603}, {1000, 0, 3, 4000}, {1001, 0, 0, 31968}, {65535, 0, 0, 488},
  };
  for (const Case& c : cases) {
    testbus::reset();
    // The bits of the other timers start as ones, so a whole-register write instead of a masked
    // one would show up in the values below.
    testbus::set(TCFG0.address, 0xffffff00);
    testbus::set(TCFG1.address, 0xfffffff0);
    testbus::set(TCON.address, 0xfffffff0);
    testbus::set(INTMSK.address, 0xffffffff);
    testbus::set(CLKCON.address, 0);
    timer0_open_tick(void_isr, c.tps);
    // The handler is in place and any old request cleared before the source is unmasked, so the
    // first interrupt taken is a new one and finds its handler. 0xfbffdfff clears bit 13, the
    // timer's own, and bit 26, the global mask.
    const std::vector<Access> attach = {
        {'R', CLKCON.address, 0, 4},          {'W', CLKCON.address, 0x88, 4},
        {'W', pISR_TIMER0.address, 0, 4},     {'W', I_ISPC.address, BIT_TIMER0, 4},
        {'R', INTMSK.address, 0xffffffff, 4}, {'W', INTMSK.address, 0xfbffdfff, 4},
    };
    EXPECT_EQ(std::vector<Access>(testbus::log().begin(), testbus::log().begin() + 6), attach)
        << "tps " << c.tps << ": clock, vector, stale request, unmask first";
    // In the low four bits of TCON, 0xa is auto-reload with manual update and 0x9 is auto-reload
    // with start. The update must come first, as it loads the count the timer starts from.
    const std::vector<Access> setup = {
        {'W', TCFG0.address, 0xffffff00 | c.prescaler, 4},
        {'W', TCFG1.address, 0xfffffff0 | c.mux, 4},
        {'W', TCNTB0.address, c.count, 4},
        {'W', TCON.address, 0xfffffffa, 4},  // manual update with auto-reload
        {'W', TCON.address, 0xfffffff9, 4},  // start with auto-reload
    };
    EXPECT_EQ(timer0_setup_writes(), setup) << "tps " << c.tps;
    // The log shows the vector write as 0, so the handler itself has to be looked up here.
    EXPECT_EQ(testbus::vector(pISR_TIMER0.address), &void_isr);
  }
}

TEST_F(FwTimers, OpenMsLoadsTenCountsPerMillisecond) {
  struct Case {
    uint16_t ms;
    uint8_t mode;
    uint32_t count, update, start;
  };
  // Counts last 0.1 ms, so 6553 ms needs 65530, the last whole millisecond that fits 16 bits. 6554
  // would need 65540; it and anything longer get 65530 too. One-shot mode differs only in leaving
  // out the auto-reload bit 0x8.
  const Case cases[] = {
      {250, TIMER_INTERVAL, 2500, 0xa, 0x9},    {250, TIMER_ONE_SHOT, 2500, 0x2, 0x1},
      {1, TIMER_ONE_SHOT, 10, 0x2, 0x1},        {6553, TIMER_INTERVAL, 65530, 0xa, 0x9},
      {6554, TIMER_INTERVAL, 65530, 0xa, 0x9},  // beyond 16 bits: the longest count instead
      {65535, TIMER_ONE_SHOT, 65530, 0x2, 0x1},
  };
  for (const Case& c : cases) {
    testbus::reset();
    timer0_open_ms(void_isr, c.ms, c.mode);
    const std::vector<Access> setup = {
        {'W', TCFG0.address, 199, 4},     {'W', TCFG1.address, 4, 4},      {'W', TCNTB0.address, c.count, 4},
        {'W', TCON.address, c.update, 4}, {'W', TCON.address, c.start, 4},
    };
    EXPECT_EQ(timer0_setup_writes(), setup) << "ms " << c.ms << " mode " << int(c.mode);
    EXPECT_EQ(testbus::get(INTMSK.address) & (BIT_TIMER0 | BIT_GLOBAL), 0u) << "unmasked";
  }
}

TEST_F(FwTimers, ZeroRatesAttachNothing) {
  testbus::set(INTMSK.address, 0xffffffff);
  timer0_open_tick(void_isr, 0);
  timer0_open_ms(void_isr, 0, TIMER_INTERVAL);
  // Only writes are checked. Both calls must return before the vector and the mask are touched, so
  // a refused request leaves no half-opened timer behind.
  EXPECT_TRUE(testbus::writes().empty()) << "no division by zero, no zero count, nothing unmasked";
}

TEST_F(FwTimers, CloseStopsThenMasksThenRestoresTheDefault) {
  testbus::set(TCON.address, 0xfff9);
  testbus::set(INTMSK.address, 0);
  timer0_close();
  // The zeroed buffers are loaded by the manual update (0x9 becomes 0x2), then the low four bits
  // are cleared. The source is masked before the default handler returns to the vector, since a
  // late tick would otherwise end in that handler's fatal report. The bits of the other timers
  // stay set.
  const std::vector<Access> expected = {
      {'W', TCNTB0.address, 0, 4},    {'W', TCMPB0.address, 0, 4},          {'R', TCON.address, 0xfff9, 4},
      {'W', TCON.address, 0xfff2, 4}, {'R', TCON.address, 0xfff2, 4},       {'W', TCON.address, 0xfff0, 4},
      {'R', INTMSK.address, 0, 4},    {'W', INTMSK.address, BIT_TIMER0, 4}, {'W', pISR_TIMER0.address, 0, 4},
  };
  EXPECT_EQ(testbus::log(), expected) << "timer0_close sequence";
  EXPECT_EQ(testbus::vector(pISR_TIMER0.address), &isr_TIMER0_dummy);
}

// ---- ADC -------------------------------------------------------------------------------

class FwAdc : public FwTimers {
 protected:
  void SetUp() override {
    // The base set-up must run first, because it zeroes loop_ms and would undo the value given
    // below.
    FwTimers::SetUp();
    // With 3 iterations a millisecond, the 10 ms waits of the converter come to 30 iterations,
    // small enough to count exactly.
    loop_ms = 3;  // a short calibrated delay
  }
  // Five conversions: start seen cleared at once, end flag after one poll.
  static void script_conversions(const std::vector<uint32_t>& results, uint32_t selected) {
    // Each conversion takes three readings of ADCCON: one for the read-modify-write that sets the
    // start bit, one that finds it cleared, and one with the end flag. Successive scripts for a
    // register queue up behind each other.
    for (size_t i = 0; i < results.size(); ++i) {
      testbus::script(ADCCON.address, {selected, selected, selected | ADCCON_FLAG});
    }
    testbus::script(ADCDAT.address, results);
  }
};

TEST_F(FwAdc, InitLeavesTheConverterAsleepAndOff) {
  testbus::set(CLKCON.address, 0);
  testbus::set(ADCCON.address, 0);
  adc_init();
  // The converter is put to sleep while its clock still runs, and only then is the clock removed.
  const std::vector<Access> expected = {
      {'R', CLKCON.address, 0, 4},    {'W', CLKCON.address, 0x1080, 4},
      {'W', ADCPSR.address, 0x13, 4}, {'R', ADCCON.address, 0, 4},
      {'W', ADCCON.address, 0x20, 4}, {'R', CLKCON.address, 0x1080, 4},  // asleep, then clock off
      {'W', CLKCON.address, 0x80, 4}, {'R', CLKCON.address, 0x80, 4},    // read again
      {'W', CLKCON.address, 0x0, 4},  // bridge off with the last peripheral-bus clock
  };
  EXPECT_EQ(testbus::log(), expected) << "adc_init sequence";
  EXPECT_EQ(adc_status(), OFF);
}

TEST_F(FwAdc, OnRestoresTheClockBeforeWaking) {
  testbus::set(CLKCON.address, 0);
  testbus::set(ADCCON.address, 0x20);
  const uint64_t before = testbus::relax_count();
  adc_on();
  // The reverse of the order in adc_init: the clock comes back first, and only then is the sleep
  // bit 0x20 cleared.
  const std::vector<Access> expected = {
      {'R', CLKCON.address, 0, 4},
      {'W', CLKCON.address, 0x1480, 4},
      {'R', ADCCON.address, 0x20, 4},
      {'W', ADCCON.address, 0, 4},
  };
  EXPECT_EQ(testbus::log(), expected) << "adc_on sequence";
  EXPECT_EQ(testbus::relax_count() - before, 10u * 3) << "10 ms wake-up wait";
  EXPECT_EQ(adc_status(), ON);
}

TEST_F(FwAdc, SampleSelectsWaitsAndAveragesFiveConversions) {
  adc_on();
  struct Case {
    uint8_t ch;
    uint32_t select;
    std::vector<uint32_t> results;
    uint16_t mean;
  };
  // The input number goes in from bit 2 up, so input 7 selects 0x1c. The mean is the sum over 5,
  // truncated: 1+2+3+4+4 is 14 and gives 2. In the third row the upper bits are dropped before
  // adding, so 10+20+30+40+50 gives 30.
  const Case cases[] = {
      {1, 0x04, {1023, 1023, 1023, 1023, 1023}, 1023},
      {0, 0x00, {0, 0, 0, 0, 4}, 0},                         // truncated
      {7, 0x1c, {0xfc00 | 10, 0x400 | 20, 30, 40, 50}, 30},  // only bits 9..0 count
      {2, 0x08, {1, 2, 3, 4, 4}, 2},
  };
  for (const Case& c : cases) {
    testbus::clear_log();
    script_conversions(c.results, c.select);
    const uint64_t before = testbus::relax_count();
    EXPECT_EQ(adc_getSample(c.ch), c.mean) << "input " << int(c.ch);
    const std::vector<Access>& log = testbus::log();
    // front() below needs a non-empty log, so the test stops here if nothing was recorded.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), (Access{'W', ADCCON.address, c.select, 4}))
        << "whole-register select of " << int(c.ch);
    // One select followed by five accesses per conversion, 26 in all. The input is selected once,
    // not before each conversion.
    std::vector<Access> expected = {{'W', ADCCON.address, c.select, 4}};
    for (uint32_t r : c.results) {
      expected.push_back({'R', ADCCON.address, c.select, 4});
      expected.push_back({'W', ADCCON.address, c.select | ADCCON_START, 4});
      expected.push_back({'R', ADCCON.address, c.select, 4});                // start bit cleared: begun
      expected.push_back({'R', ADCCON.address, c.select | ADCCON_FLAG, 4});  // ended
      expected.push_back({'R', ADCDAT.address, r, 4});
    }
    EXPECT_EQ(log, expected) << "input " << int(c.ch);
    // A lower bound only, because the polling of the start bit and the end flag may add iterations
    // to the 30 of the settling wait.
    EXPECT_GE(testbus::relax_count() - before, 10u * 3) << "10 ms settling wait";
  }
}

TEST_F(FwAdc, StartAndEndAreEachWaitedFor) {
  adc_on();
  testbus::clear_log();
  for (int i = 0; i < 5; ++i)
    // read-modify-write, start still set twice, begun, not ended twice, ended
    testbus::script(ADCCON.address, {0x4, 0x5, 0x5, 0x4, 0x4, 0x4, 0x44});
  // Equal results keep the mean out of the question: this test is about how often and when the
  // registers are read.
  testbus::script(ADCDAT.address, {100, 100, 100, 100, 100});
  EXPECT_EQ(adc_getSample(1), 100);
  EXPECT_EQ(testbus::accesses_to({ADCDAT.address}).size(), 5u) << "each result read once, after its end flag";
}

TEST_F(FwAdc, SampleWhileOffReturnsZeroAtOnce) {
  adc_on();
  adc_off();
  testbus::clear_log();
  // The first busy-wait iteration would throw, so even a settling delay before the early return
  // makes the test fail.
  bsp1::escape_after_relaxes(1);
  EXPECT_EQ(adc_getSample(1), 0) << "no conversion while asleep and unclocked";
  EXPECT_TRUE(testbus::log().empty()) << "converter left alone";
}

TEST_F(FwAdc, ChannelsAboveSevenNeverSetTheSleepBit) {
  adc_on();
  testbus::clear_log();
  // Shifted without a mask, 8 << 2 is 0x20, the sleep bit. Keeping three bits gives input 0 and a
  // select value of 0x00, which the script assumes.
  script_conversions({8, 8, 8, 8, 8}, 0x00);
  EXPECT_EQ(adc_getSample(8), 8);
  EXPECT_EQ(testbus::writes_to(ADCCON.address).front(), 0x00u) << "input 8 wraps to input 0, sleep bit clear";
}

TEST_F(FwAdc, OpenAndCloseFollowTheHandlerConvention) {
  testbus::set(INTMSK.address, 0xffffffff);
  adc_open(void_isr);
  // The same order as timer0_open_tick: vector, old request, then unmask. Bit 0 is the ADC source
  // and bit 26 the global mask.
  const std::vector<Access> open = {
      {'W', pISR_ADC.address, 0, 4},
      {'W', I_ISPC.address, BIT_ADC, 4},
      {'R', INTMSK.address, 0xffffffff, 4},
      {'W', INTMSK.address, 0xfbfffffe, 4},
  };
  EXPECT_EQ(testbus::log(), open) << "adc_open";
  EXPECT_EQ(testbus::vector(pISR_ADC.address), &void_isr);
  testbus::clear_log();
  adc_close();
  // Only bit 0 is masked again. The global bit 26 stays clear, because other open sources depend
  // on it. As in timer0_close, masking comes before the default handler is put back.
  const std::vector<Access> close = {
      {'R', INTMSK.address, 0xfbfffffe, 4},
      {'W', INTMSK.address, 0xfbffffff, 4},
      {'W', pISR_ADC.address, 0, 4},
  };
  EXPECT_EQ(testbus::log(), close) << "adc_close";
  EXPECT_EQ(testbus::vector(pISR_ADC.address), &isr_ADC_dummy);
}

}  // namespace
