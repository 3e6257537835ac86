// Save states: the whole board written to bytes and read back. Every part of
// the board (the core, memory, the scheduler, each model) writes one named
// section; the reader checks that each part reads the section the writer left
// for it, to its last byte, so a part that reads more or less than it wrote is
// named instead of corrupting the parts after it.
//
// Values are little-endian fixed-width integers, doubles as their bits,
// strings and byte blocks with a 64-bit length. A reader's first error sticks:
// every read after it gives 0, and error() says what and where.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace emu {

class StateWriter {
 public:
  void u8(uint8_t v) { put(v, 1); }
  void u16(uint16_t v) { put(v, 2); }
  void u32(uint32_t v) { put(v, 4); }
  void u64(uint64_t v) { put(v, 8); }
  void i64(int64_t v) { put(uint64_t(v), 8); }
  void boolean(bool v) { put(v ? 1 : 0, 1); }
  void f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    put(bits, 8);
  }
  void bytes(const void* p, size_t n) {
    u64(n);
    const auto* b = static_cast<const uint8_t*>(p);
    data_.insert(data_.end(), b, b + n);
  }
  void str(std::string_view s) { bytes(s.data(), s.size()); }
  void byte_queue(const std::deque<uint8_t>& q) {
    u64(q.size());
    data_.insert(data_.end(), q.begin(), q.end());
  }

  // A named part of the state; sections nest.
  void begin(std::string_view name);
  void end();

  const std::vector<uint8_t>& data() const { return data_; }

 private:
  void put(uint64_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) data_.push_back(uint8_t(v >> (8 * i)));
  }
  std::vector<uint8_t> data_;
  std::vector<size_t> open_;  // where each open section's length goes
};

class StateReader {
 public:
  StateReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}

  uint8_t u8() { return uint8_t(get(1)); }
  uint16_t u16() { return uint16_t(get(2)); }
  uint32_t u32() { return uint32_t(get(4)); }
  uint64_t u64() { return get(8); }
  int64_t i64() { return int64_t(get(8)); }
  bool boolean() { return get(1) != 0; }
  double f64() {
    uint64_t bits = get(8);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }
  // A block of exactly `n` bytes into p (a block of another length is an error).
  void bytes(void* p, size_t n);
  std::vector<uint8_t> bytes();
  std::string str();
  std::deque<uint8_t> byte_queue();

  // The section `name` must come next (and its parent must hold it); end()
  // checks that it was read to its last byte.
  void begin(std::string_view name);
  void end();
  // The name of the section that comes next ("" at the end or after an error).
  std::string next_section() const;

  // A part's own check failed (a value no state of this build holds).
  void fail(const std::string& why);
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  bool at_end() const { return p_ == end_; }

 private:
  uint64_t get(unsigned n);
  bool have(uint64_t n, const char* what);
  std::string where() const;

  const uint8_t* p_;
  const uint8_t* end_;
  struct Open {
    std::string name;
    const uint8_t* end;
    const uint8_t* outer_end;
  };
  std::vector<Open> open_;
  std::string error_;
};

// FNV-1a, 64 bits: the digest a state keeps of its payload and of the images
// it was taken with (to tell a damaged or mismatched file, not for security).
uint64_t fnv1a64(const void* data, size_t n, uint64_t h = 0xcbf29ce484222325ull);

}  // namespace emu
