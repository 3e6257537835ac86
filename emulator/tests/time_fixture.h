// A machine context for the time models' tests: a settable clock, the real
// scheduler, and a record of every interrupt request and log entry. Time moves
// only through run_to(), which runs each event at exactly its due cycle.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "peripherals/device.h"

namespace emu::test {

class TimeContext : public Context {
 public:
  static constexpr uint32_t kMclk = 64000000;  // the firmware's MCLK

  Scheduler& scheduler() override { return sched; }
  Trace& trace() override { return trace_; }
  Bus& bus() override { return bus_; }
  uint64_t now() const override { return clock; }
  uint32_t mclk() const override { return hz; }
  double seconds(uint64_t cycle) const override {
    // MCLK epochs: each change starts a new linear piece.
    double s = 0;
    uint64_t from = 0;
    uint32_t rate = first_hz;
    for (const Epoch& e : epochs) {
      if (cycle < e.cycle) break;
      s += double(e.cycle - from) / rate;
      from = e.cycle;
      rate = e.hz;
    }
    return s + double(cycle - from) / rate;
  }
  // MCLK changes now (the PLL is reprogrammed).
  void set_mclk(uint32_t new_hz) {
    epochs.push_back({clock, new_hz});
    hz = new_hz;
  }
  uint64_t cycles_for_seconds(double s) const override { return uint64_t(std::llround(s * hz)); }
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

  // Advances to `cycle`, running every event due on the way at its own cycle.
  void run_to(uint64_t cycle) {
    while (sched.next_time() <= cycle) {
      clock = sched.next_time();
      sched.run_due(clock);
    }
    clock = cycle;
  }

  // Requests of one INTPND bit so far.
  size_t count(unsigned bit) const {
    size_t n = 0;
    for (auto& p : pulses) n += p.bit == bit;
    return n;
  }
  // Cycles of the requests of one bit, in order.
  std::vector<uint64_t> times(unsigned bit) const {
    std::vector<uint64_t> t;
    for (auto& p : pulses)
      if (p.bit == bit) t.push_back(p.cycle);
    return t;
  }

  struct Pulse {
    unsigned bit;
    uint64_t cycle;
  };
  struct Epoch {
    uint64_t cycle;
    uint32_t hz;
  };
  uint64_t clock = 0;
  uint32_t hz = kMclk;
  uint32_t first_hz = kMclk;
  std::vector<Epoch> epochs;
  Scheduler sched{&clock};
  std::vector<Pulse> pulses;
  std::vector<std::string> guest_errors, unimplemented_log;

 private:
  Trace trace_;
  Bus bus_;
};

}  // namespace emu::test
