// Front-end options and scenario commands of the RTC and fast-forward features:
// --rtc, --no-skip, --skip-report, --speed-report; mark, expect-elapsed, expect-time, expect-rtc.
#include <cstdio>
#include <string>
#include <vector>

#include "board/s3cev40.h"
#include "frontend/registry.h"
#include "peripherals/rtc.h"

namespace emu {

namespace {

using Args = std::vector<ScenarioToken>;
using R = CommandResult;

// Six decimals, so messages show virtual time to the microsecond.
std::string seconds_text(double s) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.6f s", s);
  return buf;
}

// "MIN MAX" as two durations, MIN <= MAX.
bool parse_range(const Args& a, double* lo, double* hi) {
  // False for a wrong count, a duration that does not parse or a reversed range, with *lo and *hi
  // left unset; callers must refuse the command then. Equal bounds are accepted.
  if (a.size() != 2) return false;
  auto l = parse_duration(a[0].text), h = parse_duration(a[1].text);
  if (!l || !h || *l > *h) return false;
  *lo = *l;
  *hi = *h;
  return true;
}

// Both bounds are inclusive. The comparison uses the full doubles while the message rounds to six
// decimals, so a value a hair outside can print the same as the bound it missed.
CommandResult check_range(const char* what, double v, double lo, double hi) {
  if (v >= lo && v <= hi) return R::ok();
  return R::failed(std::string(what) + " " + seconds_text(v) + " is outside " + seconds_text(lo) + " .. " +
                   seconds_text(hi));
}

// The text that expect-rtc compares with: each field is padded with a zero to two digits, so day 5
// of month 3 in year 0 reads 00-03-05.
std::string rtc_text(const RtcDateTime& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02u-%02u-%02u %02u:%02u:%02u", t.year, t.mon, t.mday, t.hour, t.min,
                t.sec);
  return buf;
}

// Arguments are checked here, when the line is bound; the returned function does the work when the
// script reaches the line. It takes the virtual and the wall clock together, so that both spans
// start at the same point.
Parsed mark_cmd(const Args& a) {
  if (!a.empty()) return Parsed::refuse("mark takes no arguments");
  return [](Session& s) {
    s.mark_seconds = s.board().now_seconds();
    s.mark_wall = wall_clock_seconds();
    return R::ok();
  };
}

// The bounds are parsed once at binding and captured by value, since the function runs after these
// locals are gone. With a mark at 2.0 s and the board at 3.0 s, the elapsed 1.0 s passes 990ms
// 1010ms.
Parsed expect_elapsed_cmd(const Args& a) {
  double lo, hi;
  if (!parse_range(a, &lo, &hi)) return Parsed::refuse("expected expect-elapsed MIN MAX, e.g. 990ms 1010ms");
  return [lo, hi](Session& s) {
    return check_range("the time since the mark", s.board().now_seconds() - s.mark_seconds, lo, hi);
  };
}

// Like expect-elapsed but measured on the board's own clock, so a mark does not change the result.
Parsed expect_time_cmd(const Args& a) {
  double lo, hi;
  if (!parse_range(a, &lo, &hi)) return Parsed::refuse("expected expect-time MIN MAX, e.g. 1s 2s");
  return [lo, hi](Session& s) { return check_range("the virtual time", s.board().now_seconds(), lo, hi); };
}

// The date and time need quotes, because the blank between them would otherwise make two arguments
// and the line would be refused. The text itself is not checked at binding: it is compared
// character by character at run time, so a field written without its leading zero fails the
// expectation.
Parsed expect_rtc_cmd(const Args& a) {
  if (a.size() != 1) return Parsed::refuse("expected expect-rtc \"YY-MM-DD hh:mm:ss\"");
  return [want = a[0].text](Session& s) {
    std::string now = rtc_text(s.board().rtc().time());
    if (now != want) return R::failed("expect-rtc \"" + want + "\": the RTC reads \"" + now + "\"");
    return R::ok();
  };
}

}  // namespace

// Adds this group's options, one check across options and its commands to the registry. An
// option's function returns an empty string on success or the message to show, and writes only to
// the settings.
void register_time_frontend(FrontendRegistry& r) {
  r.add_option({"rtc", "DATE|now",
                "the RTC's power-up date, YYYY-MM-DD[THH:MM[:SS]] (default 2000-01-01T00:00:00), or now for "
                "the host's local time",
                [](const std::string& v, RunSettings& s) -> std::string {
                  std::string err;
                  auto date = parse_rtc_date(v, &err);
                  if (!date) return "--rtc: " + err;
                  s.board.rtc_date = *date;
                  // Recorded apart from the date, because rtc_date alone cannot show whether the
                  // user gave one; the check below needs to know. It is set only once the date has
                  // parsed.
                  s.rtc_given = true;
                  return "";
                }});
  // A restored board's RTC holds the state's date: a power-up date would be
  // dropped in silence.
  r.add_check([](const RunSettings& s) -> std::string {
    // Refuses only the pair: either option alone gives the empty string, which means no objection.
    return s.rtc_given && s.restore ? "--rtc sets the power-up date; a board restored with --restore keeps "
                                      "the date of its state (drop --rtc)"
                                    : "";
  });
  r.add_option({"no-skip", "", "execute idle loops instead of jumping to the next event (for comparison)",
                [](const std::string&, RunSettings& s) {
                  // Changes how idle time is executed through the board's own settings, so it must
                  // be set before the board is built from them.
                  s.board.skip_idle = false;
                  return std::string();
                }});
  r.add_option({"skip-report", "",
                "at exit, report how many frames of the firmware's polled sound playback the fast-forward "
                "ran in one step",
                [](const std::string&, RunSettings& s) {
                  // Only a request is stored here, as with --speed-report; the report itself
                  // belongs to the end of the run.
                  s.skip_report = true;
                  return std::string();
                }});

  r.add_option({"speed-report", "",
                "at exit, report the virtual time run since the last mark (or the start) and the wall time "
                "it took",
                [](const std::string&, RunSettings& s) {
                  s.speed_report = true;
                  return std::string();
                }});

  // The text beside each name is its usage line, and the function is the binder that checks the
  // arguments.
  r.add_command({"mark", "mark   (elapsed times, and --speed-report, count from here)", mark_cmd});
  r.add_command(
      {"expect-elapsed", "expect-elapsed MIN MAX   (virtual time since the last mark)", expect_elapsed_cmd});
  r.add_command({"expect-time", "expect-time MIN MAX   (virtual time since power-up)", expect_time_cmd});
  r.add_command({"expect-rtc", "expect-rtc \"YY-MM-DD hh:mm:ss\"", expect_rtc_cmd});
}

}  // namespace emu
