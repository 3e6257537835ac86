/*
 * Helpers that pass files, lines, words, numbers and escapes between raw text and checked values.
 * Functions that can fail report it through their return value, a bool with a message in *err or
 * an empty optional, and throw nothing of their own. They share no state, so they can be called in
 * any order; only decode_escapes leans on another function here, the digit lookup above it.
 */
#include "util.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace check {

bool read_file(const std::string& path, std::string* out, std::string* err) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *err = path + ": cannot read it";
    return false;
  }
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool write_file(const std::string& path, const std::string& text, std::string* err) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Closing flushes the buffer, so a write that fails only then still shows in the stream state
  // tested next. That one test also covers a failed open.
  out.close();
  if (!out) {
    *err = path + ": cannot write it";
    return false;
  }
  return true;
}

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without a line feed still counts, while a final line feed adds no empty line:
    // "a\n\nb\n" gives "a", "", "b". Carriage returns stay in the line.
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r')) i++;
    const size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != '\r') i++;
    // Trailing blanks leave start at the end of s, which must not become an empty word.
    if (i > start) words.emplace_back(s.substr(start, i - start));
  }
  return words;
}

std::string_view trim(std::string_view s) {
  const char* blanks = " \t\r\n";
  const size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::optional<long long> parse_number(std::string_view s) {
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  // The limit counts digits after the prefix. Fifteen hexadecimal digits stay below 2^60, so the
  // sum below cannot overflow. Signs are rejected as non-digits.
  if (s.empty() || s.size() > 15) return std::nullopt;
  long long v = 0;
  for (char c : s) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return std::nullopt;
    v = v * base + d;
  }
  return v;
}

namespace {
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// With backslash true the doubled backslash is tested first, so \\x41 gives the text \x41; with it
// false the same input gives \A. On failure *out keeps what was decoded so far.
bool decode_escapes(std::string_view in, bool backslash, std::string* out, std::string* err) {
  out->clear();
  for (size_t i = 0; i < in.size(); i++) {
    if (in[i] != '\\') {
      *out += in[i];
    } else if (backslash && i + 1 < in.size() && in[i + 1] == '\\') {
      *out += '\\';
      i++;
    } else if (i + 3 < in.size() && in[i + 1] == 'x' && hex_digit(in[i + 2]) >= 0 &&
               hex_digit(in[i + 3]) >= 0) {
      *out += static_cast<char>(hex_digit(in[i + 2]) * 16 + hex_digit(in[i + 3]));
      i += 3;
    } else if (backslash) {
      *err = "bad escape at column " + std::to_string(i + 1) + " (use \\xHH or \\\\)";
      return false;
    } else {
      *out += in[i];  // a backslash that starts no \xHH stands for itself
    }
  }
  return true;
}

std::string format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char buf[512];
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  if (n < 0) return "";
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  // The first vsnprintf used up ap, so the arguments are started again for the second pass.
  va_start(ap, fmt);
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  va_end(ap);
  big.resize(static_cast<size_t>(n));
  return big;
}

}  // namespace check
