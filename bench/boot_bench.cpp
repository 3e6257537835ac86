// Prints `emu.boot_mips <value> Mips`: million emulated instructions per wall
// second from power-on to the end of the firmware's start-up banner (boot ROM,
// sys_init, port set-up, console output). Idle fast-forward is off, so every
// instruction counted was interpreted. The best of several boots is reported.
#include <chrono>
#include <cstdio>
#include <string>

#include "board/s3cev40.h"

int main(int argc, char** argv) {
  std::string image = argc > 1 ? argv[1] : FW_OUT_DIR "/despertador.elf";
  if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::puts(
        "Usage: bench_boot [IMAGE.elf]\nPrints emu.boot_mips: million instructions per second over the "
        "boot.");
    return 0;
  }
  const std::string banner_end = "\n\n*******************************************\n";
  double best = 0;
  for (int run = 0; run < 5; ++run) {
    emu::BoardSettings settings;
    settings.skip_idle = false;
    emu::Board m(settings);
    std::string err;
    if (!m.load_elf(image, &err)) {
      std::fprintf(stderr, "bench_boot: %s\n", err.c_str());
      return 2;
    }
    auto t0 = std::chrono::steady_clock::now();
    while (m.console().find(banner_end) == std::string::npos && m.now_seconds() < 5.0)
      if (!m.run_for_seconds(0.001)) break;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (m.console().find(banner_end) == std::string::npos) {
      std::fprintf(stderr, "bench_boot: no banner within 5 s of virtual time\n");
      return 1;
    }
    double mips = double(m.cpu().instructions()) / wall / 1e6;
    if (mips > best) best = mips;
  }
  std::printf("emu.boot_mips %.1f Mips\n", best);
  return 0;
}
