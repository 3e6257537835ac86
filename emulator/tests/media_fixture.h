// A machine context for the sound and display models' tests: the shared test
// context (context_fixture.h) with SDRAM at 0x0c000000 on its bus.
#pragma once

#include <cstdint>
#include <vector>

#include "context_fixture.h"

namespace emu::test {

class MediaContext : public RecordingContext {
 public:
  static constexpr uint32_t kRam = 0x0c000000, kRamSize = 0x200000;

  MediaContext() : ram(kRamSize) { bus_.map_memory(kRam, kRamSize, ram.data(), true, "sdram"); }

  void poke16(uint32_t addr, uint16_t v) { bus_.write16(addr, v); }
  void map(uint32_t base, uint32_t size, MmioDevice* dev) { bus_.map_mmio(base, size, dev, "dev"); }

  std::vector<uint8_t> ram;
};

}  // namespace emu::test
