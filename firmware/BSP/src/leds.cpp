/*
 * Drives two LEDs on port B that light on a low level, so lighting one clears its PDATB bit and
 * darkening sets it.
 */
#include "leds.h"

#include "power.h"
#include "s3c44b0x.h"

namespace {

constexpr uint32 LED_SHIFT = 9;                                         // LEFT_LED is PB9, RIGHT_LED PB10
constexpr uint32 PCONB_LED_PINS = (LEFT_LED | RIGHT_LED) << LED_SHIFT;  // 0 = output

constexpr uint32 pins(uint8 led) { return static_cast<uint32>(led) << LED_SHIFT; }

}  // namespace

void leds_init(void) {
  power_on(GPIO);
  PCONB &= ~PCONB_LED_PINS;
  led_off(RIGHT_LED);
  led_off(LEFT_LED);
}

void led_on(uint8 led) { PDATB &= ~pins(led); }
void led_off(uint8 led) { PDATB |= pins(led); }
void led_toggle(uint8 led) { PDATB ^= pins(led); }
// With both LEDs in the mask, ON means that both are lit.
uint8 led_status(uint8 led) { return (PDATB & pins(led)) == 0 ? ON : OFF; }
