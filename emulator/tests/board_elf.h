// A minimal ELF32 ARM executable built in memory for the machine tests: one
// PT_LOAD segment of code words (plus zero-filled memory beyond it) and a
// symbol table with `main` at its start.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace emu::test {

inline std::vector<uint8_t> make_elf(uint32_t vaddr, const std::vector<uint32_t>& words,
                                     uint32_t extra_zero = 0, uint16_t machine = 40) {
  std::vector<uint8_t> f;
  auto put = [&](uint64_t off, uint64_t v, unsigned n) {
    if (f.size() < off + n) f.resize(off + n);
    for (unsigned i = 0; i < n; ++i) f[off + i] = uint8_t(v >> (8 * i));
  };
  const uint32_t code_off = 52 + 32, code_size = uint32_t(words.size() * 4);
  const uint32_t strtab_off = code_off + code_size;
  const char strtab[] = "\0main";  // names: "" at 0, "main" at 1
  const uint32_t symtab_off = strtab_off + sizeof strtab;
  const uint32_t sh_off = symtab_off + 2 * 16;
  // ELF header
  const uint8_t ident[16] = {0x7f, 'E', 'L', 'F', 1, 1, 1};
  f.assign(ident, ident + 16);
  put(16, 2, 2);        // ET_EXEC
  put(18, machine, 2);  // EM_ARM
  put(20, 1, 4);
  put(24, vaddr, 4);   // e_entry
  put(28, 52, 4);      // e_phoff
  put(32, sh_off, 4);  // e_shoff
  put(36, 0x05000000, 4);
  put(40, 52, 2);
  put(42, 32, 2);
  put(44, 1, 2);
  put(46, 40, 2);
  put(48, 3, 2);  // null, .symtab, .strtab
  put(50, 0, 2);
  // Program header
  put(52, 1, 4);
  put(56, code_off, 4);
  put(60, vaddr, 4);
  put(64, vaddr, 4);
  put(68, code_size, 4);
  put(72, code_size + extra_zero, 4);
  put(76, 7, 4);
  put(80, 4, 4);
  for (size_t i = 0; i < words.size(); ++i) put(code_off + 4 * i, words[i], 4);
  for (size_t i = 0; i < sizeof strtab; ++i) put(strtab_off + i, uint8_t(strtab[i]), 1);
  // Symbols: null, main (global function in section 1)
  put(symtab_off + 16, 1, 4);
  put(symtab_off + 20, vaddr, 4);
  put(symtab_off + 24, code_size, 4);
  put(symtab_off + 28, 0x12, 1);
  put(symtab_off + 30, 1, 2);
  // Sections: [0] null, [1] .symtab (link 2), [2] .strtab
  put(sh_off + 40 * 3 - 1, 0, 1);
  put(sh_off + 40 + 4, 2, 4);
  put(sh_off + 40 + 16, symtab_off, 4);
  put(sh_off + 40 + 20, 32, 4);
  put(sh_off + 40 + 24, 2, 4);
  put(sh_off + 40 + 36, 16, 4);
  put(sh_off + 80 + 4, 3, 4);
  put(sh_off + 80 + 16, strtab_off, 4);
  put(sh_off + 80 + 20, sizeof strtab, 4);
  return f;
}

// A file name in the test temporary directory that no other test process uses:
// CTest runs the cases of one program in parallel processes.
inline std::string temp_path(const std::string& name) {
  return ::testing::TempDir() + std::to_string(::getpid()) + "_" + name;
}

inline std::string write_elf(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = temp_path(name);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return path;
}

// A few ARM encodings the programs use.
inline uint32_t mov_imm(unsigned rd, uint32_t imm8) { return 0xe3a00000 | (rd << 12) | imm8; }
constexpr uint32_t kBranchSelf = 0xeafffffe;    // b .
constexpr uint32_t kSwi = 0xef000000;           // swi 0
constexpr uint32_t kUndefined = 0xe7f000f0;     // permanently undefined
constexpr uint32_t kMrsR0Cpsr = 0xe10f0000;     // mrs r0, cpsr
constexpr uint32_t kMovR1Sp = 0xe1a0100d;       // mov r1, sp
constexpr uint32_t kEnableIrqSvc = 0xe321f053;  // msr cpsr_c, #0x53 (SVC, F set, I clear)
inline uint32_t ldr_pc_rel(unsigned rd, uint32_t at, uint32_t literal_at) {  // ldr rd, [pc, #k]
  return 0xe59f0000 | (rd << 12) | (literal_at - (at + 8));
}
constexpr uint32_t kLdrR1R0 = 0xe5901000;   // ldr r1, [r0]
constexpr uint32_t kAddR1One = 0xe2811001;  // add r1, r1, #1
constexpr uint32_t kStrR1R0 = 0xe5801000;   // str r1, [r0]

}  // namespace emu::test
