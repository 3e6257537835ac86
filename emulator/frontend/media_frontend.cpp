// Front-end options, files and scenario commands of the sound, LCD and touch
// features:
//   IIS transmit frames -> --iis-out (raw), codec -> --audio-out (WAV),
//   the speaker amplifier after it -> --audio-out-amplified (WAV)
//   --iis-in -> the IIS receiver
//   end of run -> --lcd-out PNG, files completed, underruns reported
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "board/s3cev40.h"
#include "board/touchpanel.h"
#include "board/uda1341ts.h"
#include "core/file.h"
#include "frontend/calibration_marks.h"
#include "frontend/png.h"
#include "frontend/registry.h"
#include "frontend/wav.h"
#include "peripherals/iis.h"
#include "peripherals/lcdc.h"

namespace emu {

namespace {

constexpr double kDefaultHold = 0.1;     // a touch's press time
constexpr double kDefaultWithin = 60.0;  // how long calibrate waits for each prompt

using Args = std::vector<ScenarioToken>;
using R = CommandResult;

// Commands that run virtual time return this when run_for comes back false: the result is ended,
// not failed, because no expectation was tested. cmd only labels the message.
R fault(const char* cmd) {
  return R::ended(std::string(cmd) + ": the run ended while the command was running");
}

// Both numbers are checked before either is stored, so on false *x and *y keep their old values
// and only *err is set. With a width of 320, "319" passes and "320" is refused. The ranges in the
// messages are written out by hand and must follow Lcdc::kWidth and kHeight.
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

// The longest --iis-in read: about nine minutes of frames at 31,250 a second.
constexpr uint64_t kMaxIisInputBytes = 64u << 20;

// Raw 16-bit little-endian stereo frames as interleaved samples (a trailing
// partial frame is ignored).
bool load_iis_input(const std::string& path, std::vector<int16_t>* samples, std::string* err) {
  std::vector<uint8_t> bytes;
  if (!read_file_bounded(path, kMaxIisInputBytes, "the longest input taken, about 9 minutes", &bytes, err))
    return false;
  // Reached only after a successful read, so a file that cannot be read leaves *samples as it was.
  samples->clear();
  samples->reserve(bytes.size() / 2);
  // Four bytes make one frame, left then right. A 10-byte file gives two frames (four samples) and
  // its last two bytes are dropped; an empty file succeeds with no samples.
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    // The low byte comes first: 0x34 0x12 becomes 0x1234. The bytes are combined as an int and
    // then narrowed, so 0xff 0xff becomes -1.
    samples->push_back(int16_t(bytes[i] | bytes[i + 1] << 8));
    samples->push_back(int16_t(bytes[i + 2] | bytes[i + 3] << 8));
  }
  return true;
}

// Builds the one form that refused settings share, for example "--touch-noise 600: expected a
// number 0..512".
std::string bad_setting(const std::string& opt, const std::string& value, const std::string& why) {
  return "--" + opt + " " + value + ": " + why;
}

// "A,B" with both in 0..1023 and different.
std::string raw_pair(const std::string& opt, const std::string& v, uint16_t* a, uint16_t* b) {
  // Splits at the first comma: "80,940" gives 80 and 940. Without a comma both optionals stay
  // empty and the test below refuses the value.
  size_t comma = v.find(',');
  std::optional<uint32_t> x, y;
  if (comma != std::string::npos) {
    x = parse_u32(v.substr(0, comma));
    y = parse_u32(v.substr(comma + 1));
  }
  // The empty checks must come first, since the later tests dereference x and y. A may be larger
  // than B; only equal values are refused.
  if (!x || !y || *x > 1023 || *y > 1023 || *x == *y)
    return bad_setting(opt, v, "expected two different raw values 0..1023 as A,B");
  *a = uint16_t(*x);
  *b = uint16_t(*y);
  // An empty string means success, as for the other option handlers and start hooks here. *a and
  // *b are written only on this path.
  return "";
}

// The files the sound and display features write, completed at the end of the run.
std::string open_outputs(Board& b, const RunSettings& s, std::vector<std::function<void()>>& at_exit) {
  // One writer for each sound file. A writer is opened only if its option was given.
  struct Outputs {
    FrameWriter iis_out, audio_out, amplified;
  };
  // Shared, because the listeners and the exit hook outlive this function: each holds its own
  // reference, which keeps the writers alive until the last of them is gone.
  auto out = std::make_shared<Outputs>();
  std::string err;
  if (s.iis_out) {
    // Raw output: no WAV form and no rate, unlike the two codec files below. An error returns
    // before the exit hook is added, and headless_main then ends without running the board.
    if (!out->iis_out.open(*s.iis_out, false, 0, &err)) return bad_setting("iis-out", *s.iis_out, err);
    b.iis().add_frame_listener([out](int16_t l, int16_t r, Iis::FrameKind k) {
      // The listener is called with the kind of each frame, and those not from the FIFO are left
      // out of the file.
      if (k == Iis::FrameKind::Fifo) out->iis_out.frame(l, r);
    });
  }
  if (s.audio_out) {
    if (!out->audio_out.open(*s.audio_out, true, kAudioRate, &err))
      return bad_setting("audio-out", *s.audio_out, err);
    b.codec().add_output([out](int16_t l, int16_t r) { out->audio_out.frame(l, r); });
  }
  if (s.audio_out_amplified) {
    if (!out->amplified.open(*s.audio_out_amplified, true, kAudioRate, &err))
      return bad_setting("audio-out-amplified", *s.audio_out_amplified, err);
    // A separate tap from add_output above: this one delivers the sound after the speaker
    // amplifier, so both files can be written in the same run.
    b.codec().add_speaker_output([out](int16_t l, int16_t r) { out->amplified.frame(l, r); });
  }
  std::optional<std::string> lcd_out = s.lcd_out;
  // The hook holds the board by reference and must run while the board still exists. The PNG path
  // is copied, so the hook does not depend on the settings.
  at_exit.push_back([out, &b, lcd_out] {
    Iis& iis = b.iis();
    if (iis.underruns())
      std::fprintf(stderr, "s3cev40: IIS: %llu transmit underrun(s); the trace has each as iis.underrun\n",
                   static_cast<unsigned long long>(iis.underruns()));
    // All three are closed whether or not they were opened, so FrameWriter::close() has to accept
    // a writer with no file.
    out->iis_out.close();
    out->audio_out.close();
    out->amplified.close();
    if (lcd_out) {
      // The picture is the panel's frame at the moment the hook runs. The hook returns nothing, so
      // a PNG that cannot be written is reported on stderr only.
      auto grey = Lcdc::to_grey8(b.lcdc().frame());
      std::string e;
      if (!write_grey_png(*lcd_out, Lcdc::kWidth, Lcdc::kHeight, grey.data(), &e))
        std::fprintf(stderr, "s3cev40: --lcd-out: %s\n", e.c_str());
    }
  });
  return "";
}

std::vector<std::string> texts(const Args& a) {
  std::vector<std::string> t;
  for (const ScenarioToken& tok : a) t.push_back(tok.text);
  return t;
}

// Like the other command parsers here, this checks the words first and returns either a refusal or
// an action to be run later with the session. Mistakes in the wording are thus found before the
// action runs.
Parsed snapshot_cmd(const Args& args) {
  if (args.size() != 1) return Parsed::refuse("usage: snapshot FILE.png");
  // A folder that is missing now will not appear during the run.
  if (std::string e = output_file_error("snapshot", args[0].text); !e.empty()) return Parsed::refuse(e);
  // The path is copied into the action, which may run after args is gone.
  return [path = args[0].text](Session& s) {
    auto grey = Lcdc::to_grey8(s.board().lcdc().frame());
    std::string err;
    if (!write_grey_png(path, Lcdc::kWidth, Lcdc::kHeight, grey.data(), &err))
      return R::bad("snapshot: " + err);
    return R::ok();
  };
}

// Compares one panel pixel with an exact grey level, with no tolerance. The typed words are kept
// beside the parsed numbers so that the messages can quote them.
Parsed expect_pixel_cmd(const Args& args) {
  auto a = texts(args);
  if (a.size() != 3) return Parsed::refuse("usage: expect-pixel X Y LEVEL");
  unsigned x, y;
  std::string err;
  if (!parse_xy(a[0], a[1], &x, &y, &err)) return Parsed::refuse("expect-pixel: " + err);
  auto level = parse_u32(a[2]);
  if (!level || *level > 15)
    return Parsed::refuse("expect-pixel: LEVEL must be 0..15 (0 white, 15 black), got '" + a[2] + "'");
  return [x, y, level = *level, a](Session& s) {
    // The result is empty while the panel is off. That fails for every LEVEL, 0 (white) included,
    // so a dark panel never passes as a white one.
    auto seen = s.board().lcdc().pixel(x, y);
    std::string where = "pixel (" + a[0] + "," + a[1] + ")";
    if (!seen)
      return R::failed("expected " + where + " at level " + a[2] + ", but the panel is dark (ENVID off)");
    if (*seen != level)
      return R::failed("expected " + where + " at level " + a[2] + ", saw level " + std::to_string(*seen));
    return R::ok();
  };
}

// The action only puts the pen down and runs no virtual time. The pen stays down for the following
// steps until something releases it, such as release or the end of a touch.
Parsed press_cmd(const Args& args) {
  auto a = texts(args);
  if (a.size() != 2) return Parsed::refuse("usage: press X Y");
  unsigned x, y;
  std::string err;
  if (!parse_xy(a[0], a[1], &x, &y, &err)) return Parsed::refuse("press: " + err);
  return [x, y](Session& s) {
    s.board().touch().press(x, y);
    return R::ok();
  };
}

Parsed release_cmd(const Args& a) {
  if (!a.empty()) return Parsed::refuse("usage: release");
  return [](Session& s) {
    s.board().touch().release();
    return R::ok();
  };
}

// A press, a wait and a release in one step, for 0.1 s unless "for DURATION" is given. Unlike
// press, it advances virtual time.
Parsed touch_cmd(const Args& args) {
  auto a = texts(args);
  if (a.size() != 2 && !(a.size() == 4 && a[2] == "for"))
    return Parsed::refuse("usage: touch X Y [for DURATION]");
  unsigned x, y;
  std::string err;
  if (!parse_xy(a[0], a[1], &x, &y, &err)) return Parsed::refuse("touch: " + err);
  double hold = kDefaultHold;
  if (a.size() == 4) {
    auto d = parse_duration(a[3]);
    if (!d) return Parsed::refuse("touch: " + duration_error(a[3]));
    hold = *d;
  }
  return [x, y, hold](Session& s) {
    TouchPanel& tp = s.board().touch();
    tp.press(x, y);
    bool ok = s.run_for(hold);
    // Released before the result is looked at, so the pen is not left down when the run ends
    // during the hold.
    tp.release();
    return ok ? R::ok() : fault("touch");
  };
}

// The settings of one calibrate command; the defaults touch the centre of the 320x240 screen and
// expect the dialogue to finish.
struct Calibration {
  unsigned cx = 160, cy = 120;  // where the cross is touched
  bool expect_restart = false;
  // Applies to each wait separately, not to the whole command. There are four (three marks and the
  // outcome), so the default allows up to 240 s of waiting besides the three presses.
  double within = kDefaultWithin;
};

// Plays the user's part in the firmware's calibration dialogue: waits for each mark, touches it,
// then watches whether the dialogue ends or starts again. The cross may be touched off centre on
// purpose, to provoke a restart.
CommandResult calibrate(Session& s, const Calibration& c) {
  Lcdc& lcd = s.board().lcdc();
  TouchPanel& tp = s.board().touch();
  struct Step {
    const char* what;
    bool (*shown)(Lcdc&);
    unsigned x, y;
  };
  // The order is the order in which the marks are awaited. The squares are touched at the extreme
  // corners, (0,0) and (319,239); only the cross point can be set.
  const Step steps[] = {
      {"the top-left square", calibration_top_left, 0, 0},
      {"the bottom-right square", calibration_bottom_right, Lcdc::kWidth - 1, Lcdc::kHeight - 1},
      {"the cross", calibration_cross, c.cx, c.cy},
  };
  uint64_t offs = 0;
  for (const Step& st : steps) {
    // The firmware waits for the press once the mark is drawn and the panel is
    // back on its standby pattern.
    bool seen = s.run_until([&] { return tp.drive() == TouchPanel::kStandby && st.shown(lcd); }, c.within);
    if (!seen)
      return R::failed(std::string("calibrate: the firmware did not show ") + st.what + " within the limit");
    // Taken before each press, so after the loop it holds the count from just before the cross was
    // touched. A switch-off during the 0.1 s hold is therefore still noticed below.
    offs = lcd.envid_offs();
    tp.press(st.x, st.y);
    bool ok = s.run_for(kDefaultHold);
    tp.release();
    if (!ok) return fault("calibrate");
  }
  bool restarted = false;
  bool ended = s.run_until(
      [&] {
        // Tested before the restart: once the count has changed, the dialogue counts as ended even
        // if the first square is on the panel too.
        if (lcd.envid_offs() != offs) return true;  // cleared and switched off: the end
        // The first square showing again means a new round has begun. The result is kept outside
        // the lambda because run_until only tells that one of the two endings came.
        restarted = calibration_top_left(lcd);
        return restarted;
      },
      c.within);
  if (!ended) return R::failed("calibrate: the dialogue neither ended nor restarted after the cross touch");
  // Either ending can be the right one: only a mismatch with expect_restart fails, here and in the
  // next test.
  if (restarted && !c.expect_restart)
    return R::failed("calibrate: the dialogue restarted after the cross touch");
  if (!restarted && c.expect_restart)
    return R::failed("calibrate: expected a restart, but the dialogue ended");
  return R::ok();
}

// The clauses may come in any order, and a repeated one overrides the earlier. With no words at
// all the defaults stand.
Parsed calibrate_cmd(const Args& args) {
  auto a = texts(args);
  const char* usage = "usage: calibrate [cross X Y] [then done|restart] [within DURATION]";
  Calibration c;
  // Each clause moves i past its own words: "cross 100 50 then restart" takes i from 0 to 3 to 5,
  // the end.
  for (size_t i = 0; i < a.size();) {
    // Two words must follow, so "cross 100" alone matches no clause and gets the usage text.
    if (a[i] == "cross" && i + 2 < a.size()) {
      std::string err;
      if (!parse_xy(a[i + 1], a[i + 2], &c.cx, &c.cy, &err)) return Parsed::refuse("calibrate: " + err);
      i += 3;
    } else if (a[i] == "then" && i + 1 < a.size() && (a[i + 1] == "done" || a[i + 1] == "restart")) {
      c.expect_restart = a[i + 1] == "restart";
      i += 2;
    } else if (a[i] == "within" && i + 1 < a.size()) {
      auto d = parse_duration(a[i + 1]);
      if (!d) return Parsed::refuse("calibrate: within " + duration_error(a[i + 1]));
      c.within = *d;
      i += 2;
    } else {
      return Parsed::refuse(usage);
    }
  }
  return [c](Session& s) { return calibrate(s, c); };
}

// Compares the IIS receiver's sibling count, the transmit underruns, for equality: more than N
// fails as well as fewer. Nothing is reset, so a later command sees the earlier underruns too.
Parsed expect_underruns_cmd(const Args& args) {
  if (args.size() != 1) return Parsed::refuse("usage: expect-underruns N");
  auto n = parse_u32(args[0].text);
  if (!n) return Parsed::refuse("expect-underruns: N must be a number, got '" + args[0].text + "'");
  return [n = *n, text = args[0].text](Session& s) {
    uint64_t seen = s.board().iis().underruns();
    if (seen != n)
      return R::failed("expected " + text + " IIS underruns so far, counted " + std::to_string(seen));
    return R::ok();
  };
}

}  // namespace

// Ties the features to the front end: options fill RunSettings, the check looks at output paths,
// the start hook opens the files on the built board, and the commands serve scripts.
void register_media_frontend(FrontendRegistry& r) {
  r.add_option({"iis-out", "FILE", "write the frames leaving the IIS transmit FIFO (16-bit LE stereo, raw)",
                set_text(&RunSettings::iis_out)});
  r.add_option({"audio-out", "FILE.wav", "write the codec's output as a 31,250 Hz 16-bit stereo WAV file",
                set_text(&RunSettings::audio_out)});
  r.add_option({"audio-out-amplified", "FILE.wav",
                "write what the speaker plays, the codec's output after the board's amplifier (+27 dB), as "
                "--audio-out does",
                set_text(&RunSettings::audio_out_amplified)});
  r.add_option({"iis-in", "FILE",
                "frames the IIS receiver takes (16-bit LE stereo, raw; silence after the end)",
                [](const std::string& v, RunSettings& s) -> std::string {
                  std::string err;
                  // The whole file is read while the options are parsed, because the board is
                  // constructed from s.board afterwards.
                  if (!load_iis_input(v, &s.board.iis_input, &err)) return "--iis-in: " + err;
                  return "";
                }});
  r.add_option({"iis-gap", "DURATION",
                "a pause in the IIS transmit stream longer than this ends a transmission instead of counting "
                "as an underrun (default 50ms)",
                [](const std::string& v, RunSettings& s) -> std::string {
                  // Stored before it is tested: a bad duration leaves the setting empty, and the
                  // next line refuses it.
                  s.board.iis_gap_seconds = parse_duration(v);
                  if (!s.board.iis_gap_seconds) return bad_setting("iis-gap", v, duration_error(v));
                  return "";
                }});
  r.add_option({"lcd-out", "FILE.png", "write the LCD panel as an 8-bit grey PNG at the end of the run",
                set_text(&RunSettings::lcd_out)});
  r.add_option({"touch-x", "A,B", "raw touch X readings at the left and right screen edges (default 80,940)",
                [](const std::string& v, RunSettings& s) {
                  return raw_pair("touch-x", v, &s.board.touch.x_at_left, &s.board.touch.x_at_right);
                }});
  r.add_option({"touch-y", "A,B", "raw touch Y readings at the bottom and top screen edges (default 90,910)",
                [](const std::string& v, RunSettings& s) {
                  // The bottom edge comes first, so A belongs to screen row 239 and B to row 0.
                  return raw_pair("touch-y", v, &s.board.touch.y_at_bottom, &s.board.touch.y_at_top);
                }});
  r.add_option({"touch-noise", "N", "add uniform noise of +-N to every touch reading (default 0)",
                [](const std::string& v, RunSettings& s) -> std::string {
                  auto n = parse_u32(v);
                  if (!n || *n > 512) return bad_setting("touch-noise", v, "expected a number 0..512");
                  s.board.touch.noise = *n;
                  return "";
                }});
  r.add_option({"touch-seed", "N", "seed of the touch noise (default 1)",
                [](const std::string& v, RunSettings& s) -> std::string {
                  auto n = parse_u32(v);
                  if (!n) return bad_setting("touch-seed", v, "expected a number");
                  s.board.touch.seed = *n;
                  return "";
                }});
  // Output paths are tested ahead of the run, so that a long run is not lost to a bad one. Options
  // not given are skipped and the first error is returned.
  r.add_check([](const RunSettings& s) -> std::string {
    for (auto [what, file] :
         {std::pair{"--iis-out", &s.iis_out}, std::pair{"--audio-out", &s.audio_out},
          std::pair{"--audio-out-amplified", &s.audio_out_amplified}, std::pair{"--lcd-out", &s.lcd_out}})
      if (*file)
        if (std::string e = output_file_error(what, **file); !e.empty()) return e;
    return "";
  });
  // Start hooks run after the board is built and before it runs, so the listeners are in place for
  // the first frame of the run.
  r.add_start(open_outputs);

  // Each entry gives the name, the usage line that --help prints, and the parser. The parsers
  // repeat the usage in their refusals, so a change of syntax has to be made in both places.
  r.add_command({"snapshot", "snapshot FILE.png", snapshot_cmd});
  r.add_command({"expect-pixel", "expect-pixel X Y LEVEL", expect_pixel_cmd});
  r.add_command({"touch", "touch X Y [for DURATION]", touch_cmd});
  r.add_command({"press", "press X Y", press_cmd});
  r.add_command({"release", "release", release_cmd});
  r.add_command({"calibrate", "calibrate [cross X Y] [then done|restart] [within DURATION]", calibrate_cmd});
  r.add_command({"expect-underruns", "expect-underruns N", expect_underruns_cmd});
}

}  // namespace emu
