// Front-end options of the debugging and interactive features: the GDB stub and
// the window.
#include <poll.h>
#include <sys/socket.h>

#include <memory>

#include "core/machine.h"
#include "frontend/debug.h"
#include "frontend/gdbstub.h"
#include "frontend/registry.h"
#include "frontend/window.h"

namespace emu {

namespace {

// How often, in virtual time, a running board looks for GDB's Ctrl-C or a new
// connection. Only scheduled while --gdb is given.
constexpr double kGdbPollSeconds = 0.01;

struct Debugger {
  Machine& m;
  GdbStub stub;
  explicit Debugger(Machine& mm) : m(mm), stub(mm.cpu(), mm.bus()) {}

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
          m.stop();
          return;
        case GdbStub::Action::Continue:
        case GdbStub::Action::Detach:
          return;
      }
    }
  }

  // A client that connects while the board runs finds it stopped, as GDB expects.
  bool accept_if_waiting() {
    if (stub.connected()) return false;
    return stub.accept_client_nonblocking();
  }

  void poll(uint64_t when) {
    if (accept_if_waiting())
      serve(GdbStub::Why::Halted);
    else if (stub.connected() && stub.poll_interrupt())
      serve(GdbStub::Why::Interrupt);
    m.scheduler().schedule_at(when + m.cycles_for_seconds(kGdbPollSeconds), "gdb-poll",
                              [this](uint64_t w) { poll(w); });
  }
};

std::unique_ptr<Debugger> g_debugger;

}  // namespace

void register_debug_frontend(FrontendRegistry& r) {
  r.add_option({"gdb", "PORT",
                "serve GDB's remote protocol on 127.0.0.1:PORT (0: a free port; the board keeps running)"});
  r.add_option({"wait-gdb", "", "with --gdb: hold the board at reset until GDB continues it"});
  r.add_option({"window", "", "run in a window: the LCD, LEDs and digit, sound, the mouse as stylus"});
  r.add_option({"scale", "N", "the window's scale, 1 to 8 (default 2)"});
}

std::string start_debugger(Machine& m, const MachineConfig& cfg) {
  if (!cfg.has("gdb")) {
    if (cfg.has("wait-gdb")) return "--wait-gdb needs --gdb PORT";
    return "";
  }
  auto port = parse_u32(cfg.get("gdb"));
  if (!port || *port > 65535) return "--gdb: bad port \"" + cfg.get("gdb") + "\" (0 picks a free one)";
  g_debugger = std::make_unique<Debugger>(m);
  Debugger& d = *g_debugger;
  if (!d.stub.listen(uint16_t(*port))) return "--gdb: " + d.stub.error();
  std::fprintf(stderr, "s3cev40: waiting for GDB on 127.0.0.1:%u%s\n", unsigned(d.stub.port()),
               cfg.has("wait-gdb") ? " (held at reset)" : "");
  m.on_debug_stop = [&d](StopReason why) {
    if (!d.stub.connected()) return;  // a breakpoint left by a detached client
    d.serve(why == StopReason::Watchpoint ? GdbStub::Why::Watchpoint : GdbStub::Why::Breakpoint);
  };
  if (cfg.has("wait-gdb")) {
    if (!d.stub.accept_client()) return "--gdb: " + d.stub.error();
    d.serve(GdbStub::Why::Halted);
  }
  m.scheduler().schedule_in(m.cycles_for_seconds(kGdbPollSeconds), "gdb-poll",
                            [&d](uint64_t w) { d.poll(w); });
  return "";
}

bool window_requested(const MachineConfig& cfg) { return cfg.has("window"); }

std::string run_window_frontend(Machine& m, const MachineConfig& cfg) {
  WindowOptions opt;
  if (cfg.has("scale")) {
    auto s = parse_u32(cfg.get("scale"));
    if (!s || *s < 1 || *s > 8) return "--scale: expected 1 to 8, got \"" + cfg.get("scale") + "\"";
    opt.scale = int(*s);
  }
  if (cfg.has("for")) {
    auto f = parse_duration(cfg.get("for"));
    if (f) opt.for_seconds = *f;
  }
  std::string err;
  if (!run_window(m, opt, &err)) return err;
  return "";
}

}  // namespace emu
