// The console pane's font: the firmware's own 8x16 drawings for ASCII and
// "ñ", and the other ISO-8859-1 letters the console may carry built from them
// with their marks (acute, grave, circumflex, tilde, diaeresis, ring,
// cedilla), "¡" and "¿" as "!" and "?" turned over, and a few signs. A code
// with no drawing (a control code, or a sign such as "Æ" or "ß") has none:
// the pane shows it as an empty box, as a terminal shows a missing glyph.
#pragma once

#include <array>
#include <cstdint>

namespace emu {

constexpr unsigned kGlyphWidth = 8, kGlyphHeight = 16;
// Sixteen rows, the top first; bit 7 is the leftmost column.
using Glyph = std::array<uint8_t, kGlyphHeight>;

// The drawing of an ISO-8859-1 code; nullptr when the font has none.
const Glyph* console_glyph(uint8_t code);

}  // namespace emu
