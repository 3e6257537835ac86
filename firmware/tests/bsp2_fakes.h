// Stand-ins for the board-support calls that the display, touch and sound
// drivers make into other modules (clock gating, delays, timer 3, ADC, LEDs,
// dummy handlers), on one virtual clock, plus a touch panel that answers the
// drive patterns the way the board's panel does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace fake {

// Virtual time in microseconds: delays add their length, every busy-wait
// poll (port::relax) adds kPollUs.
inline constexpr uint64_t kPollUs = 10;
uint64_t now_us();

// power_on / power_off calls, in order.
struct PowerCall {
  bool on;
  uint8_t device;
  bool operator==(const PowerCall&) const = default;
};
const std::vector<PowerCall>& power_calls();

// timer3_start_timeout arguments, in order.
const std::vector<uint16_t>& timeout_starts();

// LEDs as led_status reports them (lit = true).
void set_leds(bool left_lit, bool right_lit);

// A touch: raw X (AIN1) and Y (AIN0) while pressed, held for hold_us, starting
// gap_us after the firmware first looks at the pen after the previous touch.
struct Touch {
  uint16_t vx, vy;
  uint64_t hold_us = 200000;
  uint64_t gap_us = 1000;
};
void queue_touch(const Touch& t);
size_t touches_left();
// Samples taken under the wrong drive pattern or channel.
unsigned bad_samples();
// PDATG reads while PG2 was not a plain input (the first one also fails the test).
unsigned pen_reads_in_function_mode();

// Called at every ADC sample with the touch being sampled (index from 0).
using SampleHook = void (*)(unsigned touch_index);
void on_sample(SampleHook h);

// Back to power-on: clock 0, no touches, testbus reset, panel hooks attached.
void reset();

}  // namespace fake
