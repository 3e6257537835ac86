// The S3CEV40's 4-wire resistive touch panel over the 320x240 LCD.
//
// Wiring as the clock drives it: port E pins 4..7 select the pattern, the ADC
// reads the voltages, port G pin 2 (EINT2) senses the pen.
// - PDATE[7:4] = 0110 (0x60): X plate driven; AIN1 reads the pen's X voltage,
//   growing from the left edge (x_at_left) to the right edge (x_at_right).
// - PDATE[7:4] = 1001 (0x90): Y plate driven; AIN0 reads the pen's Y voltage,
//   growing from the bottom edge (y_at_bottom) to the top edge (y_at_top).
// - PDATE[7:4] = 1011 (0xB0, standby): a pressed pen pulls PG2 low; EXTINT's
//   trigger on EINT2 turns that into interrupts in the GPIO model.
// Under any other pattern, and on the other channels, the inputs read 0; PG2
// is high unless pressed under standby.
//
// The raw extremes are the readings at the edge pixels (0 and 319, 239 and 0),
// linear in between, rounded; optional noise adds a uniform integer in
// [-noise, noise] from a seeded generator to every reading, so runs repeat.
//
// Every press and release is traced ("touch.press" with x and y,
// "touch.release"), whoever moves the stylus: a scenario or the window.
#pragma once

#include <cstdint>
#include <functional>
#include <random>

#include "board/part.h"
#include "peripherals/device.h"

namespace emu {

struct TouchPanelConfig {
  uint16_t x_at_left = 80, x_at_right = 940;
  uint16_t y_at_bottom = 90, y_at_top = 910;
  unsigned noise = 0;
  uint32_t seed = 1;
};

class TouchPanel : public BoardPart {
 public:
  using Config = TouchPanelConfig;
  static constexpr uint8_t kStandby = 0xB0, kSampleX = 0x60, kSampleY = 0x90;

  explicit TouchPanel(Context& ctx, Config c = {}) : ctx_(ctx), cfg_(c), rng_(c.seed) {}

  void reset() override;
  const char* name() const override { return "touch"; }
  // The noise generator's state too, so a restored run draws the same noise.
  void save(StateWriter& w) const override;
  void load(StateReader& r) override;
  void press(unsigned x, unsigned y);
  void release();
  bool pressed() const { return pressed_; }
  unsigned x() const { return x_; }
  unsigned y() const { return y_; }

  // The drive pattern, PDATE's pins 4..7 (other bits ignored).
  void set_drive(uint8_t pdate);
  uint8_t drive() const { return drive_; }

  // The ADC's reading of an input now.
  uint16_t sample(unsigned channel);
  // Noise-free raw values at a pixel.
  uint16_t raw_x(unsigned x) const;
  uint16_t raw_y(unsigned y) const;

  // The level of PG2 after every change.
  std::function<void(bool level)> pen_line;
  bool pen_level() const { return !(pressed_ && drive_ == kStandby); }
  const Config& config() const { return cfg_; }

 private:
  void update_pen();

  Context& ctx_;
  Config cfg_;
  std::mt19937 rng_;
  bool pressed_ = false;
  unsigned x_ = 0, y_ = 0;
  uint8_t drive_ = 0;
  bool last_level_ = true;
};

}  // namespace emu
