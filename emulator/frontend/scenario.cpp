/*
 * Turns script text into commands with decoded arguments, and formats bytes for messages in the
 * same escape notation. parse_scenario cuts the text at newlines, counts the lines and hands each
 * one to tokenize_scenario_line, which drops blanks and comments and decodes quoted text. The
 * first token becomes the command's name and the rest its arguments. The first error stops the
 * parse, and the line number is put in front of it there, since the tokenizer sees only one line.
 */
#include "frontend/scenario.h"

#include "core/trace.h"

namespace emu {

namespace {

// The value of one hexadecimal digit in either case, or -1, which the \x escape takes as a missing
// digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Carriage return counts as a blank, so a script with CRLF line ends splits the same way.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

bool tokenize_scenario_line(std::string_view line, std::vector<ScenarioToken>* out, std::string* err) {
  out->clear();
  size_t i = 0;
  while (i < line.size()) {
    if (blank(line[i])) {
      ++i;
      continue;
    }
    // Reached between tokens, and also right after a word that stopped at '#': abc#def gives the
    // word abc and a comment.
    if (line[i] == '#') break;
    ScenarioToken tok;
    if (line[i] == '"') {
      tok.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c != '\\') {
          tok.text += c;
          continue;
        }
        // A backslash as the last character leaves closed false, so it is reported as unterminated
        // text.
        if (i >= line.size()) break;
        char e = line[i++];
        switch (e) {
          case 'n':
            tok.text += '\n';
            break;
          case 'r':
            tok.text += '\r';
            break;
          case 't':
            tok.text += '\t';
            break;
          case '\\':
            tok.text += '\\';
            break;
          case '"':
            tok.text += '"';
            break;
          case 'x': {
            int h = i < line.size() ? hex_value(line[i]) : -1;
            int l = i + 1 < line.size() ? hex_value(line[i + 1]) : -1;
            if (h < 0 || l < 0) {
              *err = "\\x needs two hexadecimal digits";
              return false;
            }
            // \x41 gives h = 4 and l = 1, so 4 * 16 + 1 = 65, the letter A.
            tok.text += char(h * 16 + l);
            i += 2;
            break;
          }
          default:
            *err = std::string("unknown escape \\") + e;
            return false;
        }
      }
      if (!closed) {
        *err = "unterminated quoted text";
        return false;
      }
      if (i < line.size() && !blank(line[i]) && line[i] != '#') {
        *err = "text after a closing quote";
        return false;
      }
    } else {
      while (i < line.size() && !blank(line[i]) && line[i] != '#') {
        if (line[i] == '"') {
          *err = "quote inside a word";
          return false;
        }
        tok.text += line[i++];
      }
    }
    // An empty pair of quotes still makes a token, with empty text.
    out->push_back(std::move(tok));
  }
  return true;
}

bool parse_scenario(std::string_view text, std::vector<ScenarioLine>* out, std::string* err) {
  out->clear();
  int number = 0;
  size_t pos = 0;
  // With <=, empty text and the piece after a final newline count as one more blank line, which
  // yields no command. Setting pos past the newline, or past the end, is what ends the loop.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    ++number;
    pos = nl + 1;
    std::vector<ScenarioToken> toks;
    std::string e;
    if (!tokenize_scenario_line(line, &toks, &e)) {
      *err = "line " + std::to_string(number) + ": " + e;
      return false;
    }
    if (toks.empty()) continue;
    if (toks[0].quoted) {
      *err = "line " + std::to_string(number) + ": a command name is expected, not quoted text";
      return false;
    }
    ScenarioLine l;
    l.number = number;
    l.name = toks[0].text;
    l.args.assign(toks.begin() + 1, toks.end());
    out->push_back(std::move(l));
  }
  return true;
}

std::string quote_for_message(std::string_view bytes, size_t max) {
  std::string r;
  // The limit counts raw bytes before escaping, so the quoted result can be longer than max.
  if (bytes.size() > max) {
    r = "...";
    bytes = bytes.substr(bytes.size() - max);
  }
  r += escape_bytes(bytes, ByteEscape::scenario);
  return "\"" + r + "\"";
}

}  // namespace emu
