// Front-end options and scenario commands of the sound, LCD and touch features.
#include <cstdlib>
#include <string>
#include <vector>

#include "board/media.h"
#include "board/png.h"
#include "board/touchpanel.h"
#include "core/machine.h"
#include "frontend/registry.h"
#include "peripherals/iis.h"
#include "peripherals/lcdc.h"

namespace emu {

namespace {

constexpr double kDefaultHold = 0.1;     // a touch's press time
constexpr double kDefaultWithin = 60.0;  // how long calibrate waits for each prompt

CommandResult bad(std::string m) { return {CommandResult::BadLine, std::move(m)}; }
CommandResult failed(std::string m) { return {CommandResult::ExpectationFailed, std::move(m)}; }
CommandResult fault(const char* cmd) {
  return {CommandResult::Fault, std::string(cmd) + ": the run ended while the command was running"};
}

bool parse_xy(const std::string& xs, const std::string& ys, unsigned* x, unsigned* y, std::string* err) {
  auto px = parse_u32(xs), py = parse_u32(ys);
  if (!px || *px >= Lcdc::kWidth) {
    *err = "X must be 0..319, got '" + xs + "'";
    return false;
  }
  if (!py || *py >= Lcdc::kHeight) {
    *err = "Y must be 0..239, got '" + ys + "'";
    return false;
  }
  *x = *px;
  *y = *py;
  return true;
}

struct Parts {
  Lcdc* lcd;
  TouchPanel* panel;
  Iis* iis;
};

// The stylus, with a trace event for each change.
void pen_down(Session& s, TouchPanel& tp, unsigned x, unsigned y) {
  tp.press(x, y);
  s.machine().trace_event("touch.press", {{"x", x}, {"y", y}});
}
void pen_up(Session& s, TouchPanel& tp) {
  tp.release();
  s.machine().trace_event("touch.release");
}

Parts parts(Session& s) {
  Machine& m = s.machine();
  connect_touch_adc(m);
  return {m.find<Lcdc>(), m.find<TouchPanel>(), m.find<Iis>()};
}

CommandResult snapshot(Session& s, const std::vector<std::string>& a) {
  if (a.size() != 1) return bad("usage: snapshot FILE.png");
  Parts p = parts(s);
  auto grey = Lcdc::to_grey8(p.lcd->frame());
  std::string err;
  if (!write_grey_png(a[0], Lcdc::kWidth, Lcdc::kHeight, grey.data(), &err)) return bad("snapshot: " + err);
  return {};
}

CommandResult expect_pixel(Session& s, const std::vector<std::string>& a) {
  if (a.size() != 3) return bad("usage: expect-pixel X Y LEVEL");
  unsigned x, y;
  std::string err;
  if (!parse_xy(a[0], a[1], &x, &y, &err)) return bad("expect-pixel: " + err);
  auto level = parse_u32(a[2]);
  if (!level || *level > 15)
    return bad("expect-pixel: LEVEL must be 0..15 (0 white, 15 black), got '" + a[2] + "'");
  auto seen = parts(s).lcd->pixel(x, y);
  std::string where = "pixel (" + a[0] + "," + a[1] + ")";
  if (!seen) return failed("expected " + where + " at level " + a[2] + ", but the panel is dark (ENVID off)");
  if (*seen != *level)
    return failed("expected " + where + " at level " + a[2] + ", saw level " + std::to_string(*seen));
  return {};
}

CommandResult press(Session& s, const std::vector<std::string>& a) {
  if (a.size() != 2) return bad("usage: press X Y");
  unsigned x, y;
  std::string err;
  if (!parse_xy(a[0], a[1], &x, &y, &err)) return bad("press: " + err);
  pen_down(s, *parts(s).panel, x, y);
  return {};
}

CommandResult release(Session& s, const std::vector<std::string>& a) {
  if (!a.empty()) return bad("usage: release");
  pen_up(s, *parts(s).panel);
  return {};
}

CommandResult touch(Session& s, const std::vector<std::string>& a) {
  if (a.size() != 2 && !(a.size() == 4 && a[2] == "for")) return bad("usage: touch X Y [for DURATION]");
  unsigned x, y;
  std::string err;
  if (!parse_xy(a[0], a[1], &x, &y, &err)) return bad("touch: " + err);
  double hold = kDefaultHold;
  if (a.size() == 4) {
    auto d = parse_duration(a[3]);
    if (!d) return bad("touch: bad duration '" + a[3] + "' (e.g. 100ms, 1.5s)");
    hold = *d;
  }
  TouchPanel* tp = parts(s).panel;
  pen_down(s, *tp, x, y);
  bool ok = s.run_for(hold);
  pen_up(s, *tp);
  return ok ? CommandResult{} : fault("touch");
}

bool all_black(Lcdc& lcd, unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
  for (unsigned y = y0; y <= y1; y++)
    for (unsigned x = x0; x <= x1; x++) {
      auto l = lcd.pixel(x, y);
      if (!l || *l != 15) return false;
    }
  return true;
}

// The marks of the calibration dialogue, as the firmware draws them in black.
bool top_left_square(Lcdc& l) { return all_black(l, 0, 0, 3, 3); }
bool bottom_right_square(Lcdc& l) { return all_black(l, 316, 236, 319, 239); }
bool cross(Lcdc& l) { return all_black(l, 155, 120, 165, 120) && all_black(l, 160, 115, 160, 125); }

CommandResult calibrate(Session& s, const std::vector<std::string>& a) {
  const char* usage = "usage: calibrate [cross X Y] [then done|restart] [within DURATION]";
  unsigned cx = 160, cy = 120;
  bool expect_restart = false;
  double within = kDefaultWithin;
  for (size_t i = 0; i < a.size();) {
    if (a[i] == "cross" && i + 2 < a.size()) {
      std::string err;
      if (!parse_xy(a[i + 1], a[i + 2], &cx, &cy, &err)) return bad("calibrate: " + err);
      i += 3;
    } else if (a[i] == "then" && i + 1 < a.size() && (a[i + 1] == "done" || a[i + 1] == "restart")) {
      expect_restart = a[i + 1] == "restart";
      i += 2;
    } else if (a[i] == "within" && i + 1 < a.size()) {
      auto d = parse_duration(a[i + 1]);
      if (!d) return bad("calibrate: bad duration '" + a[i + 1] + "'");
      within = *d;
      i += 2;
    } else {
      return bad(usage);
    }
  }
  Parts p = parts(s);
  Lcdc& lcd = *p.lcd;
  TouchPanel& tp = *p.panel;
  struct Step {
    const char* what;
    bool (*shown)(Lcdc&);
    unsigned x, y;
  };
  const Step steps[] = {
      {"the top-left square", top_left_square, 0, 0},
      {"the bottom-right square", bottom_right_square, Lcdc::kWidth - 1, Lcdc::kHeight - 1},
      {"the cross", cross, cx, cy},
  };
  uint64_t offs = 0;
  for (const Step& st : steps) {
    // The firmware waits for the press once the mark is drawn and the panel is
    // back on its standby pattern.
    bool seen = s.run_until([&] { return tp.drive() == TouchPanel::kStandby && st.shown(lcd); }, within);
    if (!seen)
      return failed(std::string("calibrate: the firmware did not show ") + st.what + " within the limit");
    offs = lcd.envid_offs();
    pen_down(s, tp, st.x, st.y);
    bool ok = s.run_for(kDefaultHold);
    pen_up(s, tp);
    if (!ok) return fault("calibrate");
  }
  bool restarted = false;
  bool ended = s.run_until(
      [&] {
        if (lcd.envid_offs() != offs) return true;  // cleared and switched off: the end
        restarted = top_left_square(lcd);
        return restarted;
      },
      within);
  if (!ended) return failed("calibrate: the dialogue neither ended nor restarted after the cross touch");
  if (restarted && !expect_restart) return failed("calibrate: the dialogue restarted after the cross touch");
  if (!restarted && expect_restart) return failed("calibrate: expected a restart, but the dialogue ended");
  return {};
}

CommandResult expect_underruns(Session& s, const std::vector<std::string>& a) {
  if (a.size() != 1) return bad("usage: expect-underruns N");
  auto n = parse_u32(a[0]);
  if (!n) return bad("expect-underruns: N must be a number, got '" + a[0] + "'");
  uint64_t seen = parts(s).iis->underruns();
  if (seen != *n)
    return failed("expected " + a[0] + " IIS underruns so far, counted " + std::to_string(seen));
  return {};
}

}  // namespace

void register_media_frontend(FrontendRegistry& r) {
  r.add_option({"iis-out", "FILE", "write the frames leaving the IIS transmit FIFO (16-bit LE stereo, raw)"});
  r.add_option({"audio-out", "FILE.wav", "write the codec's output as a 31,250 Hz 16-bit stereo WAV file"});
  r.add_option(
      {"iis-in", "FILE", "frames the IIS receiver takes (16-bit LE stereo, raw; silence after the end)"});
  r.add_option(
      {"iis-gap", "DURATION",
       "a pause in the IIS transmit stream longer than this ends a transmission instead of counting as "
       "an underrun (default 50ms)"});
  r.add_option({"lcd-out", "FILE.png", "write the LCD panel as an 8-bit grey PNG at the end of the run"});
  r.add_option(
      {"touch-x", "A,B", "raw touch X readings at the left and right screen edges (default 80,940)"});
  r.add_option(
      {"touch-y", "A,B", "raw touch Y readings at the bottom and top screen edges (default 90,910)"});
  r.add_option({"touch-noise", "N", "add uniform noise of +-N to every touch reading (default 0)"});
  r.add_option({"touch-seed", "N", "seed of the touch noise (default 1)"});

  r.add_command({"snapshot", "snapshot FILE.png", snapshot});
  r.add_command({"expect-pixel", "expect-pixel X Y LEVEL", expect_pixel});
  r.add_command({"touch", "touch X Y [for DURATION]", touch});
  r.add_command({"press", "press X Y", press});
  r.add_command({"release", "release", release});
  r.add_command({"calibrate", "calibrate [cross X Y] [then done|restart] [within DURATION]", calibrate});
  r.add_command({"expect-underruns", "expect-underruns N", expect_underruns});
}

}  // namespace emu
