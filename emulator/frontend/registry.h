// Extension points of the front end: command-line options and scenario commands
// that a group of models contributes (time, sound, display, touch, debugging),
// registered in one place at start-up (plugins.cpp) rather than through static
// constructors.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace emu {

class Machine;

// Settings of one run. Options owned by a feature group keep their values in
// `settings` under the option's name (without the leading dashes); a repeatable
// option accumulates its values separated by '\n'.
struct MachineConfig {
  std::string image;  // ELF to run
  std::map<std::string, std::string> settings;
  bool has(const std::string& k) const { return settings.count(k) != 0; }
  std::string get(const std::string& k, const std::string& dflt = "") const {
    auto it = settings.find(k);
    return it == settings.end() ? dflt : it->second;
  }
  std::vector<std::string> get_all(const std::string& k) const;  // a repeatable option's values
};

// The headless run a scenario drives.
class Session {
 public:
  virtual ~Session() = default;
  virtual Machine& machine() = 0;
  // Advances virtual time by `seconds`. False when the run must end (the
  // firmware faulted, a --strict violation, the board was told to quit).
  virtual bool run_for(double seconds) = 0;
  // Runs until pred() holds or `limit_seconds` of virtual time pass; pred is
  // checked between slices of at most `slice_seconds`. True when pred held.
  virtual bool run_until(const std::function<bool()>& pred, double limit_seconds,
                         double slice_seconds = 0.001) = 0;
  virtual int line() const = 0;  // the scenario line being run (1-based)
};

struct CommandResult {
  enum Kind { Ok, ExpectationFailed, BadLine, Quit, Fault } kind = Ok;
  std::string message;  // what was expected and what was seen, or what is wrong with the line
};

struct CommandSpec {
  std::string name;   // e.g. "snapshot"
  std::string usage;  // e.g. "snapshot FILE.png"
  std::function<CommandResult(Session&, const std::vector<std::string>& args)> run;
  // Optional check of a line's arguments before the run starts: empty when
  // they are fine, else what is wrong with them.
  std::function<std::string(const std::vector<std::string>& args)> check = nullptr;
};

struct OptionSpec {
  std::string name;        // without dashes, e.g. "lcd-out"
  std::string value_name;  // empty for a flag, e.g. "FILE.png"
  std::string help;
  bool repeatable = false;
};

class FrontendRegistry {
 public:
  void add_option(OptionSpec o) { options_.push_back(std::move(o)); }
  void add_command(CommandSpec c) { commands_.push_back(std::move(c)); }
  const std::vector<OptionSpec>& options() const { return options_; }
  const CommandSpec* command(std::string_view name) const;
  const std::vector<CommandSpec>& commands() const { return commands_; }

 private:
  std::vector<OptionSpec> options_;
  std::vector<CommandSpec> commands_;
};

// "500ms", "90s", "10m", "24h", "1.5s", "200us": virtual seconds; nullopt if malformed.
std::optional<double> parse_duration(std::string_view s);
// Decimal or 0x-prefixed hexadecimal 32-bit number; nullopt if malformed or too big.
std::optional<uint32_t> parse_u32(std::string_view s);

// Each feature group registers its options and commands here (plugins.cpp).
void register_board_frontend(FrontendRegistry& r);  // console, script, trace, loading
void register_time_frontend(FrontendRegistry& r);   // RTC, fast-forward
void register_media_frontend(FrontendRegistry& r);  // sound, LCD, touch
void register_debug_frontend(FrontendRegistry& r);  // GDB stub, window
void register_all_frontends(FrontendRegistry& r);

}  // namespace emu
