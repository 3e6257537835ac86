/*
 * Gates device clocks through CLKCON, one bit per device number. Switching a device on also starts
 * the clocks it depends on, while switching one off stops its own and then the bridge, once no
 * peripheral-bus device is left running. Numbers that name no device are ignored.
 */
#include "power.h"

#include "s3c44b0x.h"

namespace {

constexpr uint32 bit(uint8 n) { return 1u << n; }

// The peripheral-bus devices, reached through the bridge (BDMA).
constexpr uint32 PERIPHERAL_BUS = bit(IIS) | bit(IIC) | bit(ADC) | bit(RTC) | bit(GPIO) | bit(UART1) |
                                  bit(UART0) | bit(LCD) | bit(SIO) | bit(TIMER);
static_assert(PERIPHERAL_BUS == 0x7f68);

// The clocks a device needs besides its own; 0 for a number that is no device.
constexpr uint32 dependencies(uint8 device) {
  switch (device) {
    case IIS:
    case IIC:
    case ADC:
    case UART1:
    case UART0:
    case LCD:
    case SIO:
    case TIMER:
      return bit(GPIO) | bit(BDMA);
    case RTC:
    case GPIO:
      return bit(BDMA);
    default:
      return 0;
  }
}

constexpr bool is_device(uint8 device) {
  return device == BDMA || device == ZDMA || dependencies(device) != 0;
}

}  // namespace

void power_on(uint8 device) {
  if (!is_device(device)) return;
  CLKCON |= bit(device) | dependencies(device);
}

void power_off(uint8 device) {
  if (!is_device(device)) return;
  CLKCON &= ~bit(device);
  if (device == BDMA || device == ZDMA) return;
  const uint32 now = CLKCON;
  // Starting with all clocks off, UART0 switched on and off again leaves GPIO running, so the
  // bridge stays on too.
  if ((now & PERIPHERAL_BUS) == 0) CLKCON = now & ~bit(BDMA);
}

uint8 power_status(uint8 device) {
  // Shifting a 32-bit value by 32 or more is undefined.
  if (device > 31) return OFF;
  return static_cast<uint8>((CLKCON >> device) & 1u);
}
