// L3 bus to the UDA1341TS, bit-banged: data on PA9, mode on PB4, clock on PB5.
// Bytes go LSB first, the codec taking each bit on the clock's rising edge;
// the mode line is low for an address byte and high for data bytes.
#pragma once

#include "common_types.h"

#define L3_ADDR_MODE 0
#define L3_DATA_MODE 1

void L3_init(void);
void L3_putByte(uint8 byte, uint8 mode);
