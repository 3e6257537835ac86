// The scenario language: tokens, escapes, line numbers; bad scripts and
// arguments end the program with status 2 and a message naming the line.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "board_elf.h"
#include "frontend/headless.h"
#include "frontend/registry.h"
#include "frontend/scenario.h"

namespace emu {
namespace {

// Checks the scenario language in layers, from one line of text up to a whole program run. The
// first tests call the tokenizer, the script parser and the duration parser directly, and the
// command test feeds parsed lines to each registered command without a board. The others write a
// script to a file, build an argument vector, call headless_main inside the test process and judge
// its exit status, its stderr or the files it wrote. Status 2 stands for a refused script,
// argument or image, and status 1 for an expectation that failed while running.
TEST(Scenario, Tokens) {
  // The \x00 row builds its string with an explicit length of 4 (A, 0xf1, NUL, z), since a plain
  // literal would stop at the NUL. The last row ends in a carriage return, which must not become
  // part of the final token, so scripts with CRLF line ends work.
  struct {
    const char* line;
    std::vector<std::string> texts;
  } rows[] = {
      {"wait 500ms", {"wait", "500ms"}},
      {"  type \"a b\"   # comment", {"type", "a b"}},
      {"type \"\\n\\r\\t\\\\\\\"\"", {"type", "\n\r\t\\\""}},
      {"type \"\\x41\\xf1\\x00z\"", {"type", std::string("A\xf1\0z", 4)}},
      {"type \"#not a comment\"", {"type", "#not a comment"}},
      {"# only a comment", {}},
      {"", {}},
      {"poke 0x0c100000 0xe7f000f0\r", {"poke", "0x0c100000", "0xe7f000f0"}},
  };
  for (auto& r : rows) {
    std::vector<ScenarioToken> toks;
    std::string err;
    ASSERT_TRUE(tokenize_scenario_line(r.line, &toks, &err)) << r.line << ": " << err;
    std::vector<std::string> texts;
    for (auto& t : toks) texts.push_back(t.text);
    EXPECT_EQ(texts, r.texts) << r.line;
  }
}

TEST(Scenario, BadTokens) {
  // In order: a quote never closed, an unknown escape, \x with a single digit, text touching the
  // closing quote, a quote opening in mid-word, and a backslash with nothing after it.
  const char* rows[] = {"type \"open", "type \"\\q\"", "type \"\\x4\"",
                        "type \"a\"b", "type a\"b\"",  "type \"\\"};
  for (const char* line : rows) {
    std::vector<ScenarioToken> toks;
    std::string err;
    EXPECT_FALSE(tokenize_scenario_line(line, &toks, &err)) << line;
    EXPECT_FALSE(err.empty()) << "a message for " << line;
  }
}

TEST(Scenario, ParseKeepsFileLineNumbers) {
  std::vector<ScenarioLine> lines;
  std::string err;
  ASSERT_TRUE(parse_scenario("# head\n\nwait 1s\n  quit\n", &lines, &err)) << err;
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].number, 3) << "blank and comment lines count";
  EXPECT_EQ(lines[1].name, "quit");
  EXPECT_EQ(lines[1].number, 4);
  EXPECT_FALSE(parse_scenario("wait 1s\nwait 2s\ntype \"x\n", &lines, &err)) << "unterminated quote";
  // Searching backwards from position 0 can match only at the start, so this requires the message
  // to begin with the line number.
  EXPECT_EQ(err.rfind("line 3:", 0), 0u) << err;
}

// Runs the program with a script; returns the status and what went to stderr.
std::pair<int, std::string> run_with_script(const std::string& script, std::vector<std::string> extra = {}) {
  const std::string path = emu::test::temp_path("board_scenario.txt");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // script before headless_main opens it.
  std::ofstream(path) << script;
  FrontendRegistry reg;
  register_all_frontends(reg);
  std::vector<std::string> args = {"s3cev40", "--script", path};
  args.insert(args.end(), extra.begin(), extra.end());
  // The image is named last and is not meant to exist, so no board runs here. Even a good script
  // therefore ends with status 2, and callers must read stderr to learn which refusal they got.
  args.push_back(emu::test::temp_path("no-such-image.elf"));
  // The pointers refer to the strings held in args, so args must be complete before this loop and
  // must outlive the call; a later push_back could leave them dangling.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  ::testing::internal::CaptureStderr();
  int status = headless_main(int(argv.size()), argv.data(), reg);
  return {status, ::testing::internal::GetCapturedStderr()};
}

TEST(Scenario, Durations) {
  // An empty optional marks a text that must be refused. Fractions and exponents are accepted:
  // 1e3ms is 1000 thousandths, so 1.0 s, and 25E-1s is 2.5 s. A leading sign, inner or leading
  // spaces, hex, inf, nan, a missing number or unit, and a value beyond the range of a double
  // (1e999s) are refused.
  struct {
    const char* text;
    std::optional<double> seconds;
  } rows[] = {
      {"500ms", 0.5}, {"90s", 90.0},      {"10m", 600.0}, {"24h", 86400.0}, {"200us", 200e-6}, {"1.5s", 1.5},
      {".5s", 0.5},   {"2.s", 2.0},       {"1e3ms", 1.0}, {"25E-1s", 2.5},  {"0s", 0.0},       {"ms", {}},
      {"s", {}},      {"-1s", {}},        {"+1s", {}},    {"1..5s", {}},    {"1e s", {}},      {"1e+s", {}},
      {" 1s", {}},    {"1 s", {}},        {"infs", {}},   {"nan s", {}},    {"1e999s", {}},    {"0x10s", {}},
      {"1", {}},      {"10 minutes", {}},
  };
  for (auto& r : rows) {
    auto got = parse_duration(r.text);
    // Stops the test on a mismatch, so the dereferences below happen only when both sides hold a
    // value.
    ASSERT_EQ(got.has_value(), r.seconds.has_value()) << r.text;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *r.seconds) << r.text;
    }
  }
}

TEST(Scenario, BadScriptLinesExitWithStatus2AndTheLineNumber) {
  struct {
    const char* script;
    const char* line;
  } rows[] = {
      {"wait 1s\nfly away\n", "line 2:"},             // unknown command
      {"wait soon\n", "line 1:"},                     // bad duration
      {"\n\ntype hello\n", "line 3:"},                // TEXT must be quoted
      {"wait-console \"x\" within\n", "line 1:"},     // missing duration
      {"wait-console \"x\" inside 2s\n", "line 1:"},  // wrong keyword
      {"expect-console\n", "line 1:"},                // missing text
      {"poke 0x0c000000\n", "line 1:"},               // missing value
      {"poke 0x0c000002 1\n", "line 1:"},             // unaligned
      {"poke 0x1ffffffff 1\n", "line 1:"},            // too big
      {"quit now\n", "line 1:"},                      // extra argument
      {"expect-digit G\n", "line 1:"},                // no such digit
      {"expect-led middle on\n", "line 1:"},          // no such LED
      {"wait 1s\n\"type\"\n", "line 2:"},             // quoted command name
  };
  for (auto& r : rows) {
    auto [status, err] = run_with_script(r.script);
    EXPECT_EQ(status, 2) << r.script;
    // The absent image would give status 2 as well, so the line number in stderr is what shows
    // that the script itself was refused.
    EXPECT_NE(err.find(r.line), std::string::npos)
        << "message names the line for " << r.script << ": " << err;
  }
}

// Every registered command, a line it must bind and a malformed one it must
// refuse with a message. A command added without a row here fails the test.
TEST(Scenario, EveryCommandBindsAGoodLineAndRefusesAMalformedOne) {
  struct Row {
    const char* good;
    const char* bad;
  };
  // Keyed by command name. The loop below walks the registered commands, not this map, so each
  // command needs a row here. Several bad lines sit just past a limit: grey 15 binds and 16 does
  // not.
  const std::map<std::string, Row> rows = {
      {"type", {"type \"7\\n\"", "type hello"}},
      {"wait", {"wait 1.5s", "wait soon"}},
      {"wait-console", {"wait-console \"Dia: \" within 2s", "wait-console \"x\" within"}},
      {"expect-console", {"expect-console \"Mes\"", "expect-console"}},
      {"poke", {"poke 0x0c100000 0xe7f000f0", "poke 0x0c000002 1"}},
      {"quit", {"quit", "quit now"}},
      {"expect-digit", {"expect-digit blank", "expect-digit G"}},
      {"expect-led", {"expect-led right off", "expect-led middle on"}},
      {"mark", {"mark", "mark now"}},
      {"expect-elapsed", {"expect-elapsed 990ms 1010ms", "expect-elapsed 2s 1s"}},
      {"expect-time", {"expect-time 1s 2s", "expect-time soon later"}},
      {"expect-rtc", {"expect-rtc \"00-01-01 00:00:00\"", "expect-rtc"}},
      {"snapshot", {"snapshot lcd.png", "snapshot"}},
      {"expect-pixel", {"expect-pixel 319 239 15", "expect-pixel 10 10 16"}},
      {"touch", {"touch 10 20 for 200ms", "touch 400 10"}},
      {"press", {"press 0 0", "press 10"}},
      {"release", {"release", "release now"}},
      {"calibrate", {"calibrate cross 150 110 then restart within 5s", "calibrate cross 400 10"}},
      {"expect-underruns", {"expect-underruns 0", "expect-underruns many"}},
  };
  FrontendRegistry reg;
  register_all_frontends(reg);
  // Parses a one-line script. The check inside is an EXPECT because gtest's ASSERT macros need a
  // function returning void; on failure an empty line is returned, and the name comparison in the
  // loop then stops the test.
  auto line = [](const char* text) {
    std::vector<ScenarioLine> lines;
    std::string err;
    EXPECT_TRUE(parse_scenario(text, &lines, &err)) << text << ": " << err;
    return lines.empty() ? ScenarioLine{} : lines[0];
  };
  for (const CommandSpec& c : reg.commands()) {
    auto row = rows.find(c.name);
    ASSERT_NE(row, rows.end()) << "no lines for the command " << c.name;
    ScenarioLine good = line(row->second.good), bad = line(row->second.bad);
    // Both lines must parse and carry this command's name. That way a refusal comes from the
    // command's own argument check, not from the tokenizer or a row filed under the wrong key.
    ASSERT_EQ(good.name, c.name);
    ASSERT_EQ(bad.name, c.name);
    // Binding only fills in a Parsed: a callable run on success, or an error text with run left
    // empty. The callable is not invoked, so no board is needed.
    Parsed ok = c.parse(good.args);
    EXPECT_TRUE(ok.run) << row->second.good << " is refused: " << ok.error;
    Parsed refused = c.parse(bad.args);
    EXPECT_FALSE(refused.run) << row->second.bad << " is bound";
    EXPECT_FALSE(refused.error.empty()) << "a message for " << row->second.bad;
  }
}

// A malformed line anywhere in a script ends the program before the board
// runs at all: no trace is written, even of a line that would have come first.
TEST(Scenario, AMalformedLineIsRefusedBeforeTheFirstInstruction) {
  // Unlike run_with_script, this uses an image that exists and loads, a single branch to itself,
  // so status 2 cannot be blamed on a missing file.
  const std::string image =
      emu::test::write_elf("scenario_idle.elf", emu::test::make_elf(0x0c100000, {emu::test::kBranchSelf}));
  const std::string trace = emu::test::temp_path("scenario_refused.jsonl");
  for (const char* bad : {"touch 400 10", "calibrate within soon", "expect-pixel 0 0 dark", "press 1 2 3"}) {
    // Clears a trace left by an earlier run of the test; otherwise its mere presence would look as
    // if the board had run.
    std::remove(trace.c_str());
    const std::string path = emu::test::temp_path("scenario_refused.txt");
    std::ofstream(path) << "wait 10ms\nexpect-time 0s 1s\n" << bad << "\n";
    std::vector<std::string> args = {"s3cev40", "--script", path, "--trace", trace, image};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    FrontendRegistry reg;
    register_all_frontends(reg);
    ::testing::internal::CaptureStderr();
    int status = headless_main(int(argv.size()), argv.data(), reg);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 2) << bad;
    EXPECT_NE(err.find(path + ": line 3: "), std::string::npos) << bad << ": " << err;
    EXPECT_FALSE(std::ifstream(trace).good()) << "the board ran before " << bad << " was refused";
  }
}

TEST(Scenario, BadArgumentsExitWithStatus2) {
  // An unparsable duration, a load without an address, a load without a file, an unknown option, a
  // value given to a plain switch, and an option given twice.
  std::vector<std::vector<std::string>> rows = {
      {"--for", "forever"}, {"--load", "file"}, {"--load", "@0x0c000000"},
      {"--no-such-option"}, {"--strict=yes"},   {"--for", "1s", "--for", "2s"},
  };
  for (auto& extra : rows) {
    auto [status, err] = run_with_script("quit\n", extra);
    EXPECT_EQ(status, 2) << extra[0];
    EXPECT_FALSE(err.empty()) << "a message for " << extra[0];
  }
  auto [status, err] = run_with_script("quit\n");
  EXPECT_EQ(status, 2) << "a missing image";
  EXPECT_NE(err.find("no-such-image.elf"), std::string::npos) << "names the file: " << err;
}

}  // namespace
}  // namespace emu

namespace emu {
namespace {

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string, not an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Console matching: each match moves past the text matched; a text not seen in
// time or not there fails with status 1, naming the line and what was seen.
TEST(Scenario, ConsoleExpectationsOnTheClocksImage) {
  const std::string image = FW_OUT_DIR "/despertador.elf";
  if (!std::ifstream(image)) GTEST_SKIP() << "no firmware image at " << image;
  struct {
    const char* script;
    int status;
    const char* message;  // in stderr
  } rows[] = {
      {"wait-console \"Dia: \"\ntype \"7\\n\"\nwait 100ms\nexpect-console \"Mes: \"\n", 0, ""},
      {"wait-console \"Dia: \"\nexpect-console \"Dia: \"\n", 1, "line 2: expect-console \"Dia: \""},
      {"wait-console \"Frecuencia\"\nexpect-console \"Zanu\"\n", 1, "line 2:"},
      {"# head\nwait-console \"never printed\" within 200ms\n", 1,
       "line 2: wait-console \"never printed\": not seen"},
      {"wait-console \"Dia: \"\nwait-console \"Mes: \" within 100ms\n", 1, "since the last match: \"\""},
      {"wait-console \"Dia: \"\ntype \"7\\n\"\nwait-console \"Mes: \" within 100ms\nquit\nwait 1s\n", 0, ""},
  };
  for (auto& r : rows) {
    const std::string path = emu::test::temp_path("board_console.txt");
    std::ofstream(path) << r.script;
    std::vector<std::string> args = {
        "s3cev40", "--script", path, "--console-out", emu::test::temp_path("board_console.out"), image};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    FrontendRegistry reg;
    register_all_frontends(reg);
    ::testing::internal::CaptureStderr();
    int status = headless_main(int(argv.size()), argv.data(), reg);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, r.status) << r.script << err;
    EXPECT_NE(err.find(r.message), std::string::npos) << r.script << " stderr: " << err;
  }
}

// The clock's image twice through the same script: the same console output and
// the same trace, byte for byte.
TEST(Scenario, SameImageAndScriptGiveTheSameTraceAndOutput) {
  const std::string image = FW_OUT_DIR "/despertador.elf";
  if (!std::ifstream(image)) GTEST_SKIP() << "no firmware image at " << image;
  const std::string dir = ::testing::TempDir();
  std::ofstream(dir + "board_determinism.txt") << "wait-console \"Dia: \" within 5s\n"
                                                  "type \"1\\n\"\n"
                                                  "wait 300ms\n";
  std::string out[2], trace[2];
  for (int run = 0; run < 2; ++run) {
    // Each run writes to its own pair of files, so the second cannot overwrite what the first
    // produced.
    std::string o = dir + "board_det_out" + std::to_string(run),
                t = dir + "board_det_trace" + std::to_string(run);
    std::vector<std::string> args = {"s3cev40",
                                     "--script",
                                     dir + "board_determinism.txt",
                                     "--console-out",
                                     o,
                                     "--trace",
                                     t,
                                     "--trace-call",
                                     "uart0_getchar",
                                     image};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    FrontendRegistry reg;
    register_all_frontends(reg);
    ASSERT_EQ(headless_main(int(argv.size()), argv.data(), reg), 0) << "run " << run;
    out[run] = slurp(o);
    trace[run] = slurp(t);
  }
  // These two checks come before the comparisons because two empty or truncated files would also
  // be equal. They show that the console reached the dialogue and that the traced getchar calls
  // were recorded.
  EXPECT_NE(out[0].find("Dia: "), std::string::npos) << "the date dialogue was reached";
  EXPECT_NE(trace[0].find("\"ev\":\"call\""), std::string::npos) << "the trace records the calls";
  EXPECT_EQ(out[0], out[1]) << "console output";
  EXPECT_EQ(trace[0], trace[1]) << "trace";
}

}  // namespace
}  // namespace emu
