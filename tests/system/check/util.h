// Small helpers of the checker: files, numbers, escapes, messages.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace check {

// The bytes of a file; false with *err when it cannot be read.
bool read_file(const std::string& path, std::string* out, std::string* err);
bool write_file(const std::string& path, const std::string& text, std::string* err);
// The lines of a text, without their line feeds.
std::vector<std::string> split_lines(const std::string& text);
// Words separated by blanks.
std::vector<std::string> split_words(std::string_view s);
std::string_view trim(std::string_view s);
bool starts_with(std::string_view s, std::string_view prefix);

// A decimal or 0x-hexadecimal number, the whole of s.
std::optional<long long> parse_number(std::string_view s);

// Decodes \xHH (and \\ when backslash is true); false with *err naming the
// column of a bad escape.
bool decode_escapes(std::string_view in, bool backslash, std::string* out, std::string* err);

// printf-style formatting into a string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace check
