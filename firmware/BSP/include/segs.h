// The one-digit seven-segment display: a write-only latch at 0x02140000 (nGCS1
// bank), one bit per segment, a 0 lights it.
#pragma once

#include <array>

#include "common_types.h"

#define SEGS_OFF 0xff  // every segment dark

// Latch bytes of the hexadecimal digits 0..F (upper-case A C E F, lower-case b d).
// Bits 7..0: top, upper right, lower right, unused (always 1), bottom, lower
// left, middle, upper left.
inline constexpr std::array<uint8, 16> hex2segs = {0x12, 0x9f, 0x31, 0x15, 0x9c, 0x54, 0x50, 0x1f,
                                                   0x10, 0x14, 0x18, 0xd0, 0x72, 0x91, 0x70, 0x78};

void segs_init(void);
void segs_off(void);
void segs_putchar(uint8 n);  // shows the low four bits of n
uint8 segs_status(void);     // SEGS_OFF, or the digit last shown
