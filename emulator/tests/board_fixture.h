// A machine context for the board models' tests: a settable clock at 64 MHz,
// the real scheduler, a real interrupt controller behind irq_pulse/irq_level
// (no core attached), and a record of resets and logs. Time moves only through
// run_to(), which runs each event at exactly its due cycle.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "peripherals/device.h"
#include "peripherals/intc.h"

namespace emu::test {

class BoardContext : public Context {
 public:
  static constexpr uint32_t kMclk = 64000000;

  Scheduler& scheduler() override { return sched; }
  Trace& trace() override { return trace_; }
  Bus& bus() override { return bus_; }
  uint64_t now() const override { return clock; }
  uint32_t mclk() const override { return kMclk; }
  double seconds(uint64_t cycle) const override { return double(cycle) / kMclk; }
  uint64_t cycles_for_seconds(double s) const override { return uint64_t(std::llround(s * kMclk)); }
  void irq_pulse(unsigned bit) override { intc.request(bit); }
  void irq_level(unsigned bit, bool active) override { intc.set_level(bit, active); }
  void guest_error(std::string_view dev, std::string_view what) override {
    guest_errors.push_back(std::string(dev) + ": " + std::string(what));
  }
  void unimplemented(std::string_view dev, std::string_view what) override {
    unimplemented_log.push_back(std::string(dev) + ": " + std::string(what));
  }
  void request_reset(std::string_view why) override { resets.push_back(std::string(why)); }

  void run_to(uint64_t cycle) {
    while (sched.next_time() <= cycle) {
      clock = sched.next_time();
      sched.run_due(clock);
    }
    clock = cycle;
  }

  // Register access through a model's MMIO interface, by absolute address.
  static uint32_t rd(MmioDevice& d, uint32_t addr) { return d.mmio_read(addr, 4); }
  static void wr(MmioDevice& d, uint32_t addr, uint32_t v) { d.mmio_write(addr, v, 4); }

  uint64_t clock = 0;
  Scheduler sched{&clock};
  Intc intc{*this, nullptr};
  std::vector<std::string> guest_errors, unimplemented_log, resets;

 private:
  Trace trace_;
  Bus bus_;
};

// Register addresses (S3C44B0X).
inline constexpr uint32_t INTCON = 0x01e00000, INTPND = 0x01e00004, INTMOD = 0x01e00008, INTMSK = 0x01e0000c,
                          I_PSLV = 0x01e00010, I_PMST = 0x01e00014, I_CSLV = 0x01e00018, I_CMST = 0x01e0001c,
                          I_ISPR = 0x01e00020, I_ISPC = 0x01e00024, F_ISPR = 0x01e00038, F_ISPC = 0x01e0003c;

}  // namespace emu::test
