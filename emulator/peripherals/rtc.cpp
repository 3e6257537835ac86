/*
 * Runs a BCD calendar that rests between uses and is then stepped forward second by second.
 * Register handlers, set_time and time call catch_up, which turns the current cycle into 128 Hz
 * edges and whole seconds; advance_to then steps from seconds_done_ to there, carrying the fields
 * and comparing the alarm. The alarm and the tick must act without an access, so plan_second and
 * plan_tick each keep at most one scheduler event, planned anew after it runs. Handlers catch up
 * before they store a value, so that elapsed seconds are counted under the old registers.
 */
#include "peripherals/rtc.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace emu {

namespace {

constexpr uint8_t kRtcen = 1u << 0;
constexpr uint8_t kRtcconTestBits = 0x0e;  // CLKSEL b1, CNTSEL b2, CLKRST b3
constexpr uint8_t kAlmen = 1u << 6;
constexpr uint8_t kSrsten = 1u << 3;
constexpr uint8_t kSeccrMask = 0x07;
constexpr uint8_t kTickEnable = 1u << 7;
constexpr uint8_t kTickCount = 0x7f;

// Weighs the two nibbles without checking them: 0x1A gives 20, and count_field then stores 21 as a
// proper 0x21.
unsigned bin(uint32_t bcd) { return (bcd >> 4) * 10u + (bcd & 0x0fu); }
// Expects 0..99, the range two BCD digits can hold.
uint8_t bcd(unsigned v) { return uint8_t(((v / 10) << 4) | (v % 10)); }

unsigned days_in_month(unsigned mon, unsigned year) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The guest can store month 0 or 13 in BCDMON, and kDays has no entry for either.
  if (mon < 1 || mon > 12) return 31;
  if (mon == 2 && year % 4 == 0) return 29;
  return kDays[mon - 1];
}

// Counts a BCD field one step: returns true (and sets `first`) when it carries.
bool count_field(uint32_t& field, unsigned last, unsigned first) {
  unsigned v = bin(field);
  // At or above, not equal: a day 31 written for April is already past the limit of 30 and must
  // become 1, not 32.
  if (v >= last) {
    field = bcd(first);
    return true;
  }
  field = bcd(v + 1);
  return false;
}

// Reads exactly `digits` decimal digits. On failure `pos` and `out` keep their values; the length
// is checked before a character is read.
bool parse_uint(std::string_view s, size_t& pos, size_t digits, unsigned& out) {
  if (pos + digits > s.size()) return false;
  unsigned v = 0;
  for (size_t i = 0; i < digits; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + unsigned(c - '0');
  }
  pos += digits;
  out = v;
  return true;
}

bool expect_char(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

// Day of the week, 1 = Sunday, of a Gregorian date (Sakamoto's method).
unsigned weekday(unsigned y, unsigned m, unsigned d) {
  static constexpr unsigned kOffset[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the year before, which puts the leap day at the end of the
  // counted year. 2000-01-01 uses 1999: 1999 + 499 - 19 + 4 + 0 + 1 = 2484, 2484 % 7 = 6, plus 1
  // is 7, Saturday.
  if (m < 3) y -= 1;
  return (y + y / 4 - y / 100 + y / 400 + kOffset[m - 1] + d) % 7 + 1;
}

}  // namespace

std::optional<RtcDateTime> parse_rtc_date(std::string_view s, std::string* err) {
  auto fail = [&](const std::string& why) -> std::optional<RtcDateTime> {
    if (err) *err = "bad RTC date '" + std::string(s) + "': " + why;
    return std::nullopt;
  };
  if (s == "now") {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return fail("the host's local time is not available");
    RtcDateTime d;
    // tm_year counts from 1900: 2024 arrives as 124 and is kept as 24.
    d.year = unsigned(tm.tm_year + 1900) % 100;
    d.mon = unsigned(tm.tm_mon + 1);
    d.mday = unsigned(tm.tm_mday);
    d.wday = unsigned(tm.tm_wday + 1);
    d.hour = unsigned(tm.tm_hour);
    d.min = unsigned(tm.tm_min);
    // tm_sec can be 60 in a leap second, a value the text form refuses too.
    d.sec = unsigned(tm.tm_sec > 59 ? 59 : tm.tm_sec);
    return d;
  }
  size_t pos = 0;
  unsigned year = 0, mon = 0, mday = 0, hour = 0, min = 0, sec = 0;
  if (!parse_uint(s, pos, 4, year) || !expect_char(s, pos, '-') || !parse_uint(s, pos, 2, mon) ||
      !expect_char(s, pos, '-') || !parse_uint(s, pos, 2, mday))
    return fail("expected YYYY-MM-DD[THH:MM[:SS]] or now");
  if (pos < s.size()) {
    if (s[pos] != 'T' && s[pos] != ' ') return fail("expected 'T' or a space after the date");
    ++pos;
    if (!parse_uint(s, pos, 2, hour) || !expect_char(s, pos, ':') || !parse_uint(s, pos, 2, min))
      return fail("expected HH:MM after the date");
    // Seconds may be left out and stay 0, but a colon without two digits after it is refused.
    if (pos < s.size() && (!expect_char(s, pos, ':') || !parse_uint(s, pos, 2, sec)))
      return fail("expected :SS after the minutes");
    if (pos != s.size()) return fail("unexpected text after the time");
  }
  if (year < 2000 || year > 2099) return fail("the RTC keeps years 2000 to 2099");
  if (mon < 1 || mon > 12) return fail("month out of 01..12");
  // Needs the month check above, since days_in_month answers 31 for a month that does not exist.
  // 2001-02-29 fails here: 1 % 4 is not 0, so February has 28 days.
  if (mday < 1 || mday > days_in_month(mon, year % 100)) return fail("no such day in that month");
  if (hour > 23 || min > 59 || sec > 59) return fail("time out of 00:00:00..23:59:59");
  RtcDateTime d;
  d.year = year % 100;
  d.mon = mon;
  d.mday = mday;
  d.wday = weekday(year, mon, mday);
  d.hour = hour;
  d.min = min;
  d.sec = sec;
  return d;
}

using enum Access;

// The window begins at RTCCON (0x01D70040); every register is a byte.
// clang-format off
const Rtc::Row Rtc::RTCCON = {"RTCCON", 0x00, 0x00, 0x0f, RW, &Rtc::read_now, &Rtc::write_rtccon};
const Rtc::Row Rtc::RTCALM = {"RTCALM", 0x10, 0x00, 0x7f, RW, &Rtc::read_now, &Rtc::write_rtcalm};
const Rtc::Row Rtc::ALMSEC = {"ALMSEC", 0x14, 0x00, 0x7f, RW, &Rtc::read_now, &Rtc::write_time};
const Rtc::Row Rtc::ALMMIN = {"ALMMIN", 0x18, 0x00, 0x7f, RW, &Rtc::read_now, &Rtc::write_time};
const Rtc::Row Rtc::ALMHOUR = {"ALMHOUR", 0x1c, 0x00, 0x3f, RW, &Rtc::read_now, &Rtc::write_time};
const Rtc::Row Rtc::ALMDAY = {"ALMDAY", 0x20, 0x01, 0x3f, RW, &Rtc::read_now, &Rtc::write_time};
const Rtc::Row Rtc::ALMMON = {"ALMMON", 0x24, 0x01, 0x1f, RW, &Rtc::read_now, &Rtc::write_time};
const Rtc::Row Rtc::ALMYEAR = {"ALMYEAR", 0x28, 0x00, 0xff, RW, &Rtc::read_now, &Rtc::write_time};
const Rtc::Row Rtc::RTCRST = {"RTCRST", 0x2c, 0x00, 0x0f, RW, &Rtc::read_now, &Rtc::write_rtcrst};
// The reset values of the BCD rows serve at construction, through reset_registers; reset() leaves
// these rows out.
const Rtc::Row Rtc::BCDSEC = {
    "BCDSEC", 0x30, 0x00, 0x7f, RW, &Rtc::read_now, &Rtc::write_time, 0, &Rtc::always};
const Rtc::Row Rtc::BCDMIN = {
    "BCDMIN", 0x34, 0x00, 0x7f, RW, &Rtc::read_now, &Rtc::write_time, 0, &Rtc::always};
const Rtc::Row Rtc::BCDHOUR = {
    "BCDHOUR", 0x38, 0x00, 0x3f, RW, &Rtc::read_now, &Rtc::write_time, 0, &Rtc::always};
const Rtc::Row Rtc::BCDDAY = {
    "BCDDAY", 0x3c, 0x01, 0x3f, RW, &Rtc::read_now, &Rtc::write_time, 0, &Rtc::always};
const Rtc::Row Rtc::BCDDATE = {
    "BCDDATE", 0x40, 0x01, 0x07, RW, &Rtc::read_now, &Rtc::write_time, 0, &Rtc::always};
const Rtc::Row Rtc::BCDMON = {
    "BCDMON", 0x44, 0x01, 0x1f, RW, &Rtc::read_now, &Rtc::write_time, 0, &Rtc::always};
const Rtc::Row Rtc::BCDYEAR = {
    "BCDYEAR", 0x48, 0x00, 0xff, RW, &Rtc::read_now, &Rtc::write_time, 0, &Rtc::always};
// Reads back the value written, not the edges left until the tick, so it needs no `live` handler.
const Rtc::Row Rtc::TICNT = {"TICNT", 0x4c, 0x00, 0xff, RW, &Rtc::read_now, &Rtc::write_ticnt};
// clang-format on
const Rtc::Row* const Rtc::kTable[] = {&RTCCON, &RTCALM,  &ALMSEC, &ALMMIN,  &ALMHOUR, &ALMDAY,
                                       &ALMMON, &ALMYEAR, &RTCRST, &BCDSEC,  &BCDMIN,  &BCDHOUR,
                                       &BCDDAY, &BCDDATE, &BCDMON, &BCDYEAR, &TICNT};

Rtc::Rtc(Context& ctx) : RegisterModel(ctx, "rtc", kBase, kSize, kTable) {}

void Rtc::reset() {
  // The time registers are battery-backed and keep counting through a reset.
  catch_up();
  for (const Row* r :
       {&RTCCON, &RTCALM, &ALMSEC, &ALMMIN, &ALMHOUR, &ALMDAY, &ALMMON, &ALMYEAR, &RTCRST, &TICNT})
    reset_register(*r);
  // RTCALM and TICNT are 0 by now, so these two calls just cancel pending events. Before the loop
  // they would plan from the old enable bits.
  plan_second();
  plan_tick();
}

// Catches up first, or the seconds elapsed so far would later be added to the new date. It stores
// straight into the registers, so RTCEN does not gate it.
void Rtc::set_time(const RtcDateTime& t) {
  catch_up();
  reg(BCDSEC) = bcd(t.sec) & BCDSEC.writable;
  reg(BCDMIN) = bcd(t.min) & BCDMIN.writable;
  reg(BCDHOUR) = bcd(t.hour) & BCDHOUR.writable;
  reg(BCDDAY) = bcd(t.mday) & BCDDAY.writable;
  reg(BCDDATE) = bcd(t.wday) & BCDDATE.writable;
  reg(BCDMON) = bcd(t.mon) & BCDMON.writable;
  reg(BCDYEAR) = bcd(t.year % 100);
}

// Not const: catching up steps the calendar and can fire the alarm on the way.
RtcDateTime Rtc::time() {
  catch_up();
  RtcDateTime t;
  t.year = bin(reg(BCDYEAR));
  t.mon = bin(reg(BCDMON));
  t.mday = bin(reg(BCDDAY));
  t.wday = bin(reg(BCDDATE));
  t.hour = bin(reg(BCDHOUR));
  t.min = bin(reg(BCDMIN));
  t.sec = bin(reg(BCDSEC));
  return t;
}

uint64_t Rtc::edge_at(uint64_t cycle) const {
  // The tolerance absorbs rounding of an edge's cycle (far below one cycle).
  return uint64_t(std::floor(ctx_.seconds(cycle) * kEdgesPerSecond + 1e-6));
}

// Measures from now, so a new MCLK scales just the time still to come. An edge 0.25 s ahead at 60
// MHz lies 15,000,000 cycles away; an edge already passed gives the current cycle.
uint64_t Rtc::cycle_of_edge(uint64_t edge) const {
  uint64_t now = ctx_.now();
  double ahead = double(edge) / kEdgesPerSecond - ctx_.seconds(now);
  if (ahead <= 0) return now;
  return now + uint64_t(std::llround(ahead * ctx_.mclk()));
}

// The division drops the edges of the unfinished second: edge 300 is second 2.
void Rtc::catch_up() { advance_to(edge_at(ctx_.now()) / kEdgesPerSecond); }

// Steps one second at a time so that no alarm match is jumped over. A `second` already reached
// does nothing, so an event and an access in the same cycle cannot count it twice.
void Rtc::advance_to(uint64_t second) {
  while (seconds_done_ < second) {
    ++seconds_done_;
    step_second();
  }
}

void Rtc::step_second() {
  if (count_field(reg(BCDSEC), 59, 0)) carry_minute();
  // Compared after the carry, so an alarm for 13:00:00 sees the whole new time and not 12:59:00.
  if ((reg(RTCALM) & kAlmen) && alarm_matches()) fire_alarm();
}

bool Rtc::alarm_matches() const {
  // RTCALM's enable bits, from b0, and the registers each compares.
  static const struct {
    const Row *alarm, *time;
  } kFields[] = {{&ALMSEC, &BCDSEC}, {&ALMMIN, &BCDMIN}, {&ALMHOUR, &BCDHOUR},
                 {&ALMDAY, &BCDDAY}, {&ALMMON, &BCDMON}, {&ALMYEAR, &BCDYEAR}};
  // The stored BCD bytes are compared as they are. With RTCALM 0x41 the seconds alone take part,
  // which gives one match a minute.
  for (unsigned i = 0; i < std::size(kFields); ++i)
    if ((reg(RTCALM) >> i & 1) && reg(*kFields[i].alarm) != reg(*kFields[i].time)) return false;
  return true;
}

void Rtc::fire_alarm() {
  ctx_.trace_event("rtc.alarm", {{"time", time_text()}});
  ctx_.irq_pulse(kAlarmBit);
}

std::string Rtc::time_text() const {
  char buf[40];
  // BCD printed in hex reads as decimal: 0x59 comes out as 59.
  std::snprintf(buf, sizeof buf, "%02x-%02x-%02x %02x:%02x:%02x", reg(BCDYEAR), reg(BCDMON), reg(BCDDAY),
                reg(BCDHOUR), reg(BCDMIN), reg(BCDSEC));
  return buf;
}

void Rtc::round_seconds() {
  unsigned boundary = 60;
  switch (reg(RTCRST) & kSeccrMask) {
    case 3:
      boundary = 30;
      break;
    case 4:
      boundary = 40;
      break;
    case 5:
      boundary = 50;
      break;
    default:
      break;
  }
  // Taken before the seconds are cleared. With boundary 30, 0x29 just goes to 0 while 0x30 also
  // adds a minute. seconds_done_ stays as it is, so the next second still falls on its usual edge.
  bool carry = bin(reg(BCDSEC)) >= boundary;
  reg(BCDSEC) = 0;
  if (carry) carry_minute();
}

void Rtc::carry_minute() {
  // The short circuit counts the hour just when the minutes wrap, and the date moves on only when
  // both do, from 23:59.
  if (!count_field(reg(BCDMIN), 59, 0) || !count_field(reg(BCDHOUR), 23, 0)) return;
  count_field(reg(BCDDATE), 7, 1);
  // Uses the month and year of the day that is ending, so it must come before they are counted. In
  // year 00, February 28 goes on to 29, and 29 to March 1.
  unsigned last = days_in_month(bin(reg(BCDMON)), bin(reg(BCDYEAR)));
  if (count_field(reg(BCDDAY), last, 1) && count_field(reg(BCDMON), 12, 1)) count_field(reg(BCDYEAR), 99, 0);
}

void Rtc::plan_second() {
  if (second_event_) ctx_.scheduler().cancel(second_event_);
  second_event_ = 0;
  if (!(reg(RTCALM) & kAlmen)) return;
  uint64_t next = seconds_done_ + 1;
  // Kept for load_model, which has to rebuild the callback with the same second.
  second_planned_ = next;
  second_event_ = ctx_.scheduler().schedule_at(cycle_of_edge(next * kEdgesPerSecond), "rtc.second",
                                               second_callback(next));
}

// Advances to the second it was planned for instead of deriving it from the cycle, so rounding
// cannot leave it one short. The id is cleared first because the event is spent and must not be
// cancelled.
void Rtc::on_second(uint64_t second) {
  second_event_ = 0;
  advance_to(second);
  plan_second();
}

void Rtc::plan_tick() {
  if (tick_event_) ctx_.scheduler().cancel(tick_event_);
  tick_event_ = 0;
  if (!(reg(TICNT) & kTickEnable)) return;
  tick_event_ = ctx_.scheduler().schedule_at(cycle_of_edge(tick_edge_), "rtc.tick", tick_callback());
}

void Rtc::on_tick() {
  tick_event_ = 0;
  // The calendar first, so a handler that reads the time sees this edge's second.
  advance_to(tick_edge_ / kEdgesPerSecond);
  ctx_.irq_pulse(kTickBit);
  // Counts from the planned edge, not from the current cycle, so ticks do not drift. TICNT 0xff
  // gives 127 + 1 = 128 edges, one second.
  tick_edge_ += (reg(TICNT) & kTickCount) + 1u;
  plan_tick();
}

// seconds_done_ and tick_edge_ count crystal time and stay valid; just the cycles of the two
// events are worked out again.
void Rtc::replan() {
  catch_up();
  plan_second();
  plan_tick();
}

uint32_t Rtc::read_now(const Row& r) {
  catch_up();
  // Rows are single static objects, so the address identifies the register. The risk is reported,
  // but the value is still returned.
  if (&r != &RTCCON && !(reg(RTCCON) & kRtcen))
    ctx_.board_risk(name(), BoardRisk::RtcReadDisabled,
                    std::string(r.name) + " read with RTCCON's RTCEN clear");
  return reg(r);
}

// Every register but RTCCON written while RTCEN is clear: `ignored` when the
// model drops the write as well.
void Rtc::check_write_enable(const Row& r, bool ignored) {
  if (reg(RTCCON) & kRtcen) return;
  ctx_.board_risk(
      name(), BoardRisk::RtcWriteDisabled,
      std::string(r.name) + " written with RTCCON's RTCEN clear" +
          (ignored ? " (ignored here too)" : " (taken here; lost if RTCEN gates every register)"));
}

// Not gated by RTCEN, since this write is what sets it.
void Rtc::write_rtccon(const Row& r, uint32_t v) {
  catch_up();
  reg(r) = v;
  if ((v & kRtcconTestBits) && !test_bits_reported_) {
    test_bits_reported_ = true;
    ctx_.unimplemented(name(), "RTCCON test bits CLKSEL/CNTSEL/CLKRST");
  }
}

// The catch-up must precede the store: seconds that passed while ALMEN was clear must not be
// compared with the newly armed alarm.
void Rtc::write_rtcalm(const Row& r, uint32_t v) {
  catch_up();
  check_write_enable(r, false);
  reg(r) = v;
  plan_second();
}

void Rtc::write_time(const Row& r, uint32_t v) {
  catch_up();
  check_write_enable(r, true);
  if (!(reg(RTCCON) & kRtcen)) return;  // the write enable is off: the chip ignores it
  reg(r) = v;
}

void Rtc::write_rtcrst(const Row& r, uint32_t v) {
  catch_up();
  check_write_enable(r, false);
  reg(r) = v;
  // SRSTEN stays set in the stored value, but the write does the rounding, so each write with the
  // bit set rounds again.
  if (v & kSrsten) round_seconds();
}

void Rtc::write_ticnt(const Row& r, uint32_t v) {
  catch_up();
  check_write_enable(r, false);
  reg(r) = v;
  // Written at edge 1000 with 0x83, the first tick is due at edge 1000 + 3 + 1 = 1004. With the
  // enable bit clear, plan_tick just cancels.
  tick_edge_ = edge_at(ctx_.now()) + (v & kTickCount) + 1u;
  plan_tick();
}

// load_model reads these fields back in the same order; change both together.
void Rtc::save_model(StateWriter& w) const {
  w.u64(seconds_done_);
  w.u64(tick_edge_);
  w.u64(second_event_);
  w.u64(second_planned_);
  w.u64(tick_event_);
  w.boolean(test_bits_reported_);
}

void Rtc::load_model(StateReader& r) {
  seconds_done_ = r.u64();
  tick_edge_ = r.u64();
  second_event_ = r.u64();
  second_planned_ = r.u64();
  tick_event_ = r.u64();
  test_bits_reported_ = r.boolean();
  // Event ids are saved but callbacks are not, so a pending event gets a new one bound to this
  // object. Id 0 means none is pending.
  if (second_event_) ctx_.scheduler().rebind(second_event_, second_callback(second_planned_));
  if (tick_event_) ctx_.scheduler().rebind(tick_event_, tick_callback());
}

}  // namespace emu
