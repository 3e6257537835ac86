/*
 * Reads a trace file of one JSON object a line and hands the events to a callback. read_trace()
 * parses each line into a single reused TraceEvent, whose parse() drives a Reader over the text
 * and stores the members in order, with ev and t also kept apart for direct access. Nested objects
 * and arrays are followed to their end but not stored. A malformed line stops the reading, with
 * its number in the error.
 */
#include "trace.h"

#include <charconv>
#include <fstream>

namespace check {

namespace {

// A cursor over one line that never moves back. After a failed string() or value() it may stand in
// the middle of a token, so parsing has to stop; a failed eat() has passed only blanks, so another
// character can be tried.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  void blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\r' || s_[i_] == '\n')) i_++;
  }
  bool eat(char c) {
    blanks();
    if (i_ < s_.size() && s_[i_] == c) {
      i_++;
      return true;
    }
    return false;
  }
  bool at_end() {
    blanks();
    return i_ == s_.size();
  }

  bool string(std::string* out) {
    if (!eat('"')) return false;
    out->clear();
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') return true;
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          *out += e;
          break;
        case 'b':
          *out += '\b';
          break;
        case 'f':
          *out += '\f';
          break;
        case 'n':
          *out += '\n';
          break;
        case 'r':
          *out += '\r';
          break;
        case 't':
          *out += '\t';
          break;
        case 'u': {
          unsigned cp = 0;
          if (i_ + 4 > s_.size()) return false;
          // from_chars stops without an error at the first character that isn't hex, as after two
          // digits in 12g4, so p has to be checked as well as ec.
          auto [p, ec] = std::from_chars(s_.data() + i_, s_.data() + i_ + 4, cp, 16);
          if (ec != std::errc() || p != s_.data() + i_ + 4) return false;
          i_ += 4;
          utf8(cp, out);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool value(JsonValue* v) {
    blanks();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '"') {
      v->kind = JsonValue::kString;
      return string(&v->text);
    }
    if (word("true") || word("false")) {
      v->kind = JsonValue::kBool;
      v->boolean = c == 't';
      return true;
    }
    if (word("null")) {
      v->kind = JsonValue::kNull;
      return true;
    }
    if (c == '{' || c == '[') {  // nothing in the trace needs these: skipped whole
      v->kind = JsonValue::kOther;
      return skip_nested();
    }
    return number(v);
  }

 private:
  bool word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  bool number(JsonValue* v) {
    const size_t start = i_;
    bool integral = true;
    // Takes the whole run of number characters and lets from_chars judge it: 1-2 is rejected
    // because p stops before the end.
    while (i_ < s_.size() && std::string_view("+-0123456789.eE").find(s_[i_]) != std::string_view::npos) {
      if (s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E') integral = false;
      i_++;
    }
    if (i_ == start) return false;
    const char* b = s_.data() + start;
    const char* e = s_.data() + i_;
    auto [p, ec] = std::from_chars(b, e, v->number);
    if (ec != std::errc() || p != e) return false;
    v->kind = JsonValue::kNumber;
    v->integer = static_cast<int64_t>(v->number);
    // Integers are parsed again, since a double can't hold each 64-bit value: 9007199254740993
    // would come out one lower. A fraction keeps the truncated cast, 2.9 giving 2.
    if (integral) {
      auto [q, ec2] = std::from_chars(b, e, v->integer);
      if (ec2 != std::errc() || q != e) return false;
    }
    return true;
  }

  bool skip_nested() {
    int depth = 0;
    std::string ignored;
    while (i_ < s_.size()) {
      const char c = s_[i_];
      // Strings go through string(), so a bracket inside quotes doesn't change depth.
      if (c == '"') {
        if (!string(&ignored)) return false;
        continue;
      }
      i_++;
      if (c == '{' || c == '[') depth++;
      if ((c == '}' || c == ']') && --depth == 0) return true;
    }
    return false;
  }

  // cp comes from four hex digits and so stays within 0xffff, for which three bytes are enough;
  // 0xe9 becomes c3 a9.
  static void utf8(unsigned cp, std::string* out) {
    if (cp < 0x80) {
      *out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      *out += static_cast<char>(0xc0 | (cp >> 6));
      *out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
      *out += static_cast<char>(0xe0 | (cp >> 12));
      *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
      *out += static_cast<char>(0x80 | (cp & 0x3f));
    }
  }

  std::string_view s_;
  size_t i_ = 0;
};

// str() returns a reference, so its empty answer has to be an object that outlives the call.
const std::string kEmpty;

}  // namespace

bool TraceEvent::parse(std::string_view line, std::string* err) {
  members_.clear();
  ev_.clear();
  t_ = 0;
  Reader r(line);
  if (!r.eat('{')) {
    *err = "not a JSON object";
    return false;
  }
  if (!r.eat('}')) {
    do {
      std::pair<std::string, JsonValue> m;
      if (!r.string(&m.first) || !r.eat(':') || !r.value(&m.second)) {
        *err = "malformed member " + std::to_string(members_.size() + 1);
        return false;
      }
      if (m.first == "ev" && m.second.kind == JsonValue::kString) ev_ = m.second.text;
      if (m.first == "t" && m.second.kind == JsonValue::kNumber) t_ = m.second.number;
      members_.push_back(std::move(m));
    } while (r.eat(','));
    if (!r.eat('}')) {
      *err = "malformed object";
      return false;
    }
  }
  if (!r.at_end()) {
    *err = "text after the object";
    return false;
  }
  return true;
}

// The first member with the key wins, and the pointer holds only until the next parse() clears
// members_.
const JsonValue* TraceEvent::get(std::string_view key) const {
  for (const auto& [k, v] : members_)
    if (k == key) return &v;
  return nullptr;
}

const std::string& TraceEvent::str(std::string_view key) const {
  const JsonValue* v = get(key);
  return v && v->kind == JsonValue::kString ? v->text : kEmpty;
}

// A missing key and a member of another kind both read as 0, so callers can't tell them from a
// real 0.
int64_t TraceEvent::integer(std::string_view key) const {
  const JsonValue* v = get(key);
  return v && v->kind == JsonValue::kNumber ? v->integer : 0;
}

bool read_trace(const std::string& path, const std::function<bool(const TraceEvent&, std::string_view)>& each,
                std::string* err) {
  std::ifstream in(path);
  if (!in) {
    *err = path + ": cannot read it";
    return false;
  }
  std::string line;
  TraceEvent e;
  for (long n = 1; std::getline(in, line); n++) {
    if (line.empty()) continue;
    std::string why;
    if (!e.parse(line, &why)) {
      *err = path + ": line " + std::to_string(n) + ": " + why;
      return false;
    }
    // A false from the callback ends the reading early but counts as success. The event and the
    // raw line are reused for the next line, so a callback that keeps any of it has to copy it.
    if (!each(e, line)) break;
  }
  return true;
}

}  // namespace check
