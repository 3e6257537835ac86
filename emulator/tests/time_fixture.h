// A machine context for the time models' tests: the shared test context
// (context_fixture.h) with an MCLK that the test can change.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "context_fixture.h"

namespace emu::test {

class TimeContext : public RecordingContext {
 public:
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

  struct Epoch {
    uint64_t cycle;
    uint32_t hz;
  };
  uint32_t hz = kMclk;
  uint32_t first_hz = kMclk;
  std::vector<Epoch> epochs;
};

}  // namespace emu::test
