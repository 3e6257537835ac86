#include "frontend/headless.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <thread>

#include "board/s3cev40.h"
#include "frontend/debug.h"
#include "frontend/fatal.h"
#include "peripherals/uart.h"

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

constexpr double kSliceSeconds = 0.01;  // run granularity without a script
// Longest stretch of virtual time run in one piece: Ctrl-C and the interactive
// console are looked at between pieces.
constexpr double kMaxPieceSeconds = 1.0;

volatile std::sig_atomic_t g_interrupted = 0;
extern "C" void on_interrupt(int) { g_interrupted = 1; }

void print_help(const FrontendRegistry& reg, std::FILE* out) {
  std::fputs(
      "Usage: s3cev40 [options] IMAGE.elf\n"
      "Runs the ARM image IMAGE.elf on the emulated S3CEV40 board.\n\nOptions:\n",
      out);
  // Help texts wrapped at word boundaries beside a column of option names.
  constexpr size_t kLeft = 28, kWidth = 100;
  for (const OptionSpec& o : reg.options()) {
    std::string left = "  --" + o.name + (o.value_name.empty() ? "" : " " + o.value_name);
    std::string line = left.size() < kLeft ? left + std::string(kLeft - left.size(), ' ') : left;
    size_t col = line.size();
    size_t pos = 0;
    const std::string& h = o.help;
    while (pos < h.size()) {
      size_t end = h.find(' ', pos);
      if (end == std::string::npos) end = h.size();
      std::string word = h.substr(pos, end - pos);
      if (col > kLeft && col + 1 + word.size() > kWidth) {
        line += "\n" + std::string(kLeft, ' ');
        col = kLeft;
      } else if (col > kLeft) {
        line += ' ';
        ++col;
      }
      line += word;
      col += word.size();
      pos = end + 1;
    }
    std::fprintf(out, "%s\n", line.c_str());
  }
  std::fprintf(out, "%-28s%s\n", "  --help", "this text");
  std::fputs("\nScenario commands (--script FILE; one a line, # comments):\n", out);
  for (const CommandSpec& c : reg.commands()) std::fprintf(out, "  %s\n", c.usage.c_str());
  std::fputs(
      "\nExit status: 0 finished, 1 an expectation failed, 2 bad arguments, file or script line,\n"
      "3 the firmware faulted (fatal-error report, or a --strict violation).\n",
      out);
}

int usage_error(const std::string& msg) {
  std::fprintf(stderr, "s3cev40: %s\n(s3cev40 --help lists the options)\n", msg.c_str());
  return kExitUsage;
}

bool read_file(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

fs::path exe_dir() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p.parent_path();
}

// ---- Step 1: the command line into typed settings ----------------------------------------

// "" when the command line is usable (or asks for --help), else what is wrong.
std::string parse_command_line(int argc, char** argv, const FrontendRegistry& reg, RunSettings* s,
                               bool* help) {
  std::vector<std::string> positional;
  std::set<std::string> given;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      *help = true;
      return "";
    }
    if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
      if (arg == "--") {
        for (++i; i < argc; ++i) positional.push_back(argv[i]);
        break;
      }
      if (!arg.empty() && arg[0] == '-') return "unknown option " + arg;
      positional.push_back(arg);
      continue;
    }
    std::string name = arg.substr(2), value;
    bool inline_value = false;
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
      if (i + 1 >= argc) return "--" + name + " needs " + opt->value_name;
      value = argv[++i];
    }
    if (!given.insert(name).second && !opt->repeatable) return "--" + name + " given twice";
    if (std::string e = opt->apply(value, *s); !e.empty()) return e;
  }
  if (positional.empty()) return "no image given (s3cev40 [options] IMAGE.elf)";
  if (positional.size() > 1) return "more than one image given: " + positional[1];
  s->image = positional[0];
  for (const auto& check : reg.checks())
    if (std::string e = check(*s); !e.empty()) return e;
  return "";
}

// ---- Step 2: the script, every line bound to its command before anything runs --------------

struct ScriptStep {
  int line;  // in the file, 1-based
  Runner run;
};

std::string load_script(const FrontendRegistry& reg, const RunSettings& s, std::vector<ScriptStep>* steps) {
  if (!s.script) return "";
  std::string text, err;
  const std::string& path = *s.script;
  if (!read_file(path, &text)) return "cannot read the script " + path;
  std::vector<ScenarioLine> lines;
  if (!parse_scenario(text, &lines, &err)) return path + ": " + err;
  for (const ScenarioLine& l : lines) {
    std::string where = path + ": line " + std::to_string(l.number) + ": ";
    const CommandSpec* c = reg.command(l.name);
    if (!c) return where + "unknown command \"" + l.name + "\"";
    Parsed p = c->parse(l.args);
    if (!p.run) return where + p.error;
    steps->push_back({l.number, std::move(p.run)});
  }
  return "";
}

// ---- Step 3: the console's files ----------------------------------------------------------

struct ConsoleFiles {
  bool has_input = false;  // --console-in given
  std::string input;       // its bytes
  std::FILE* out = stdout;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, std::fclose};
};

std::string open_console(const RunSettings& s, ConsoleFiles* c) {
  if (s.console_in) {
    c->has_input = true;
    if (!read_file(*s.console_in, &c->input)) return "cannot read --console-in " + *s.console_in;
  }
  if (s.console_out) {
    c->file.reset(std::fopen(s.console_out->c_str(), "wb"));
    if (!c->file) return "cannot write --console-out " + *s.console_out;
    c->out = c->file.get();
  }
  return "";
}

// ---- Step 4: the image and the data images ------------------------------------------------

std::string load_images(Board& b, const RunSettings& s) {
  std::string err;
  if (!b.load_elf(s.image, &err)) return err;
  // Default assets (the build's assets beside the program, or build/assets of
  // the current directory), unless an explicit --load takes that address.
  for (const DefaultAsset& a : kDefaultAssets) {
    bool overridden = false;
    for (const DataLoad& l : s.loads) overridden |= l.addr == a.addr;
    if (overridden) continue;
    for (const fs::path& dir : {exe_dir() / ".." / "assets", fs::path("build") / "assets"}) {
      std::error_code ec;
      fs::path p = dir / a.file;
      if (!fs::is_regular_file(p, ec)) continue;
      if (!b.load_file(p.string(), a.addr, &err)) return err;
      break;
    }
  }
  for (const DataLoad& l : s.loads)
    if (!b.load_file(l.file, l.addr, &err)) return "--load: " + err;
  return "";
}

// ---- Step 5: what watches and feeds the board ---------------------------------------------

std::string attach_trace(Board& b, const RunSettings& s) {
  for (const std::string& sym : s.trace_calls) {
    auto addr = b.image().symbol(sym);
    if (!addr) return "--trace-call: no symbol \"" + sym + "\" in " + s.image;
    std::string name = sym;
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

// The console: output to stdout or the file; input from the file, a script, or
// stdin. True when a person at a terminal is the console.
bool attach_console(Board& b, const RunSettings& s, const ConsoleFiles& c) {
  // The firmware's text is ISO-8859-1 ("Año"); a terminal shows UTF-8, so
  // there each byte above 0x7f becomes its two-byte UTF-8 form. Files get the
  // bytes as sent.
  std::FILE* out = c.out;
  const bool to_terminal = out == stdout && isatty(STDOUT_FILENO);
  b.add_console_sink([out, to_terminal](uint8_t byte) {
    if (to_terminal && byte >= 0x80) {
      std::fputc(0xc0 | (byte >> 6), out);
      std::fputc(0x80 | (byte & 0x3f), out);
    } else {
      std::fputc(byte, out);
    }
    if (byte == '\n' || to_terminal) std::fflush(out);
  });
  // A terminal is read as the user types and the run is paced to the wall
  // clock; anything else is read whole first, so the run does not depend on
  // when the bytes arrive.
  if (c.has_input) {
    for (unsigned char ch : c.input) b.uart0().receive(ch);
  } else if (isatty(STDIN_FILENO)) {
    // A person at the terminal is the console, with or without a script (make
    // run's headless script leaves the date dialogue to them).
    return true;
  } else if (!s.script) {
    std::string all((std::istreambuf_iterator<char>(std::cin.rdbuf())), std::istreambuf_iterator<char>());
    for (unsigned char ch : all) b.uart0().receive(ch);
  }
  return false;
}

// ---- Step 6: the run ----------------------------------------------------------------------

class HeadlessSession : public Session {
 public:
  HeadlessSession(Board& b, std::optional<double> for_seconds) : b_(b), for_(for_seconds), fatal_(b) {}
  Board& board() override { return b_; }
  int line() const override { return line_; }
  void set_line(int l) { line_ = l; }
  bool faulted() const override { return fatal_.fatal() || b_.strict_violation(); }
  const FatalReportWatch& fatal() const { return fatal_; }
  bool deadline_reached() const { return deadline_hit_; }
  bool interrupted() const { return interrupted_; }

  bool run_for(double seconds) override {
    // The end is a virtual time, not a cycle count: MCLK changes on the way
    // (the PLL is set at start-up) must not stretch or shorten a wait.
    double end = b_.now_seconds() + seconds;
    bool capped = false;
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
      alive = b_.run_until(b_.now() + std::min(left_cycles, std::max<uint64_t>(piece, 1)));
      if (pump) pump();
      if (g_interrupted) {
        interrupted_ = true;
        b_.stop();
        alive = false;
      }
    }
    if (capped && alive) {
      deadline_hit_ = true;
      return false;
    }
    return alive;
  }

  bool run_until(const std::function<bool()>& pred, double limit_seconds, double slice_seconds) override {
    double end = b_.now_seconds() + limit_seconds;
    for (;;) {
      if (pred()) return true;
      double left = end - b_.now_seconds();
      if (left <= 0) return false;
      if (!run_for(std::min(slice_seconds > 0 ? slice_seconds : 0.001, left))) return pred();
    }
  }

  std::function<void()> pump;  // between slices: interactive console input and pacing

 private:
  Board& b_;
  std::optional<double> for_;
  int line_ = 0;
  bool deadline_hit_ = false;
  bool interrupted_ = false;
  FatalReportWatch fatal_;
};

// Reads what the person types and keeps virtual time at the wall clock's pace.
void pace_to_terminal(HeadlessSession& session, Board& b, std::FILE* console_out) {
  auto wall_start = std::chrono::steady_clock::now();
  double virt_start = b.now_seconds();
  session.pump = [&b, wall_start, virt_start, console_out] {
    std::fflush(console_out);  // prompts without a line end show at once
    pollfd p{STDIN_FILENO, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      char buf[256];
      ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t k = 0; k < n; ++k) b.uart0().receive(uint8_t(buf[k]));
    }
    double ahead = (b.now_seconds() - virt_start) -
                   std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    if (ahead > 0) std::this_thread::sleep_for(std::chrono::duration<double>(ahead));
  };
}

struct Outcome {
  int status = kExitOk;
  std::string failure;  // what to say on stderr
};

Outcome run_script(const RunSettings& s, const std::vector<ScriptStep>& script, HeadlessSession& session) {
  Outcome o;
  for (const ScriptStep& step : script) {
    session.set_line(step.line);
    CommandResult r = step.run(session);
    std::string where = *s.script + ": line " + std::to_string(step.line) + ": ";
    if (session.faulted() || session.interrupted() || r.kind == CommandResult::Quit) break;
    if (r.kind == CommandResult::BadLine) return {kExitUsage, where + r.message};
    if (r.kind == CommandResult::ExpectationFailed) return {kExitExpectation, where + r.message};
    if (session.deadline_reached())
      return {kExitExpectation, where + "--for " + s.for_text + " elapsed before the script ended"};
    if (r.kind == CommandResult::Fault)
      return {kExitExpectation, where + (r.message.empty() ? "the run ended" : r.message)};
  }
  // The script ended (or quit) before --for: the run goes on to it.
  if (s.for_seconds && !session.faulted() && !session.deadline_reached() && !session.interrupted()) {
    double left = *s.for_seconds - session.board().now_seconds();
    if (left > 0) session.run_for(left);
  }
  return o;
}

Outcome run_free(const RunSettings& s, HeadlessSession& session) {
  for (;;) {
    double step = kSliceSeconds;
    if (s.for_seconds) {
      double left = *s.for_seconds - session.board().now_seconds();
      if (left <= 0) break;
      step = std::min(step, left);
    }
    if (!session.run_for(step)) break;
  }
  return {};
}

// A script, the window, or the board running on its own.
Outcome run(Board& board, const RunSettings& s, const std::vector<ScriptStep>& script,
            HeadlessSession& session, bool interactive, std::FILE* console_out) {
  bool windowed = s.window && !s.script;
  // Ctrl-C or a termination request ends the run in order: files are finished
  // and the summary printed. (The window handles them itself.)
  if (!windowed) {
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
    if (interactive) pace_to_terminal(session, board, console_out);
  }
  if (s.script) return run_script(s, script, session);
  if (!windowed) return run_free(s, session);
  Outcome o;
  if (std::string e = run_window_frontend(board, s); !e.empty()) {
    std::fprintf(stderr, "s3cev40: %s\n", e.c_str());
    o.status = kExitUsage;
  }
  return o;
}

// ---- Step 7: the end of the run -----------------------------------------------------------

int finish(Board& b, const RunSettings& s, HeadlessSession& session,
           std::vector<std::function<void()>>& at_exit, std::FILE* console_out, Outcome o) {
  // A fatal report ends the run after its grace period (the blink is recorded).
  if (session.fatal().fatal() && !b.strict_violation() && !session.interrupted()) {
    while (b.run_until(b.now() + b.cycles_for_seconds(kSliceSeconds))) {
    }
  }
  b.flush_console_trace();
  for (auto& h : at_exit) h();
  b.finish();
  std::fflush(console_out);
  if (b.strict_violation()) {
    std::fprintf(stderr, "s3cev40: --strict: %s\n", b.strict_message().c_str());
    o.status = kExitFault;
  } else if (session.fatal().fatal()) {
    std::fprintf(stderr, "s3cev40: the firmware reported a fatal error: %s at 0x%s\n",
                 session.fatal().message().c_str(), session.fatal().address().c_str());
    o.status = kExitFault;
  } else if (!o.failure.empty()) {
    std::fprintf(stderr, "s3cev40: %s\n", o.failure.c_str());
  } else if (session.interrupted()) {
    std::fprintf(stderr, "s3cev40: interrupted at %.3f s of virtual time\n", b.now_seconds());
  }
  std::vector<std::string> summary = b.summary();
  if (s.stack_report)
    summary.push_back("IRQ stack peak: " + std::to_string(b.irq_stack_peak()) + " bytes of " +
                      std::to_string(Board::kIrqStackTop - Board::kIrqStackLow));
  for (const std::string& line : summary) std::fprintf(stderr, "s3cev40: %s\n", line.c_str());
  return o.status;
}

}  // namespace

int headless_main(int argc, char** argv, const FrontendRegistry& reg) {
  RunSettings s;
  bool help = false;
  if (std::string e = parse_command_line(argc, argv, reg, &s, &help); !e.empty()) return usage_error(e);
  if (help) {
    print_help(reg, stdout);
    return kExitOk;
  }
  std::vector<ScriptStep> script;
  if (std::string e = load_script(reg, s, &script); !e.empty()) return usage_error(e);
  ConsoleFiles console;
  if (std::string e = open_console(s, &console); !e.empty()) return usage_error(e);

  Board board(s.board);
  if (std::string e = load_images(board, s); !e.empty()) return usage_error(e);
  if (std::string e = attach_trace(board, s); !e.empty()) return usage_error(e);
  HeadlessSession session(board, s.for_seconds);
  bool interactive = attach_console(board, s, console);
  std::vector<std::function<void()>> at_exit;
  for (const StartHook& start : reg.starts())
    if (std::string e = start(board, s, at_exit); !e.empty()) return usage_error(e);

  Outcome o = run(board, s, script, session, interactive, console.out);
  return finish(board, s, session, at_exit, console.out, o);
}

}  // namespace emu
