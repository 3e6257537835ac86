// Front-end options and scenario commands of the RTC and fast-forward features:
// --rtc, --no-skip; mark, expect-elapsed, expect-time, expect-rtc.
#include <cstdio>
#include <memory>

#include "board/s3cev40.h"
#include "frontend/registry.h"
#include "peripherals/rtc.h"

namespace emu {

namespace {

CommandResult ok() { return {}; }
CommandResult bad(std::string m) { return {CommandResult::BadLine, std::move(m)}; }
CommandResult failed(std::string m) { return {CommandResult::ExpectationFailed, std::move(m)}; }

std::string seconds_text(double s) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.6f s", s);
  return buf;
}

// "MIN MAX" as two durations, MIN <= MAX.
bool parse_range(const std::vector<std::string>& a, double* lo, double* hi) {
  if (a.size() != 2) return false;
  auto l = parse_duration(a[0]), h = parse_duration(a[1]);
  if (!l || !h || *l > *h) return false;
  *lo = *l;
  *hi = *h;
  return true;
}

CommandResult check_range(const char* what, double v, double lo, double hi) {
  if (v >= lo && v <= hi) return ok();
  return failed(std::string(what) + " " + seconds_text(v) + " is outside " + seconds_text(lo) + " .. " +
                seconds_text(hi));
}

std::string rtc_text(const RtcDateTime& t) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%02u-%02u-%02u %02u:%02u:%02u", t.year, t.mon, t.mday, t.hour, t.min,
                t.sec);
  return buf;
}

std::string check_mark(const std::vector<std::string>& a) {
  return a.empty() ? "" : "mark takes no arguments";
}
std::string check_elapsed(const std::vector<std::string>& a) {
  double lo, hi;
  return parse_range(a, &lo, &hi) ? "" : "expected expect-elapsed MIN MAX, e.g. 990ms 1010ms";
}
std::string check_time(const std::vector<std::string>& a) {
  double lo, hi;
  return parse_range(a, &lo, &hi) ? "" : "expected expect-time MIN MAX, e.g. 1s 2s";
}
std::string check_rtc(const std::vector<std::string>& a) {
  return a.size() == 1 ? "" : "expected expect-rtc \"YY-MM-DD hh:mm:ss\"";
}

}  // namespace

void register_time_frontend(FrontendRegistry& r) {
  r.add_option({"rtc", "DATE|now",
                "the RTC's power-up date, YYYY-MM-DD[THH:MM[:SS]] (default 2000-01-01T00:00:00), or now for "
                "the host's local time",
                [](const std::string& v, RunSettings& s) -> std::string {
                  std::string err;
                  auto date = parse_rtc_date(v, &err);
                  if (!date) return "--rtc: " + err;
                  s.board.rtc_date = *date;
                  return "";
                }});
  r.add_option({"no-skip", "", "execute idle loops instead of jumping to the next event (for comparison)",
                [](const std::string&, RunSettings& s) {
                  s.board.skip_idle = false;
                  return std::string();
                }});

  // The virtual time of the last `mark`, shared by the commands of one run.
  auto mark = std::make_shared<double>(0.0);
  r.add_command({"mark", "mark",
                 [mark](Session& s, const std::vector<std::string>& a) {
                   if (auto e = check_mark(a); !e.empty()) return bad(e);
                   *mark = s.board().now_seconds();
                   return ok();
                 },
                 check_mark});
  r.add_command({"expect-elapsed", "expect-elapsed MIN MAX   (virtual time since the last mark)",
                 [mark](Session& s, const std::vector<std::string>& a) {
                   double lo, hi;
                   if (!parse_range(a, &lo, &hi)) return bad(check_elapsed(a));
                   return check_range("the time since the mark", s.board().now_seconds() - *mark, lo, hi);
                 },
                 check_elapsed});
  r.add_command({"expect-time", "expect-time MIN MAX   (virtual time since power-up)",
                 [](Session& s, const std::vector<std::string>& a) {
                   double lo, hi;
                   if (!parse_range(a, &lo, &hi)) return bad(check_time(a));
                   return check_range("the virtual time", s.board().now_seconds(), lo, hi);
                 },
                 check_time});
  r.add_command({"expect-rtc", "expect-rtc \"YY-MM-DD hh:mm:ss\"",
                 [](Session& s, const std::vector<std::string>& a) {
                   if (auto e = check_rtc(a); !e.empty()) return bad(e);
                   std::string now = rtc_text(s.board().rtc().time());
                   if (now != a[0])
                     return failed("expect-rtc \"" + a[0] + "\": the RTC reads \"" + now + "\"");
                   return ok();
                 },
                 check_rtc});
}

}  // namespace emu
