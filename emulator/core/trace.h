// The run's trace: one JSON object per line, {"t": <virtual seconds>, "ev": "<kind>", ...}.
// Nothing in it depends on the wall clock, so the same run gives the same bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

namespace emu {

// Backslash escaping of arbitrary bytes, as the trace's JSON strings and the
// scenario runner's messages share it: \" \\ \n \r \t by name, every other
// control or non-ASCII byte as \u00XX (JSON) or \xXX (the scenario language).
enum class ByteEscape { json, scenario };
std::string escape_bytes(std::string_view s, ByteEscape form);

class Trace {
 public:
  struct Field {
    std::string_view key;
    std::variant<int64_t, uint64_t, std::string_view, bool, double> value;
    Field(std::string_view k, int v) : key(k), value(int64_t(v)) {}
    Field(std::string_view k, unsigned v) : key(k), value(uint64_t(v)) {}
    Field(std::string_view k, long v) : key(k), value(int64_t(v)) {}
    Field(std::string_view k, unsigned long v) : key(k), value(uint64_t(v)) {}
    Field(std::string_view k, long long v) : key(k), value(int64_t(v)) {}
    Field(std::string_view k, unsigned long long v) : key(k), value(uint64_t(v)) {}
    Field(std::string_view k, bool v) : key(k), value(v) {}
    Field(std::string_view k, double v) : key(k), value(v) {}
    Field(std::string_view k, std::string_view v) : key(k), value(v) {}
    Field(std::string_view k, const char* v) : key(k), value(std::string_view(v)) {}
    Field(std::string_view k, const std::string& v) : key(k), value(std::string_view(v)) {}
  };

  Trace() = default;
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  bool open(const std::string& path);  // false if the file cannot be written
  bool enabled() const { return out_ != nullptr; }
  // t is virtual seconds; written with nine decimals (nanoseconds).
  void event(double t, std::string_view ev, std::initializer_list<Field> fields = {});
  void flush();

  // JSON string escaping (console text carries arbitrary bytes: \u00XX for
  // control and non-ASCII bytes, so the line stays valid UTF-8).
  static std::string escape(std::string_view s);

 private:
  std::FILE* out_ = nullptr;
};

}  // namespace emu
