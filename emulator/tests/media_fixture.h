// A machine context for the sound and display models' tests: a settable clock
// at the firmware's 64 MHz MCLK, the real scheduler and bus with SDRAM at
// 0x0c000000, and a record of interrupt requests and logs. Time moves only
// through run_to(), which runs each event at exactly its due cycle.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "peripherals/device.h"

namespace emu::test {

class MediaContext : public Context {
 public:
  static constexpr uint32_t kMclk = 64000000;
  static constexpr uint32_t kRam = 0x0c000000, kRamSize = 0x200000;

  MediaContext() : ram(kRamSize) { bus_.map_memory(kRam, kRamSize, ram.data(), true, "sdram"); }

  Scheduler& scheduler() override { return sched; }
  Trace& trace() override { return trace_; }
  Bus& bus() override { return bus_; }
  uint64_t now() const override { return clock; }
  uint32_t mclk() const override { return kMclk; }
  double seconds(uint64_t cycle) const override { return double(cycle) / kMclk; }
  uint64_t cycles_for_seconds(double s) const override { return uint64_t(std::llround(s * kMclk)); }
  void irq_pulse(unsigned bit) override { pulses.push_back({bit, clock}); }
  void irq_level(unsigned bit, bool active) override {
    if (active) pulses.push_back({bit, clock});
  }
  void guest_error(std::string_view dev, std::string_view what) override {
    guest_errors.push_back(std::string(dev) + ": " + std::string(what));
  }
  void unimplemented(std::string_view dev, std::string_view what) override {
    unimplemented_log.push_back(std::string(dev) + ": " + std::string(what));
  }
  void request_reset(std::string_view) override {}

  void run_to(uint64_t cycle) {
    while (sched.next_time() <= cycle) {
      clock = sched.next_time();
      sched.run_due(clock);
    }
    clock = cycle;
  }
  size_t count(unsigned bit) const {
    size_t n = 0;
    for (auto& p : pulses) n += p.bit == bit;
    return n;
  }
  void poke16(uint32_t addr, uint16_t v) { bus_.write16(addr, v); }
  void map(uint32_t base, uint32_t size, MmioDevice* dev) { bus_.map_mmio(base, size, dev, "dev"); }

  struct Pulse {
    unsigned bit;
    uint64_t cycle;
  };
  uint64_t clock = 0;
  Scheduler sched{&clock};
  std::vector<Pulse> pulses;
  std::vector<std::string> guest_errors, unimplemented_log;
  std::vector<uint8_t> ram;
  Trace trace_;

 private:
  Bus bus_;
};

}  // namespace emu::test
