// The web page's front end: the board, run by the page's worker (web/worker.js)
// through these C functions. A run starts from a command line as s3cev40 takes
// it (the options of the console, time, sound, display and touch groups; the
// files in the browser's memory file system, the data images from /assets), so
// a scenario in the page binds, runs and ends exactly as on the command line.
// Between script lines, or in slices of an interactive run, the worker takes
// what the board produced: the LCD's grey levels, the LEDs and the digit, the
// console's bytes and the speaker's frames (the codec after the board's
// amplifier, 31,250 Hz stereo, through the window's speaker feed: heard at 1x,
// silent when faster or paused).
//
// The stylus is the window's (stylus.h): a short click is still a touch of
// 100 ms of virtual time. The quick start is the window's too (quick_start.h):
// the date dialogue typed from this computer's clock (the browser's local
// time), the calibration marks touched.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board/leds.h"
#include "board/s3cev40.h"
#include "board/segs.h"
#include "board/touchpanel.h"
#include "board/uda1341ts.h"
#include "frontend/panel.h"
#include "frontend/quick_start.h"
#include "frontend/runner.h"
#include "frontend/stylus.h"
#include "frontend/wav.h"
#include "frontend/window_audio.h"
#include "peripherals/lcdc.h"
#include "peripherals/uart.h"

EM_JS(void, web_pump_js, (), {
  if (Module.onPump) Module.onPump();
});

namespace emu {

namespace {

constexpr double kPieceSeconds = 0.01;  // interactive runs look at the stylus and the budget this often
// Stylus actions this close ahead are due now (a few MCLK cycles).
constexpr double kDueSlack = 1e-7;
const char kAssetDir[] = "/assets";

// What the console pane shows, in order: the board's output, what was typed,
// the emulator's notes.
enum ConsoleKind : uint8_t { kOutput = 0, kTyped = 1, kNote = 2 };

struct WebRun {
  RunSettings settings;
  std::unique_ptr<Board> board;
  std::unique_ptr<RunSession> session;
  std::vector<ScriptStep> steps;
  std::unique_ptr<ScriptRun> script;
  Outcome outcome;
  std::vector<std::function<void()>> at_exit;
  // The console as records: a kind byte, a 32-bit little-endian length, the bytes.
  std::string console, console_taken;
  SpeakerFeed speaker{kAudioRate};
  std::vector<int16_t> audio_taken;
  std::array<uint8_t, Lcdc::kWidth * Lcdc::kHeight> frame{};
  bool ended = false;
  Stylus stylus;
  std::unique_ptr<QuickStart> quick;
  std::string typing;  // the quick start's line, sent on Enter

  void say(ConsoleKind kind, std::string_view text) {
    // Consecutive bytes of one kind join the record before them.
    if (!console.empty() && uint8_t(console[last_record]) == kind) {
      uint32_t n = 0;
      for (int i = 0; i < 4; ++i) n |= uint32_t(uint8_t(console[last_record + 1 + i])) << (8 * i);
      n += uint32_t(text.size());
      for (int i = 0; i < 4; ++i) console[last_record + 1 + i] = char(n >> (8 * i));
      console.append(text);
      return;
    }
    last_record = console.size();
    console.push_back(char(kind));
    for (int i = 0; i < 4; ++i) console.push_back(char(uint32_t(text.size()) >> (8 * i)));
    console.append(text);
  }
  size_t last_record = 0;
};

FrontendRegistry& registry() {
  static FrontendRegistry* reg = [] {
    auto* r = new FrontendRegistry;
    register_all_frontends(*r);
    return r;
  }();
  return *reg;
}

std::unique_ptr<WebRun> g_run;
std::string g_message;

int refuse(const std::string& why, int status = kExitUsage) {
  g_message = why;
  g_run.reset();
  return status;
}

std::vector<std::string> split_lines(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text ? text : "");
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

void apply_stylus(WebRun& r) {
  TouchPanel& tp = r.board->touch();
  for (const Stylus::Action& a : r.stylus.take_due(r.board->now_seconds() + kDueSlack)) {
    if (a.kind == Stylus::Action::Press)
      tp.press(a.x, a.y);
    else
      tp.release();
  }
}

// The quick start's hands: keys into a line sent on Enter (shown as typed),
// taps as clicks, its notes on the console.
QuickStart::Hands quick_hands(WebRun& r) {
  QuickStart::Hands h;
  h.key = [&r](char c) {
    r.say(kTyped, std::string(1, c));
    if (c != '\n') {
      r.typing.push_back(c);
      return;
    }
    for (unsigned char b : r.typing) r.board->uart0().receive(b);
    r.board->uart0().receive('\n');
    r.typing.clear();
  };
  h.tap = [&r](unsigned x, unsigned y) {
    double now = r.board->now_seconds();
    r.stylus.down(now, x, y);
    r.stylus.up(now);
  };
  h.note = [&r](const std::string& text) {
    // Without the command line's own words: its name and its option.
    std::string t = text.rfind("s3cev40: ", 0) == 0 ? text.substr(9) : text;
    if (size_t paren = t.find(" ("); paren != std::string::npos) t.erase(paren);
    r.say(kNote, "(" + t + ")\n");
  };
  return h;
}

}  // namespace

}  // namespace emu

using namespace emu;

extern "C" {

// Starts a new run from a command line, one argument a line (the image last).
// 0, or the exit status of a command line that cannot run; web_message() says why.
EMSCRIPTEN_KEEPALIVE int web_start(const char* args) {
  g_run.reset();
  g_message.clear();
  auto r = std::make_unique<WebRun>();
  bool help = false;
  if (std::string e = parse_command_line(split_lines(args), registry(), &r->settings, &help); !e.empty())
    return refuse(e);
  if (help) return refuse("--help is the command line's own");
  if (std::string e = load_script(registry(), r->settings, &r->steps); !e.empty()) return refuse(e);
  r->board = std::make_unique<Board>(r->settings.board);
  Board& b = *r->board;
  if (std::string e = load_images(b, r->settings, {kAssetDir}); !e.empty()) return refuse(e);
  if (std::string e = attach_trace(b, r->settings); !e.empty()) return refuse(e);
  r->session = std::make_unique<RunSession>(b, r->settings.for_seconds);
  WebRun* run = r.get();
  b.add_console_sink([run](uint8_t byte) {
    char c = char(byte);
    run->say(kOutput, std::string_view(&c, 1));
  });
  if (r->settings.console_in) {
    std::ifstream in(*r->settings.console_in, std::ios::binary);
    if (!in) return refuse("cannot read --console-in " + *r->settings.console_in);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (unsigned char c : bytes) b.uart0().receive(c);
  }
  r->speaker.set_speed(0);  // silent until the page says how fast the run goes
  b.codec().add_speaker_output([run](int16_t left, int16_t right) { run->speaker.frame(left, right); });
  for (const StartHook& start : registry().starts())
    if (std::string e = start(b, r->settings, r->at_exit); !e.empty()) return refuse(e);
  if (r->settings.script) r->script = std::make_unique<ScriptRun>(r->settings, r->steps, *r->session);
  g_run = std::move(r);
  return 0;
}

// With a script: runs its next line, calling Module.onPump between pieces of
// virtual time. 1 while lines remain; 0 once the script is over.
EMSCRIPTEN_KEEPALIVE int web_step() {
  if (!g_run || !g_run->script) return 0;
  WebRun& r = *g_run;
  r.session->pump = web_pump_js;
  bool more = r.script->step();
  r.session->pump = nullptr;
  if (more) return 1;
  r.outcome = r.script->finish();
  r.script.reset();
  return 0;
}

// The scenario line web_step() runs next (0: none).
EMSCRIPTEN_KEEPALIVE int web_line() { return g_run && g_run->script ? g_run->script->next_line() : 0; }

// The script's outcome so far: 0, or the status of its failed line
// (web_message() says what failed).
EMSCRIPTEN_KEEPALIVE int web_outcome() {
  if (!g_run) return kExitUsage;
  g_message = g_run->outcome.failure;
  return g_run->outcome.status;
}

// Runs an interactive run on for up to `seconds` of virtual time, or until
// `budget_ms` of wall time have gone. The virtual seconds run, or -1 once the
// run has ended (a fault, a --strict violation, --for): then web_end().
EMSCRIPTEN_KEEPALIVE double web_run(double seconds, double budget_ms) {
  if (!g_run || g_run->ended || g_run->script) return -1;
  WebRun& r = *g_run;
  Board& b = *r.board;
  const double wall0 = emscripten_get_now(), start = b.now_seconds(), end = start + seconds;
  for (;;) {
    apply_stylus(r);
    if (r.quick && !r.quick->done()) r.quick->poll(b);
    double now = b.now_seconds();
    if (end - now <= kDueSlack) break;
    double piece = std::min({end - now, kPieceSeconds, std::max(r.stylus.next_due() - now, 0.0)});
    if (piece > kDueSlack && !r.session->run_for(piece)) return -1;
    if (emscripten_get_now() - wall0 >= budget_ms) break;
  }
  apply_stylus(r);
  return b.now_seconds() - start;
}

// Ends the run: the fatal report's grace, the files completed, the trace
// flushed. The exit status; web_message() has what to say, one line each.
EMSCRIPTEN_KEEPALIVE int web_end() {
  if (!g_run) return kExitUsage;
  WebRun& r = *g_run;
  if (r.ended) return r.outcome.status;
  r.script.reset();
  RunEnd e = end_run(*r.board, r.settings, *r.session, r.at_exit, r.outcome);
  r.ended = true;
  r.outcome.status = e.status;
  g_message.clear();
  for (const std::string& m : e.messages) g_message += m + "\n";
  return e.status;
}

EMSCRIPTEN_KEEPALIVE const char* web_message() { return g_message.c_str(); }

// The stylus at LCD pixel (x, y), pressed, moved and lifted now.
EMSCRIPTEN_KEEPALIVE void web_pen_down(int x, int y) {
  if (!g_run || x < 0 || y < 0 || x >= int(Lcdc::kWidth) || y >= int(Lcdc::kHeight)) return;
  g_run->stylus.down(g_run->board->now_seconds(), unsigned(x), unsigned(y));
}

EMSCRIPTEN_KEEPALIVE void web_pen_move(int x, int y) {
  if (!g_run) return;
  x = std::clamp(x, 0, int(Lcdc::kWidth) - 1);
  y = std::clamp(y, 0, int(Lcdc::kHeight) - 1);
  g_run->stylus.move(g_run->board->now_seconds(), unsigned(x), unsigned(y));
}

EMSCRIPTEN_KEEPALIVE void web_pen_up() {
  if (g_run) g_run->stylus.up(g_run->board->now_seconds());
}

// The quick start on this run, from now on.
EMSCRIPTEN_KEEPALIVE void web_quick_start() {
  if (!g_run || g_run->ended) return;
  WebRun& r = *g_run;
  r.quick = std::make_unique<QuickStart>([] { return std::time(nullptr); }, quick_hands(r));
  r.quick->restart(*r.board);
}

// 1 once the quick start has typed the date and touched the calibration.
EMSCRIPTEN_KEEPALIVE int web_quick_done() { return g_run && g_run->quick && g_run->quick->done(); }

// Bytes typed at the console.
EMSCRIPTEN_KEEPALIVE void web_type(const uint8_t* bytes, int n) {
  if (!g_run) return;
  for (int i = 0; i < n; ++i) g_run->board->uart0().receive(bytes[i]);
}

// The board's reset (virtual time runs on, as on the board).
EMSCRIPTEN_KEEPALIVE void web_reset() {
  if (!g_run || g_run->ended) return;
  WebRun& r = *g_run;
  r.stylus.clear();
  if (r.board->touch().pressed()) r.board->touch().release();
  r.board->reset();
  r.typing.clear();
  if (r.quick) r.quick->restart(*r.board);
  r.say(kNote, "(the board was reset)\n");
}

EMSCRIPTEN_KEEPALIVE double web_now() { return g_run ? g_run->board->now_seconds() : 0; }

// Bit 0 the left LED, bit 1 the right one.
EMSCRIPTEN_KEEPALIVE int web_leds() {
  if (!g_run) return 0;
  Leds& l = g_run->board->leds();
  return (l.left() ? 1 : 0) | (l.right() ? 2 : 0);
}

// The seven-segment latch (a segment lit where its bit is 0).
EMSCRIPTEN_KEEPALIVE int web_digit() { return g_run ? g_run->board->segs().latch() : 0xff; }

// The panel now: 320 x 240 grey levels (0 white .. 15 black), row-major; null
// while the panel is dark.
EMSCRIPTEN_KEEPALIVE const uint8_t* web_frame() {
  if (!g_run) return nullptr;
  Lcdc::Frame f = g_run->board->lcdc().frame();
  if (!f.lit) return nullptr;
  g_run->frame = f.level;
  return g_run->frame.data();
}

// The 16 greys and the dark panel's colour, RGB (51 bytes).
EMSCRIPTEN_KEEPALIVE void web_palette(uint8_t* out) {
  for (unsigned level = 0; level <= 16; ++level) {
    Rgb c = level < 16 ? panel_colour(level) : kDarkPanel;
    out[3 * level] = c.r;
    out[3 * level + 1] = c.g;
    out[3 * level + 2] = c.b;
  }
}

// What the console pane shows since the last call, as records (a kind byte:
// 0 the board's output, 1 typed, 2 a note; a 32-bit little-endian length; the
// bytes): their length; the records at web_console_data() until the next call.
EMSCRIPTEN_KEEPALIVE int web_console_take() {
  if (!g_run) return 0;
  g_run->console_taken.swap(g_run->console);
  g_run->console.clear();
  g_run->last_record = 0;
  return int(g_run->console_taken.size());
}
EMSCRIPTEN_KEEPALIVE const char* web_console_data() { return g_run ? g_run->console_taken.data() : nullptr; }

// Virtual seconds per wall second the page runs the board at (0: paused, or
// a scenario run as fast as it goes): the speaker follows it.
EMSCRIPTEN_KEEPALIVE void web_speed(double speed) {
  if (g_run) g_run->speaker.set_speed(speed);
}

// The speaker's samples since the last call (interleaved left, right; at most
// the feed's quarter of a second, the newest): their count; the samples at
// web_audio_data() until the next call.
EMSCRIPTEN_KEEPALIVE int web_audio_take() {
  if (!g_run) return 0;
  g_run->audio_taken = g_run->speaker.take(0);
  return int(g_run->audio_taken.size());
}
EMSCRIPTEN_KEEPALIVE const int16_t* web_audio_data() { return g_run ? g_run->audio_taken.data() : nullptr; }

EMSCRIPTEN_KEEPALIVE int web_audio_rate() { return int(kAudioRate); }

}  // extern "C"
