// The 8x16 bitmap font: 256 glyphs of 16 row bytes, row 0 at the top, bit 7
// the leftmost column. Printable ASCII and n-tilde (0xD1, 0xF1); every other
// code is an empty cell.
#pragma once

#include "common_types.h"

#define FONT_GLYPH_BYTES 16
#define FONT_SIZE (256 * FONT_GLYPH_BYTES)

struct FontTable {
  uint8 bytes[FONT_SIZE];
  constexpr const uint8& operator[](unsigned i) const { return bytes[i]; }
};

// Glyph of code c: bytes 16 * c .. 16 * c + 15.
extern const FontTable font;
