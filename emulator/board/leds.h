// The S3CEV40's two user LEDs: left on PB9, right on PB10, lit while the pin is
// an output driven low (in their reset function nGCS4/nGCS5 the pins idle high,
// so the LEDs are dark). Follows port B and traces every change as "led".
#pragma once

#include <string>

#include "board/part.h"
#include "peripherals/device.h"

namespace emu {

class Gpio;

class Leds : public BoardPart {
 public:
  Leds(Context& ctx, Gpio& gpio);
  void reset() override;
  const char* name() const override { return "leds"; }
  void save(StateWriter& w) const override;
  void load(StateReader& r) override;
  bool left() const { return left_; }
  bool right() const { return right_; }
  // "left LED on", "right LED off".
  std::string describe(bool left_led) const;

 private:
  void update();
  Context& ctx_;
  Gpio& gpio_;
  bool left_ = false, right_ = false;
};

}  // namespace emu
