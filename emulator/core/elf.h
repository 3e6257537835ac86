// ELF32 little-endian ARM executables: the loadable segments, the entry point
// and the symbol table (for the entry `main` and --trace-call).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace emu {

struct ElfSegment {
  uint32_t vaddr = 0;         // where the segment is placed
  uint32_t memsz = 0;         // bytes it occupies; beyond data.size() it is zero
  std::vector<uint8_t> data;  // the file's bytes (p_filesz of them)
};

struct ElfSymbol {
  std::string name;
  // A C++ function's name demangled without its parameters ("iis_playwawFile");
  // an entity local to a function keeps its whole demangled name
  // ("isr_ts()::x"); any other name as it is.
  std::string plain;
  uint32_t value = 0;  // bit 0 set for a Thumb function
  uint32_t size = 0;
  bool function = false;
};

struct ElfImage {
  uint32_t entry = 0;  // e_entry
  std::vector<ElfSegment> segments;
  std::vector<ElfSymbol> symbols;
  // The value of a defined symbol, by its name in the file or its plain
  // (demangled, unqualified by parameters) C++ name; nullopt when there is none.
  std::optional<uint32_t> symbol(std::string_view name) const;
  // The function of that name in the file, or of that plain C++ name (a plain
  // name never answers with a variable, such as a function's static local).
  // nullopt with *err when no function has the name, when it names only data,
  // or when the plain name names several functions (overloads).
  std::optional<uint32_t> function(std::string_view name, std::string* err) const;
};

// The largest ELF file read: the board's 8 MiB of memory with room for the
// symbol table and debugging information.
constexpr uint64_t kMaxElfFileBytes = 64u << 20;

// Parses an image held in memory. False with a message naming what is wrong
// (not ELF, not 32-bit little-endian ARM, a header or segment past the end of
// the file, a segment whose file size exceeds its memory size).
// read_elf_file also refuses a directory and a file larger than
// kMaxElfFileBytes.
bool parse_elf(const std::vector<uint8_t>& file, ElfImage* out, std::string* err);
bool read_elf_file(const std::string& path, ElfImage* out, std::string* err);

}  // namespace emu
