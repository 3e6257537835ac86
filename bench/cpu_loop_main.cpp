// cpu-bench: bench_cpu's loop on the ARMv4T core alone (no unicorn), for the
// WebAssembly build under Node.js. Prints `mips <value>`.
//   cpu-bench [SECONDS]   (default 1)
#include <cstdio>
#include <cstdlib>

#include "cpu_loop.h"

int main(int argc, char** argv) {
  double wall = argc > 1 ? std::strtod(argv[1], nullptr) : 1.0;
  if (!(wall > 0)) {
    std::fprintf(stderr, "cpu-bench: expected a positive number of seconds, got '%s'\n", argv[1]);
    return 2;
  }
  std::printf("mips %.3f\n", bench::core_mips(wall));
  return 0;
}
