/*
 * Writes and reads nested, named sections: a name, a 64-bit length, then the contents. The writer
 * reserves the length in begin() and patches it in end(), while the reader keeps a stack of
 * section ends that bounds its reads. The first failure is kept and makes later reads return zero
 * or empty values, so callers can read a whole part and check ok() afterwards.
 */
#include "core/state.h"

namespace emu {

void StateWriter::begin(std::string_view name) {
  str(name);
  open_.push_back(data_.size());
  u64(0);  // the section's length, filled in by end()
}

void StateWriter::end() {
  size_t at = open_.back();
  open_.pop_back();
  // The 8 bytes of the length field don't count: a field at offset 12 in 30 bytes of data gives
  // 10.
  uint64_t n = data_.size() - at - 8;
  for (unsigned i = 0; i < 8; ++i) data_[at + i] = uint8_t(n >> (8 * i));
}

std::string StateReader::where() const {
  std::string w;
  for (const Open& o : open_) w += (w.empty() ? "" : "/") + o.name;
  return w.empty() ? "the state" : "section " + w;
}

bool StateReader::have(uint64_t n, const char* what) {
  if (!ok()) return false;
  const uint8_t* limit = open_.empty() ? end_ : open_.back().end;
  // Compares with the bytes left instead of computing p_ + n, which a huge damaged length could
  // overflow.
  if (n > uint64_t(limit - p_)) {
    fail(std::string("ends inside ") + what);
    return false;
  }
  return true;
}

uint64_t StateReader::get(unsigned n) {
  if (!have(n, "a value")) return 0;
  uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) v |= uint64_t(p_[i]) << (8 * i);
  p_ += n;
  return v;
}

// On a length mismatch or an earlier error, `out` is left untouched.
void StateReader::bytes(void* out, size_t n) {
  uint64_t len = u64();
  if (ok() && len != n) {
    fail("holds a block of " + std::to_string(len) + " bytes where " + std::to_string(n) + " belong");
    return;
  }
  if (!have(len, "a block")) return;
  std::memcpy(out, p_, n);
  p_ += n;
}

std::vector<uint8_t> StateReader::bytes() {
  uint64_t len = u64();
  // Checked before allocating, so a damaged length can't ask for a huge buffer.
  if (!have(len, "a block")) return {};
  std::vector<uint8_t> v(p_, p_ + len);
  p_ += len;
  return v;
}

std::string StateReader::str() {
  std::vector<uint8_t> b = bytes();
  return std::string(b.begin(), b.end());
}

std::deque<uint8_t> StateReader::byte_queue() {
  uint64_t len = u64();
  if (!have(len, "a queue")) return {};
  std::deque<uint8_t> q(p_, p_ + len);
  p_ += len;
  return q;
}

void StateReader::begin(std::string_view name) {
  std::string found = str();
  uint64_t len = u64();
  if (!ok()) return;
  if (found != name) {
    fail("holds section \"" + found + "\" where \"" + std::string(name) + "\" belongs");
    return;
  }
  // Runs before the push, so the length is held against the parent's end.
  if (!have(len, "a section")) return;
  open_.push_back(Open{std::string(name), p_ + len, open_.empty() ? end_ : open_.back().end});
}

void StateReader::end() {
  // A begin() that failed pushed nothing, so its matching end() may find the stack empty.
  if (open_.empty()) return;
  if (ok() && p_ != open_.back().end)
    fail("has " + std::to_string(open_.back().end - p_) + " bytes more than this build reads");
  p_ = open_.back().end;
  open_.pop_back();
}

std::string StateReader::next_section() const {
  if (!ok()) return "";
  // Reading from a copy leaves this reader's position and error unchanged.
  StateReader peek = *this;
  std::string name = peek.str();
  return peek.ok() ? name : "";
}

void StateReader::fail(const std::string& why) {
  if (ok()) error_ = where() + " " + why;
  p_ = end_;
}

// Passing an earlier result as `h` continues the digest over another block; with n = 0, `h` comes
// back as it was.
uint64_t fnv1a64(const void* data, size_t n, uint64_t h) {
  const auto* b = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; ++i) {
    h ^= b[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace emu
