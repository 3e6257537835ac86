// The S3CEV40's seven-segment display: a write-only byte latch at 0x02140000 in
// the nGCS1 bank. A segment lights when its bit is 0:
//   bit 7 top, 6 upper right, 5 lower right, 4 not connected, 3 bottom,
//   2 lower left, 1 middle, 0 upper left.
// The latch decodes to the hexadecimal digit it shows ("digit A"), "blank", or
// the raw pattern when it is no digit; every change is traced as "digit".
// Writes reach the latch only while PB6 carries nGCS1 (PCONB bit 6 = 1).
// Reads are a guest error (the latch does not drive the data bus) and give 0xff.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "peripherals/device.h"

namespace emu {

class Gpio;

class Segs : public Peripheral {
 public:
  static constexpr uint32_t kBase = 0x02140000, kSize = 4;

  Segs(Context& ctx, const Gpio& gpio);
  void reset() override;
  uint32_t mmio_read(uint32_t addr, unsigned size) override;
  void mmio_write(uint32_t addr, uint32_t value, unsigned size) override;
  void save(StateWriter& w) const override { w.u8(latch_); }
  void load(StateReader& r) override { latch_ = r.u8(); }

  uint8_t latch() const { return latch_; }
  // "0".."9", "A", "b", "C", "d", "E", "F", "blank", or "0xNN" for another pattern.
  std::string shown() const { return decode(latch_); }
  static std::string decode(uint8_t latch);
  void add_listener(std::function<void(const std::string& shown)> fn) { listener_ = std::move(fn); }

 private:
  const Gpio& gpio_;
  uint8_t latch_ = 0xff;
  std::function<void(const std::string&)> listener_;
};

}  // namespace emu
