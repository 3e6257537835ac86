// Peripheral clock gating: one bit of CLKCON per on-chip peripheral. The ten
// peripheral-bus devices need the bridge (BDMA) clocked, and most of them the
// I/O ports (GPIO) as well; power_on switches those dependencies on in the same
// write, power_off stops the bridge with the last peripheral-bus clock.
#pragma once

#include "common_types.h"

// Device numbers: the bit of each peripheral's clock in CLKCON.
inline constexpr uint8 IIS = 14;
inline constexpr uint8 IIC = 13;
inline constexpr uint8 ADC = 12;
inline constexpr uint8 RTC = 11;
inline constexpr uint8 GPIO = 10;
inline constexpr uint8 UART1 = 9;
inline constexpr uint8 UART0 = 8;
inline constexpr uint8 BDMA = 7;  // bridge DMA and the bridge to the peripheral bus
inline constexpr uint8 LCD = 6;
inline constexpr uint8 SIO = 5;
inline constexpr uint8 ZDMA = 4;
inline constexpr uint8 TIMER = 3;

void power_on(uint8 device);
void power_off(uint8 device);
uint8 power_status(uint8 device);
