// Real-time clock of the S3C44B0X (byte registers 0x01D70040-0x01D7008C).
//
// Registers: RTCCON, RTCALM, ALMSEC..ALMYEAR, RTCRST, BCDSEC..BCDYEAR, TICNT.
// Interrupt lines: INT_TICK (INTPND bit 20) every (n + 1) / 128 s while TICNT
// bit 7 is set; INT_RTC (bit 1, the alarm) when ALMEN is set and every field
// enabled in RTCALM equals the time. Both are pulse requests.
//
// Time base: the 32.768 kHz crystal, independent of MCLK, runs from power-up
// (virtual second 0). Its 128 Hz divider output is the edge every event lands
// on: the seconds carry on every 128th edge (integral virtual seconds) and the
// tick counter counts edges. The calendar is brought up to date from elapsed
// time whenever a register is touched; a second event is scheduled only while
// the alarm is armed (the compare runs on each second step), and a tick event
// only while the tick is enabled. Because the BCD registers change with time
// alone, they are time-dependent for the idle fast-forward.
//
// Calendar: seconds to years in BCD, month lengths 28/29/30/31, every year
// divisible by 4 a leap year (year 00 is 2000). The day of the week counts
// 1..7 and wraps; it is not derived from the date. A field holding digits above
// 9 counts from its weighted value (0x1A as 20); a month outside 1..12 has 31
// days. A field at or above its limit carries on the next step.
//
// Choices where the manual leaves room:
// - RTCEN (RTCCON bit 0) gates writes of the time (BCD*) and alarm time (ALM*)
//   registers; a write while it is clear is ignored. RTCCON, RTCALM, RTCRST and
//   TICNT are always writable. Reads are always allowed. Another reading has
//   RTCEN gate every RTC register, reads included: a write or read of any
//   register but RTCCON while RTCEN is clear is a board risk
//   (rtc-write-disabled, rtc-read-disabled).
// - Writing TICNT restarts the tick counter: the first tick comes n + 1 edges
//   after the write. The alarm is compared on second steps only, so arming it
//   when the time already matches does not fire until the next match. With
//   ALMEN set and no field enabled every second matches.
// - RTCRST with SRSTEN (bit 3) set rounds the seconds once, at the write: 0
//   below the SECCR boundary (30, 40 or 50 s), a carry into the minutes at or
//   above it. Other SECCR codes round at 60 (the seconds go to 0, no carry).
// Not modelled: the RTCCON test bits CLKSEL, CNTSEL and CLKRST (reported once
// as unimplemented), big-endian byte lanes, the RTC clock gate in CLKCON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "peripherals/regs.h"

namespace emu {

// A date and time as plain numbers (not BCD), as the RTC is set at power-up.
struct RtcDateTime {
  unsigned year = 0;  // 0..99, within the century
  unsigned mon = 1, mday = 1;
  unsigned wday = 1;  // 1..7, 1 = Sunday
  unsigned hour = 0, min = 0, sec = 0;
};

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM[:SS]" (or with 'T' between), years 2000-2099;
// the day of the week follows the Gregorian calendar. "now" is the host's local
// time. nullopt with a message in *err when the text is not such a date.
std::optional<RtcDateTime> parse_rtc_date(std::string_view s, std::string* err);

class Rtc : public RegisterModel<Rtc> {
 public:
  static constexpr uint32_t kBase = 0x01d70040, kSize = 0x50;
  static constexpr unsigned kTickBit = 20;  // INT_TICK
  static constexpr unsigned kAlarmBit = 1;  // INT_RTC
  static constexpr unsigned kEdgesPerSecond = 128;

  explicit Rtc(Context& ctx);
  void reset() override;
  bool mmio_time_dependent(uint32_t addr) const override { return live_at(addr); }

  // Sets the battery-backed time registers (the power-up date); reset() leaves
  // them running.
  void set_time(const RtcDateTime& t);
  // The time registers now, as plain numbers.
  RtcDateTime time();
  // MCLK changed: the crystal did not, so scheduled edges move to new cycles.
  void replan();

 private:
  // The register table (rtc.cpp). Every read brings the calendar up to date
  // first.
  static const Row RTCCON, RTCALM, ALMSEC, ALMMIN, ALMHOUR, ALMDAY, ALMMON, ALMYEAR, RTCRST, BCDSEC, BCDMIN,
      BCDHOUR, BCDDAY, BCDDATE, BCDMON, BCDYEAR, TICNT;
  static const Row* const kTable[];

  uint32_t read_now(const Row& r);
  void write_rtccon(const Row& r, uint32_t v);
  void write_rtcalm(const Row& r, uint32_t v);
  void write_time(const Row& r, uint32_t v);  // ALM* and BCD*: gated by RTCEN
  void write_rtcrst(const Row& r, uint32_t v);
  void write_ticnt(const Row& r, uint32_t v);
  void check_write_enable(const Row& r, bool ignored);

  uint64_t edge_at(uint64_t cycle) const;  // 128 Hz edges passed at a cycle
  uint64_t cycle_of_edge(uint64_t edge) const;
  void catch_up();
  void advance_to(uint64_t second);
  void step_second();
  void carry_minute();  // a minute passed: minutes up to years
  bool alarm_matches() const;
  void round_seconds();
  void plan_second();
  void plan_tick();
  void on_second(uint64_t second);
  void on_tick();
  void fire_alarm();
  std::string time_text() const;
  Scheduler::Callback second_callback(uint64_t second) {
    return [this, second](uint64_t) { on_second(second); };
  }
  Scheduler::Callback tick_callback() {
    return [this](uint64_t) { on_tick(); };
  }
  void save_model(StateWriter& w) const override;
  void load_model(StateReader& r) override;

  uint64_t seconds_done_ = 0;  // second carries applied to the calendar
  uint64_t tick_edge_ = 0;     // edge of the next tick
  Scheduler::EventId second_event_ = 0, tick_event_ = 0;
  uint64_t second_planned_ = 0;  // the second second_event_ brings
  bool test_bits_reported_ = false;
};

}  // namespace emu
