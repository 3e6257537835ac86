/*
 * Turns the bytes of an ELF executable into an ElfImage and answers name lookups on it.
 * read_elf_file reads the file within a size limit and passes the bytes to parse_elf, which checks
 * the header, copies the loadable segments and then collects the symbols, storing a demangled
 * plain name beside each name from the file. Parsing fills a local image that is moved out only at
 * the end, so a failure leaves the caller's image untouched. The lookups scan the symbols in table
 * order and prefer a name from the file over a plain one.
 */
#include "core/elf.h"

#include <cxxabi.h>

#include <cstdlib>
#include <cstring>

#include "core/file.h"

namespace emu {

namespace {

constexpr uint16_t kEtExec = 2, kEmArm = 40;
constexpr uint32_t kPtLoad = 1, kShtSymtab = 2;
constexpr uint8_t kSttNotype = 0, kSttFunc = 2;
constexpr uint32_t kShfExecinstr = 4;
constexpr uint16_t kShnUndef = 0;

// Leaves *v unchanged when the value would run past the end, so callers either test the result or
// start from zero. The offset is 64-bit so that sums of 32-bit header fields do not wrap before
// the comparison.
template <class T>
bool get(const std::vector<uint8_t>& f, uint64_t off, T* v) {
  if (off + sizeof(T) > f.size()) return false;
  std::memcpy(v, f.data() + off, sizeof(T));  // the host is little-endian like the image
  return true;
}

// Where the parameter list of a demangled function name begins, skipping
// template arguments and the name of `operator()`; npos when there is none.
size_t parameter_list(const std::string& d) {
  int depth = 0;
  for (size_t i = 0; i < d.size(); ++i) {
    if (d.compare(i, 10, "operator()") == 0) {
      // With the loop's own increment this skips all ten characters, so "operator()(int)" yields
      // 10, the second parenthesis.
      i += 9;
      continue;
    }
    if (d.compare(i, 9, "operator<") == 0 || d.compare(i, 9, "operator>") == 0) {
      // The brackets of an operator name must not count as template depth. This lands on the first
      // one and the loop below takes the rest, as in "operator<<".
      i += 8;
      while (i + 1 < d.size() && (d[i + 1] == '<' || d[i + 1] == '>' || d[i + 1] == '=')) ++i;
      continue;
    }
    char c = d[i];
    if (c == '<') ++depth;
    if (c == '>') --depth;
    if (c == '(' && depth == 0) return i;
  }
  return std::string::npos;
}

// The C++ name without its parameter list: "iis_playwawFile(unsigned char*)"
// is "iis_playwawFile". A name that goes on after the list is an entity local
// to a function ("isr_ts()::x", a static variable of isr_ts) and keeps its
// whole demangled name, so that it never answers for the function.
std::string plain_name(const std::string& name) {
  if (name.rfind("_Z", 0) != 0) return name;
  int status = 0;
  // The demangler allocates the buffer with malloc, hence the copy and the free below.
  char* d = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  if (status != 0 || !d) return name;
  std::string r(d);
  std::free(d);
  size_t open = parameter_list(r);
  if (open == std::string::npos) return r;
  int depth = 0;
  // Parentheses nest when a parameter is a function pointer: in "f(int (*)(int))" the depth
  // returns to 0 only at the last one.
  size_t close = open;
  for (; close < r.size(); ++close) {
    if (r[close] == '(') ++depth;
    if (r[close] == ')' && --depth == 0) break;
  }
  std::string rest = close < r.size() ? r.substr(close + 1) : "";
  // Qualifiers of a member function are still the function.
  for (const char* q : {" const", " volatile", " &&", " &", " noexcept"})
    for (size_t at; (at = rest.find(q)) == 0;) rest.erase(0, std::strlen(q));
  // "A::f() const" has nothing left after the qualifiers are removed and becomes "A::f";
  // "isr_ts()::x" still has "::x" and is returned whole.
  return rest.empty() ? r.substr(0, open) : r;
}

}  // namespace

// Finishes a pass over the file's names before trying plain ones, so an exact match late in the
// table beats an earlier plain match. Among overloads the first in the table answers.
std::optional<uint32_t> ElfImage::symbol(std::string_view name) const {
  for (const ElfSymbol& s : symbols)
    if (s.name == name) return s.value;
  for (const ElfSymbol& s : symbols)
    if (s.plain == name) return s.value;
  return std::nullopt;
}

// err must point to a string, since each failure writes to it; on success it is not touched.
std::optional<uint32_t> ElfImage::function(std::string_view name, std::string* err) const {
  for (const ElfSymbol& s : symbols)
    if (s.function && s.name == name) return s.value;
  std::vector<const ElfSymbol*> found;
  for (const ElfSymbol& s : symbols) {
    if (!s.function || s.plain != name) continue;
    bool same = false;
    // Symbols at the same address count as one function. The compiler may emit a constructor under
    // two mangled names with one plain name and one address, and that is not ambiguous.
    for (const ElfSymbol* f : found) same |= f->value == s.value;
    if (!same) found.push_back(&s);
  }
  if (found.size() == 1) return found[0]->value;
  std::string n(name);
  if (found.empty()) {
    bool data = false;
    for (const ElfSymbol& s : symbols) data |= s.name == name || s.plain == name;
    *err = data ? "\"" + n + "\" is not a function" : "no function \"" + n + "\"";
  } else {
    *err = "\"" + n + "\" names " + std::to_string(found.size()) + " functions; give one of the names";
    for (const ElfSymbol* f : found) *err += " " + f->name;
  }
  return std::nullopt;
}

bool parse_elf(const std::vector<uint8_t>& f, ElfImage* out, std::string* err) {
  auto fail = [&](const std::string& m) {
    *err = m;
    return false;
  };
  // 52 bytes is the whole ELF32 header, so the field reads below cannot fail and their results are
  // not tested. The magic is split in two literals because "\x7fE" would read the E as another hex
  // digit.
  if (f.size() < 52 || std::memcmp(f.data(),
                                   "\x7f"
                                   "ELF",
                                   4) != 0)
    return fail("not an ELF file");
  if (f[4] != 1 || f[5] != 1) return fail("not a 32-bit little-endian ELF file");
  uint16_t type = 0, machine = 0, phentsize = 0, phnum = 0, shentsize = 0, shnum = 0;
  uint32_t entry = 0, phoff = 0, shoff = 0;
  get(f, 16, &type);
  get(f, 18, &machine);
  get(f, 24, &entry);
  get(f, 28, &phoff);
  get(f, 32, &shoff);
  get(f, 42, &phentsize);
  get(f, 44, &phnum);
  get(f, 46, &shentsize);
  get(f, 48, &shnum);
  if (machine != kEmArm) return fail("not an ARM executable");
  if (type != kEtExec) return fail("not an executable (ELF type " + std::to_string(type) + ")");
  if (phnum == 0) return fail("no program headers");
  if (phentsize < 32) return fail("malformed program header table");

  ElfImage img;
  img.entry = entry;
  for (unsigned i = 0; i < phnum; ++i) {
    // Computed in 64 bits: an offset of 0xFFFFFFF0 plus 32 would wrap to 0x10 in 32 bits and pass
    // the bounds check.
    uint64_t ph = uint64_t(phoff) + uint64_t(i) * phentsize;
    uint32_t ptype, offset, vaddr, filesz, memsz;
    if (!get(f, ph, &ptype) || !get(f, ph + 4, &offset) || !get(f, ph + 8, &vaddr) ||
        !get(f, ph + 16, &filesz) || !get(f, ph + 20, &memsz))
      return fail("program header " + std::to_string(i) + " lies past the end of the file");
    if (ptype != kPtLoad || memsz == 0) continue;
    if (filesz > memsz) return fail("segment " + std::to_string(i) + ": file size exceeds memory size");
    if (uint64_t(offset) + filesz > f.size())
      return fail("segment " + std::to_string(i) + " lies past the end of the file");
    ElfSegment s;
    s.vaddr = vaddr;
    s.memsz = memsz;
    // Only the file's bytes are copied: with filesz 0x100 and memsz 0x300, the last 0x200 bytes
    // are left for the loader to zero.
    s.data.assign(f.begin() + offset, f.begin() + offset + filesz);
    img.segments.push_back(std::move(s));
  }
  if (img.segments.empty()) return fail("no loadable segment");

  // Symbols: the first SHT_SYMTAB and its string table. An image without one
  // still loads (its entry is then e_entry).
  if (shoff && shnum && shentsize >= 40) {
    // A label in code (an assembly label, typed neither function nor object)
    // is a place a hook can stand, as a function is; mapping symbols ($a, $t,
    // $d) only mark what follows them.
    auto in_code = [&](uint16_t shndx) {
      uint32_t flags = 0;
      // Special indexes such as 0xFFF1, an absolute symbol, normally lie beyond shnum and so do
      // not count as code.
      return shndx < shnum && get(f, uint64_t(shoff) + uint64_t(shndx) * shentsize + 8, &flags) &&
             (flags & kShfExecinstr);
    };
    for (unsigned i = 0; i < shnum; ++i) {
      uint64_t sh = uint64_t(shoff) + uint64_t(i) * shentsize;
      uint32_t stype = 0, soff = 0, ssize = 0, slink = 0, sentsize = 0;
      if (!get(f, sh + 4, &stype) || stype != kShtSymtab) continue;
      get(f, sh + 16, &soff);
      get(f, sh + 20, &ssize);
      get(f, sh + 24, &slink);
      get(f, sh + 36, &sentsize);
      uint64_t str_sh = uint64_t(shoff) + uint64_t(slink) * shentsize;
      uint32_t stroff = 0, strsize = 0;
      if (slink >= shnum || !get(f, str_sh + 16, &stroff) || !get(f, str_sh + 20, &strsize) ||
          uint64_t(stroff) + strsize > f.size() || uint64_t(soff) + ssize > f.size() || sentsize < 16)
        return fail("malformed symbol table");
      // An entry is read only if all its 16 bytes fit: a table of 40 bytes with 16-byte entries
      // gives two, and the last 8 bytes are ignored. The check that sentsize is at least 16 also
      // keeps this loop advancing.
      for (uint64_t o = soff; o + 16 <= uint64_t(soff) + ssize; o += sentsize) {
        uint32_t name = 0, value = 0, size = 0;
        uint8_t info = 0;
        uint16_t shndx = 0;
        get(f, o, &name);
        get(f, o + 4, &value);
        get(f, o + 8, &size);
        get(f, o + 12, &info);
        get(f, o + 14, &shndx);
        // The name offset must lie inside the string table, or strsize - name below would wrap.
        if (shndx == kShnUndef || name >= strsize) continue;
        const char* p = reinterpret_cast<const char*>(f.data() + stroff + name);
        // The length is bounded, so a last name without a terminator ends with the table.
        size_t len = strnlen(p, strsize - name);
        if (len == 0) continue;
        std::string n(p, len);
        std::string plain = plain_name(n);
        // The low four bits are the type and the high four the binding: 0x12 is a global function.
        uint8_t type = info & 0xf;
        bool code = type == kSttFunc || (type == kSttNotype && n[0] != '$' && in_code(shndx));
        // n is moved away here, so plain and code have to be worked out before.
        img.symbols.push_back(ElfSymbol{std::move(n), std::move(plain), value, size, code});
      }
      break;
    }
  }
  *out = std::move(img);
  return true;
}

bool read_elf_file(const std::string& path, ElfImage* out, std::string* err) {
  std::vector<uint8_t> bytes;
  // The reader's message is passed on as it is; only parse errors get the path put in front.
  if (!read_file_bounded(path, kMaxElfFileBytes, "an image is at most that: memory and symbols", &bytes, err))
    return false;
  if (!parse_elf(bytes, out, err)) {
    *err = path + ": " + *err;
    return false;
  }
  return true;
}

}  // namespace emu
