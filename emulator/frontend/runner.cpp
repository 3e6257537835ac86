/*
 * Takes a headless run from its arguments to its exit status and closing messages. The command
 * line becomes settings, the script becomes bound steps, and images, traces and a saved state are
 * put on the board; these set-up functions return an empty string on success and the reason
 * otherwise. RunSession then advances virtual time for ScriptRun, which runs one line per step and
 * finishes the time left, and end_run words the result. restore_state must come before RunSession
 * is built, because it moves the --for limit that the session copies and the session counts from
 * the board's current time.
 */
#include "frontend/runner.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "board/s3cev40.h"
#include "core/file.h"

namespace emu {

namespace {

namespace fs = std::filesystem;

// Default data images, loaded when present.
struct DefaultAsset {
  const char* file;
  uint32_t addr;
};
constexpr DefaultAsset kDefaultAssets[] = {
    {"welcome.bmp", 0x0c120000},
    {"tone.raw", 0x0c130000},
    {"syllables.bin", 0x0c200000},
};

constexpr double kSliceSeconds = 0.01;  // piece of a run with a pump
// Longest stretch of virtual time run in one piece: a stop request is looked
// at between pieces.
constexpr double kMaxPieceSeconds = 1.0;

// A script is read whole before the run; these bound it (a file without line
// ends, such as /dev/zero, is refused at its first line).
constexpr uint64_t kMaxScriptBytes = 64u << 20;
constexpr uint64_t kMaxScriptLine = 64u << 10;

}  // namespace

// ---- The command line into typed settings -------------------------------------------------

std::string parse_command_line(const std::vector<std::string>& args, const FrontendRegistry& reg,
                               RunSettings* s, bool* help, bool* version) {
  std::vector<std::string> positional;
  std::set<std::string> given;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      *help = true;
      return "";
    }
    if (arg == "--version" && version) {
      *version = true;
      return "";
    }
    if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
      // After a bare -- the rest are taken as image names, so a file called -x.elf can be given.
      if (arg == "--") {
        positional.insert(positional.end(), args.begin() + long(i) + 1, args.end());
        break;
      }
      if (!arg.empty() && arg[0] == '-') return "unknown option " + arg;
      positional.push_back(arg);
      continue;
    }
    std::string name = arg.substr(2), value;
    bool inline_value = false;
    // The split is at the first equals sign, so --a=b=c gives the value b=c; --a= gives an empty
    // value that still counts as given.
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inline_value = true;
    }
    const OptionSpec* opt = reg.option(name);
    if (!opt) return "unknown option --" + name;
    if (opt->value_name.empty()) {
      if (inline_value) return "--" + name + " takes no value";
    } else if (!inline_value) {
      if (i + 1 >= args.size()) return "--" + name + " needs " + opt->value_name;
      value = args[++i];
    }
    if (!given.insert(name).second && !opt->repeatable) return "--" + name + " given twice";
    if (std::string e = opt->apply(value, *s); !e.empty()) return e;
  }
  if (positional.empty() && !s->empty)
    return "no image given (s3cev40 [options] IMAGE.elf, or --empty for a board with no program)";
  if (positional.size() > 1) return "more than one image given: " + positional[1];
  if (!positional.empty()) {
    if (s->empty) return "--empty starts a board with no program, but an image was given: " + positional[0];
    s->image = positional[0];
  }
  for (const auto& check : reg.checks())
    if (std::string e = check(*s); !e.empty()) return e;
  return "";
}

// ---- The script, every line bound to its command before anything runs ------------------

std::string bind_script(const FrontendRegistry& reg, const std::string& name, std::string_view text,
                        std::vector<ScriptStep>* steps) {
  std::string err;
  std::vector<ScenarioLine> lines;
  if (!parse_scenario(text, &lines, &err)) return name + ": " + err;
  for (const ScenarioLine& l : lines) {
    std::string where = name + ": line " + std::to_string(l.number) + ": ";
    const CommandSpec* c = reg.command(l.name);
    if (!c) return where + "unknown command " + quote_for_message(l.name, 60);
    Parsed p = c->parse(l.args);
    // An empty runner is how a command's parser refuses a line. Steps bound before it stay in the
    // vector, so a caller must not run them after an error.
    if (!p.run) return where + p.error;
    steps->push_back({l.number, std::move(p.run)});
  }
  return "";
}

std::string load_script(const FrontendRegistry& reg, const RunSettings& s, std::vector<ScriptStep>* steps) {
  if (!s.script) return "";
  std::string text, err;
  if (!read_file_bounded(*s.script, kMaxScriptBytes, "the longest script read", &text, &err, kMaxScriptLine))
    return "--script: " + err;
  return bind_script(reg, *s.script, text, steps);
}

// ---- The image and the data images --------------------------------------------------------

std::string load_images(Board& b, const RunSettings& s, const std::vector<std::string>& asset_dirs) {
  std::string err;
  // An empty board holds what --load puts there and nothing else, as a board
  // fresh from power-up before its loader ran.
  if (!s.empty && !b.load_elf(s.image, &err)) return err;
  for (const DefaultAsset& a : kDefaultAssets) {
    if (s.empty) break;
    bool overridden = false;
    // Only an equal start address replaces a default image; a --load that begins elsewhere inside
    // its range does not stop the default from being loaded first.
    for (const DataLoad& l : s.loads) overridden |= l.addr == a.addr;
    if (overridden) continue;
    // The first folder holding the file wins. Finding it nowhere is no error, but failing to load
    // one that was found is.
    for (const std::string& dir : asset_dirs) {
      std::error_code ec;
      fs::path p = fs::path(dir) / a.file;
      if (!fs::is_regular_file(p, ec)) continue;
      if (!b.load_file(p.string(), a.addr, &err)) return err;
      break;
    }
  }
  for (const DataLoad& l : s.loads)
    if (!b.load_file(l.file, l.addr, &err)) return "--load: " + err;
  return "";
}

std::string attach_trace(Board& b, const RunSettings& s) {
  for (const std::string& sym : s.trace_calls) {
    std::string why;
    auto addr = b.image().function(sym, &why);
    if (!addr) return "--trace-call: " + why + " in " + s.image;
    std::string name = sym;
    // Bit 0 of an ARM function symbol marks Thumb code and is not part of the address: 0x0c001235
    // is hooked at 0x0c001234. The hook copies the name but refers to the board, which must
    // outlive it.
    b.cpu().add_entry_hook(*addr & ~1u, [&b, name](Cpu& c) {
      b.trace_event("call", {{"fn", name},
                             {"r0", c.reg(0)},
                             {"r1", c.reg(1)},
                             {"r2", c.reg(2)},
                             {"r3", c.reg(3)},
                             {"insns", c.instructions()}});
    });
  }
  if (s.trace && !b.trace().open(*s.trace)) return "cannot write --trace " + *s.trace;
  return "";
}

// ---- Save states ------------------------------------------------------------------------------

std::string restore_state(Board& b, RunSettings& s) {
  if (!s.restore) return "";
  std::string err;
  if (!b.restore_state_file(*s.restore, &err)) return "--restore: " + err;
  // --for counts from the restored moment, but the session compares it with absolute virtual time:
  // restoring at 120 s with --for 10 s gives a limit of 130 s.
  if (s.for_seconds) *s.for_seconds += b.now_seconds();
  return "";
}

std::string save_state(Board& b, const RunSettings& s) {
  if (!s.save_state) return "";
  std::string err;
  if (!b.save_state_file(*s.save_state, &err)) return "--save-state: " + err;
  return "";
}

// ---- The session ----------------------------------------------------------------------------

RunSession::RunSession(Board& b, std::optional<double> for_seconds) : b_(b), for_(for_seconds), fatal_(b) {
  // A restored board has a past: the script sees the console from here on,
  // and elapsed times count from here.
  console_cursor = b.console().size();
  mark_seconds = b.now_seconds();
  mark_wall = wall_clock_seconds();
}

// end_run has a message for each of these causes, so a new one added here needs a branch there.
bool RunSession::faulted() const {
  return fatal_.fatal() || b_.strict_violation() || b_.risk_failure() || b_.unhandled_exception();
}

// True only if the whole wait went by with the board still running, no stop request and the --for
// limit not reached.
bool RunSession::run_for(double seconds) {
  // The end is a virtual time, not a cycle count: MCLK changes on the way
  // (the PLL is set at start-up) must not stretch or shorten a wait.
  double end = b_.now_seconds() + seconds;
  bool capped = false;
  // Equality counts as reaching the limit: at 8 s with a limit of 10 s, waits of 2 s and 5 s both
  // end at 10 s and return false.
  if (for_ && *for_ <= end) {
    end = *for_;
    capped = true;
  }
  bool alive = true;
  while (alive) {
    double left = end - b_.now_seconds();
    uint64_t left_cycles = left > 0 ? b_.cycles_for_seconds(left) : 0;
    if (left_cycles == 0) break;
    uint64_t piece = b_.cycles_for_seconds(pump ? kSliceSeconds : kMaxPieceSeconds);
    // At least one cycle is asked for, so the loop advances even if the piece rounds to zero.
    alive = b_.run_until(b_.now() + std::min(left_cycles, std::max<uint64_t>(piece, 1)));
    if (pump) pump();
    if (stop_requested && stop_requested()) {
      interrupted_ = true;
      b_.stop();
      alive = false;
    }
  }
  if (capped && alive) {
    // Set only if the board was still alive, so a fault in the last piece is not taken for the
    // limit.
    deadline_hit_ = true;
    return false;
  }
  return alive;
}

// pred is tested before any time passes, so a condition already true costs none and a zero limit
// still gets one test. A condition that comes true within a slice is noticed only at its end.
bool RunSession::run_until(const std::function<bool()>& pred, double limit_seconds, double slice_seconds) {
  double end = b_.now_seconds() + limit_seconds;
  for (;;) {
    if (pred()) return true;
    double left = end - b_.now_seconds();
    if (left <= 0) return false;
    // The run ended, perhaps in the very slice that made the condition true, so pred gets a last
    // look.
    if (!run_for(std::min(slice_seconds > 0 ? slice_seconds : 0.001, left))) return pred();
  }
}

// ---- The script, line by line -----------------------------------------------------------------

bool ScriptRun::step() {
  if (over_ || next_ >= steps_.size()) {
    over_ = true;
    return false;
  }
  const ScriptStep& st = steps_[next_++];
  RunSession& session = session_;
  session.set_line(st.line);
  CommandResult r = st.run(session);
  std::string where = *s_.script + ": line " + std::to_string(st.line) + ": ";
  // Assumed over, so the early returns below need not set it; the end of the function works out
  // the real answer.
  over_ = true;
  // These leave outcome_ untouched: end_run words the fault or interruption itself, and quit is no
  // failure.
  if (session.faulted() || session.interrupted() || r.kind == CommandResult::Quit) return false;
  if (r.kind == CommandResult::BadLine) {
    outcome_ = {kExitUsage, where + r.message};
    return false;
  }
  if (r.kind == CommandResult::ExpectationFailed) {
    outcome_ = {kExitExpectation, where + r.message};
    return false;
  }
  // Tested before Fault because a command cut short by --for may report only that the run ended,
  // while this message names the limit.
  if (session.deadline_reached()) {
    outcome_ = {kExitExpectation, where + "--for " + s_.for_text + " elapsed before the script ended"};
    return false;
  }
  if (r.kind == CommandResult::Fault) {
    outcome_ = {kExitExpectation, where + (r.message.empty() ? "the run ended" : r.message)};
    return false;
  }
  over_ = next_ >= steps_.size();
  return !over_;
}

Outcome ScriptRun::finish() {
  // The script ended (or quit) before --for: the run goes on to it.
  if (outcome_.status == kExitOk && s_.for_seconds && !session_.faulted() && !session_.deadline_reached() &&
      !session_.interrupted()) {
    double left = *s_.for_seconds - session_.board().now_seconds();
    // Reaching the limit here is the normal end, so run_for's result is ignored and outcome_ stays
    // as it was.
    if (left > 0) session_.run_for(left);
  }
  return outcome_;
}

// ---- The end of the run ---------------------------------------------------------------------

RunEnd end_run(Board& b, const RunSettings& s, RunSession& session,
               std::vector<std::function<void()>>& at_exit, const Outcome& o) {
  // The speed of the run since the mark, before the fatal report's grace and
  // the output files.
  const double virtual_run = b.now_seconds() - session.mark_seconds;
  const double wall_run = wall_clock_seconds() - session.mark_wall;
  // A fatal report ends the run after its grace period (the blink is recorded).
  if (session.fatal().fatal() && !b.strict_violation() && !b.risk_failure() && !session.interrupted()) {
    // The board decides when the grace is over: it is run in 10 ms slices until run_until returns
    // false.
    while (b.run_until(b.now() + b.cycles_for_seconds(kSliceSeconds))) {
    }
  }
  b.flush_console_trace();
  for (auto& h : at_exit) h();
  b.finish();
  RunEnd e;
  e.status = o.status;
  // The first cause that holds gives the message. The four firmware and board failures override
  // the script's status; an interruption adds a message and leaves the status alone.
  if (b.strict_violation()) {
    e.messages.push_back("--strict: " + b.strict_message());
    e.status = kExitFault;
  } else if (b.risk_failure()) {
    e.messages.push_back("--board-risks=fail: " + b.risk_message());
    e.status = kExitFault;
  } else if (b.unhandled_exception()) {
    char at[80];
    std::snprintf(at, sizeof at, "the firmware faulted at %.6f s of virtual time: ", b.now_seconds());
    e.messages.push_back(at + b.rom_trap());
    e.status = kExitFault;
  } else if (session.fatal().fatal()) {
    e.messages.push_back("the firmware reported a fatal error: " + session.fatal().message() + " at 0x" +
                         session.fatal().address());
    e.status = kExitFault;
  } else if (!o.failure.empty()) {
    e.messages.push_back(o.failure);
  } else if (session.interrupted()) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "interrupted at %.3f s of virtual time", b.now_seconds());
    e.messages.push_back(buf);
  }
  // The fault message above quotes the trap text, so the same line in the summary is left out.
  for (const std::string& line : b.summary())
    if (!b.unhandled_exception() || line != b.rom_trap()) e.messages.push_back(line);
  if (s.skip_report)
    e.messages.push_back("fast-forward: " + std::to_string(b.cpu().playback_frames()) +
                         " frames of polled sound playback run in one step");
  // A zero wall time prints 0 x instead of dividing; 60 s of virtual time in 0.5 s prints 120 x.
  if (s.speed_report) {
    char buf[160];
    std::snprintf(buf, sizeof buf,
                  "speed since the mark: %.6f s of virtual time in %.6f s of wall time (%.0f x)", virtual_run,
                  wall_run, wall_run > 0 ? virtual_run / wall_run : 0.0);
    e.messages.push_back(buf);
  }
  if (s.stack_report)
    e.messages.push_back("IRQ stack peak: " + std::to_string(b.irq_stack_peak()) + " bytes of " +
                         std::to_string(Board::kIrqStackTop - Board::kIrqStackLow));
  return e;
}

}  // namespace emu
