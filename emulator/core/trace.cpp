/*
 * Writes events as JSON lines to a file that Trace owns from open() until it is destroyed. event()
 * prints a line piece by piece: names and text values go through escape(), which is escape_bytes()
 * in its JSON form, while numbers and booleans are printed bare. Until open() has succeeded,
 * event() and flush() do nothing, so callers need no check of their own.
 */
#include "core/trace.h"

#include <cinttypes>

namespace emu {

Trace::~Trace() {
  if (out_) std::fclose(out_);
}

bool Trace::open(const std::string& path) {
  // A second open() replaces the first file, whose handle would be lost if it were not closed
  // here.
  if (out_) std::fclose(out_);
  out_ = std::fopen(path.c_str(), "w");
  return out_ != nullptr;
}

void Trace::flush() {
  if (out_) std::fflush(out_);
}

std::string escape_bytes(std::string_view s, ByteEscape form) {
  std::string r;
  r.reserve(s.size() + 2);
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        r += "\\\"";
        break;
      case '\\':
        r += "\\\\";
        break;
      case '\n':
        r += "\\n";
        break;
      case '\r':
        r += "\\r";
        break;
      case '\t':
        r += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          char b[8];
          if (form == ByteEscape::json)
            std::snprintf(b, sizeof b, "\\u%04x", c);
          else
            std::snprintf(b, sizeof b, "\\x%02x", c);
          r += b;
        } else {
          r += char(c);
        }
    }
  }
  return r;
}

std::string Trace::escape(std::string_view s) { return escape_bytes(s, ByteEscape::json); }

void Trace::event(double t, std::string_view ev, std::initializer_list<Field> fields) {
  if (!out_) return;
  std::fprintf(out_, "{\"t\":%.9f,\"ev\":\"%s\"", t, escape(ev).c_str());
  for (const Field& f : fields) {
    std::fprintf(out_, ",\"%s\":", escape(f.key).c_str());
    if (auto* i = std::get_if<int64_t>(&f.value))
      std::fprintf(out_, "%" PRId64, *i);
    else if (auto* u = std::get_if<uint64_t>(&f.value))
      std::fprintf(out_, "%" PRIu64, *u);
    else if (auto* s = std::get_if<std::string_view>(&f.value))
      std::fprintf(out_, "\"%s\"", escape(*s).c_str());
    else if (auto* b = std::get_if<bool>(&f.value))
      std::fputs(*b ? "true" : "false", out_);
    else if (auto* d = std::get_if<double>(&f.value))
      std::fprintf(out_, "%.9g", *d);
  }
  std::fputs("}\n", out_);
}

}  // namespace emu
