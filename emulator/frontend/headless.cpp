#include "frontend/headless.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "board/s3cev40.h"
#include "core/version.h"
#include "frontend/debug.h"
#include "frontend/runner.h"
#include "frontend/signals.h"
#include "peripherals/uart.h"

namespace emu {

namespace {

namespace fs = std::filesystem;

constexpr double kSliceSeconds = 0.01;  // run granularity without a script

// Console input from a file or a pipe is fed as the line takes it: every
// kFeedSeconds of virtual time the terminal's backlog is topped up to
// kFeedBacklog bytes. The line carries far fewer in that time even at the
// UART's fastest rate, so a file's bytes arrive exactly as if all were queued
// at once, and an endless source holds no more than the backlog.
constexpr double kFeedSeconds = 0.01;
constexpr size_t kFeedBacklog = 64u << 10;

void print_help(const FrontendRegistry& reg, std::FILE* out) {
  std::fputs(
      "Usage: s3cev40 [options] IMAGE.elf\n"
      "       s3cev40 [options] --empty --gdb PORT\n"
      "Runs the ARM image IMAGE.elf on the emulated S3CEV40 board, or a board with no program that\n"
      "waits for one over GDB.\n\nOptions:\n",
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
  std::fprintf(out, "%-28s%s\n", "  --version", "the emulator's version and build");
  std::fputs("\nScenario commands (--script FILE; one a line, # comments):\n", out);
  for (const CommandSpec& c : reg.commands()) std::fprintf(out, "  %s\n", c.usage.c_str());
  std::fputs(
      "\nExit status: 0 finished, 1 an expectation failed, 2 bad arguments, file or script line,\n"
      "3 the firmware faulted (fatal-error report, an exception with no handler, a --strict\n"
      "violation, or a board risk under --board-risks=fail).\n",
      out);
}

int usage_error(const std::string& msg) {
  // Control bytes from a file name or a script never reach the terminal raw.
  std::string shown;
  for (unsigned char c : msg) {
    if (c < 0x20 || c == 0x7f) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", c);
      shown += b;
    } else {
      shown += char(c);
    }
  }
  std::fprintf(stderr, "s3cev40: %s\n(s3cev40 --help lists the options)\n", shown.c_str());
  return kExitUsage;
}

fs::path exe_dir() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : p.parent_path();
}

// ---- The console's files ----------------------------------------------------------------

// Console input from a file, a pipe or a device, read as the line takes it (see
// kFeedBacklog) by an event in virtual time, so it works the same under any
// front end and never waits for the source to end.
class ConsoleFeed {
 public:
  ConsoleFeed(int fd, bool owned, std::string name) : fd_(fd), owned_(owned), name_(std::move(name)) {}
  ~ConsoleFeed() {
    if (owned_ && fd_ >= 0) ::close(fd_);
  }
  ConsoleFeed(const ConsoleFeed&) = delete;
  ConsoleFeed& operator=(const ConsoleFeed&) = delete;

  // Tops up the backlog now and, while the source lasts, every kFeedSeconds.
  void start(Board& b) {
    top_up(b.uart0());
    if (!eof_) schedule(b);
  }

 private:
  void schedule(Board& b) {
    b.scheduler().schedule_host_in(b.cycles_for_seconds(kFeedSeconds), "console-in", [this, &b](uint64_t) {
      top_up(b.uart0());
      if (!eof_) schedule(b);
    });
  }

  void top_up(Uart& u) {
    char buf[4096];
    while (!eof_ && u.receive_backlog() < kFeedBacklog) {
      // A pipe with nothing in it now is looked at again later.
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLNVAL | POLLERR)) && !(p.revents & POLLIN)) {
        eof_ = true;  // no input there at all (stdin closed)
        return;
      }
      if (!(p.revents & (POLLIN | POLLHUP))) return;
      size_t want = std::min(sizeof buf, kFeedBacklog - u.receive_backlog());
      ssize_t n = ::read(fd_, buf, want);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      if (n < 0) std::fprintf(stderr, "s3cev40: console input %s: %s\n", name_.c_str(), std::strerror(errno));
      if (n <= 0) {
        eof_ = true;
        return;
      }
      for (ssize_t k = 0; k < n; ++k) u.receive(uint8_t(buf[k]));
    }
  }

  int fd_;
  bool owned_;
  std::string name_;
  bool eof_ = false;
};

struct ConsoleFiles {
  std::unique_ptr<ConsoleFeed> feed;  // --console-in, or stdin that is no terminal
  std::FILE* out = stdout;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, std::fclose};
};

std::string open_console(const RunSettings& s, ConsoleFiles* c) {
  if (s.console_in) {
    const std::string& path = *s.console_in;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "--console-in: cannot open " + path + ": " + std::strerror(errno);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      return "--console-in: " + path + " is a directory, not a file";
    }
    c->feed = std::make_unique<ConsoleFeed>(fd, true, path);
  }
  if (s.console_out) {
    c->file.reset(std::fopen(s.console_out->c_str(), "wb"));
    if (!c->file) return "cannot write --console-out " + *s.console_out + ": " + std::strerror(errno);
    c->out = c->file.get();
  }
  return "";
}

// The console: output to stdout or the file; input from the file, a script, or
// stdin. True when a person at a terminal is the console.
bool attach_console(Board& b, const RunSettings& s, ConsoleFiles& c) {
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
  // clock; a file or a pipe is read as the line takes it (the window reads
  // stdin itself).
  if (c.feed) {
    c.feed->start(b);
  } else if (isatty(STDIN_FILENO)) {
    // A person at the terminal is the console, with or without a script (make
    // run's headless script leaves the date dialogue to them).
    return true;
  } else if (!s.script && !s.window) {
    c.feed = std::make_unique<ConsoleFeed>(STDIN_FILENO, false, "stdin");
    c.feed->start(b);
  }
  return false;
}

// ---- The run -----------------------------------------------------------------------------

// Reads what the person types and keeps virtual time at the wall clock's pace.
void pace_to_terminal(RunSession& session, Board& b, std::FILE* console_out) {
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

Outcome run_script(const RunSettings& s, const std::vector<ScriptStep>& script, RunSession& session) {
  ScriptRun run(s, script, session);
  while (run.step()) {
  }
  return run.finish();
}

Outcome run_free(const RunSettings& s, RunSession& session) {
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
Outcome run(Board& board, const RunSettings& s, const std::vector<ScriptStep>& script, RunSession& session,
            bool interactive, std::FILE* console_out) {
  // Ctrl-C or a termination request ends the run in order: files are finished
  // and the summary printed (the window looks at the same flag).
  session.stop_requested = [] { return interrupt_requested(); };
  if (!s.window && interactive) pace_to_terminal(session, board, console_out);
  if (s.script) return run_script(s, script, session);
  if (!s.window) return run_free(s, session);
  Outcome o;
  if (std::string e = run_window_frontend(board, s); !e.empty()) {
    std::fprintf(stderr, "s3cev40: %s\n", e.c_str());
    o.status = kExitUsage;
  }
  return o;
}

}  // namespace

int headless_main(int argc, char** argv, const FrontendRegistry& reg) {
  // A closed stdin, stdout or stderr is /dev/null, so no file the run opens
  // takes its place (and gets console input read from it, or output written).
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) == -1 && ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
      return kExitUsage;
  RunSettings s;
  bool help = false, version = false;
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (std::string e = parse_command_line(args, reg, &s, &help, &version); !e.empty()) return usage_error(e);
  if (help) {
    print_help(reg, stdout);
    return kExitOk;
  }
  if (version) {
    std::printf("s3cev40 %s (build %s)\n", kEmulatorVersion, kBuildId);
    return kExitOk;
  }
  // From here on Ctrl-C or a termination request ends the run in order: files
  // are completed and the summary printed, even while GDB holds the board.
  install_interrupt_handlers();
  std::vector<ScriptStep> script;
  if (std::string e = load_script(reg, s, &script); !e.empty()) return usage_error(e);
  ConsoleFiles console;
  if (std::string e = open_console(s, &console); !e.empty()) return usage_error(e);

  Board board(s.board);
  // The build's assets beside the program, or build/assets of the current directory.
  std::vector<std::string> assets{(exe_dir() / ".." / "assets").string(), "build/assets"};
  if (std::string e = load_images(board, s, assets); !e.empty()) return usage_error(e);
  if (s.empty)
    std::fprintf(stderr,
                 "s3cev40: an empty board: the boot monitor waits for a program (load one over GDB)\n");
  if (std::string e = restore_state(board, s); !e.empty()) return usage_error(e);
  if (std::string e = attach_trace(board, s); !e.empty()) return usage_error(e);
  RunSession session(board, s.for_seconds);
  bool interactive = attach_console(board, s, console);
  std::vector<std::function<void()>> at_exit;
  for (const StartHook& start : reg.starts())
    if (std::string e = start(board, s, at_exit); !e.empty()) return usage_error(e);

  Outcome o = run(board, s, script, session, interactive, console.out);
  std::string saved = save_state(board, s);
  RunEnd end = end_run(board, s, session, at_exit, o);
  if (!saved.empty()) {
    end.messages.push_back(saved);
    if (end.status == kExitOk) end.status = kExitUsage;
  }
  std::fflush(console.out);
  for (const std::string& m : end.messages) std::fprintf(stderr, "s3cev40: %s\n", m.c_str());
  return end.status;
}

}  // namespace emu
