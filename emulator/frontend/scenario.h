// The scenario language: one command a line, `#` starts a comment, words are
// separated by blanks, "quoted text" keeps blanks and takes the escapes
// \n \r \t \\ \" \xHH.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace emu {

struct ScenarioToken {
  std::string text;  // escapes decoded, quotes removed
  bool quoted = false;
};

struct ScenarioLine {
  int number = 0;  // 1-based line of the file
  std::string name;
  std::vector<ScenarioToken> args;
};

// Splits one line into tokens; false with a message for an unterminated quote,
// a bad escape or text glued to a closing quote.
bool tokenize_scenario_line(std::string_view line, std::vector<ScenarioToken>* out, std::string* err);

// The commands of a whole script (blank and comment lines dropped). False with
// "line N: message" in *err at the first line that cannot be split.
bool parse_scenario(std::string_view text, std::vector<ScenarioLine>* out, std::string* err);

// Bytes shown to a person: printable ASCII as is, the rest escaped as in the
// scenario language; long texts keep their last `max` bytes after "...".
std::string quote_for_message(std::string_view bytes, size_t max = 200);

}  // namespace emu
