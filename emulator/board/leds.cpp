/*
 * Turns the levels of two port B pins into LED states and traces each change. The constructor,
 * reset and the port listener all go through update(), which compares the pins with the cached
 * pair before overwriting it.
 */
#include "board/leds.h"

#include "peripherals/gpio.h"

namespace emu {

namespace {
constexpr unsigned kLeftPin = 9, kRightPin = 10;  // PB9, PB10
}

Leds::Leds(Context& ctx, Gpio& gpio) : ctx_(ctx), gpio_(gpio) {
  gpio_.add_listener([this](char port) {
    if (port == 'B') update();
  });
  update();
}

void Leds::reset() { update(); }

std::string Leds::describe(bool left_led) const {
  bool on = left_led ? left_ : right_;
  return std::string(left_led ? "left" : "right") + " LED " + (on ? "on" : "off");
}

void Leds::update() {
  auto lit = [&](unsigned pin) {
    // Active low: an output at level 0 is lit, while an input pin counts as dark at either level.
    return gpio_.pin_mode('B', pin) == Gpio::PinMode::Output && !gpio_.pin_level('B', pin);
  };
  bool l = lit(kLeftPin), r = lit(kRightPin);
  if (l != left_) ctx_.trace_event("led", {{"led", "left"}, {"on", l}});
  if (r != right_) ctx_.trace_event("led", {{"led", "right"}, {"on", r}});
  left_ = l;
  right_ = r;
}

void Leds::save(StateWriter& w) const {
  w.boolean(left_);
  w.boolean(right_);
}

// Sets the flags directly, without update(), so restoring a state traces no change itself.
void Leds::load(StateReader& r) {
  left_ = r.boolean();
  right_ = r.boolean();
}

}  // namespace emu
