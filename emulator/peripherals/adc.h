// ADC of the S3C44B0X (window 0x01D40000-0x01D4000B).
//
// Registers: ADCCON, ADCPSR, ADCDAT. Interrupt line INT_ADC (INTPND bit 0), a
// pulse request at the end of each conversion.
//
// A conversion starts on a write of ADCCON with ENABLE_START (bit 0) set, or on
// a read of ADCDAT while READ_START (bit 1) is set. Bit 0 reads 0 from the
// moment the conversion begins and FLAG (bit 6) drops to 0; 16 ADC clocks of
// MCLK / (2 * (ADCPSR + 1)) later, that is 32 * (ADCPSR + 1) MCLK cycles, the
// result is in ADCDAT[9:0], FLAG reads 1 and INT_ADC is requested. Only the end
// of conversion is scheduled. A start during a conversion restarts it.
//
// Inputs: the value of the selected input (INPUT_SELECT, bits 4..2) is taken
// when the conversion begins (sample and hold) from `source`, which the board
// sets (the touch panel); without one, each input holds a settable value
// (set_input), 0 at power-up. Values are clipped to 10 bits.
//
// A read of ADCDAT while READ_START is set starts a conversion, so it counts as
// time-dependent: a loop making such reads is never fast-forwarded.
//
// Choices where the manual leaves room: while SLEEP (bit 5) is set the
// converter is in standby and a start request does not begin a conversion:
// bit 0 keeps reading 1 and FLAG does not change, so a driver waiting for the
// start to be taken waits until its own time limit. Changes of ADCPSR or of
// the input during a conversion apply to the next one.
// Not modelled: settling time after an input change, the CLKCON clock gate
// (the board's models run whatever their clock enables say).
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "peripherals/regs.h"

namespace emu {

class Adc : public RegisterModel<Adc> {
 public:
  static constexpr uint32_t kBase = 0x01d40000, kSize = 0x0c;
  static constexpr unsigned kIrqBit = 0;  // INT_ADC
  static constexpr unsigned kInputs = 8;

  explicit Adc(Context& ctx);
  void reset() override;
  bool mmio_time_dependent(uint32_t addr) const override { return live_at(addr); }

  // Where conversions take their values from (channel 0..7 -> 10-bit value).
  std::function<uint16_t(unsigned channel)> source;
  void set_input(unsigned channel, uint16_t value);  // used while `source` is empty

  uint64_t conversion_cycles() const;  // 32 * (ADCPSR + 1)
  bool converting() const { return event_ != 0; }

 private:
  // The register table (adc.cpp).
  static const Row ADCCON, ADCPSR, ADCDAT;
  static const Row* const kTable[];

  void write_adccon(const Row& r, uint32_t v);
  uint32_t read_adcdat(const Row& r);
  bool read_starts(const Row&) const;  // READ_START: a read of ADCDAT starts a conversion
  void start();
  void finish();
  Scheduler::Callback finish_callback() {
    return [this](uint64_t) { finish(); };
  }
  void save_model(StateWriter& w) const override;
  void load_model(StateReader& r) override;

  uint32_t sample_ = 0;  // the value held for the conversion in progress
  std::array<uint16_t, kInputs> inputs_{};
  Scheduler::EventId event_ = 0;
};

}  // namespace emu
