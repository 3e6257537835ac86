// The real-time clock: set-up, BCD both ways, the read that straddles a carry,
// the tick handler's installation.
#include <string>

#include "bsp1_support.h"
#include "rtc.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "testbus.h"

namespace {

using testbus::Access;

class FwRtc : public ::testing::Test {
 protected:
  void SetUp() override { testbus::reset(); }
};

// The seven time registers in the order the driver reads and writes them.
const uint32_t kTimeRegs[] = {BCDYEAR.address, BCDMON.address, BCDDAY.address, BCDDATE.address,
                              BCDHOUR.address, BCDMIN.address, BCDSEC.address};

std::vector<Access> reads_of_time(const std::vector<uint8_t>& values) {
  std::vector<Access> r;
  for (size_t i = 0; i < 7; ++i) r.push_back({'R', kTimeRegs[i], values[i], 1});
  return r;
}

void void_isr() {}

TEST_F(FwRtc, InitWritesTheDefaultDateInOrder) {
  testbus::set(CLKCON.address, 0);
  testbus::set(RTCCON.address, 0x0e);  // other control bits left set by an earlier run
  rtc_init();
  const std::vector<Access> expected = {
      {'R', CLKCON.address, 0, 4},     {'W', CLKCON.address, 0x880, 4},  // RTC and the bridge
      {'W', RTCCON.address, 1, 1},  // write enable first: the controls below are written with it
      {'W', TICNT.address, 0, 1},      {'W', RTCALM.address, 0, 1},     {'W', RTCRST.address, 0, 1},
      {'W', BCDYEAR.address, 0x13, 1}, {'W', BCDMON.address, 0x01, 1},  {'W', BCDDAY.address, 0x01, 1},
      {'W', BCDDATE.address, 0x03, 1}, {'W', BCDHOUR.address, 0, 1},    {'W', BCDMIN.address, 0, 1},
      {'W', BCDSEC.address, 0, 1},     {'W', ALMYEAR.address, 0, 1},    {'W', ALMMON.address, 0, 1},
      {'W', ALMDAY.address, 0, 1},     {'W', ALMHOUR.address, 0, 1},    {'W', ALMMIN.address, 0, 1},
      {'W', ALMSEC.address, 0, 1},     {'R', RTCCON.address, 1, 1},     {'W', RTCCON.address, 0, 1},
  };
  EXPECT_EQ(testbus::log(), expected) << "rtc_init sequence";
}

TEST_F(FwRtc, ReadAfterInitGivesTheDefaultDateFromTwoReadings) {
  rtc_init();
  testbus::clear_log();
  rtc_time_t t{};
  rtc_gettime(&t);
  EXPECT_EQ(t.sec, 0);
  EXPECT_EQ(t.min, 0);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.mday, 1);
  EXPECT_EQ(t.wday, 3);
  EXPECT_EQ(t.mon, 1);
  EXPECT_EQ(t.year, 13);
  std::vector<Access> expected = {{'R', RTCCON.address, 0, 1}, {'W', RTCCON.address, 1, 1}};
  for (int pass = 0; pass < 2; ++pass)
    for (const Access& a : reads_of_time({0x13, 0x01, 0x01, 0x03, 0, 0, 0})) expected.push_back(a);
  expected.push_back({'R', RTCCON.address, 1, 1});
  expected.push_back({'W', RTCCON.address, 0, 1});
  EXPECT_EQ(testbus::log(), expected) << "seconds read 0: every register read twice, in order";
}

TEST_F(FwRtc, ASecondsCarryDuringTheFirstReadingIsReadAgain) {
  // First reading 23:59:59 of the 31st seen as seconds 0 of the next minute;
  // the second reading is the consistent one.
  testbus::script(BCDYEAR.address, {0x99, 0x00});
  testbus::script(BCDMON.address, {0x12, 0x01});
  testbus::script(BCDDAY.address, {0x31, 0x01});
  testbus::script(BCDDATE.address, {0x07, 0x01});
  testbus::script(BCDHOUR.address, {0x23, 0x00});
  testbus::script(BCDMIN.address, {0x59, 0x00});
  testbus::script(BCDSEC.address, {0x00, 0x00});
  rtc_time_t t{};
  rtc_gettime(&t);
  EXPECT_EQ((std::vector<int>{t.year, t.mon, t.mday, t.wday, t.hour, t.min, t.sec}),
            (std::vector<int>{0, 1, 1, 1, 0, 0, 0}))
      << "the second reading is the result";
}

TEST_F(FwRtc, ReadWithSecondsNotZeroReadsEachRegisterOnce) {
  const std::vector<uint8_t> regs = {0x99, 0x12, 0x31, 0x02, 0x09, 0x07, 0x05};
  for (size_t i = 0; i < 7; ++i) testbus::set(kTimeRegs[i], regs[i]);
  rtc_time_t t{};
  rtc_gettime(&t);
  std::vector<Access> expected = {{'R', RTCCON.address, 0, 1}, {'W', RTCCON.address, 1, 1}};
  for (const Access& a : reads_of_time(regs)) expected.push_back(a);
  expected.push_back({'R', RTCCON.address, 1, 1});
  expected.push_back({'W', RTCCON.address, 0, 1});
  EXPECT_EQ(testbus::log(), expected);
  EXPECT_EQ((std::vector<int>{t.year, t.mon, t.mday, t.wday, t.hour, t.min, t.sec}),
            (std::vector<int>{99, 12, 31, 2, 9, 7, 5}));
}

TEST_F(FwRtc, BcdReadsByTheFormulaEvenAboveNine) {
  struct Case {
    uint8_t reg, value;
  };
  const Case cases[] = {{0x00, 0},  {0x09, 9},  {0x10, 10},  {0x59, 59},
                        {0x99, 99}, {0x1a, 20}, {0xff, 165}, {0xa0, 100}};
  for (const Case& c : cases) {
    testbus::reset();
    for (uint32_t r : kTimeRegs) testbus::set(r, c.reg);
    testbus::set(BCDSEC.address, 0x01);  // one reading
    rtc_time_t t{};
    rtc_gettime(&t);
    EXPECT_EQ(t.year, c.value) << "BCDYEAR 0x" << std::hex << int(c.reg);
    EXPECT_EQ(t.min, c.value) << "BCDMIN 0x" << std::hex << int(c.reg);
  }
}

TEST_F(FwRtc, PuttimeWritesBcdInOrder) {
  testbus::set(RTCCON.address, 0x08);
  rtc_time_t t{.sec = 5, .min = 7, .hour = 9, .mday = 31, .wday = 2, .mon = 12, .year = 99};
  rtc_puttime(&t);
  const std::vector<Access> expected = {
      {'R', RTCCON.address, 0x08, 1},  {'W', RTCCON.address, 0x09, 1}, {'W', BCDYEAR.address, 0x99, 1},
      {'W', BCDMON.address, 0x12, 1},  {'W', BCDDAY.address, 0x31, 1}, {'W', BCDDATE.address, 0x02, 1},
      {'W', BCDHOUR.address, 0x09, 1}, {'W', BCDMIN.address, 0x07, 1}, {'W', BCDSEC.address, 0x05, 1},
      {'R', RTCCON.address, 0x09, 1},  {'W', RTCCON.address, 0x08, 1},
  };
  EXPECT_EQ(testbus::log(), expected) << "write enable around the seven registers; other RTCCON bits kept";
}

TEST_F(FwRtc, BcdWritesByTheFormulaWithoutLimits) {
  struct Case {
    uint8_t value, reg;
  };
  const Case cases[] = {{0, 0x00}, {9, 0x09}, {10, 0x10}, {59, 0x59}, {99, 0x99}, {123, 0xc3}, {165, 0x05}};
  // 165: 16 tens shift out of the byte, (16 << 4) + 5 kept to 8 bits.
  for (const Case& c : cases) {
    testbus::reset();
    rtc_time_t t{.sec = c.value, .min = 0, .hour = 0, .mday = 0, .wday = 0, .mon = 0, .year = 0};
    rtc_puttime(&t);
    EXPECT_EQ(testbus::writes_to(BCDSEC.address), std::vector<uint32_t>{c.reg}) << "sec " << int(c.value);
  }
}

TEST_F(FwRtc, OpenInstallsThenUnmasksThenStartsTheTick) {
  testbus::set(INTMSK.address, 0xffffffff);
  rtc_open(void_isr, 127);
  const std::vector<Access> expected = {
      {'W', pISR_TICK.address, 0, 4},
      {'W', I_ISPC.address, BIT_TICK, 4},
      {'R', INTMSK.address, 0xffffffff, 4},
      {'W', INTMSK.address, 0xfbefffff, 4},  // BIT_TICK and BIT_GLOBAL cleared
      {'R', RTCCON.address, 0, 1},
      {'W', RTCCON.address, 1, 1},
      {'W', TICNT.address, 0xff, 1},  // enable, count 127: once a second
      {'R', RTCCON.address, 1, 1},
      {'W', RTCCON.address, 0, 1},
  };
  EXPECT_EQ(testbus::log(), expected) << "rtc_open sequence";
  EXPECT_EQ(testbus::vector(pISR_TICK.address), &void_isr);

  testbus::reset();
  rtc_open(void_isr, 0);
  EXPECT_EQ(testbus::writes_to(TICNT.address), std::vector<uint32_t>{0x80}) << "128 ticks a second";
}

TEST_F(FwRtc, CloseStopsMasksThenRestoresTheDefaultHandler) {
  testbus::set(INTMSK.address, 0x03efffff);
  rtc_close();
  // clang-format off
  const std::vector<Access> expected = {
      {'R', RTCCON.address, 0, 1},
      {'W', RTCCON.address, 1, 1},           // write enable
      {'W', TICNT.address, 0, 1},            // tick off
      {'R', RTCCON.address, 1, 1},
      {'W', RTCCON.address, 0, 1},           // write enable clear
      {'R', INTMSK.address, 0x03efffff, 4},
      {'W', INTMSK.address, 0x03ffffff, 4},  // BIT_TICK set; BIT_GLOBAL stays clear
      {'W', pISR_TICK.address, 0, 4},
  };
  // clang-format on
  EXPECT_EQ(testbus::log(), expected) << "rtc_close sequence";
  EXPECT_EQ(testbus::vector(pISR_TICK.address), &isr_TICK_dummy);
}

// Every write to a clock register happens with RTCCON's write enable set, the
// tick, alarm and reset controls included, and the enable is clear again
// afterwards. The tick's own bracket runs with IRQs off in the core, so that a
// handler's rtc_gettime cannot close it half way; the status register comes
// back as it was.
TEST_F(FwRtc, EveryClockRegisterIsWrittenWithTheWriteEnableSet) {
  const uint32_t clock_regs[] = {TICNT.address,  RTCALM.address,  RTCRST.address,  BCDYEAR.address,
                                 BCDMON.address, BCDDAY.address,  BCDDATE.address, BCDHOUR.address,
                                 BCDMIN.address, BCDSEC.address,  ALMYEAR.address, ALMMON.address,
                                 ALMDAY.address, ALMHOUR.address, ALMMIN.address,  ALMSEC.address};
  rtc_time_t t{.sec = 1, .min = 2, .hour = 3, .mday = 4, .wday = 5, .mon = 6, .year = 7};
  const struct {
    const char* op;
    bool tick_with_irqs_off;  // opening and closing the tick; rtc_init runs with everything masked
    void (*run)(rtc_time_t*);
  } ops[] = {
      {"rtc_init", false, [](rtc_time_t*) { rtc_init(); }},
      {"rtc_puttime", false, [](rtc_time_t* t) { rtc_puttime(t); }},
      {"rtc_open", true, [](rtc_time_t*) { rtc_open(void_isr, 127); }},
      {"rtc_close", true, [](rtc_time_t*) { rtc_close(); }},
  };
  for (const auto& o : ops) {
    testbus::reset();
    testbus::set_cpsr(0x13);  // supervisor mode, IRQs enabled
    std::vector<std::string> unguarded;
    unsigned writes = 0;
    for (uint32_t r : clock_regs)
      testbus::on_write(r, [&, r](uint32_t) {
        ++writes;
        if ((testbus::get(RTCCON.address) & 1) == 0) unguarded.push_back(std::to_string(r));
        if (r == TICNT.address && o.tick_with_irqs_off && (testbus::cpsr() & 0x80) == 0)
          unguarded.push_back("TICNT with IRQs on");
      });
    o.run(&t);
    EXPECT_GT(writes, 0u) << o.op;
    EXPECT_TRUE(unguarded.empty()) << o.op << ": first unguarded write " << unguarded.front();
    EXPECT_EQ(testbus::get(RTCCON.address) & 1, 0u) << o.op << ": write enable clear at the end";
    EXPECT_EQ(testbus::cpsr(), 0x13u) << o.op << ": status register restored";
  }
}

}  // namespace
