// Extension points of the front end: command-line options and scenario commands
// that a group of models contributes (time, sound, display, touch, debugging),
// registered in one place at start-up (plugins.cpp) rather than through static
// constructors.
#pragma once

#include <chrono>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "frontend/scenario.h"
#include "frontend/settings.h"

namespace emu {

class Board;

// The headless run a scenario drives.
class Session {
 public:
  virtual ~Session() = default;
  virtual Board& board() = 0;
  // Advances virtual time by `seconds`. False when the run must end (the
  // firmware faulted, a --strict violation, the board was told to quit).
  virtual bool run_for(double seconds) = 0;
  // Runs until pred() holds or `limit_seconds` of virtual time pass; pred is
  // checked between slices of at most `slice_seconds`. True when pred held.
  virtual bool run_until(const std::function<bool()>& pred, double limit_seconds,
                         double slice_seconds = 0.001) = 0;
  virtual int line() const = 0;  // the scenario line being run (1-based)
  // The firmware printed its fatal-error report, or a --strict violation.
  virtual bool faulted() const = 0;

  // Where the console output not yet matched by the scenario begins.
  size_t console_cursor = 0;
  // The virtual time of the last `mark` (power-up before any), and the host's
  // steady clock then (seconds).
  double mark_seconds = 0;
  double mark_wall = 0;
};

// The host's steady clock in seconds (for the wall time since a mark).
inline double wall_clock_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What running a scenario line came to. Every command builds its results with
// these helpers.
struct CommandResult {
  enum Kind { Ok, ExpectationFailed, BadLine, Quit, Fault } kind = Ok;
  std::string message;  // what was expected and what was seen, or what is wrong with the line

  static CommandResult ok() { return {}; }
  // An expectation did not hold (exit status 1).
  static CommandResult failed(std::string m) { return {ExpectationFailed, std::move(m)}; }
  // The line cannot be carried out on this run (a poke where nothing answers,
  // a file that cannot be written): exit status 2.
  static CommandResult bad(std::string m) { return {BadLine, std::move(m)}; }
  static CommandResult quit() { return {Quit, ""}; }
  // The run ended while the command was running (a fault, or --for).
  static CommandResult ended(std::string m = "the run ended") { return {Fault, std::move(m)}; }
};

// A scenario line's work, bound to its arguments when the script is loaded.
using Runner = std::function<CommandResult(Session&)>;

// What a command's parser makes of a line: a runner, or what is wrong with
// the line. A runner converts from any callable taking the session.
struct Parsed {
  Runner run;
  std::string error;

  template <class F>
  requires std::is_invocable_r_v<CommandResult, F, Session&> Parsed(F f) : run(std::move(f)) {}
  static Parsed refuse(std::string why) {
    Parsed p(Runner(nullptr));
    p.error = std::move(why);
    return p;
  }
};

struct CommandSpec {
  std::string name;   // e.g. "snapshot"
  std::string usage;  // e.g. "snapshot FILE.png"
  // Parses and checks a line's arguments (the words after the name) before
  // anything runs.
  std::function<Parsed(const std::vector<ScenarioToken>& args)> parse;
};

struct OptionSpec {
  std::string name;        // without dashes, e.g. "lcd-out"
  std::string value_name;  // empty for a flag, e.g. "FILE.png"
  std::string help;
  // Stores the value (empty for a flag) in the settings; "" when it is fine,
  // else what is wrong with it, e.g. "--scale: expected 1 to 8, got \"9\"".
  std::function<std::string(const std::string& value, RunSettings& s)> apply;
  bool repeatable = false;
};

// OptionSpec::apply for a flag that sets a field, and for a value kept as given.
inline auto set_flag(bool RunSettings::*field) {
  return [field](const std::string&, RunSettings& s) {
    s.*field = true;
    return std::string();
  };
}
inline auto set_text(std::optional<std::string> RunSettings::*field) {
  return [field](const std::string& v, RunSettings& s) {
    s.*field = v;
    return std::string();
  };
}

// Work a feature group does once the board is built and loaded, before the run
// (open its files, start a server); "" or what went wrong. `at_exit` takes what
// must be done when the run ends, before the summary (complete the files).
using StartHook =
    std::function<std::string(Board& b, const RunSettings& s, std::vector<std::function<void()>>& at_exit)>;

class FrontendRegistry {
 public:
  void add_option(OptionSpec o) { options_.push_back(std::move(o)); }
  void add_command(CommandSpec c) { commands_.push_back(std::move(c)); }
  // A check of the settings as a whole, once every option is read.
  void add_check(std::function<std::string(const RunSettings&)> c) { checks_.push_back(std::move(c)); }
  void add_start(StartHook h) { starts_.push_back(std::move(h)); }
  const std::vector<OptionSpec>& options() const { return options_; }
  const OptionSpec* option(std::string_view name) const;
  const CommandSpec* command(std::string_view name) const;
  const std::vector<CommandSpec>& commands() const { return commands_; }
  const std::vector<std::function<std::string(const RunSettings&)>>& checks() const { return checks_; }
  const std::vector<StartHook>& starts() const { return starts_; }

 private:
  std::vector<OptionSpec> options_;
  std::vector<CommandSpec> commands_;
  std::vector<std::function<std::string(const RunSettings&)>> checks_;
  std::vector<StartHook> starts_;
};

// The longest duration anything takes (--for, wait, within...): 1000 hours,
// about six weeks of virtual time.
constexpr double kMaxDurationSeconds = 1000.0 * 3600.0;
// "500ms", "90s", "10m", "24h", "1.5s", "200us": virtual seconds; nullopt if
// malformed or longer than kMaxDurationSeconds.
std::optional<double> parse_duration(std::string_view s);
// What is wrong with a duration parse_duration refuses, for messages:
// `bad duration "soon" (500ms, 90s, 10m, 24h)` or `duration "1e308s" is longer
// than the longest, 1000h`.
std::string duration_error(std::string_view s);

// "" when FILE can be written as an output of the run (its folder exists and
// FILE is not a folder), else what is wrong, starting with `what` ("--lcd-out
// out/x.png: the folder out does not exist"). Checked before the run starts.
std::string output_file_error(const std::string& what, const std::string& path);
// Decimal or 0x-prefixed hexadecimal 32-bit number; nullopt if malformed or too big.
std::optional<uint32_t> parse_u32(std::string_view s);

// Each feature group registers its options and commands here (plugins.cpp).
void register_board_frontend(FrontendRegistry& r);  // console, script, trace, loading
void register_time_frontend(FrontendRegistry& r);   // RTC, fast-forward
void register_media_frontend(FrontendRegistry& r);  // sound, LCD, touch
void register_debug_frontend(FrontendRegistry& r);  // GDB stub, window
void register_all_frontends(FrontendRegistry& r);

}  // namespace emu
