/*
 * Writes a reproducible script of touches and alarms for the emulator and later judges the run by
 * its outputs. soak_prepare() resolves the functions to trace, writes the scenario and prints the
 * options; after the emulator has run, soak_verify() follows the trace as a state machine of
 * screens, alarms and clock redraws, then scans the console and the emulator's report. The two
 * share no state but the work directory, yet they depend on each other: the verifier demands the
 * pairs of alarm kind and screen that the scenario steps through.
 */
#include "soak.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

#include "elf_symbols.h"
#include "firmware.h"
#include "py_random.h"
#include "trace.h"
#include "util.h"

namespace check {

namespace {

// The functions traced: the five screens, the alarm and touch handlers, the
// big numbers (the main screen's clock fields), and what the alarm plays; the
// time reads and the syllable lookups are traced for whoever reads a kept run.
std::vector<const char*> traced_functions() {
  const fw::Functions& f = fw::kFunctions;
  return {f.main_screen, f.settings_screen, f.kind_screen, f.time_screen,   f.cancel_screen, f.isr_alarm,
          f.isr_touch,   f.put_big_number,  f.get_time,    f.next_syllable, f.play_wav,      f.play};
}

}  // namespace

// Keeps its own clock t in step with the commands it emits, since the alarm times are worked out
// from it; a new command that takes virtual time has to advance t too. The random draws share one
// generator in a fixed order, so one more draw would change the rest of the day for a given seed.
std::string soak_scenario(uint64_t seed, int hours) {
  PyRandom rng(seed);
  std::string out;
  double t = 0;  // virtual seconds since the RTC was set (the answers are read at once)
  auto cmd = [&out](const std::string& s) { out += s + "\n"; };
  auto wait = [&](double s) {
    const double ms = std::nearbyint(s * 1000);  // to even on a tie, as the scenario has always been rounded
    cmd(format("wait %lldms", static_cast<long long>(ms)));
    t += ms / 1000;
  };
  auto touch = [&](int x, int y, double hold = 0.15, double after = 6.0) {
    cmd(format("touch %d %d for %dms", x, y, static_cast<int>(hold * 1000)));
    t += hold;
    wait(after);
  };

  // Every control of every screen: its corners, its centre and the pixel
  // beyond each edge, so touches land on and just off the hit areas.
  struct Point {
    int x, y;
  };
  std::vector<Point> points;
  const int right = fw::kWidth - 1, bottom = fw::kHeight - 1;
  for (const fw::Area& a : fw::hit_areas()) {
    // The clamps keep the outside points on the screen: an area that starts at x 0 gets its own
    // edge pixel there instead of x -1.
    points.insert(points.end(), {{a.x0, a.y0},
                                 {a.x1, a.y1},
                                 {a.x0, a.y1},
                                 {a.x1, a.y0},
                                 {(a.x0 + a.x1) / 2, (a.y0 + a.y1) / 2},
                                 {std::max(a.x0 - 1, 0), a.y0},
                                 {std::min(a.x1 + 1, right), a.y1},
                                 {a.x0, std::max(a.y0 - 1, 0)},
                                 {a.x1, std::min(a.y1 + 1, bottom)}});
  }
  // With 6.0 listed twice, about two touches in three are followed by the long wait and one in
  // three by a single second.
  const std::vector<double> holds = {0.1, 0.15, 0.3}, afters = {1.0, 6.0, 6.0};
  auto random_touch = [&]() {
    Point p;
    if (rng.random() < 0.7) {
      p = rng.choice(points);
    } else {
      p.x = static_cast<int>(rng.below(fw::kWidth));
      p.y = static_cast<int>(rng.below(fw::kHeight));
    }
    const double hold = rng.choice(holds);
    const double after = rng.choice(afters);
    touch(p.x, p.y, hold, after);
  };
  // (195, 200) is APLICAR, Aceptar (alarm screen), ACEPTAR, SIGUIENTE and
  // GUARDAR, and nothing on the main screen: twice brings every screen to the
  // main one.
  auto home = [&]() {
    touch(195, 200, 0.15, 8.0);
    touch(195, 200, 0.15, 8.0);
  };

  constexpr long kStart = 12 * 3600;  // 12:00:00
  cmd("# args --touch-x 30,987 --touch-y 30,986");
  cmd("wait-console \"  - Dia: \" within 5s");
  cmd("type \"28\\n2\\n24\\n12\\n0\\n0\\n\"");
  cmd("wait-console \"  - Segundo: \"");
  cmd("calibrate");
  wait(6);
  const struct {
    int x;
    const char* name;
  } kinds[] = {{58, "TONO"}, {158, "VOZ"}, {258, "XTREME"}};
  const char* screens[] = {"main", "settings", "kind", "time", "cancel"};
  int episode = 0;
  const double slot = 1800.0;
  // A slot starts only if it fits whole. t is already 6 here, so one hour gives a single slot:
  // 1806 is within 3600, while a second slot would end past it.
  while (t + slot <= hours * 3600.0) {
    const double end = t + slot;
    for (int n = rng.randint(18, 30); n > 0; n--) random_touch();
    home();
    // An alarm three minutes ahead, of the next kind, ringing on the next screen.
    const auto& kind = kinds[episode % 3];
    const std::string screen = screens[episode % 5];
    episode++;
    touch(250, 50, 0.15, 4);      // Programar alarma
    touch(kind.x, 100, 0.15, 3);  // the kind
    touch(150, 200, 0.15, 3);     // SIGUIENTE: the time screen at the current time
    const long now = (kStart + static_cast<long>(t)) % 86400;
    const long mm = (now / 60) % 60;
    for (int n = 0; n < 3; n++) touch(240, 70, 0.1, 0.4);
    // Three minute steps from 57 or later pass the hour, so the hour is stepped too: at 12:58 the
    // alarm has to read 13:01.
    if (mm + 3 >= 60) touch(70, 70, 0.1, 0.4);
    // Not reduced modulo a day, unlike now, so that the subtraction in the wait below still works
    // past midnight. At 43415 s (12:03:35) the minute starts at 43380 and due is 43560, 12:06:00.
    const long due = (kStart + static_cast<long>(t)) / 60 * 60 + 180;  // hh:mm:00 three minutes on
    touch(150, 200, 0.15, 3);                                          // GUARDAR
    cmd(format("# alarm of %s due on the %s screen", kind.name, screen.c_str()));
    // These touches go from the main screen to the one the alarm should find. "main" needs none,
    // and the time screen is reached through the kind screen.
    if (screen == "settings") {
      touch(100, 200, 0.15, 3);
    } else if (screen == "kind") {
      touch(250, 50, 0.15, 4);
    } else if (screen == "time") {
      touch(250, 50, 0.15, 4);
      touch(150, 200, 0.15, 3);
    } else if (screen == "cancel") {
      touch(250, 150, 0.15, 4);
    }
    // Waits until due and 75 s beyond, so the alarm has time to play before home() accepts it; the
    // max covers a due time already passed.
    wait(std::max(static_cast<double>(due) - (kStart + t), 0.0) + 75);
    home();
    // Idle, on the main screen one time in four, else on the volume screen.
    if (rng.random() < 0.25) {
      wait(std::max(end - t, 1.0));
    } else {
      touch(100, 200, 0.15, 3);
      // home() takes 2 * (0.15 + 8) = 16.3 s, so stopping 20 s early keeps it inside the slot.
      wait(std::max(end - t - 20, 1.0));
      home();
    }
  }
  return out;
}

int soak_prepare(const std::vector<std::string>& args) {
  const std::optional<long long> seed = args.size() == 4 ? parse_number(args[1]) : std::nullopt;
  const std::optional<long long> hours = args.size() == 4 ? parse_number(args[2]) : std::nullopt;
  // With a wrong argument count seed is empty, and the || chain stops before args[1] is indexed.
  // The digit tests turn away signs, blanks and prefixes, whatever parse_number() accepts.
  if (!seed || !hours || args[1].find_first_not_of("0123456789") != std::string::npos ||
      args[2].find_first_not_of("0123456789") != std::string::npos) {
    std::fprintf(stderr,
                 "usage: system_check soak-prepare IMAGE SEED HOURS WORKDIR (decimal SEED and HOURS)\n");
    return 2;
  }
  ElfSymbols image;
  std::vector<std::string> options;
  std::string err;
  if (!image.load(args[0], &err) || !trace_call_options(image, traced_functions(), &options, &err) ||
      !write_file(args[3] + "/soak.scn",
                  soak_scenario(static_cast<uint64_t>(*seed), static_cast<int>(*hours)), &err)) {
    std::fprintf(stderr, "system_check: %s\n", err.c_str());
    return 2;
  }
  // Printed only once the image, the options and the scenario file have all succeeded, so a
  // failure puts no partial list on stdout.
  for (const std::string& o : options) std::printf("%s\n", o.c_str());
  return 0;
}

namespace {

// Python's % on floats: the result takes the divisor's sign.
double floored_mod(double a, double b) {
  // fmod keeps the dividend's sign: for -10 and 86400 it gives -10, and adding the divisor gives
  // 86390.
  const double r = std::fmod(a, b);
  return r != 0 && (r < 0) != (b < 0) ? r + b : r;
}

std::string clock_text(long s) { return format("%02ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60); }

}  // namespace

// Returns 2 when it can't judge the run, 1 when the run broke a rule and 0 when it passed. Broken
// rules are gathered in fails and don't stop the reading, so one run shows its problems together.
int soak_verify(const std::vector<std::string>& args) {
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: system_check soak-verify IMAGE WORKDIR\n");
    return 2;
  }
  const std::string& work = args[1];
  ElfSymbols image;
  std::string err;
  if (!image.load(args[0], &err)) {
    std::fprintf(stderr, "system_check: %s\n", err.c_str());
    return 2;
  }
  const fw::Functions& f = fw::kFunctions;
  auto name = [&image](const char* plain) {
    return image.function(plain).value_or(std::string("?") + plain);
  };
  const int kMain = fw::kMainScreen, kSettings = fw::kSettingsScreen, kKind = fw::kKindScreen,
            kTime = fw::kTimeScreen, kAlarm = fw::kAlarmScreen, kCancel = fw::kCancelScreen;
  const std::map<std::string, int> screen_of = {{name(f.main_screen), kMain},
                                                {name(f.settings_screen), kSettings},
                                                {name(f.kind_screen), kKind},
                                                {name(f.time_screen), kTime},
                                                {name(f.cancel_screen), kCancel}};
  const std::string isr_alm = name(f.isr_alarm), isr_ts = name(f.isr_touch), play = name(f.play),
                    wav = name(f.play_wav), big_number = name(f.put_big_number);
  const std::map<int, std::string> names = {{kMain, "main"}, {kSettings, "settings"}, {kKind, "kind"},
                                            {kTime, "time"}, {kAlarm, "alarm"},       {kCancel, "cancel"}};
  // The screen changes touches make (the alarm screen comes from any screen).
  const std::map<int, std::vector<int>> allowed = {{kMain, {kSettings, kKind, kCancel}},
                                                   {kSettings, {kMain}},
                                                   {kKind, {kTime, kMain}},
                                                   {kTime, {kMain}},
                                                   {kAlarm, {kMain}},
                                                   {kCancel, {kMain}}};
  // The main screen's clock fields, the hour, minute and second big numbers.
  const std::pair<int64_t, int64_t> kHourField{20, 10}, kMinuteField{69, 10}, kSecondField{119, 10};

  std::vector<std::string> fails;
  std::optional<int> state;
  std::optional<std::pair<double, long>>
      anchor;  // (virtual time, seconds of the day) of the first main screen
  std::map<std::pair<int64_t, int64_t>, int64_t> fields;  // (x, y) -> the last value drawn there
  std::optional<double> pending_main_touch;
  long touches = 0, main_checks = 0;
  std::map<std::pair<std::string, std::string>, int> alarms;  // (kind, screen) -> count
  struct Ringing {
    std::string screen;
    bool tone = false;
    int wavs = 0;
  };
  std::optional<Ringing> ringing;  // the alarm being heard

  auto close_alarm = [&]() {
    if (!ringing) return;
    // The tone decides first; after that only the number of WAV calls tells the kinds apart: 61 or
    // more is XTREME, 1 to 60 VOZ. "silent" appears in the summary but meets none of the required
    // pairs.
    const char* kind = ringing->tone        ? "TONO"
                       : ringing->wavs > 60 ? "XTREME"
                       : ringing->wavs > 0  ? "VOZ"
                                            : "silent";
    alarms[{kind, ringing->screen}]++;
    ringing.reset();
  };
  auto drawn_seconds = [&]() -> std::optional<long> {
    const auto h = fields.find(kHourField), m = fields.find(kMinuteField), s = fields.find(kSecondField);
    if (h == fields.end() || m == fields.end() || s == fields.end()) return std::nullopt;
    return h->second * 3600 + m->second * 60 + s->second;
  };

  const bool read = read_trace(
      work + "/trace.jsonl",
      [&](const TraceEvent& e, std::string_view raw) {
        const std::string& ev = e.ev();
        const double t = e.t();
        if (ev == "fatal" || ev == "unmapped" || ev == "guest_error")
          fails.push_back(format("%.3f s: %s ", t, ev.c_str()) + std::string(trim(raw)));
        if (ev == "touch.press") {
          touches++;
          return true;
        }
        if (ev != "call") return true;
        const std::string& fn = e.str("fn");
        const auto screen = screen_of.find(fn);
        if (screen != screen_of.end() || fn == isr_alm) {
          const int next = fn == isr_alm ? kAlarm : screen->second;
          if (next == kAlarm) {
            // An alarm that starts while another rings ends the earlier one. state still holds the
            // screen from before, which is the one the new alarm is credited to, so state is
            // updated last.
            close_alarm();
            ringing = Ringing{state ? names.at(*state) : "?"};
          } else if (ringing) {
            close_alarm();
          }
          if (!state) {
            if (next != kMain)
              fails.push_back(
                  format("%.3f s: the first screen is %s, not the main one", t, names.at(next).c_str()));
          } else if (next != kAlarm) {
            const std::vector<int>& ok = allowed.at(*state);
            if (std::find(ok.begin(), ok.end(), next) == ok.end())
              fails.push_back(format("%.3f s: from the %s screen to the %s screen", t,
                                     names.at(*state).c_str(), names.at(next).c_str()));
          }
          state = next;
        } else if (fn == play && ringing && e.integer("r0") == fw::kToneAddress) {
          ringing->tone = true;
        } else if (fn == wav && ringing) {
          ringing->wavs++;
        } else if (fn == isr_ts) {
          // Before the anchor exists there is no RTC estimate to compare a redraw with, so earlier
          // touches are not followed up.
          if (state == kMain && anchor) pending_main_touch = t;
        } else if (fn == big_number && state == kMain) {
          const std::pair<int64_t, int64_t> at{e.integer("r0"), e.integer("r1")};
          fields[at] = e.integer("r3");
          // The second field triggers the check, so hour and minute must be drawn before it in a
          // redraw; otherwise drawn_seconds() would mix in their old values.
          if (at == kSecondField) {
            const std::optional<long> d = drawn_seconds();
            if (!anchor && d) anchor = {{t, *d}};
            // The redraw after a touch handled on the main screen: the RTC runs
            // with virtual time from the first screen's reading.
            if (pending_main_touch && t > *pending_main_touch && d) {
              const double rtc = floored_mod(anchor->second + (t - anchor->first), 86400);
              // Takes the shortest way round the day: 00:00:00 drawn against an RTC of 86399.5
              // gives -86399.5, which wraps to 0.5 rather than almost a day.
              const double diff = std::fabs(floored_mod((*d - rtc) + 43200, 86400) - 43200);
              main_checks++;
              if (diff > 1.0)
                fails.push_back(format("%.3f s: the main screen shows %s, the RTC is at %s", t,
                                       clock_text(*d).c_str(), clock_text(static_cast<long>(rtc)).c_str()));
              pending_main_touch.reset();
            }
          }
        }
        return true;
      },
      &err);
  if (!read) {
    std::fprintf(stderr, "soak: %s\n", err.c_str());
    return 2;
  }
  // An alarm still sounding when the trace ends has no later screen to close it.
  close_alarm();

  std::string console, report;
  if (!read_file(work + "/console.txt", &console, &err) || !read_file(work + "/stderr.txt", &report, &err)) {
    std::fprintf(stderr, "soak: %s\n", err.c_str());
    return 2;
  }
  if (console.find("ERROR FATAL") != std::string::npos)
    fails.push_back("the console shows a fatal-error report");
  std::optional<long> irq_peak;
  for (const std::string& line : split_lines(report)) {
    if (line.find("unmapped") != std::string::npos || line.find("unmodelled") != std::string::npos ||
        line.find("guest error") != std::string::npos)
      fails.push_back("emulator: " + std::string(trim(line)));
    const size_t at = line.find("IRQ stack peak: ");
    // 16 is the length of the searched text, so the number starts there; with several such lines
    // the last one counts.
    if (at != std::string::npos) irq_peak = std::strtol(line.c_str() + at + 16, nullptr, 10);
  }
  if (!irq_peak) fails.push_back("the emulator reported no IRQ stack high-water mark");
  for (const char* kind : {"TONO", "VOZ", "XTREME"})
    for (const char* scr : {"main", "settings", "kind", "time", "cancel"})
      if (alarms[{kind, scr}] == 0) fails.push_back(format("no %s alarm rang on the %s screen", kind, scr));
  if (main_checks == 0) fails.push_back("no touch was handled on the main screen");

  int rung = 0;
  std::string each;
  for (const auto& [key, n] : alarms) {
    // The lookups with [] above have inserted a 0 for each required pair that never rang.
    if (n == 0) continue;
    rung += n;
    each += (each.empty() ? "" : ", ") + key.first + " on " + key.second + ": " + std::to_string(n);
  }
  std::printf("soak: %ld touches, %d alarms rung (%s), %ld main-screen redraws checked\n", touches, rung,
              each.c_str(), main_checks);
  if (irq_peak) std::printf("soak.irq_stack_peak_bytes %ld bytes\n", *irq_peak);
  // Prints at most 20 failures, but the exit status depends on the whole list.
  for (size_t i = 0; i < fails.size() && i < 20; i++) std::fprintf(stderr, "soak: %s\n", fails[i].c_str());
  return fails.empty() ? 0 : 1;
}

}  // namespace check
