// PWM timers 0-5 of the S3C44B0X (window 0x01D50000-0x01D5004F).
//
// Registers: TCFG0, TCFG1, TCON, TCNTBn/TCMPBn/TCNTOn for timers 0-4, TCNTB5
// and TCNTO5. Interrupt lines INT_TIMER0..INT_TIMER5 (INTPND bits 13..8), pulse
// requests at each underflow.
//
// Counting: a timer's input clock is MCLK / (prescaler + 1) / divider, so one
// count lasts (prescaler + 1) * divider MCLK cycles (prescaler 0 for timers 0
// and 1, 1 for 2 and 3, 2 for 4 and 5; MUX codes 0-3 divide by 2, 4, 8, 16 and
// 01xx by 32 for timers 0-3). The count is computed from elapsed virtual time
// when TCNTO is read; only the next underflow is scheduled. TCNTO reads are
// time-dependent, so a loop polling one is never fast-forwarded.
//
// One period is TCNTB + 1 counts (the manual's figure: N, N-1, ..., 0, then the
// underflow). Some sources count TCNTB; this model follows the figure. Started
// from a loaded count N, TCNTO reads N - k after k whole counts, reads 0 during
// the last count, and the underflow comes N + 1 counts after the start: the
// interrupt is requested and, with auto-reload, TCNTB and TCMPB are loaded and
// counting goes on; without it the timer stays at 0 (the start bit reads back
// as written).
//
// TCON: manual update loads TCNTB/TCMPB into the counter and holds it there
// while the bit stays set; counting begins on the write that sets start with
// update clear (after a write with start clear or update set), from the count
// held; clearing start freezes the count, which TCNTO keeps showing. A write
// that leaves a timer's start and update bits as they were does not disturb its
// count. Writing TCNTB changes nothing until the next reload or manual update.
//
// Choices where the manual leaves room: the first count after a start lasts one
// whole count (the prescaler's phase is not modelled); a prescaler or divider
// change takes effect at once, from the current count with a fresh count period.
// Not modelled: the TOUT outputs (compare, inverter, dead zone), the external
// clocks of timers 4 and 5 (MUX 01xx: such a timer does not count, reported
// once) and DMA requests (a timer selected by TCFG1[27:24] requests no
// interrupt; reported once).
#pragma once

#include <array>
#include <cstdint>

#include "peripherals/regs.h"

namespace emu {

class Timers : public RegisterModel<Timers> {
 public:
  static constexpr uint32_t kBase = 0x01d50000, kSize = 0x50;
  static constexpr unsigned kTimers = 6;
  static constexpr unsigned irq_bit(unsigned timer) { return 13 - timer; }  // INT_TIMERn

  explicit Timers(Context& ctx);
  void reset() override;
  using RegisterWindow::load;  // the save state's, beside load(n) of a timer's buffers
  bool mmio_time_dependent(uint32_t addr) const override { return live_at(addr); }
  uint64_t mmio_stable_until(uint32_t addr, uint64_t now) const override;

  uint32_t count(unsigned timer) const;             // TCNTOn now
  uint64_t cycles_per_count(unsigned timer) const;  // 0 when the timer has no clock

 private:
  // The register table (timers.cpp): the configuration, then each timer's
  // buffers and count observation (timer 5 has no compare buffer).
  static const Row TCFG0, TCFG1, TCON, TCNTB0, TCMPB0, TCNTO0, TCNTB1, TCMPB1, TCNTO1, TCNTB2, TCMPB2, TCNTO2,
      TCNTB3, TCMPB3, TCNTO3, TCNTB4, TCMPB4, TCNTO4, TCNTB5, TCNTO5;
  static const Row* const kTable[];
  struct Buffers {
    const Row *cntb, *cmpb;
  };
  static const Buffers kBuffers[kTimers];

  void write_tcfg0(const Row& r, uint32_t v);
  void write_tcfg1(const Row& r, uint32_t v);
  void write_tcon(const Row& r, uint32_t v);
  uint32_t read_tcnto(const Row& r);

  struct Timer {
    uint32_t tcmp = 0;       // the compare value loaded from TCMPB
    uint32_t count = 0;      // the count at `anchor` while running, else the held count
    uint64_t anchor = 0;     // cycle at which `count` was loaded or counting resumed
    uint64_t per_count = 0;  // MCLK cycles per count while running
    bool running = false;
    Scheduler::EventId event = 0;
  };

  static unsigned start_bit(unsigned n) { return n == 0 ? 0 : 4 * n + 4; }
  static unsigned reload_bit(unsigned n) { return n == 5 ? 26 : start_bit(n) + 3; }
  void load(unsigned n);  // the counter and compare value from the buffers
  void freeze(unsigned n);
  void resume(unsigned n);
  void schedule_underflow(unsigned n);
  void underflow(unsigned n, uint64_t when);
  void clocks_changed();
  Scheduler::Callback underflow_callback(unsigned n) {
    return [this, n](uint64_t w) { underflow(n, w); };
  }
  void save_model(StateWriter& w) const override;
  void load_model(StateReader& r) override;

  std::array<Timer, kTimers> t_{};
  bool ext_reported_ = false, dma_reported_ = false, mux_reported_ = false;
};

}  // namespace emu
