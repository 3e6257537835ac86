// Test-bus fixtures shared by the board-support tests: the console seen from
// the outside (bytes sent, bytes typed) and an escape from loops that never end.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "s3c44b0x.h"
#include "testbus.h"

namespace testbus {
// Register accesses print as "W 0x01d00020 = 0x41 (1)" in failure messages.
inline void PrintTo(const Access& a, std::ostream* os) {
  char text[48];
  std::snprintf(text, sizeof text, "%c 0x%08x = 0x%x (%u)", a.kind, a.addr, a.value, a.size);
  *os << text;
}
}  // namespace testbus

namespace bsp1 {

// Every byte written to UTXH0 so far.
inline std::string console_output() {
  std::string s;
  for (uint32_t v : testbus::writes_to(UTXH0.address)) s.push_back(static_cast<char>(v));
  return s;
}

// Thrown by a fixture to leave firmware code that waits or loops for ever.
struct Escape : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The bytes arrive one by one in the receive FIFO; reading past them escapes
// instead of waiting for ever.
inline void type_on_console(const std::string& bytes) {
  auto pending = std::make_shared<std::deque<uint8_t>>(bytes.begin(), bytes.end());
  testbus::on_read(UFSTAT0.address, [pending]() -> uint32_t {
    if (pending->empty()) throw Escape("console read past the typed input");
    return 1;  // one byte in the receive FIFO
  });
  testbus::on_read(URXH0.address, [pending]() -> uint32_t {
    uint8_t b = pending->front();
    pending->pop_front();
    return b;
  });
}

// Escapes after n calls of port::relax (inside busy loops).
inline void escape_after_relaxes(uint64_t n) {
  auto seen = std::make_shared<uint64_t>(0);
  testbus::on_relax([seen, n] {
    if (++*seen >= n) throw Escape("loop left by the test");
  });
}

}  // namespace bsp1
