// Host-side test bus: what register accesses do when the firmware is compiled
// natively for unit tests. Every access is recorded in order; reads answer from
// a scripted sequence, a read hook, or the last value written (the register
// file). Fixed SDRAM addresses (vector slots, data images) are backed by host
// memory.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "port.h"

namespace testbus {

struct Access {
  char kind;  // 'R' or 'W'
  uint32_t addr;
  uint32_t value;
  unsigned size;  // bytes: 1, 2 or 4
  bool operator==(const Access&) const = default;
};

// Back to power-on: empty log, register file, scripts, hooks, memory, vectors.
void reset();

const std::vector<Access>& log();
void clear_log();
// Writes only, optionally to one address.
std::vector<Access> writes();
std::vector<uint32_t> writes_to(uint32_t addr);
// Accesses (reads and writes) to a set of addresses, in order.
std::vector<Access> accesses_to(const std::vector<uint32_t>& addrs);

// Register file: the value a read returns when nothing else answers.
void set(uint32_t addr, uint32_t value);
uint32_t get(uint32_t addr);

// The next reads of addr return these values in turn, then the register file.
void script(uint32_t addr, std::vector<uint32_t> values);
// Reads of addr call fn (after any script is exhausted).
void on_read(uint32_t addr, std::function<uint32_t()> fn);
// Writes to addr also call fn with the value (after the register file update).
void on_write(uint32_t addr, std::function<void(uint32_t)> fn);

// Vector slots written through port::vector_slot.
port::isr_t vector(uint32_t addr);

// Fake status register behind port::read_cpsr / write_cpsr_c.
void set_cpsr(uint32_t v);
uint32_t cpsr();

// Called by port::relax() inside busy loops; lets a test advance a fake device.
void on_relax(std::function<void()> fn);
uint64_t relax_count();

// Called by port::spin(turns), the fixed busy-wait, with its number of turns.
void on_spin(std::function<void(uint32_t turns)> fn);

}  // namespace testbus
