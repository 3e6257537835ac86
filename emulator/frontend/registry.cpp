/*
 * Looks up registered options and commands by exact name and turns argument text into checked
 * values. The parsers return nullopt for text they refuse, without saying why; duration_error
 * words the reason for a duration, and output_file_error returns an empty string when it finds
 * nothing wrong. Lookups scan in registration order, so the first of two equal names is found.
 */
#include "frontend/registry.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace emu {

// The pointer goes into the registry's vector, so a later add_option may move the specs and leave
// it dangling.
const OptionSpec* FrontendRegistry::option(std::string_view name) const {
  for (auto& o : options_)
    if (o.name == name) return &o;
  return nullptr;
}

const CommandSpec* FrontendRegistry::command(std::string_view name) const {
  for (auto& c : commands_)
    if (c.name == name) return &c;
  return nullptr;
}

namespace {

// A plain decimal number: digits with at most one point, and an optional
// exponent (1, 1.5, .5, 2e3). Checked here and converted by strtod, which
// rounds correctly and is in every C library (the browser build's standard
// library has no floating-point from_chars).
std::optional<double> parse_decimal(std::string_view s) {
  size_t i = 0, digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.')
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9';) ++i, ++digits;
  // Refuses empty text and a lone point: "." counts no digits, while "5." and ".5" count one each.
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t e = ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) e = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    // e marks where the exponent's digits must start, so "2e" and "2e+" are refused.
    if (i == e) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  std::string text(s);
  double v = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

std::optional<double> parse_duration(std::string_view s) {
  struct Unit {
    std::string_view suffix;
    double scale;
  };
  static constexpr Unit units[] = {{"us", 1e-6}, {"ms", 1e-3}, {"s", 1.0}, {"m", 60.0}, {"h", 3600.0}};
  for (const Unit& u : units) {
    // A bare suffix has no number and is passed over; "5ms" fails at "us", then matches "ms" and
    // gives 0.005.
    if (s.size() <= u.suffix.size() || s.substr(s.size() - u.suffix.size()) != u.suffix) continue;
    std::string_view num = s.substr(0, s.size() - u.suffix.size());
    // "ms" also ends in "s": only accept a number before the suffix.
    auto v = parse_decimal(num);
    if (!v) continue;
    if (*v * u.scale > kMaxDurationSeconds) return std::nullopt;
    return *v * u.scale;
  }
  return std::nullopt;
}

std::string duration_error(std::string_view s) {
  std::string shown = quote_for_message(s, 40);
  // A number with a unit, too long (strtod's infinity included), or no duration at all.
  for (std::string_view suffix : {"us", "ms", "s", "m", "h"}) {
    if (s.size() <= suffix.size() || s.substr(s.size() - suffix.size()) != suffix) continue;
    std::string num(s.substr(0, s.size() - suffix.size()));
    if (num.empty() || num.find_first_not_of("0123456789.eE+-") != std::string::npos) continue;
    char* end = nullptr;
    double v = std::strtod(num.c_str(), &end);
    if (end == num.c_str() + num.size() && v > 0)
      return "duration " + shown + " is longer than the longest, 1000h";
  }
  return "bad duration " + shown + " (500ms, 90s, 10m, 24h)";
}

std::string output_file_error(const std::string& what, const std::string& path) {
  namespace fs = std::filesystem;
  // With ec passed, a failing file system query gives false instead of throwing.
  std::error_code ec;
  if (path.empty()) return what + ": an empty file name";
  if (fs::is_directory(path, ec)) return what + " " + path + ": is a folder, not a file";
  fs::path dir = fs::path(path).parent_path();
  // A bare name such as x.png goes into the current folder, so there is no folder to check.
  if (dir.empty()) return "";
  if (!fs::exists(dir, ec)) return what + " " + path + ": the folder " + dir.string() + " does not exist";
  if (!fs::is_directory(dir, ec)) return what + " " + path + ": " + dir.string() + " is not a folder";
  return "";
}

std::optional<uint32_t> parse_u32(std::string_view s) {
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  // The whole text must be used up: "0x" alone is read as decimal and stops at the x. The 64-bit v
  // lets 4294967296 be read and then refused by range.
  if (ec != std::errc() || p != s.data() + s.size() || v > 0xffffffffull) return std::nullopt;
  return uint32_t(v);
}

}  // namespace emu
