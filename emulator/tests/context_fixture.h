// The machine context every model test builds on: a settable clock at the
// firmware's 64 MHz MCLK, the real scheduler, trace and bus, and a record of
// log entries. Time moves only through run_to(), which runs each event at
// exactly its due cycle. RecordingContext also records every interrupt request.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "peripherals/device.h"

namespace emu::test {

class TestContext : public Context {
 public:
  static constexpr uint32_t kMclk = 64000000;  // the firmware's MCLK

  Scheduler& scheduler() override { return sched; }
  Bus& bus() override { return bus_; }
  uint64_t now() const override { return clock; }
  uint32_t mclk() const override { return kMclk; }
  double seconds(uint64_t cycle) const override { return double(cycle) / kMclk; }
  uint64_t cycles_for_seconds(double s) const override { return uint64_t(std::llround(s * kMclk)); }
  void guest_error(std::string_view dev, std::string_view what) override {
    guest_errors.push_back(std::string(dev) + ": " + std::string(what));
  }
  void unimplemented(std::string_view dev, std::string_view what) override {
    unimplemented_log.push_back(std::string(dev) + ": " + std::string(what));
  }
  void board_risk(std::string_view dev, BoardRisk risk, std::string_view what) override {
    risks.push_back({risk, std::string(dev) + ": " + std::string(what)});
  }
  void request_reset(std::string_view) override {}
  void trace_event(std::string_view ev, std::initializer_list<Trace::Field> fields = {}) override {
    trace_.event(seconds(clock), ev, fields);
  }

  // Advances to `cycle`, running every event due on the way at its own cycle.
  void run_to(uint64_t cycle) {
    while (sched.next_time() <= cycle) {
      clock = sched.next_time();
      sched.run_due(clock);
    }
    clock = cycle;
  }

  uint64_t clock = 0;
  Scheduler sched{&clock};
  std::vector<std::string> guest_errors, unimplemented_log;
  struct Risk {
    BoardRisk risk;
    std::string what;
  };
  std::vector<Risk> risks;
  // How many risks of one kind were reported.
  size_t risk_count(BoardRisk r) const {
    size_t n = 0;
    for (const Risk& x : risks) n += x.risk == r;
    return n;
  }
  Trace trace_;

 protected:
  Bus bus_;
};

class RecordingContext : public TestContext {
 public:
  void irq_pulse(unsigned bit) override { pulses.push_back({bit, clock}); }
  void irq_level(unsigned bit, bool active) override {
    if (active) pulses.push_back({bit, clock});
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
  std::vector<Pulse> pulses;
};

}  // namespace emu::test
