// One run of an image without a window, in steps that every program running
// the board shares (the s3cev40 command line, and the browser build's front
// end): the command line into typed settings, the script bound to its commands
// before anything runs, the image and the data images loaded, the trace
// attached, the session a script drives, the script run line by line, and the
// end of the run with its exit status and messages.
//
// Exit status:
//   0 the run finished (the script ran to its end, quit, or --for elapsed)
//   1 an expectation failed (the message names the script line and what was seen)
//   2 bad arguments, file or script line
//   3 the firmware faulted (its fatal-error report, an exception before its
//     handler was installed, a --strict violation, or a board risk under
//     --board-risks=fail)
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/fatal.h"
#include "frontend/registry.h"

namespace emu {

enum ExitStatus { kExitOk = 0, kExitExpectation = 1, kExitUsage = 2, kExitFault = 3 };

// The options (args without the program's name) into *s: "" when the command
// line is usable (or asks for --help, *help, or with `version` given for
// --version, *version), else what is wrong.
std::string parse_command_line(const std::vector<std::string>& args, const FrontendRegistry& reg,
                               RunSettings* s, bool* help, bool* version = nullptr);

struct ScriptStep {
  int line;  // in the file, 1-based
  Runner run;
};

// Every line of a script's text bound to its command, or what is wrong with the
// first line that cannot be ("NAME: line N: ..."); `name` is the script's file.
std::string bind_script(const FrontendRegistry& reg, const std::string& name, std::string_view text,
                        std::vector<ScriptStep>* steps);
// The script of --script (none without it), read and bound.
std::string load_script(const FrontendRegistry& reg, const RunSettings& s, std::vector<ScriptStep>* steps);

// The ELF image, then the default data images (the welcome bitmap, the tone
// and the syllable bank, from the first of `asset_dirs` that has each) unless a
// --load takes their address, then the --load images. With --empty, the --load
// images alone.
std::string load_images(Board& b, const RunSettings& s, const std::vector<std::string>& asset_dirs);
// --trace-call hooks and the --trace file.
std::string attach_trace(Board& b, const RunSettings& s);

// --restore: the board as the state holds it, once the images are loaded. The
// run's --for then counts from the restored time.
std::string restore_state(Board& b, RunSettings& s);
// --save-state: the board as the run leaves it, before the end of the run
// completes the last console line and the files.
std::string save_state(Board& b, const RunSettings& s);

// The session a script drives: virtual time run in pieces, between which the
// front end's pump runs (console input, pacing, showing the board) and its
// stop request is looked at.
class RunSession : public Session {
 public:
  RunSession(Board& b, std::optional<double> for_seconds);
  Board& board() override { return b_; }
  int line() const override { return line_; }
  void set_line(int l) { line_ = l; }
  bool faulted() const override;
  const FatalReportWatch& fatal() const { return fatal_; }
  bool deadline_reached() const { return deadline_hit_; }
  bool interrupted() const { return interrupted_; }

  bool run_for(double seconds) override;
  bool run_until(const std::function<bool()>& pred, double limit_seconds, double slice_seconds) override;

  // Between pieces of at most 10 ms of virtual time (1 s without a pump).
  std::function<void()> pump;
  // Looked at between pieces: true ends the run as interrupted (Ctrl-C).
  std::function<bool()> stop_requested;

 private:
  Board& b_;
  std::optional<double> for_;
  int line_ = 0;
  bool deadline_hit_ = false;
  bool interrupted_ = false;
  FatalReportWatch fatal_;
};

struct Outcome {
  int status = kExitOk;
  std::string failure;  // what to say about it
};

// A bound script run one line at a time, so a front end can show the board
// between lines.
class ScriptRun {
 public:
  ScriptRun(const RunSettings& s, const std::vector<ScriptStep>& steps, RunSession& session)
      : s_(s), steps_(steps), session_(session) {}
  // Runs the next line; false once the script is over (its end, quit, a
  // failed line, or the end of the run).
  bool step();
  // The line step() runs next (0 once the script is over).
  int next_line() const { return over_ || next_ >= steps_.size() ? 0 : steps_[next_].line; }
  // After the script: the run goes on to --for; the outcome.
  Outcome finish();

 private:
  const RunSettings& s_;
  const std::vector<ScriptStep>& steps_;
  RunSession& session_;
  size_t next_ = 0;
  bool over_ = false;
  Outcome outcome_;
};

// The end of the run: the fatal report's grace period, the last console line
// traced, the at-exit work of the feature groups, the trace flushed. The exit
// status and what to say (one message a line: the failure or fault, then the
// board's summary).
struct RunEnd {
  int status = kExitOk;
  std::vector<std::string> messages;
};
RunEnd end_run(Board& b, const RunSettings& s, RunSession& session,
               std::vector<std::function<void()>>& at_exit, const Outcome& o);

}  // namespace emu
