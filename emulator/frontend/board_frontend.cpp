// Front-end options and scenario commands of the console and scenario features:
// console files, script, trace, loading, strictness; type, wait, wait-console,
// expect-console, poke, quit, and the indicator checks expect-digit, expect-led.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "board/leds.h"
#include "board/s3cev40.h"
#include "board/segs.h"
#include "frontend/registry.h"
#include "peripherals/uart.h"

namespace emu {

namespace {

// The limit of a wait-console that has no "within".
constexpr double kWaitConsoleDefaultSeconds = 10.0;
// The slice wait-console hands to run_until() together with its search of the console.
constexpr double kPollSliceSeconds = 0.001;

using Args = std::vector<ScenarioToken>;
using R = CommandResult;

// "N,S": wait states of a region, each up to 64.
std::optional<WaitStates> parse_waits(std::string_view s) {
  // The first comma splits the pair, nonsequential count first: "1,0" gives WaitStates{1, 0}.
  size_t comma = s.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto n = parse_u32(s.substr(0, comma)), q = parse_u32(s.substr(comma + 1));
  // 64 itself is accepted. Either count missing, unreadable or above 64 refuses the whole pair, so
  // a region never gets half a setting.
  if (!n || !q || *n > 64 || *q > 64) return std::nullopt;
  return WaitStates{*n, *q};
}

// The match is exact and case matters: "b" and "d" pass, "B" and "D" do not. expect-digit later
// compares the same text with what the display reports, so these spellings must stay those that
// segs().shown() gives.
bool valid_digit(const std::string& d) {
  static const char* kNames[] = {"0", "1", "2", "3", "4", "5", "6", "7",    "8",
                                 "9", "A", "b", "C", "d", "E", "F", "blank"};
  for (const char* n : kNames)
    if (d == n) return true;
  return false;
}

// Like the other command parsers here, this works in two steps: the arguments are checked now, and
// the returned function does the work when the scenario reaches the command. That function keeps
// its own copies, since it must not depend on the token list, which is only a reference here.
Parsed type_cmd(const Args& a) {
  if (a.size() != 1 || !a[0].quoted) return Parsed::refuse("expected type \"TEXT\"");
  return [text = a[0].text](Session& s) {
    // The bytes go to UART0 one by one with nothing added, so a line the firmware should read
    // needs its line feed inside TEXT. The unsigned type keeps bytes from 0x80 up positive.
    for (unsigned char c : text) s.board().uart0().receive(c);
    return R::ok();
  };
}

Parsed wait_cmd(const Args& a) {
  if (a.size() != 1) return Parsed::refuse("expected wait DURATION (500ms, 90s, 10m, 24h)");
  auto d = parse_duration(a[0].text);
  if (!d) return Parsed::refuse("wait: " + duration_error(a[0].text));
  // A run_for() that returns false is passed on as ended, not as a failed check.
  return [d = *d](Session& s) { return s.run_for(d) ? R::ok() : R::ended(); };
}

// Runs the board until the text turns up in the console output or the limit passes. The search
// starts at the session's console_cursor, which this command shares with expect-console, so text
// printed before the command began still counts if no earlier match has used it up.
Parsed wait_console_cmd(const Args& a) {
  const char* usage = "expected wait-console \"TEXT\" [within DURATION]";
  if (a.empty() || !a[0].quoted) return Parsed::refuse(usage);
  double limit = kWaitConsoleDefaultSeconds;
  if (a.size() != 1) {
    // Either one argument or exactly three are taken. "within" must be a bare word: written in
    // quotes it is refused.
    if (a.size() != 3 || a[1].quoted || a[1].text != "within") return Parsed::refuse(usage);
    auto d = parse_duration(a[2].text);
    if (!d) return Parsed::refuse("wait-console: within " + duration_error(a[2].text));
    limit = *d;
  }
  return [text = a[0].text, limit](Session& s) {
    Board& m = s.board();
    size_t found = std::string::npos;
    bool seen = s.run_until(
        [&] {
          // run_until() only tells whether the condition held, so the position is kept in found
          // for moving the cursor afterwards.
          found = m.console().find(text, s.console_cursor);
          return found != std::string::npos;
        },
        limit, kPollSliceSeconds);
    if (seen) {
      // The cursor moves just past the match, so the same output cannot satisfy two commands:
      // "ready" found at 140 leaves it at 145. On a failure it stays put, and the message quotes
      // everything from there on.
      s.console_cursor = found + text.size();
      return R::ok();
    }
    // A fault also stops the wait, and is told apart here so that it is not reported as text that
    // came too late.
    if (s.faulted()) return R::ended();
    char lim[32];
    std::snprintf(lim, sizeof lim, "%g s", limit);
    return R::failed("wait-console " + quote_for_message(text) + ": not seen within " + lim +
                     "; console output since the last match: " +
                     quote_for_message(std::string_view(m.console()).substr(s.console_cursor)));
  };
}

// Looks only at what the console already holds and does not run the board, unlike wait-console. A
// match moves the shared cursor in the same way, so checks in a row must follow the order of the
// output.
Parsed expect_console_cmd(const Args& a) {
  if (a.size() != 1 || !a[0].quoted) return Parsed::refuse("expected expect-console \"TEXT\"");
  return [text = a[0].text](Session& s) {
    Board& m = s.board();
    size_t found = m.console().find(text, s.console_cursor);
    if (found == std::string::npos)
      return R::failed("expect-console " + quote_for_message(text) +
                       ": not in the console output since the last match: " +
                       quote_for_message(std::string_view(m.console()).substr(s.console_cursor)));
    s.console_cursor = found + text.size();
    return R::ok();
  };
}

Parsed poke_cmd(const Args& a) {
  // A wrong number of arguments leaves both values empty, so it ends in the same usage message as
  // an unreadable number.
  auto addr = a.size() == 2 ? parse_u32(a[0].text) : std::nullopt;
  auto value = a.size() == 2 ? parse_u32(a[1].text) : std::nullopt;
  if (!addr || !value) return Parsed::refuse("expected poke ADDR VALUE");
  // Only multiples of four pass: 0x1004 is accepted, 0x1006 leaves 2 and is refused while parsing.
  if (*addr % 4) return Parsed::refuse("poke needs a word-aligned address");
  // Whether anything answers at the address is the board's to say, at the run.
  return [addr = *addr, value = *value, text = a[0].text](Session& s) {
    // The address is repeated as the scenario wrote it, which is why its text is kept beside the
    // number.
    if (!s.board().poke32(addr, value)) return R::bad("poke: no memory or register at " + text);
    return R::ok();
  };
}

Parsed quit_cmd(const Args& a) {
  if (!a.empty()) return Parsed::refuse("quit takes no arguments");
  return [](Session&) { return R::quit(); };
}

Parsed expect_digit_cmd(const Args& a) {
  if (a.size() != 1 || !valid_digit(a[0].text))
    return Parsed::refuse("expected expect-digit 0-9|A|b|C|d|E|F|blank");
  return [want = a[0].text](Session& s) {
    std::string shown = s.board().segs().shown();
    if (shown != want) return R::failed("expect-digit " + want + ": the display shows " + shown);
    return R::ok();
  };
}

Parsed expect_led_cmd(const Args& a) {
  if (a.size() != 2 || (a[0].text != "left" && a[0].text != "right") ||
      (a[1].text != "on" && a[1].text != "off"))
    return Parsed::refuse("expected expect-led left|right on|off");
  return
      [left = a[0].text == "left", on = a[1].text == "on", line = a[0].text + " " + a[1].text](Session& s) {
        Leds& l = s.board().leds();
        // The parentheses matter: the side is chosen first, and its state is then compared with
        // the wanted one.
        if ((left ? l.left() : l.right()) != on)
          return R::failed("expect-led " + line + ": the " + l.describe(left));
        return R::ok();
      };
}

}  // namespace

// Fills the registry with options, checks and commands. An option's function stores its value in
// RunSettings and returns an empty string, or an error message if the value is bad. Rules that
// involve several options, or the files they name, are separate checks on the settings. A last
// argument of true goes with the options described as repeatable, whose values are collected in a
// list.
void register_board_frontend(FrontendRegistry& r) {
  r.add_option({"for", "DURATION",
                "virtual time to run (500ms, 90s, 10m, 24h); without it the run goes on"
                " until the script ends, or for ever",
                [](const std::string& v, RunSettings& s) -> std::string {
                  // The result is stored before it is tested: a bad duration leaves for_seconds
                  // empty and returns the error. for_text keeps the user's own spelling.
                  s.for_seconds = parse_duration(v);
                  if (!s.for_seconds) return "--for: " + duration_error(v);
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
                  // An @ in first place means an empty file name. With no @ at all, addr is
                  // already empty and the same message results.
                  if (at == 0 || !addr) return "--load: expected FILE@ADDR, got \"" + v + "\"";
                  s.loads.push_back({v.substr(0, at), *addr});
                  return "";
                },
                true});
  r.add_option({"empty", "",
                "start a board with no program (give no IMAGE.elf): the boot monitor sets the board up and "
                "waits, for a program loaded over GDB (--gdb; scripts/board-load.gdb)",
                set_flag(&RunSettings::empty)});
  // Neither option is wrong alone, so the pair is tested on the settings, whichever was given
  // first.
  r.add_check([](const RunSettings& s) -> std::string {
    return s.empty && !s.trace_calls.empty() ? "--trace-call needs an image's symbols, and --empty has none"
                                             : "";
  });
  r.add_option({"strict", "", "end the run (status 3) at the first unmapped or unmodelled access",
                [](const std::string&, RunSettings& s) {
                  s.board.strict = true;
                  return std::string();
                }});

  r.add_option({"save-state", "FILE",
                "at the end of the run, write the whole board to FILE (a save state, for --restore)",
                set_text(&RunSettings::save_state)});
  r.add_option({"restore", "FILE",
                "start from the save state in FILE instead of power-up (the same image, data images and "
                "board options as when it was saved)",
                set_text(&RunSettings::restore)});
  r.add_option(
      {"board-risks", "MODE",
       "board risks (what the models accept but the real chip or codec may not): report (default: "
       "counted, traced, summarised at exit) or fail (the first one not allowed ends the run, status 3)",
       [](const std::string& v, RunSettings& s) -> std::string {
         if (v != "report" && v != "fail") return "--board-risks: expected report or fail, got \"" + v + "\"";
         s.board.fail_on_risk = v == "fail";
         return "";
       }});
  r.add_option(
      {"board-risks-allow", "NAME,...",
       "board risks still reported but never failing the run under --board-risks=fail (repeatable): " +
           board_risk_names(),
       [](const std::string& v, RunSettings& s) -> std::string {
         // Takes the list apart at its commas. For "x,y" the first pass reads "x" and sets start
         // to 2; the second finds no further comma, reads "y" and returns. An empty value still
         // makes one pass, with an empty name to look up.
         size_t start = 0;
         for (;;) {
           size_t comma = v.find(',', start);
           std::string name = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
           auto risk = board_risk_named(name);
           if (!risk)
             return "--board-risks-allow: no board risk named \"" + name +
                    "\" (known: " + board_risk_names() + ")";
           s.board.risks_allowed.push_back(*risk);
           if (comma == std::string::npos) return "";
           start = comma + 1;
         }
       },
       true});

  r.add_check([](const RunSettings& s) -> std::string {
    // The table holds pointers to the optional settings: *file asks whether the option was given,
    // **file is its path. The first path with an error ends the check.
    for (auto [what, file] : {std::pair{"--console-out", &s.console_out}, std::pair{"--trace", &s.trace},
                              std::pair{"--save-state", &s.save_state}})
      if (*file)
        if (std::string e = output_file_error(what, **file); !e.empty()) return e;
    return "";
  });

  // Each command pairs its name and usage line with its parser from above. The usage text is
  // written out again in the parsers' refusals, so a change of syntax has to be made in both
  // places.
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
