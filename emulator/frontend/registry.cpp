#include "frontend/registry.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace emu {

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

std::optional<double> parse_duration(std::string_view s) {
  struct Unit {
    std::string_view suffix;
    double scale;
  };
  static constexpr Unit units[] = {{"us", 1e-6}, {"ms", 1e-3}, {"s", 1.0}, {"m", 60.0}, {"h", 3600.0}};
  for (const Unit& u : units) {
    if (s.size() <= u.suffix.size() || s.substr(s.size() - u.suffix.size()) != u.suffix) continue;
    std::string_view num = s.substr(0, s.size() - u.suffix.size());
    // "ms" also ends in "s": only accept a number before the suffix.
    double v = 0;
    auto [p, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
    if (ec != std::errc() || p != num.data() + num.size() || !std::isfinite(v) || v < 0) continue;
    return v * u.scale;
  }
  return std::nullopt;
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
  if (ec != std::errc() || p != s.data() + s.size() || v > 0xffffffffull) return std::nullopt;
  return uint32_t(v);
}

}  // namespace emu
