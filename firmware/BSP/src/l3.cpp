// L3 bus driver. Port B also carries the LEDs (PB9 left, PB10 right, lit at
// 0): every whole-register write of PDATB puts their levels back as read at
// the start of the operation.
#include "l3.h"

#include "cpu.h"
#include "leds.h"
#include "s3c44b0x.h"

namespace {

constexpr uint32 PA_L3DATA_SHIFT = 9;
constexpr uint32 PA_L3DATA = 1u << PA_L3DATA_SHIFT;
constexpr uint32 PB_L3MODE_SHIFT = 4;
constexpr uint32 PB_L3MODE = 1u << PB_L3MODE_SHIFT;
constexpr uint32 PB_L3CLOCK = 1u << 5;
constexpr uint32 PB_LEFT_LED_SHIFT = 9;
constexpr uint32 PB_RIGHT_LED_SHIFT = 10;
constexpr uint32 CLKCON_GPIO_BDMA = (1u << 10) | (1u << 7);

// Every phase of the bus (clock low, clock high, the mode line's set-up and
// hold) lasts at least this delay: 64 cycles, 1 us at 64 MHz even with no wait
// state at all, four times the codec's 250 ns clock-high and clock-low minimums
// and five times its 190 ns set-up and hold minimums. A fixed loop in assembly:
// a C loop of a few empty turns is unrolled into nothing.
constexpr uint32 kShortDelayCycles = 64;
constexpr uint32 kShortDelayTurns = port::spin_turns_for(kShortDelayCycles);
static_assert(port::spin_min_cycles(kShortDelayTurns) >= kShortDelayCycles);

void short_delay() { port::spin(kShortDelayTurns); }

// Port B data bits 10 and 9 as the LEDs are now (1 = dark).
uint32 led_bits() {
  const uint32 ld = led_status(RIGHT_LED) ? 0 : 1;
  const uint32 li = led_status(LEFT_LED) ? 0 : 1;
  return (ld << PB_RIGHT_LED_SHIFT) | (li << PB_LEFT_LED_SHIFT);
}

}  // namespace

void L3_init(void) {
  const uint32 leds = led_bits();
  CLKCON |= CLKCON_GPIO_BDMA;
  PCONA &= ~PA_L3DATA;
  PCONB &= ~(PB_L3MODE | PB_L3CLOCK);
  PDATB = leds | PB_L3MODE | PB_L3CLOCK;  // bus idle
}

void L3_putByte(uint8 byte, uint8 mode) {
  const uint32 leds = led_bits();
  const uint32 mode_bit = uint32(mode) << PB_L3MODE_SHIFT;
  PDATB = leds | PB_L3CLOCK | mode_bit;
  short_delay();
  for (unsigned i = 0; i < 8; ++i) {
    PDATB = leds | mode_bit;  // clock low
    PDATA = uint32(byte >> i) << PA_L3DATA_SHIFT;
    short_delay();
    PDATB = leds | PB_L3CLOCK | mode_bit;  // rising edge: the codec takes the bit
    short_delay();
  }
  PDATB = leds | PB_L3MODE | PB_L3CLOCK;
}
