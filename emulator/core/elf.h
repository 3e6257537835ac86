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
  std::string plain;   // a C++ name demangled without its parameters ("iis_playwawFile"), else the name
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
};

// Parses an image held in memory. False with a message naming what is wrong
// (not ELF, not 32-bit little-endian ARM, a header or segment past the end of
// the file, a segment whose file size exceeds its memory size).
bool parse_elf(const std::vector<uint8_t>& file, ElfImage* out, std::string* err);
bool read_elf_file(const std::string& path, ElfImage* out, std::string* err);

}  // namespace emu
