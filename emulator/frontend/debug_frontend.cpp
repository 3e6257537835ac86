// Front-end options of the debugging and interactive features: the GDB stub and
// the window.
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>

#include "board/s3cev40.h"
#include "frontend/debug.h"
#include "frontend/gdb_monitor.h"
#include "frontend/gdbstub.h"
#include "frontend/registry.h"
#include "frontend/signals.h"
#include "frontend/window.h"

namespace emu {

namespace {

// How often, in virtual time, a running board looks for GDB's Ctrl-C or a new
// connection. Only scheduled while --gdb is given.
constexpr double kGdbPollSeconds = 0.01;
constexpr int kGdbPollWallMs = 10;

struct Debugger {
  Board& m;
  GdbStub stub;
  explicit Debugger(Board& b) : m(b), stub(b.cpu(), b.bus()) {
    // Ctrl-C or SIGTERM at the emulator's terminal end the run even while GDB
    // holds the board.
    stub.keep_holding = [] { return !interrupt_requested(); };
    // OpenOCD's monitor commands; `sleep` replies once its virtual time has
    // passed with the board running.
    stub.monitor = [this](std::string_view command) {
      GdbStub::MonitorReply r = run_monitor_command(m, command);
      if (r.wait_seconds > 0) sleep_until = m.now() + m.cycles_for_seconds(r.wait_seconds);
      return r;
    };
  }
  uint64_t sleep_until = 0;

  void connected() {
    std::fprintf(stderr, "s3cev40: GDB connected at %.6f s of virtual time\n", m.now_seconds());
  }

  // Serves GDB until it resumes; single steps are done here, one instruction
  // at a time, with virtual time advancing only by what they execute.
  void serve(GdbStub::Why why) {
    for (;;) {
      GdbStub::Action a = stub.serve_stop(why);
      switch (a) {
        case GdbStub::Action::Step:
          m.cpu().step();
          why = GdbStub::Why::Step;
          continue;
        case GdbStub::Action::Kill:
        case GdbStub::Action::Abandon:
          m.stop();
          return;
        case GdbStub::Action::Continue:
        case GdbStub::Action::Detach:
          return;
      }
    }
  }

  // A client that connects while the board runs finds it stopped at its first
  // packet, as GDB expects; one that says nothing leaves the board running.
  void poll(uint64_t when) {
    if (!stub.connected() && stub.accept_client_nonblocking()) connected();
    if (stub.reply_deferred() && m.now() >= sleep_until) stub.send_deferred_reply();
    // Running behind GDB's back between its packets, the board keeps to the
    // wall clock as a real one would: each poll's 10 ms wait at most that long
    // for the next packet. A `sleep` runs at full speed to its end.
    if (stub.running_behind() && !stub.reply_deferred()) stub.wait_for_input(kGdbPollWallMs);
    GdbStub::Why why;
    if (stub.connected() && stub.wants_stop(&why)) serve(why);
    m.scheduler().schedule_host_at(when + m.cycles_for_seconds(kGdbPollSeconds), "gdb-poll",
                                   [this](uint64_t w) { poll(w); });
  }
};

std::unique_ptr<Debugger> g_debugger;

// Starts the GDB stub when --gdb is given: listens on 127.0.0.1 only, and with
// --wait-gdb holds the board at reset until GDB resumes it.
std::string start_debugger(Board& m, const RunSettings& s) {
  if (!s.gdb_port) return "";
  g_debugger = std::make_unique<Debugger>(m);
  Debugger& d = *g_debugger;
  if (!d.stub.listen(*s.gdb_port)) return "--gdb: " + d.stub.error();
  std::fprintf(stderr, "s3cev40: waiting for GDB on 127.0.0.1:%u%s\n", unsigned(d.stub.port()),
               s.wait_gdb ? " (held at reset)" : "");
  m.on_debug_stop = [&d](StopReason why) {
    if (!d.stub.connected()) return;  // a breakpoint left by a detached client
    d.serve(why == StopReason::Watchpoint ? GdbStub::Why::Watchpoint : GdbStub::Why::Breakpoint);
  };
  // Interrupted while waiting, the run ends at its first slice.
  if (s.wait_gdb && d.stub.accept_client()) {
    d.connected();
    d.serve(GdbStub::Why::Halted);
  }
  m.scheduler().schedule_host_in(m.cycles_for_seconds(kGdbPollSeconds), "gdb-poll",
                                 [&d](uint64_t w) { d.poll(w); });
  return "";
}

}  // namespace

void register_debug_frontend(FrontendRegistry& r) {
  r.add_option({"gdb", "PORT",
                "serve GDB's remote protocol on 127.0.0.1:PORT (0: a free port; the board keeps running)",
                [](const std::string& v, RunSettings& s) -> std::string {
                  auto port = parse_u32(v);
                  if (!port || *port > 65535) return "--gdb: bad port \"" + v + "\" (0 picks a free one)";
                  s.gdb_port = uint16_t(*port);
                  return "";
                }});
  r.add_option({"wait-gdb", "", "with --gdb: hold the board at reset until GDB continues it",
                set_flag(&RunSettings::wait_gdb)});
  r.add_option({"window", "",
                "run in a window: the LCD, LEDs and digit, the console pane, sound, the mouse as stylus "
                "(F1 pause, F2/F3/F4 1x 2x 10x, F5 fast, F7 mute, F8/F9 volume, F6 save state, F12 "
                "screenshot, Ctrl+R reset, "
                "Ctrl+Q quit)",
                set_flag(&RunSettings::window)});
  r.add_option({"scale", "N", "the window's scale, 1 to 8 (default 2)",
                [](const std::string& v, RunSettings& s) -> std::string {
                  auto n = parse_u32(v);
                  if (!n || *n < 1 || *n > 8) return "--scale: expected 1 to 8, got \"" + v + "\"";
                  s.scale = int(*n);
                  return "";
                }});
  r.add_option({"quick-start", "",
                "in the window: type the date dialogue's answers from this computer's clock and touch the "
                "calibration marks, as a person would",
                set_flag(&RunSettings::quick_start)});
  r.add_option({"screenshot-dir", "DIR",
                "where the window's F12 saves lcd-NNN.png, numbered after those already there (default: "
                "the screenshots folder beside the program's bin folder, build/screenshots)",
                set_text(&RunSettings::screenshot_dir)});
  r.add_option({"state-dir", "DIR",
                "where the window's F6 saves the board as state-NNN.s3state, numbered the same way "
                "(default: the states folder beside the program's bin folder, build/states)",
                set_text(&RunSettings::state_dir)});
  r.add_check([](const RunSettings& s) -> std::string {
    return s.wait_gdb && !s.gdb_port ? "--wait-gdb needs --gdb PORT" : "";
  });
  // The window is driven by hand and a script drives a headless run; neither
  // option is dropped in silence.
  r.add_check([](const RunSettings& s) -> std::string {
    return s.window && s.script ? "--window and --script do not go together: a script runs headless "
                                  "(drop --window), the window is driven with the mouse and keys"
                                : "";
  });
  r.add_check([](const RunSettings& s) -> std::string {
    return s.quick_start && !s.window ? "--quick-start needs --window" : "";
  });
  r.add_start([](Board& b, const RunSettings& s, std::vector<std::function<void()>>&) {
    return start_debugger(b, s);
  });
}

std::string run_window_frontend(Board& b, const RunSettings& s) {
  WindowOptions opt;
  opt.scale = s.scale;
  // --for counts from the start of the run (a restored board starts late).
  if (s.for_seconds) opt.for_seconds = std::max(*s.for_seconds - b.now_seconds(), 1e-9);
  opt.quick_start = s.quick_start;
  opt.screenshot_dir = s.screenshot_dir ? *s.screenshot_dir : default_screenshot_dir();
  opt.state_dir = s.state_dir ? *s.state_dir : default_state_dir();
  std::string err;
  if (!run_window(b, opt, &err)) return err;
  return "";
}

}  // namespace emu
