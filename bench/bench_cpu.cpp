// bench_cpu: speed of the ARMv4T core on load/store-heavy code that never idles
// (a word copy and a pixel-drawing loop in SDRAM at 0x0c100000, run from the bus
// in slices as the machine runs it), and of unicorn on the same code.
// Prints `emu.mips <value> Mips` and `emu.unicorn_mips <value> Mips`.
#include <unicorn/unicorn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpu_loop.h"

namespace {

using bench::kCode;
using bench::kProgram;
using bench::kSdram;
using bench::kSdramSize;
using bench::seconds_since;

double unicorn_mips(double wall) {
  uc_engine* uc = nullptr;
  if (uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc) != UC_ERR_OK) return 0;
  uc_ctl_set_cpu_model(uc, UC_CPU_ARM_TI925T);
  uc_mem_map(uc, kSdram, kSdramSize, UC_PROT_ALL);
  uc_mem_write(uc, kCode, kProgram, sizeof kProgram);
  uint64_t done = 0;
  const uint64_t chunk = 5000000;
  const auto t0 = std::chrono::steady_clock::now();
  double t = 0;
  uint32_t pc = kCode;
  while ((t = seconds_since(t0)) < wall) {
    if (uc_emu_start(uc, pc, 0xFFFFFFF0u, 0, chunk) != UC_ERR_OK) break;
    uc_reg_read(uc, UC_ARM_REG_PC, &pc);
    done += chunk;
  }
  uc_close(uc);
  return double(done) / t / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  double wall = 1.0;
  for (int k = 1; k < argc; ++k) {
    const std::string a = argv[k];
    if (a == "--help" || a == "-h") {
      std::printf(
          "usage: bench_cpu [--seconds S]\n"
          "  Runs a copy and pixel-drawing loop on the ARMv4T core and on unicorn for S\n"
          "  wall seconds each (default 1) and prints `name value unit` lines.\n");
      return 0;
    }
    if (a == "--seconds" && k + 1 < argc) {
      char* end = nullptr;
      wall = std::strtod(argv[++k], &end);
      if (!end || *end || wall <= 0) {
        std::fprintf(stderr, "bench_cpu: bad --seconds value '%s'\n", argv[k]);
        return 2;
      }
      continue;
    }
    std::fprintf(stderr, "bench_cpu: unknown argument '%s' (see --help)\n", a.c_str());
    return 2;
  }
  std::printf("emu.mips %.1f Mips\n", bench::core_mips(wall));
  std::printf("emu.unicorn_mips %.1f Mips\n", unicorn_mips(wall));
  return 0;
}
