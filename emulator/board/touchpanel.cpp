/*
 * Models the stylus and the plates as a small state machine: press(), release() and set_drive()
 * change the state, and each ends in update_pen(), which reports the pen line only when its level
 * moves. sample() computes a reading from that state on demand. The noise generator is part of the
 * state, so reset() reseeds it and save() stores it.
 */
#include "board/touchpanel.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace emu {

namespace {
constexpr unsigned kAinY = 0, kAinX = 1;
constexpr unsigned kLastX = 319, kLastY = 239;
}  // namespace

// The pen line is updated last, so a line held low by a press is released to high here.
void TouchPanel::reset() {
  pressed_ = false;
  drive_ = 0;
  rng_.seed(cfg_.seed);
  update_pen();
}

void TouchPanel::press(unsigned x, unsigned y) {
  pressed_ = true;
  x_ = std::min(x, kLastX);
  y_ = std::min(y, kLastY);
  update_pen();
  ctx_.trace_event("touch.press", {{"x", x_}, {"y", y_}});
}

void TouchPanel::release() {
  pressed_ = false;
  update_pen();
  ctx_.trace_event("touch.release");
}

void TouchPanel::set_drive(uint8_t pdate) {
  drive_ = pdate & 0xF0;
  update_pen();
}

void TouchPanel::update_pen() {
  bool level = pen_level();
  if (level == last_level_) return;
  // Stored before the callback, so a call back into the panel from pen_line compares against the
  // new level.
  last_level_ = level;
  if (pen_line) pen_line(level);
}

// With the default 80 and 940, pixel 160 gives 80 + 860 * 160 / 319 = 511.35, read as 511.
uint16_t TouchPanel::raw_x(unsigned x) const {
  double v = cfg_.x_at_left + (double(cfg_.x_at_right) - cfg_.x_at_left) * std::min(x, kLastX) / kLastX;
  return uint16_t(std::lround(v));
}

uint16_t TouchPanel::raw_y(unsigned y) const {
  double v =
      cfg_.y_at_bottom + (double(cfg_.y_at_top) - cfg_.y_at_bottom) * (kLastY - std::min(y, kLastY)) / kLastY;
  return uint16_t(std::lround(v));
}

uint16_t TouchPanel::sample(unsigned channel) {
  if (!pressed_) return 0;
  int v;
  if (drive_ == kSampleX && channel == kAinX)
    v = raw_x(x_);
  else if (drive_ == kSampleY && channel == kAinY)
    v = raw_y(y_);
  else
    return 0;
  if (cfg_.noise) {
    // The Mersenne Twister's output is fixed by the standard, its
    // distributions are not: the spread is taken here, so every build (native
    // or WebAssembly, whatever its standard library) sees the same readings.
    uint32_t span = 2 * cfg_.noise + 1;
    // With noise 3 the span is 7, and a remainder of 0..6 becomes -3..3. Readings that returned 0
    // above draw no number from the generator.
    v += int(rng_() % span) - int(cfg_.noise);
  }
  // Clamped while still signed, since a negative value would wrap to a large reading.
  return uint16_t(std::clamp(v, 0, 1023));
}

void TouchPanel::save(StateWriter& w) const {
  std::ostringstream rng;
  rng << rng_;
  w.str(rng.str());
  w.boolean(pressed_);
  w.u32(x_);
  w.u32(y_);
  w.u8(drive_);
  w.boolean(last_level_);
}

void TouchPanel::load(StateReader& r) {
  std::istringstream rng(r.str());
  rng >> rng_;
  // A reader that has already failed keeps its first error.
  if (r.ok() && !rng) r.fail("holds no noise generator state");
  pressed_ = r.boolean();
  x_ = r.u32();
  y_ = r.u32();
  drive_ = r.u8();
  last_level_ = r.boolean();
}

}  // namespace emu
