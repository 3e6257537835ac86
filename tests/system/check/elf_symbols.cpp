/*
 * Reads an ELF image whole into memory, walks its section headers to the symbol tables and keeps
 * the named, defined symbols. Each is kept under both its raw and its demangled name, so later
 * lookups are plain scans of that list and never touch the file again. load() must succeed before
 * a lookup can find anything.
 */
#include "elf_symbols.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace check {

namespace {

constexpr uint32_t kSymtab = 2;  // section type
constexpr uint16_t kUndefined = 0;
constexpr uint8_t kTypeFunc = 2, kTypeSection = 3, kTypeFile = 4;

// A read past the end leaves *v as it was, which is why callers set their variables first. Offsets
// are 64-bit, so sums of 32-bit file fields do not wrap.
template <class T>
bool read_at(const std::vector<char>& f, uint64_t off, T* v) {
  if (off + sizeof(T) > f.size()) return false;
  std::memcpy(v, f.data() + off, sizeof(T));  // little-endian, as the host
  return true;
}

std::string demangle(const std::string& name) {
  // Only mangled names go to the demangler: it also decodes bare type codes, and would turn a C
  // symbol named f into "float".
  if (name.rfind("_Z", 0) != 0) return name;
  int status = 0;
  char* d = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || d == nullptr) return name;
  std::string out(d);
  std::free(d);
  return out;
}

}  // namespace

bool ElfSymbols::load(const std::string& path, std::string* err) {
  path_ = path;
  symbols_.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *err = path + ": cannot read it";
    return false;
  }
  const std::vector<char> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // 52 bytes is the size of a 32-bit ELF header, so the header reads below stay inside the file.
  if (f.size() < 52 ||
      std::memcmp(f.data(),
                  "\x7f"
                  "ELF",
                  4) != 0 ||
      f[4] != 1 || f[5] != 1) {
    *err = path + ": not a 32-bit little-endian ELF image";
    return false;
  }
  uint32_t shoff = 0;
  uint16_t shentsize = 0, shnum = 0;
  read_at(f, 32, &shoff);
  read_at(f, 46, &shentsize);
  read_at(f, 48, &shnum);
  bool found = false;
  for (unsigned s = 0; s < shnum; s++) {
    const uint64_t sh = shoff + uint64_t{s} * shentsize;
    uint32_t type = 0, offset = 0, size = 0, link = 0;
    if (!read_at(f, sh + 4, &type) || type != kSymtab) continue;
    read_at(f, sh + 16, &offset);
    read_at(f, sh + 20, &size);
    read_at(f, sh + 24, &link);
    uint32_t str_offset = 0, str_size = 0;
    // A symbol table's link field is the index of the section that holds its names.
    const uint64_t strsh = shoff + uint64_t{link} * shentsize;
    // With both ranges checked here, the entry loop can ignore the results of its reads.
    if (link >= shnum || !read_at(f, strsh + 16, &str_offset) || !read_at(f, strsh + 20, &str_size) ||
        uint64_t{str_offset} + str_size > f.size() || uint64_t{offset} + size > f.size()) {
      *err = path + ": a damaged symbol table";
      return false;
    }
    found = true;
    for (uint32_t e = offset; e + 16 <= offset + size; e += 16) {
      uint32_t name = 0, value = 0;
      uint8_t info = 0;
      uint16_t shndx = 0;
      read_at(f, e, &name);
      read_at(f, e + 4, &value);
      read_at(f, e + 12, &info);
      read_at(f, e + 14, &shndx);
      const uint8_t kind = info & 0xf;
      if (shndx == kUndefined || kind == kTypeSection || kind == kTypeFile || name >= str_size) continue;
      const char* s0 = f.data() + str_offset + name;
      // The length is capped at the end of the string table, in case the last name has no
      // terminator.
      const std::string n(s0, strnlen(s0, str_size - name));
      if (n.empty() || n[0] == '$') continue;  // ARM mapping symbols ($a, $d)
      symbols_.push_back(Symbol{n, demangle(n), value, kind == kTypeFunc});
    }
  }
  if (!found) *err = path + ": no symbol table";
  return found;
}

// A raw name anywhere in the table wins over a demangled match, hence two passes.
std::optional<uint32_t> ElfSymbols::value(const std::string& name) const {
  for (const Symbol& s : symbols_)
    if (s.name == name) return s.value;
  for (const Symbol& s : symbols_)
    if (s.demangled == name) return s.value;
  return std::nullopt;
}

std::optional<std::string> ElfSymbols::function(const std::string& plain) const {
  std::optional<std::string> found;
  for (const Symbol& s : symbols_) {
    // Cutting at the parenthesis also reduces "isr_alm()::xtreme" to "isr_alm"; the function flag
    // keeps such data symbols out.
    if (!s.function || s.demangled.substr(0, s.demangled.find('(')) != plain) continue;
    // Overloads such as f(int) and f(char) differ in raw name and are ambiguous; a repeated
    // identical name is not.
    if (found && *found != s.name) return std::nullopt;
    found = s.name;
  }
  return found;
}

bool trace_call_options(const ElfSymbols& image, const std::vector<const char*>& functions,
                        std::vector<std::string>* options, std::string* err) {
  for (const char* f : functions) {
    const std::optional<std::string> name = image.function(f);
    if (!name) {
      *err = image.path() + ": no function " + f;
      return false;
    }
    options->push_back("--trace-call");
    options->push_back(*name);
  }
  return true;
}

}  // namespace check
