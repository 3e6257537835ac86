// The files a run reads: bounded reads (a folder, an endless device, the exact
// bound, an over-long line) and the ELF symbol table's lookups (a plain C++
// name is the function, never a static local of it; overloads and data are
// refused with the reason).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "board_elf.h"
#include "core/elf.h"
#include "core/file.h"

namespace emu {
namespace {

struct Sym {
  const char* name;
  uint32_t value;
  bool function;
};

// An ELF image of one code word whose symbol table holds `syms`, in order.
std::vector<uint8_t> elf_with_symbols(const std::vector<Sym>& syms) {
  std::vector<uint8_t> f = test::make_elf(0x0c100000, {test::kBranchSelf});
  auto put = [&](uint64_t off, uint64_t v, unsigned n) {
    if (f.size() < off + n) f.resize(off + n);
    for (unsigned i = 0; i < n; ++i) f[off + i] = uint8_t(v >> (8 * i));
  };
  std::string strtab(1, '\0');
  std::vector<uint32_t> names;
  for (const Sym& s : syms) {
    names.push_back(uint32_t(strtab.size()));
    strtab += s.name;
    strtab += '\0';
  }
  // New string and symbol tables after the file; the section headers of
  // make_elf's .symtab (1) and .strtab (2) pointed at them.
  const uint32_t str_off = uint32_t(f.size()), sym_off = str_off + uint32_t(strtab.size());
  for (size_t i = 0; i < strtab.size(); ++i) put(str_off + i, uint8_t(strtab[i]), 1);
  for (size_t i = 0; i < syms.size(); ++i) {
    uint64_t o = sym_off + 16 * (i + 1);
    put(o, names[i], 4);
    put(o + 4, syms[i].value, 4);
    put(o + 8, 4, 4);
    put(o + 12, syms[i].function ? 0x12 : 0x11, 1);  // global FUNC / OBJECT
    put(o + 14, 1, 2);
  }
  uint32_t sh_off = 0;
  std::memcpy(&sh_off, f.data() + 32, 4);
  put(sh_off + 40 + 16, sym_off, 4);
  put(sh_off + 40 + 20, 16 * (syms.size() + 1), 4);
  put(sh_off + 80 + 16, str_off, 4);
  put(sh_off + 80 + 20, strtab.size(), 4);
  return f;
}

TEST(ElfSymbols, PlainNamesFindTheFunctionAndNothingElse) {
  // The static locals come first, as the linker may place them.
  const std::vector<Sym> syms = {
      {"_ZZ6isr_tsvE1x", 0x0c1101fc, false},  // isr_ts()::x
      {"_ZZ6isr_tsvE1y", 0x0c1101f8, false},  // isr_ts()::y
      {"_Z6isr_tsv", 0x0c101270, true},       // isr_ts()
      {"_Z3sumi", 0x0c100300, true},          // sum(int)
      {"_Z3sumc", 0x0c100304, true},          // sum(char)
      {"_ZN3Foo3barEv", 0x0c100400, true},    // Foo::bar()
      {"_ZNK3Foo3bazEv", 0x0c100404, true},   // Foo::baz() const
      {"_ZN3FooclEv", 0x0c100408, true},      // Foo::operator()()
      {"uart0_init", 0x0c100500, true},       // a C name
      {"lcd_buffer", 0x0c110000, false},
  };
  ElfImage img;
  std::string err;
  ASSERT_TRUE(parse_elf(elf_with_symbols(syms), &img, &err)) << err;
  struct {
    const char* name;
    uint32_t value;     // 0: refused
    const char* error;  // a piece of the reason
  } rows[] = {
      {"isr_ts", 0x0c101270, ""},
      {"_Z6isr_tsv", 0x0c101270, ""},
      {"isr_ts()::x", 0, "is not a function"},
      {"_ZZ6isr_tsvE1x", 0, "is not a function"},
      {"sum", 0, "names 2 functions; give one of the names _Z3sumi _Z3sumc"},
      {"_Z3sumc", 0x0c100304, ""},
      {"Foo::bar", 0x0c100400, ""},
      {"Foo::baz", 0x0c100404, ""},
      {"Foo::operator()", 0x0c100408, ""},
      {"uart0_init", 0x0c100500, ""},
      {"lcd_buffer", 0, "is not a function"},
      {"isr_tss", 0, "no function \"isr_tss\""},
  };
  for (auto& r : rows) {
    std::string why;
    auto v = img.function(r.name, &why);
    if (r.value) {
      EXPECT_EQ(v, std::optional<uint32_t>(r.value)) << r.name << ": " << why;
    } else {
      EXPECT_FALSE(v) << r.name << " resolved to " << std::hex << v.value_or(0);
      EXPECT_NE(why.find(r.error), std::string::npos) << r.name << ": " << why;
    }
  }
  EXPECT_EQ(img.symbol("isr_ts"), std::optional<uint32_t>(0x0c101270))
      << "a plain name looked up as any symbol is the function too";
  EXPECT_EQ(img.symbol("isr_ts()::x"), std::optional<uint32_t>(0x0c1101fc)) << "the static by its own name";
}

TEST(ElfSymbols, ALabelInCodeIsAPlaceForAHookAndAMappingSymbolIsNot) {
  // The clock's idle loop is an assembly label: typed neither function nor
  // object, but in an executable section.
  ElfImage img;
  std::string err;
  ASSERT_TRUE(read_elf_file(FW_OUT_DIR "/despertador.elf", &img, &err)) << err;
  auto idle = img.function("despertador_idle", &err);
  ASSERT_TRUE(idle) << err;
  EXPECT_EQ(idle, img.symbol("despertador_idle"));
  for (const char* name : {"$a", "$d", "lcd_buffer"}) {
    std::string why;
    EXPECT_FALSE(img.function(name, &why)) << name << " taken for a function";
  }
}

TEST(BoundedRead, RefusesFoldersEndlessDevicesAndOverlongLines) {
  const std::string exact = test::temp_path("bounded_exact.bin");
  std::ofstream(exact, std::ios::binary) << std::string(100, 'a');
  const std::string lines = test::temp_path("bounded_lines.txt");
  std::ofstream(lines) << "wait 1s\n" << std::string(64, 'x') << "\nquit\n";
  struct {
    std::string path;
    uint64_t limit, max_line;
    const char* error;  // "" when the read succeeds
  } rows[] = {
      {exact, 100, 0, ""},
      {exact, 99, 0, "holds more than 99 bytes (the bound)"},
      {::testing::TempDir(), 1 << 20, 0, "is a directory, not a file"},
      {"/dev/zero", 1 << 20, 0, "/dev/zero holds more than 1 MiB (the bound)"},
      {"/dev/zero", 1 << 20, 4096, "/dev/zero: line 1 is longer than 4 KiB"},
      {lines, 1 << 20, 64, ""},
      {lines, 1 << 20, 63, ": line 2 is longer than 63 bytes"},
      {test::temp_path("no_such_file"), 1 << 20, 0, "cannot open "},
  };
  for (auto& r : rows) {
    std::string out, err;
    bool ok = read_file_bounded(r.path, r.limit, "the bound", &out, &err, r.max_line);
    if (!*r.error) {
      EXPECT_TRUE(ok) << r.path << ": " << err;
    } else {
      EXPECT_FALSE(ok) << r.path << " read with limit " << r.limit << " line " << r.max_line;
      EXPECT_NE(err.find(r.error), std::string::npos) << r.path << ": " << err;
      EXPECT_TRUE(out.empty()) << "nothing is kept of a refused file";
    }
  }
}

}  // namespace
}  // namespace emu
