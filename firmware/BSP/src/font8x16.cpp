// The font table, built at compile time from the glyph drawings in
// font8x16_glyphs.inc.
#include "font8x16.h"

namespace {

struct GlyphSource {
  uint8 code;
  const char* rows;  // 16 rows of 8 characters, '#' or '.'
};

constexpr GlyphSource kGlyphs[] = {
#define GLYPH(code, rows) {code, rows},
#include "font8x16_glyphs.inc"
#undef GLYPH
};

constexpr uint8 kSmallNTilde = 0xf1;
constexpr uint8 kCapitalNTilde = 0xd1;  // drawn with the small letter's glyph

// Reached only while building the table from a malformed drawing, which makes
// the table's initialiser non-constant and so fails the build.
void malformed_glyph_drawing() {}

constexpr FontTable build_font() {
  FontTable t{};
  for (const GlyphSource& g : kGlyphs) {
    unsigned n = 0;
    for (unsigned r = 0; r < FONT_GLYPH_BYTES; ++r) {
      uint8 row = 0;
      for (unsigned k = 0; k < 8; ++k, ++n) {
        const char c = g.rows[n];
        if (c == '#')
          row |= static_cast<uint8>(0x80 >> k);
        else if (c != '.')
          malformed_glyph_drawing();
      }
      t.bytes[FONT_GLYPH_BYTES * g.code + r] = row;
    }
    if (g.rows[n] != '\0') malformed_glyph_drawing();
  }
  for (unsigned r = 0; r < FONT_GLYPH_BYTES; ++r)
    t.bytes[FONT_GLYPH_BYTES * kCapitalNTilde + r] = t.bytes[FONT_GLYPH_BYTES * kSmallNTilde + r];
  return t;
}

}  // namespace

constexpr FontTable font = build_font();
