// The symbol table of a 32-bit little-endian ELF image: the addresses the
// scenarios poke and the functions the emulator is asked to trace, by the
// names the sources give them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace check {

struct Symbol {
  std::string name;       // as in the file (mangled for C++)
  std::string demangled;  // "isr_alm()", "isr_alm()::xtreme"; the name itself for C names
  uint32_t value = 0;
  bool function = false;
};

class ElfSymbols {
 public:
  // False, with the reason in *err, when the file is unreadable or no ELF
  // image with a symbol table.
  bool load(const std::string& path, std::string* err);

  // A defined symbol by its name in the file or its demangled name.
  std::optional<uint32_t> value(const std::string& name) const;
  // The name in the file of the one function whose C++ name, without its
  // parameters, is `plain` ("pintarMenu" -> "_Z10pintarMenuv"); nullopt when
  // there is none or more than one.
  std::optional<std::string> function(const std::string& plain) const;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::vector<Symbol> symbols_;
};

// The emulator options that trace each of these firmware functions, by their
// names in the image; false with *err naming the first one the image lacks.
bool trace_call_options(const ElfSymbols& image, const std::vector<const char*>& functions,
                        std::vector<std::string>* options, std::string* err);

}  // namespace check
