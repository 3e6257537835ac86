// UDA1341TS audio codec, set over the L3 bus: reset and format, output
// volume (63 the loudest), mute, and power of its DAC and ADC.
#pragma once

#include "common_types.h"

#define VOL_MAX 0x3f
#define VOL_MED 0x20
#define VOL_MIN 0x0

#define MUTE_ON 1
#define MUTE_OFF 0

// Converters, bits of the codec's power control.
#define UDA_DAC 1
#define UDA_ADC 2

// L3 address byte: device address << 2 | register type.
inline constexpr uint8 ADDRESS = 0x05;
inline constexpr uint8 DATA0 = 0;
inline constexpr uint8 DATA1 = 1;
inline constexpr uint8 STATUS = 2;
// DATA0 group prefixes of the extended registers.
inline constexpr uint8 EA = 0x18 << 3;  // extended address
inline constexpr uint8 ED = 0x7 << 5;   // extended data

void uda1341ts_init(void);
void uda1341ts_setvol(uint8 vol);
uint8 uda1341ts_getvol(void);
void uda1341ts_mute(uint8 on);
void uda1341ts_on(uint8 converter);
void uda1341ts_off(uint8 converter);
uint8 uda1341ts_status(uint8 converter);
