// Front-end options and scenario commands of the console and scenario features:
// console files, script, trace, loading, strictness; type, wait, wait-console,
// expect-console, poke, quit, and the indicator checks expect-digit, expect-led.
#include <cstdio>
#include <map>

#include "board/leds.h"
#include "board/s3cev40.h"
#include "board/segs.h"
#include "frontend/headless.h"
#include "frontend/registry.h"
#include "peripherals/uart.h"

namespace emu {

namespace {

constexpr double kWaitConsoleDefaultSeconds = 10.0;
constexpr double kPollSliceSeconds = 0.001;

CommandResult ok() { return {}; }
CommandResult bad(std::string m) { return {CommandResult::BadLine, std::move(m)}; }
CommandResult failed(std::string m) { return {CommandResult::ExpectationFailed, std::move(m)}; }
CommandResult ended() { return {CommandResult::Fault, "the run ended"}; }

// "N,S": wait states of a region, each up to 64.
std::optional<WaitStates> parse_waits(std::string_view s) {
  size_t comma = s.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto n = parse_u32(s.substr(0, comma)), q = parse_u32(s.substr(comma + 1));
  if (!n || !q || *n > 64 || *q > 64) return std::nullopt;
  return WaitStates{*n, *q};
}

bool valid_digit(const std::string& d) {
  static const char* kNames[] = {"0", "1", "2", "3", "4", "5", "6", "7",    "8",
                                 "9", "A", "b", "C", "d", "E", "F", "blank"};
  for (const char* n : kNames)
    if (d == n) return true;
  return false;
}

// Argument checks shared by the pre-run check and the commands themselves.
std::string check(const std::string& name, const std::vector<ScenarioToken>& a) {
  auto quoted_one = [&](const char* usage) -> std::string {
    if (a.empty() || !a[0].quoted) return std::string("expected ") + usage;
    return "";
  };
  if (name == "type") {
    if (a.size() != 1 || !a[0].quoted) return "expected type \"TEXT\"";
  } else if (name == "wait") {
    if (a.size() != 1 || !parse_duration(a[0].text)) return "expected wait DURATION (500ms, 90s, 10m, 24h)";
  } else if (name == "wait-console") {
    if (auto e = quoted_one("wait-console \"TEXT\" [within DURATION]"); !e.empty()) return e;
    if (a.size() == 1) return "";
    if (a.size() != 3 || a[1].quoted || a[1].text != "within" || !parse_duration(a[2].text))
      return "expected wait-console \"TEXT\" [within DURATION]";
  } else if (name == "expect-console") {
    if (a.size() != 1 || !a[0].quoted) return "expected expect-console \"TEXT\"";
  } else if (name == "poke") {
    if (a.size() != 2 || !parse_u32(a[0].text) || !parse_u32(a[1].text)) return "expected poke ADDR VALUE";
    if (*parse_u32(a[0].text) % 4) return "poke needs a word-aligned address";
  } else if (name == "quit") {
    if (!a.empty()) return "quit takes no arguments";
  } else if (name == "expect-digit") {
    if (a.size() != 1 || !valid_digit(a[0].text)) return "expected expect-digit 0-9|A|b|C|d|E|F|blank";
  } else if (name == "expect-led") {
    if (a.size() != 2 || (a[0].text != "left" && a[0].text != "right") ||
        (a[1].text != "on" && a[1].text != "off"))
      return "expected expect-led left|right on|off";
  }
  return "";
}

std::vector<ScenarioToken> as_tokens(const std::vector<std::string>& args, bool first_quoted) {
  std::vector<ScenarioToken> t;
  for (size_t i = 0; i < args.size(); ++i) t.push_back({args[i], first_quoted && i == 0});
  return t;
}

CommandResult type_cmd(Session& s, const std::vector<std::string>& a) {
  if (a.size() != 1) return bad("expected type \"TEXT\"");
  for (unsigned char c : a[0]) s.board().uart0().receive(c);
  return ok();
}

CommandResult wait_cmd(Session& s, const std::vector<std::string>& a) {
  if (auto e = check("wait", as_tokens(a, false)); !e.empty()) return bad(e);
  return s.run_for(*parse_duration(a[0])) ? ok() : ended();
}

CommandResult wait_console_cmd(Session& s, const std::vector<std::string>& a) {
  if (auto e = check("wait-console", as_tokens(a, true)); !e.empty()) return bad(e);
  double limit = a.size() == 3 ? *parse_duration(a[2]) : kWaitConsoleDefaultSeconds;
  Board& m = s.board();
  const std::string& text = a[0];
  size_t found = std::string::npos;
  bool seen = s.run_until(
      [&] {
        found = m.console().find(text, s.console_cursor);
        return found != std::string::npos;
      },
      limit, kPollSliceSeconds);
  if (seen) {
    s.console_cursor = found + text.size();
    return ok();
  }
  if (s.faulted()) return ended();
  char lim[32];
  std::snprintf(lim, sizeof lim, "%g s", limit);
  return failed("wait-console " + quote_for_message(text) + ": not seen within " + lim +
                "; console output since the last match: " +
                quote_for_message(std::string_view(m.console()).substr(s.console_cursor)));
}

CommandResult expect_console_cmd(Session& s, const std::vector<std::string>& a) {
  if (auto e = check("expect-console", as_tokens(a, true)); !e.empty()) return bad(e);
  Board& m = s.board();
  size_t found = m.console().find(a[0], s.console_cursor);
  if (found == std::string::npos)
    return failed("expect-console " + quote_for_message(a[0]) +
                  ": not in the console output since the last match: " +
                  quote_for_message(std::string_view(m.console()).substr(s.console_cursor)));
  s.console_cursor = found + a[0].size();
  return ok();
}

CommandResult poke_cmd(Session& s, const std::vector<std::string>& a) {
  if (auto e = check("poke", as_tokens(a, false)); !e.empty()) return bad(e);
  uint32_t addr = *parse_u32(a[0]), value = *parse_u32(a[1]);
  if (!s.board().poke32(addr, value)) return bad("poke: no memory or register at " + a[0]);
  return ok();
}

CommandResult quit_cmd(Session&, const std::vector<std::string>& a) {
  if (!a.empty()) return bad("quit takes no arguments");
  return {CommandResult::Quit, ""};
}

CommandResult expect_digit_cmd(Session& s, const std::vector<std::string>& a) {
  if (auto e = check("expect-digit", as_tokens(a, false)); !e.empty()) return bad(e);
  std::string shown = s.board().segs().shown();
  if (shown != a[0]) return failed("expect-digit " + a[0] + ": the display shows " + shown);
  return ok();
}

CommandResult expect_led_cmd(Session& s, const std::vector<std::string>& a) {
  if (auto e = check("expect-led", as_tokens(a, false)); !e.empty()) return bad(e);
  Leds& l = s.board().leds();
  bool left = a[0] == "left";
  bool on = left ? l.left() : l.right();
  if (on != (a[1] == "on")) return failed("expect-led " + a[0] + " " + a[1] + ": the " + l.describe(left));
  return ok();
}

}  // namespace

std::string check_board_command(const ScenarioLine& line) { return check(line.name, line.args); }

void register_board_frontend(FrontendRegistry& r) {
  r.add_option({"for", "DURATION",
                "virtual time to run (500ms, 90s, 10m, 24h); without it the run goes on"
                " until the script ends, or for ever",
                [](const std::string& v, RunSettings& s) -> std::string {
                  s.for_seconds = parse_duration(v);
                  if (!s.for_seconds) return "--for: bad duration \"" + v + "\" (500ms, 90s, 10m, 24h)";
                  s.for_text = v;
                  return "";
                }});
  r.add_option(
      {"script", "FILE", "run the scenario in FILE (one command a line)", set_text(&RunSettings::script)});
  r.add_option({"stack-report", "",
                "at exit, report how deep the IRQ stack has ever been (the boot monitor's 64 KiB from "
                "0x0c7ff300 down; painted at load)",
                set_flag(&RunSettings::stack_report)});
  r.add_option({"sdram-waits", "N,S",
                "wait states of every SDRAM access, nonsequential and sequential (default 1,0: the "
                "board's SDRAM with the cache off)",
                [](const std::string& v, RunSettings& s) -> std::string {
                  auto w = parse_waits(v);
                  if (!w)
                    return "--sdram-waits: expected N,S (two wait-state counts up to 64), got \"" + v + "\"";
                  s.board.sdram_waits = *w;
                  return "";
                }});
  r.add_option({"console-out", "FILE", "write the console output to FILE instead of stdout",
                set_text(&RunSettings::console_out)});
  r.add_option({"console-in", "FILE", "send the bytes of FILE to the console instead of stdin",
                set_text(&RunSettings::console_in)});
  r.add_option(
      {"trace", "FILE", "write the JSON-lines trace of the run to FILE", set_text(&RunSettings::trace)});
  r.add_option({"trace-call", "SYMBOL", "trace every entry to the function SYMBOL with r0-r3 (repeatable)",
                [](const std::string& v, RunSettings& s) {
                  s.trace_calls.push_back(v);
                  return std::string();
                },
                true});
  r.add_option({"load", "FILE@ADDR", "load a data image at ADDR (repeatable; default: the assets)",
                [](const std::string& v, RunSettings& s) -> std::string {
                  size_t at = v.rfind('@');
                  auto addr = at == std::string::npos ? std::nullopt : parse_u32(v.substr(at + 1));
                  if (at == 0 || !addr) return "--load: expected FILE@ADDR, got \"" + v + "\"";
                  s.loads.push_back({v.substr(0, at), *addr});
                  return "";
                },
                true});
  r.add_option({"strict", "", "end the run (status 3) at the first unmapped or unmodelled access",
                [](const std::string&, RunSettings& s) {
                  s.board.strict = true;
                  return std::string();
                }});

  r.add_command({"type", "type \"TEXT\"", type_cmd});
  r.add_command({"wait", "wait DURATION", wait_cmd});
  r.add_command({"wait-console", "wait-console \"TEXT\" [within DURATION]", wait_console_cmd});
  r.add_command({"expect-console", "expect-console \"TEXT\"", expect_console_cmd});
  r.add_command({"poke", "poke ADDR VALUE", poke_cmd});
  r.add_command({"quit", "quit", quit_cmd});
  r.add_command({"expect-digit", "expect-digit 0-9|A|b|C|d|E|F|blank", expect_digit_cmd});
  r.add_command({"expect-led", "expect-led left|right on|off", expect_led_cmd});
}

}  // namespace emu
