// Watchdog timer of the S3C44B0X (window 0x01D30000-0x01D3000B).
//
// Registers: WTCON, WTDAT, WTCNT. Interrupt line INT_WDT (INTPND bit 15).
//
// The watchdog runs from power-on (WTCON 0x8021: prescaler 0x80, enabled, /16,
// reset enabled), so a program that never stops it is reset after
// 32768 * 129 * 16 MCLK cycles. WTCNT counts down once per
// (prescaler + 1) * division MCLK cycles; it is computed from elapsed virtual
// time when read and only its expiry is scheduled. At expiry: INT_WDT if WTCON
// bit 2 is set, a board reset if bit 0 is set, and WTCNT reloads from WTDAT.
// Ambiguity: a WTCNT of 0 when the watchdog is enabled expires after one full
// period of 65536 ticks.
#pragma once

#include <cstdint>

#include "peripherals/regs.h"

namespace emu {

class Watchdog : public RegisterModel<Watchdog> {
 public:
  static constexpr uint32_t kBase = 0x01d30000, kSize = 0x0c;
  static constexpr unsigned kIrqBit = 15;

  explicit Watchdog(Context& ctx);
  void reset() override;
  bool mmio_time_dependent(uint32_t addr) const override { return live_at(addr); }

  bool enabled() const;
  uint64_t cycles_per_tick() const;
  uint32_t count() const;  // WTCNT now

 private:
  // The register table (watchdog.cpp). WTCNT's stored value is the count when
  // counting last (re)started; reads give the count now.
  static const Row WTCON, WTDAT, WTCNT;
  static const Row* const kTable[];

  void write_wtcon(const Row& r, uint32_t v);
  uint32_t read_wtcnt(const Row& r);
  void write_wtcnt(const Row& r, uint32_t v);
  bool counting(const Row&) const { return enabled(); }
  void plan();
  void expire(uint64_t when);
  Scheduler::Callback expiry() {
    return [this](uint64_t when) { expire(when); };
  }
  void save_model(StateWriter& w) const override;
  void load_model(StateReader& r) override;

  uint64_t start_cycle_ = 0;  // when counting last (re)started
  Scheduler::EventId event_ = 0;
};

}  // namespace emu
