// The emulator's trace, one flat JSON object a line ({"t": 1.5, "ev": "call",
// "fn": "...", "r0": 123, ...}), read an event at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace check {

struct JsonValue {
  enum Kind { kNull, kBool, kNumber, kString, kOther } kind = kNull;
  std::string text;     // a string's contents, decoded
  double number = 0;    // a number (integers exact up to 2^53)
  int64_t integer = 0;  // a number without fraction or exponent, exact
  bool boolean = false;
};

class TraceEvent {
 public:
  // Parses one line; false, with the reason in *err, when it is no JSON object.
  bool parse(std::string_view line, std::string* err);

  const std::string& ev() const { return ev_; }
  double t() const { return t_; }
  // A member, or nullptr.
  const JsonValue* get(std::string_view key) const;
  // A string member ("" when missing), an integer member (0 when missing).
  const std::string& str(std::string_view key) const;
  int64_t integer(std::string_view key) const;

 private:
  std::vector<std::pair<std::string, JsonValue>> members_;
  std::string ev_;
  double t_ = 0;
};

// Calls each(event, line) for every line of the trace, until it returns
// false; false, with *err naming the file and line, when the file is
// unreadable or a line is malformed.
bool read_trace(const std::string& path, const std::function<bool(const TraceEvent&, std::string_view)>& each,
                std::string* err);

}  // namespace check
