// RTC model against the chip's documented behaviour: BCD calendar with month
// lengths and leap years, RTCEN, the tick every (n + 1) / 128 s, the alarm
// compare with RTCALM's enables, RTCRST rounding.
#include "peripherals/rtc.h"

#include <gtest/gtest.h>

#include "time_fixture.h"

namespace emu {
namespace {

// Register addresses and bits (hardware.md, RTC).
constexpr uint32_t RTCCON = 0x01d70040, RTCALM = 0x01d70050, ALMSEC = 0x01d70054, ALMMIN = 0x01d70058,
                   ALMHOUR = 0x01d7005c, ALMDAY = 0x01d70060, ALMMON = 0x01d70064, ALMYEAR = 0x01d70068,
                   RTCRST = 0x01d7006c, BCDSEC = 0x01d70070, BCDMIN = 0x01d70074, BCDHOUR = 0x01d70078,
                   BCDDAY = 0x01d7007c, BCDDATE = 0x01d70080, BCDMON = 0x01d70084, BCDYEAR = 0x01d70088,
                   TICNT = 0x01d7008c;
constexpr uint8_t RTCEN = 0x01, ALMEN = 0x40, SRSTEN = 0x08, TICK_ENABLE = 0x80;
constexpr unsigned INT_TICK = 20, INT_RTC = 1;
constexpr uint64_t kSecond = 64000000;     // cycles at 64 MHz
constexpr uint64_t kEdge = kSecond / 128;  // one 1/128 s step of the tick counter

struct Bcd {
  uint8_t year, mon, day, date, hour, min, sec;
  bool operator==(const Bcd&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Bcd& b) {
  char s[64];
  std::snprintf(s, sizeof s, "%02x-%02x-%02x (dow %x) %02x:%02x:%02x", b.year, b.mon, b.day, b.date, b.hour,
                b.min, b.sec);
  return os << s;
}

class RtcTest : public ::testing::Test {
 protected:
  void SetUp() override { rtc.reset(); }
  void wr(uint32_t a, uint8_t v) { rtc.mmio_write(a, v, 1); }
  uint8_t rd(uint32_t a) { return uint8_t(rtc.mmio_read(a, 1)); }
  void set(const Bcd& b) {
    wr(RTCCON, RTCEN);
    wr(BCDYEAR, b.year);
    wr(BCDMON, b.mon);
    wr(BCDDAY, b.day);
    wr(BCDDATE, b.date);
    wr(BCDHOUR, b.hour);
    wr(BCDMIN, b.min);
    wr(BCDSEC, b.sec);
    wr(RTCCON, 0);
  }
  Bcd get() {
    return {rd(BCDYEAR), rd(BCDMON), rd(BCDDAY), rd(BCDDATE), rd(BCDHOUR), rd(BCDMIN), rd(BCDSEC)};
  }

  test::TimeContext ctx;
  Rtc rtc{ctx};
};

TEST_F(RtcTest, CalendarCarriesAtTheSecondBoundary) {
  struct Case {
    const char* what;
    Bcd before, after;
  };
  const Case cases[] = {
      {"second", {0x13, 0x01, 0x01, 3, 0x00, 0x00, 0x00}, {0x13, 0x01, 0x01, 3, 0x00, 0x00, 0x01}},
      {"units to tens", {0x13, 0x01, 0x01, 3, 0x00, 0x00, 0x09}, {0x13, 0x01, 0x01, 3, 0x00, 0x00, 0x10}},
      {"minute", {0x13, 0x01, 0x01, 3, 0x00, 0x00, 0x59}, {0x13, 0x01, 0x01, 3, 0x00, 0x01, 0x00}},
      {"hour", {0x13, 0x01, 0x01, 3, 0x09, 0x59, 0x59}, {0x13, 0x01, 0x01, 3, 0x10, 0x00, 0x00}},
      {"day, weekday", {0x13, 0x01, 0x01, 3, 0x23, 0x59, 0x59}, {0x13, 0x01, 0x02, 4, 0x00, 0x00, 0x00}},
      {"weekday 7 wraps to 1", {0x13, 0x01, 0x05, 7, 0x23, 0x59, 0x59}, {0x13, 0x01, 0x06, 1, 0, 0, 0}},
      {"31 January", {0x13, 0x01, 0x31, 5, 0x23, 0x59, 0x59}, {0x13, 0x02, 0x01, 6, 0, 0, 0}},
      {"30 January stays in January",
       {0x13, 0x01, 0x30, 4, 0x23, 0x59, 0x59},
       {0x13, 0x01, 0x31, 5, 0, 0, 0}},
      {"30 April", {0x13, 0x04, 0x30, 3, 0x23, 0x59, 0x59}, {0x13, 0x05, 0x01, 4, 0, 0, 0}},
      {"30 June", {0x13, 0x06, 0x30, 1, 0x23, 0x59, 0x59}, {0x13, 0x07, 0x01, 2, 0, 0, 0}},
      {"30 September", {0x13, 0x09, 0x30, 2, 0x23, 0x59, 0x59}, {0x13, 0x10, 0x01, 3, 0, 0, 0}},
      {"30 November", {0x13, 0x11, 0x30, 7, 0x23, 0x59, 0x59}, {0x13, 0x12, 0x01, 1, 0, 0, 0}},
      {"28 February, common year", {0x13, 0x02, 0x28, 5, 0x23, 0x59, 0x59}, {0x13, 0x03, 0x01, 6, 0, 0, 0}},
      {"28 February, leap year", {0x12, 0x02, 0x28, 3, 0x23, 0x59, 0x59}, {0x12, 0x02, 0x29, 4, 0, 0, 0}},
      {"28 February, year 00 is leap",
       {0x00, 0x02, 0x28, 2, 0x23, 0x59, 0x59},
       {0x00, 0x02, 0x29, 3, 0, 0, 0}},
      {"29 February, leap year", {0x04, 0x02, 0x29, 1, 0x23, 0x59, 0x59}, {0x04, 0x03, 0x01, 2, 0, 0, 0}},
      {"year", {0x13, 0x12, 0x31, 3, 0x23, 0x59, 0x59}, {0x14, 0x01, 0x01, 4, 0, 0, 0}},
      {"year 99 to 00", {0x99, 0x12, 0x31, 6, 0x23, 0x59, 0x59}, {0x00, 0x01, 0x01, 7, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ctx.run_to(ctx.clock + 1);  // off the boundary, so the set time is the one the next carry counts from
    set(c.before);
    uint64_t boundary = (ctx.clock / kSecond + 1) * kSecond;
    ctx.run_to(boundary - 1);
    EXPECT_EQ(get(), c.before) << "one cycle before the second boundary";
    ctx.run_to(boundary);
    EXPECT_EQ(get(), c.after) << "at the second boundary";
    ctx.run_to(boundary + 1);
    EXPECT_EQ(get(), c.after) << "one cycle after the boundary";
  }
}

TEST_F(RtcTest, ADayPassesIn86400Steps) {
  set({0x13, 0x01, 0x01, 3, 0x00, 0x00, 0x00});
  ctx.run_to(86400 * kSecond - 1);
  EXPECT_EQ(get(), (Bcd{0x13, 0x01, 0x01, 3, 0x23, 0x59, 0x59})) << "last cycle of the day";
  ctx.run_to(86400 * kSecond);
  EXPECT_EQ(get(), (Bcd{0x13, 0x01, 0x02, 4, 0x00, 0x00, 0x00})) << "midnight";
}

TEST_F(RtcTest, WritesNeedRtcenReadsDoNot) {
  set({0x13, 0x01, 0x01, 3, 0x00, 0x00, 0x00});
  wr(BCDMIN, 0x45);
  wr(ALMHOUR, 0x07);
  EXPECT_EQ(rd(BCDMIN), 0x00) << "a time register written with RTCEN clear keeps its value";
  EXPECT_EQ(rd(ALMHOUR), 0x00) << "an alarm register written with RTCEN clear keeps its value";
  wr(RTCCON, RTCEN);
  wr(BCDMIN, 0x45);
  wr(ALMHOUR, 0x07);
  wr(RTCCON, 0);
  EXPECT_EQ(rd(BCDMIN), 0x45) << "written with RTCEN set, read back with it clear";
  EXPECT_EQ(rd(ALMHOUR), 0x07) << "alarm hour written with RTCEN set";
  // The clock arms and disarms its alarm through RTCALM with RTCEN clear.
  wr(RTCALM, 0xff);
  EXPECT_EQ(rd(RTCALM), 0x7f) << "RTCALM is writable without RTCEN; bit 7 does not exist";
  EXPECT_TRUE(ctx.guest_errors.empty()) << ctx.guest_errors.front();
}

TEST_F(RtcTest, ResetValues) {
  struct Case {
    uint32_t addr;
    uint8_t value;
  } const cases[] = {{RTCCON, 0x00}, {RTCALM, 0x00}, {ALMSEC, 0x00},  {ALMMIN, 0x00}, {ALMHOUR, 0x00},
                     {ALMDAY, 0x01}, {ALMMON, 0x01}, {ALMYEAR, 0x00}, {RTCRST, 0x00}, {TICNT, 0x00}};
  wr(RTCCON, RTCEN);
  for (auto c : cases)
    if (c.addr != RTCCON && c.addr != RTCRST) wr(c.addr, 0x5a);
  wr(RTCRST, 0x05);
  for (auto c : cases) {
    if (c.addr == RTCCON) continue;
    EXPECT_NE(rd(c.addr), c.value) << std::hex << "register 0x" << c.addr << " written";
  }
  set({0x13, 0x06, 0x15, 2, 0x12, 0x30, 0x00});
  wr(RTCCON, RTCEN);
  rtc.reset();
  for (auto c : cases) EXPECT_EQ(rd(c.addr), c.value) << std::hex << "register 0x" << c.addr;
  EXPECT_EQ(get(), (Bcd{0x13, 0x06, 0x15, 2, 0x12, 0x30, 0x00})) << "the time is battery-backed";
}

TEST_F(RtcTest, TickEveryNPlusOneOver128Seconds) {
  for (uint8_t n : {0, 1, 12, 127}) {
    SCOPED_TRACE(testing::Message() << "TICNT count " << int(n));
    ctx.pulses.clear();
    uint64_t t0 = ctx.clock;  // on a 1/128 s edge
    wr(TICNT, TICK_ENABLE | n);
    uint64_t period = (n + 1u) * kEdge;
    for (uint64_t k = 1; k <= 3; ++k) {
      ctx.run_to(t0 + k * period - 1);
      EXPECT_EQ(ctx.count(INT_TICK), k - 1) << "tick " << k << ", one cycle early";
      ctx.run_to(t0 + k * period);
      EXPECT_EQ(ctx.count(INT_TICK), k) << "tick " << k << " on time";
      ctx.run_to(t0 + k * period + 1);
      EXPECT_EQ(ctx.count(INT_TICK), k) << "tick " << k << " requested once";
    }
    wr(TICNT, n);  // enable clear
    ctx.run_to(ctx.clock + 3 * period);
    EXPECT_EQ(ctx.count(INT_TICK), 3u) << "no tick once bit 7 is clear";
    ctx.run_to((ctx.clock / kEdge + 1) * kEdge);
  }
}

TEST_F(RtcTest, TickCountsFromTheWriteOnTheNextEdges) {
  // Written 0.3 edge after an edge: the counter counts whole 1/128 s edges.
  ctx.run_to(10 * kEdge + 3 * kEdge / 10);
  wr(TICNT, TICK_ENABLE | 3);
  ctx.run_to(14 * kEdge - 1);
  EXPECT_EQ(ctx.count(INT_TICK), 0u) << "before the fourth edge after the write";
  ctx.run_to(14 * kEdge);
  EXPECT_EQ(ctx.count(INT_TICK), 1u) << "on the fourth edge after the write";
}

TEST_F(RtcTest, CrystalTimeIsKeptWhenMclkChanges) {
  // Tick and alarm planned at 64 MHz; half a second later MCLK halves: the
  // crystal's edges fall on other cycles, not at other times.
  set({0x13, 0x01, 0x01, 3, 0x00, 0x00, 0x00});
  wr(RTCCON, RTCEN);
  wr(ALMSEC, 0x01);
  wr(RTCCON, 0);
  wr(RTCALM, ALMEN | 0x01);
  wr(TICNT, TICK_ENABLE | 127);
  ctx.run_to(kSecond / 2);
  ctx.set_mclk(32000000);
  rtc.replan();
  const uint64_t one_second = kSecond / 2 + 16000000;  // the remaining 0.5 s at 32 MHz
  ctx.run_to(one_second - 1);
  EXPECT_EQ(ctx.count(INT_TICK), 0u) << "one cycle before 1 s";
  EXPECT_EQ(rd(BCDSEC), 0x00) << "seconds before 1 s";
  ctx.run_to(one_second);
  EXPECT_EQ(ctx.count(INT_TICK), 1u) << "the tick at 1 s of virtual time";
  EXPECT_EQ(ctx.count(INT_RTC), 1u) << "the alarm at 00:00:01";
  EXPECT_EQ(rd(BCDSEC), 0x01) << "seconds at 1 s";
}

TEST_F(RtcTest, HandlerReadsTheSecondOfItsTick) {
  // With n = 127 the tick falls on the second boundary: the time read at the
  // tick already shows the new second.
  set({0x13, 0x01, 0x01, 3, 0x00, 0x00, 0x00});
  wr(TICNT, TICK_ENABLE | 127);
  ctx.run_to(kSecond);
  ASSERT_EQ(ctx.count(INT_TICK), 1u) << "the tick of second 1";
  EXPECT_EQ(rd(BCDSEC), 0x01) << "seconds at the tick";
}

TEST_F(RtcTest, AlarmFiresWhenEveryEnabledFieldMatches) {
  struct Case {
    const char* what;
    uint8_t rtcalm;
    Bcd alarm;  // date field unused
    Bcd start;
    uint64_t fires_after_s;  // 0 = not within two minutes
  };
  const Case cases[] = {
      {"every field",
       0x7f,
       {0x14, 0x01, 0x01, 0, 0x00, 0x00, 0x00},
       {0x13, 0x12, 0x31, 3, 0x23, 0x59, 0x58},
       2},
      {"seconds only",
       0x41,
       {0x00, 0x01, 0x01, 0, 0x00, 0x00, 0x30},
       {0x13, 0x05, 0x05, 1, 0x08, 0x10, 0x25},
       5},
      {"second, minute, hour",
       0x47,
       {0x00, 0x01, 0x01, 0, 0x07, 0x31, 0x00},
       {0x13, 0x05, 0x05, 1, 0x07, 0x30, 0x59},
       1},
      {"ALMEN clear",
       0x3f,
       {0x14, 0x01, 0x01, 0, 0x00, 0x00, 0x00},
       {0x13, 0x12, 0x31, 3, 0x23, 0x59, 0x58},
       0},
      {"year differs",
       0x7f,
       {0x15, 0x01, 0x01, 0, 0x00, 0x00, 0x00},
       {0x13, 0x12, 0x31, 3, 0x23, 0x59, 0x58},
       0},
      {"day differs",
       0x48,
       {0x00, 0x01, 0x02, 0, 0x00, 0x00, 0x00},
       {0x13, 0x01, 0x05, 1, 0x23, 0x59, 0x00},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    rtc.reset();
    ctx.pulses.clear();
    ctx.run_to((ctx.clock / kSecond + 1) * kSecond + 1);
    uint64_t t0 = ctx.clock - 1;  // the second the start time is set in
    set(c.start);
    wr(RTCCON, RTCEN);
    wr(ALMYEAR, c.alarm.year);
    wr(ALMMON, c.alarm.mon);
    wr(ALMDAY, c.alarm.day);
    wr(ALMHOUR, c.alarm.hour);
    wr(ALMMIN, c.alarm.min);
    wr(ALMSEC, c.alarm.sec);
    wr(RTCCON, 0);
    wr(RTCALM, c.rtcalm);
    if (c.fires_after_s == 0) {
      ctx.run_to(t0 + 120 * kSecond);
      EXPECT_EQ(ctx.count(INT_RTC), 0u) << "no alarm";
      continue;
    }
    uint64_t at = t0 + c.fires_after_s * kSecond;
    ctx.run_to(at - 1);
    EXPECT_EQ(ctx.count(INT_RTC), 0u) << "one cycle before the matching second";
    ctx.run_to(at);
    EXPECT_EQ(ctx.count(INT_RTC), 1u) << "at the matching second";
    ctx.run_to(at + 1);
    EXPECT_EQ(ctx.count(INT_RTC), 1u) << "requested once";
    ctx.run_to(at + kSecond);
    EXPECT_EQ(ctx.count(INT_RTC), 1u) << "the next second does not match";
  }
}

TEST_F(RtcTest, SecondsOnlyAlarmFiresOnceAMinute) {
  set({0x13, 0x01, 0x01, 3, 0x00, 0x00, 0x00});
  wr(RTCCON, RTCEN);
  wr(ALMSEC, 0x10);
  wr(RTCCON, 0);
  wr(RTCALM, ALMEN | 0x01);
  ctx.run_to(200 * kSecond);
  EXPECT_EQ(ctx.times(INT_RTC),
            (std::vector<uint64_t>{10 * kSecond, 70 * kSecond, 130 * kSecond, 190 * kSecond}))
      << "at every hh:mm:10";
  wr(RTCALM, 0);
  ctx.run_to(400 * kSecond);
  EXPECT_EQ(ctx.count(INT_RTC), 4u) << "RTCALM = 0 disarms";
}

TEST_F(RtcTest, AlarmArmedAtTheMatchingTimeWaitsForTheNextMatch) {
  set({0x13, 0x01, 0x01, 3, 0x00, 0x00, 0x00});
  wr(RTCALM, ALMEN | 0x01);  // ALMSEC 0, now 00:00:00
  ctx.run_to(59 * kSecond);
  EXPECT_EQ(ctx.count(INT_RTC), 0u) << "the compare runs on second steps only";
  ctx.run_to(60 * kSecond);
  EXPECT_EQ(ctx.count(INT_RTC), 1u) << "at 00:01:00";
}

TEST_F(RtcTest, RoundResetOfTheSeconds) {
  struct Case {
    uint8_t seccr, sec;
    uint8_t min_after;
  } const cases[] = {{3, 0x29, 0x10}, {3, 0x30, 0x11}, {4, 0x39, 0x10}, {4, 0x40, 0x11},
                     {5, 0x49, 0x10}, {5, 0x50, 0x11}, {5, 0x59, 0x11}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "SECCR " << int(c.seccr) << ", seconds " << std::hex << int(c.sec));
    set({0x13, 0x01, 0x01, 3, 0x08, 0x10, c.sec});
    wr(RTCRST, SRSTEN | c.seccr);
    EXPECT_EQ(rd(BCDSEC), 0x00) << "seconds rounded to 0";
    EXPECT_EQ(rd(BCDMIN), c.min_after) << "minutes";
    wr(RTCRST, 0);
  }
}

TEST_F(RtcTest, TimeRegistersAreTimeDependentControlRegistersAreNot) {
  for (uint32_t a : {BCDSEC, BCDMIN, BCDHOUR, BCDDAY, BCDDATE, BCDMON, BCDYEAR})
    EXPECT_TRUE(rtc.mmio_time_dependent(a)) << std::hex << a << " changes with time alone";
  for (uint32_t a : {RTCCON, RTCALM, ALMSEC, RTCRST, TICNT})
    EXPECT_FALSE(rtc.mmio_time_dependent(a)) << std::hex << a << " changes only when written";
}

TEST_F(RtcTest, UnknownOffsetIsAGuestError) {
  EXPECT_EQ(rtc.mmio_read(0x01d70044, 1), 0u) << "nothing at RTCCON + 4";
  rtc.mmio_write(0x01d70048, 1, 1);
  EXPECT_EQ(ctx.guest_errors.size(), 2u) << "both accesses reported";
}

TEST(RtcDateParse, Table) {
  struct Case {
    const char* text;
    bool ok;
    RtcDateTime want;
  } const cases[] = {
      // 1 January 2013 is the firmware's default date with weekday 3: Sunday is 1.
      {"2013-01-01", true, {13, 1, 1, 3, 0, 0, 0}},
      {"2000-01-01T00:00:00", true, {0, 1, 1, 7, 0, 0, 0}},
      {"2024-02-29 23:59:58", true, {24, 2, 29, 5, 23, 59, 58}},
      {"2099-12-31T12:34", true, {99, 12, 31, 5, 12, 34, 0}},
      {"2023-02-29", false, {}},
      {"1999-12-31", false, {}},
      {"2013-13-01", false, {}},
      {"2013-01-01T24:00", false, {}},
      {"2013-1-1", false, {}},
      {"2013-01-01x", false, {}},
      {"yesterday", false, {}},
      {"", false, {}},
  };
  for (auto& c : cases) {
    std::string err;
    auto d = parse_rtc_date(c.text, &err);
    ASSERT_EQ(d.has_value(), c.ok) << "'" << c.text << "': " << err;
    if (!c.ok) {
      EXPECT_NE(err.find(c.text), std::string::npos) << "the message quotes the text: " << err;
      continue;
    }
    EXPECT_EQ((std::vector<unsigned>{d->year, d->mon, d->mday, d->wday, d->hour, d->min, d->sec}),
              (std::vector<unsigned>{c.want.year, c.want.mon, c.want.mday, c.want.wday, c.want.hour,
                                     c.want.min, c.want.sec}))
        << c.text;
  }
  EXPECT_TRUE(parse_rtc_date("now", nullptr).has_value()) << "the host's local time";
}

TEST_F(RtcTest, PowerUpDateIsWhatTheRegistersRead) {
  rtc.set_time({13, 1, 1, 3, 0, 0, 0});
  EXPECT_EQ(get(), (Bcd{0x13, 0x01, 0x01, 3, 0x00, 0x00, 0x00})) << "BCD registers";
  ctx.run_to(61 * kSecond + 5);
  RtcDateTime t = rtc.time();
  EXPECT_EQ(t.min * 60 + t.sec, 61u) << "61 s later";
}

}  // namespace
}  // namespace emu
