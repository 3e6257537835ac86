// Differential harness: the core and unicorn (TI925T, an ARMv4T) execute the
// same generated instruction, one at a time, from the same state; registers,
// CPSR, SPSR and the scratch memory must agree after each step.
//
// The generator emits architecturally defined encodings only. Left out, and
// covered by the table tests instead: the unpredictable forms (register-shift
// operands and STR sources in the PC, write-back with the base equal to the
// destination or in an LDM list, ...), unaligned word and halfword accesses
// (unicorn does not rotate them as ARMv4 does), SWI, undefined and coprocessor
// instructions, empty register lists, and returns that copy the SPSR into the
// CPSR (exception entry and return cannot be driven through unicorn).
#pragma once

#include <unicorn/unicorn.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/cpu.h"

namespace coretest {

constexpr uint32_t kCode = 0x0c000000, kCodeSize = 0x10000;
constexpr uint32_t kData = 0x0c010000, kDataSize = 0x1000;

class Diff {
 public:
  explicit Diff(uint64_t seed);
  ~Diff();
  // Generates and runs `n` instructions; returns "" or the first disagreement.
  std::string run(uint64_t n, bool thumb_start);
  uint64_t executed() const { return executed_; }
  uint64_t thumb_executed() const { return thumb_executed_; }

 private:
  uint32_t rnd() { return uint32_t(rng_()); }
  unsigned below(unsigned n) { return unsigned(rng_() % n); }
  bool coin() { return rng_() & 1; }
  uint32_t value();
  unsigned low_reg() { return below(8); }
  unsigned reg_no_pc() { return below(15); }
  uint32_t code_addr(bool thumb);
  uint32_t data_base() { return kData + 0x400 + (below(0x800) & ~3u); }

  void set_reg(unsigned n, uint32_t v);
  void write_data32(uint32_t addr, uint32_t v);
  void place(uint32_t pc, const uint8_t* bytes, unsigned len);

  // Each returns the instruction (and may set registers/memory it needs).
  uint32_t gen_arm(std::string& what);
  uint32_t gen_thumb(std::string& what, bool& pair);

  std::string compare(const std::string& what, uint32_t insn, const std::function<std::string()>& before);
  std::string state_ours() const;
  std::string state_uc() const;

  std::mt19937_64 rng_;
  uc_engine* uc_ = nullptr;
  std::vector<uint8_t> code_, data_;
  emu::Bus bus_;
  emu::Cpu cpu_;
  uint64_t executed_ = 0, thumb_executed_ = 0;
  bool prefer_thumb_ = false;
};

}  // namespace coretest
