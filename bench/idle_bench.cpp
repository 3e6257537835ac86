// Prints `emu.idle_hours_per_second <value> hours/s`: virtual hours of idle clock
// per wall second, with idle fast-forward on. The image (idlebench.elf) idles
// with a 1 Hz RTC tick whose handler reads the date and time, as the clock does
// on its main screen. Measured over a virtual day after start-up; the handler's
// count is checked so that a run that skipped its ticks cannot pass for a fast one.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "board/s3cev40.h"

namespace {

constexpr double kVirtualSeconds = 24 * 3600.0;

bool read_u32(emu::Board& m, const char* symbol, uint32_t* v) {
  auto addr = m.image().symbol(symbol);
  if (!addr) return false;
  const uint8_t* p = m.bus().host_ptr(*addr, 4);
  if (!p) return false;
  std::memcpy(v, p, 4);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string image = FW_OUT_DIR "/idlebench.elf";
  if (argc > 1) {
    if (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h") {
      std::puts(
          "Usage: bench_idle [IMAGE.elf]\nPrints emu.idle_hours_per_second: virtual hours per wall second of "
          "an "
          "image idling with a 1 Hz RTC tick (default idlebench.elf).");
      return 0;
    }
    image = argv[1];
  }
  emu::Board m;
  std::string err;
  if (!m.load_elf(image, &err)) {
    std::fprintf(stderr, "bench_idle: %s\n", err.c_str());
    return 2;
  }
  while (m.console().find("idlebench: idle\n") == std::string::npos && m.now_seconds() < 10.0)
    if (!m.run_for_seconds(0.01)) break;
  uint32_t before = 0, after = 0;
  if (m.console().find("idlebench: idle\n") == std::string::npos || !read_u32(m, "idle_ticks", &before)) {
    std::fprintf(stderr, "bench_idle: %s did not reach its idle loop within 10 s\n", image.c_str());
    return 1;
  }
  auto t0 = std::chrono::steady_clock::now();
  bool alive = m.run_for_seconds(kVirtualSeconds);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  read_u32(m, "idle_ticks", &after);
  uint32_t ticks = after - before;
  if (!alive || ticks + 1 < uint32_t(kVirtualSeconds) || ticks > uint32_t(kVirtualSeconds) + 1) {
    std::fprintf(stderr, "bench_idle: %u ticks served in %.0f virtual seconds%s\n", ticks, kVirtualSeconds,
                 alive ? "" : " (the run ended)");
    return 1;
  }
  std::printf("emu.idle_hours_per_second %.1f hours/s\n", kVirtualSeconds / 3600.0 / wall);
  return 0;
}
