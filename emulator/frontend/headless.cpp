#include "frontend/headless.h"

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <thread>

#include "core/machine.h"
#include "frontend/debug.h"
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

class HeadlessSession : public Session {
 public:
  HeadlessSession(Machine& m, std::optional<double> for_seconds) : m_(m), for_(for_seconds) {}
  Machine& machine() override { return m_; }
  int line() const override { return line_; }
  void set_line(int l) { line_ = l; }
  bool deadline_reached() const { return deadline_hit_; }
  bool interrupted() const { return interrupted_; }

  bool run_for(double seconds) override {
    // The end is a virtual time, not a cycle count: MCLK changes on the way
    // (the PLL is set at start-up) must not stretch or shorten a wait.
    double end = m_.now_seconds() + seconds;
    bool capped = false;
    if (for_ && *for_ <= end) {
      end = *for_;
      capped = true;
    }
    bool alive = true;
    while (alive) {
      double left = end - m_.now_seconds();
      uint64_t left_cycles = left > 0 ? m_.cycles_for_seconds(left) : 0;
      if (left_cycles == 0) break;
      uint64_t piece = m_.cycles_for_seconds(pump ? kSliceSeconds : kMaxPieceSeconds);
      alive = m_.run_until(m_.now() + std::min(left_cycles, std::max<uint64_t>(piece, 1)));
      if (pump) pump();
      if (g_interrupted) {
        interrupted_ = true;
        m_.stop();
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
    double end = m_.now_seconds() + limit_seconds;
    for (;;) {
      if (pred()) return true;
      double left = end - m_.now_seconds();
      if (left <= 0) return false;
      if (!run_for(std::min(slice_seconds > 0 ? slice_seconds : 0.001, left))) return pred();
    }
  }

  std::function<void()> pump;  // between slices: interactive console input and pacing

 private:
  Machine& m_;
  std::optional<double> for_;
  int line_ = 0;
  bool deadline_hit_ = false;
  bool interrupted_ = false;
};

}  // namespace

int headless_main(int argc, char** argv, const FrontendRegistry& reg) {
  MachineConfig cfg;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      print_help(reg, stdout);
      return kExitOk;
    }
    if (arg.rfind("--", 0) != 0 || arg.size() == 2) {
      if (arg == "--") {
        for (++i; i < argc; ++i) positional.push_back(argv[i]);
        break;
      }
      if (!arg.empty() && arg[0] == '-') return usage_error("unknown option " + arg);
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
    const OptionSpec* opt = nullptr;
    for (const OptionSpec& o : reg.options())
      if (o.name == name) opt = &o;
    if (!opt) return usage_error("unknown option --" + name);
    if (opt->value_name.empty()) {
      if (inline_value) return usage_error("--" + name + " takes no value");
    } else if (!inline_value) {
      if (i + 1 >= argc) return usage_error("--" + name + " needs " + opt->value_name);
      value = argv[++i];
    }
    if (cfg.has(name)) {
      if (!opt->repeatable) return usage_error("--" + name + " given twice");
      cfg.settings[name] += "\n" + value;
    } else {
      cfg.settings[name] = value;
    }
  }
  if (positional.empty()) return usage_error("no image given (s3cev40 [options] IMAGE.elf)");
  if (positional.size() > 1) return usage_error("more than one image given: " + positional[1]);
  cfg.image = positional[0];

  std::optional<double> for_seconds;
  if (cfg.has("for")) {
    for_seconds = parse_duration(cfg.get("for"));
    if (!for_seconds)
      return usage_error("--for: bad duration \"" + cfg.get("for") + "\" (500ms, 90s, 10m, 24h)");
  }

  if (cfg.has("sdram-waits") && !Machine::parse_waits(cfg.get("sdram-waits")))
    return usage_error("--sdram-waits: expected N,S (two wait-state counts up to 64), got \"" +
                       cfg.get("sdram-waits") + "\"");

  struct LoadArg {
    std::string file;
    uint32_t addr;
  };
  std::vector<LoadArg> loads;
  for (const std::string& l : cfg.get_all("load")) {
    size_t at = l.rfind('@');
    auto addr = at == std::string::npos ? std::nullopt : parse_u32(l.substr(at + 1));
    if (at == 0 || !addr) return usage_error("--load: expected FILE@ADDR, got \"" + l + "\"");
    loads.push_back({l.substr(0, at), *addr});
  }

  std::vector<ScenarioLine> script;
  bool have_script = cfg.has("script");
  if (have_script) {
    std::string text, err;
    const std::string path = cfg.get("script");
    if (!read_file(path, &text)) return usage_error("cannot read the script " + path);
    if (!parse_scenario(text, &script, &err)) return usage_error(path + ": " + err);
    for (const ScenarioLine& l : script) {
      if (!reg.command(l.name))
        return usage_error(path + ": line " + std::to_string(l.number) + ": unknown command \"" + l.name +
                           "\"");
      if (std::string e = check_board_command(l); !e.empty())
        return usage_error(path + ": line " + std::to_string(l.number) + ": " + e);
      if (const CommandSpec* c = reg.command(l.name); c->check)
        if (std::string e = c->check(l.arg_texts()); !e.empty())
          return usage_error(path + ": line " + std::to_string(l.number) + ": " + e);
    }
  }

  std::string console_in;
  bool have_console_in = cfg.has("console-in");
  if (have_console_in && !read_file(cfg.get("console-in"), &console_in))
    return usage_error("cannot read --console-in " + cfg.get("console-in"));

  std::FILE* console_out = stdout;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> console_file(nullptr, std::fclose);
  if (cfg.has("console-out")) {
    console_file.reset(std::fopen(cfg.get("console-out").c_str(), "wb"));
    if (!console_file) return usage_error("cannot write --console-out " + cfg.get("console-out"));
    console_out = console_file.get();
  }

  Machine m(cfg);
  std::string err;
  if (!m.load_elf(cfg.image, &err)) return usage_error(err);

  // Default assets (the build's assets beside the program, or build/assets of
  // the current directory), unless an explicit --load takes that address.
  for (const DefaultAsset& a : kDefaultAssets) {
    bool overridden = false;
    for (const LoadArg& l : loads) overridden |= l.addr == a.addr;
    if (overridden) continue;
    for (const fs::path& dir : {exe_dir() / ".." / "assets", fs::path("build") / "assets"}) {
      std::error_code ec;
      fs::path p = dir / a.file;
      if (!fs::is_regular_file(p, ec)) continue;
      if (!m.load_file(p.string(), a.addr, &err)) return usage_error(err);
      break;
    }
  }
  for (const LoadArg& l : loads)
    if (!m.load_file(l.file, l.addr, &err)) return usage_error("--load: " + err);

  for (const std::string& sym : cfg.get_all("trace-call")) {
    auto addr = m.image().symbol(sym);
    if (!addr) return usage_error("--trace-call: no symbol \"" + sym + "\" in " + cfg.image);
    std::string name = sym;
    m.cpu().add_entry_hook(*addr & ~1u, [&m, name](Cpu& c) {
      m.trace_event("call", {{"fn", name},
                             {"r0", c.reg(0)},
                             {"r1", c.reg(1)},
                             {"r2", c.reg(2)},
                             {"r3", c.reg(3)},
                             {"insns", c.instructions()}});
    });
  }

  if (cfg.has("trace") && !m.trace().open(cfg.get("trace")))
    return usage_error("cannot write --trace " + cfg.get("trace"));

  // The firmware's text is ISO-8859-1 ("Año"); a terminal shows UTF-8, so
  // there each byte above 0x7f becomes its two-byte UTF-8 form. Files get the
  // bytes as sent.
  const bool to_terminal = console_out == stdout && isatty(STDOUT_FILENO);
  m.add_console_sink([console_out, to_terminal](uint8_t b) {
    if (to_terminal && b >= 0x80) {
      std::fputc(0xc0 | (b >> 6), console_out);
      std::fputc(0x80 | (b & 0x3f), console_out);
    } else {
      std::fputc(b, console_out);
    }
    if (b == '\n' || to_terminal) std::fflush(console_out);
  });

  // Console input: a file, or stdin. A terminal is read as the user types and
  // the run is paced to the wall clock; anything else is read whole first, so
  // the run does not depend on when the bytes arrive.
  bool interactive = false;
  if (have_console_in) {
    for (unsigned char c : console_in) m.uart0().receive(c);
  } else if (isatty(STDIN_FILENO)) {
    // A person at the terminal is the console, with or without a script (make
    // run's headless script leaves the date dialogue to them).
    interactive = true;
  } else if (!have_script) {
    std::string all((std::istreambuf_iterator<char>(std::cin.rdbuf())), std::istreambuf_iterator<char>());
    for (unsigned char c : all) m.uart0().receive(c);
  }

  // GDB (--gdb, --wait-gdb) and the window (--window): frontend/debug.h.
  if (std::string e = start_debugger(m, cfg); !e.empty()) return usage_error(e);
  bool windowed = window_requested(cfg) && !have_script;

  // Ctrl-C or a termination request ends the run in order: files are finished
  // and the summary printed. (The window handles them itself.)
  if (!windowed) {
    std::signal(SIGINT, on_interrupt);
    std::signal(SIGTERM, on_interrupt);
  }
  HeadlessSession session(m, for_seconds);
  if (interactive && !windowed) {
    auto wall_start = std::chrono::steady_clock::now();
    double virt_start = m.now_seconds();
    session.pump = [&m, wall_start, virt_start, console_out] {
      std::fflush(console_out);  // prompts without a line end show at once
      pollfd p{STDIN_FILENO, POLLIN, 0};
      while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        char buf[256];
        ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t k = 0; k < n; ++k) m.uart0().receive(uint8_t(buf[k]));
      }
      double ahead = (m.now_seconds() - virt_start) -
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
      if (ahead > 0) std::this_thread::sleep_for(std::chrono::duration<double>(ahead));
    };
  }

  int status = kExitOk;
  std::string failure;
  if (have_script) {
    for (const ScenarioLine& l : script) {
      session.set_line(l.number);
      CommandResult r = reg.command(l.name)->run(session, l.arg_texts());
      std::string where = cfg.get("script") + ": line " + std::to_string(l.number) + ": ";
      if (m.fatal() || m.strict_violation() || session.interrupted()) break;
      if (r.kind == CommandResult::Quit) break;
      if (r.kind == CommandResult::BadLine) {
        status = kExitUsage;
        failure = where + r.message;
        break;
      }
      if (r.kind == CommandResult::ExpectationFailed) {
        status = kExitExpectation;
        failure = where + r.message;
        break;
      }
      if (session.deadline_reached()) {
        status = kExitExpectation;
        failure = where + "--for " + cfg.get("for") + " elapsed before the script ended";
        break;
      }
      if (r.kind == CommandResult::Fault) {
        if (m.fatal() || m.strict_violation()) break;
        status = kExitExpectation;
        failure = where + (r.message.empty() ? "the run ended" : r.message);
        break;
      }
    }
    if (status == kExitOk && for_seconds && !m.fatal() && !m.strict_violation() &&
        !session.deadline_reached() && !session.interrupted()) {
      double left = *for_seconds - m.now_seconds();
      if (left > 0) session.run_for(left);
    }
  } else if (windowed) {
    if (std::string e = run_window_frontend(m, cfg); !e.empty()) {
      std::fprintf(stderr, "s3cev40: %s\n", e.c_str());
      status = kExitUsage;
    }
  } else {
    for (;;) {
      double step = kSliceSeconds;
      if (for_seconds) {
        double left = *for_seconds - m.now_seconds();
        if (left <= 0) break;
        step = std::min(step, left);
      }
      if (!session.run_for(step)) break;
    }
  }

  // A fatal report ends the run after its grace period (the blink is recorded).
  if (m.fatal() && !m.strict_violation() && !session.interrupted()) {
    while (m.run_until(m.now() + m.cycles_for_seconds(kSliceSeconds))) {
    }
  }

  m.run_exit_hooks();
  std::fflush(console_out);
  if (m.strict_violation()) {
    std::fprintf(stderr, "s3cev40: --strict: %s\n", m.strict_message().c_str());
    status = kExitFault;
  } else if (m.fatal()) {
    std::fprintf(stderr, "s3cev40: the firmware reported a fatal error: %s at 0x%s\n",
                 m.fatal_message().c_str(), m.fatal_address().c_str());
    status = kExitFault;
  } else if (!failure.empty()) {
    std::fprintf(stderr, "s3cev40: %s\n", failure.c_str());
  } else if (session.interrupted()) {
    std::fprintf(stderr, "s3cev40: interrupted at %.3f s of virtual time\n", m.now_seconds());
  }
  for (const std::string& s : m.summary()) std::fprintf(stderr, "s3cev40: %s\n", s.c_str());
  return status;
}

}  // namespace emu
