#include "frontend/console_font.h"

#include <initializer_list>

namespace emu {

namespace {

struct Drawing {
  uint8_t code;
  const char* rows;  // 16 rows of 8 characters, '#' ink, '.' background
};

constexpr Drawing kFirmwareGlyphs[] = {
#define GLYPH(code, rows) {code, rows},
#include "firmware_font/font8x16_glyphs.inc"
#undef GLYPH
};

// Marks drawn above a letter: two rows, at rows 3..4 over a small letter (its
// x-height starts at row 6) and rows 0..1 over a capital (it starts at row 3).
enum class Mark { Acute, Grave, Circumflex, Tilde, Diaeresis, Ring, Cedilla };

constexpr const char* kMarks[][2] = {
    {"....##..", "...##..."},  // acute
    {"..##....", "...##..."},  // grave
    {"...##...", "..#..#.."},  // circumflex
    {".###.##.", "##.###.."},  // tilde (the firmware's own over its "ñ")
    {".##..##.", ".##..##."},  // diaeresis
    {"..###...", "..#.#..."},  // ring (its lower row closes on the letter)
    {"...##...", "..##...."},  // cedilla, below the baseline (rows 12..13)
};

// A row drawing of up to eight characters ("" is an empty row).
uint8_t row_bits(const char* r) {
  uint8_t b = 0;
  for (unsigned k = 0; k < 8 && r[k]; ++k)
    if (r[k] == '#') b |= uint8_t(0x80 >> k);
  return b;
}

struct Font {
  std::array<Glyph, 256> glyphs{};
  std::array<bool, 256> present{};

  void set(uint8_t code, const Glyph& g) {
    glyphs[code] = g;
    present[code] = true;
  }
  // Base letter with a mark; a small i loses its dot first.
  void compose(uint8_t code, char base, Mark m) {
    Glyph g = glyphs[uint8_t(base)];
    bool capital = base >= 'A' && base <= 'Z';
    if (base == 'i')
      for (unsigned r = 0; r < 6; ++r) g[r] = 0;
    const auto& mk = kMarks[unsigned(m)];
    unsigned top = m == Mark::Cedilla ? 12 : capital ? 0 : 3;
    for (unsigned r = 0; r < 2; ++r) g[top + r] |= row_bits(mk[r]);
    set(code, g);
  }
  // "¡" and "¿": the sign's ink rows 3..11 upside down.
  void turned(uint8_t code, char base) {
    Glyph g{};
    const Glyph& b = glyphs[uint8_t(base)];
    for (unsigned r = 3; r <= 11; ++r) g[14 - r] = b[r];
    set(code, g);
  }
  void draw(uint8_t code, std::initializer_list<const char*> rows, unsigned top) {
    Glyph g{};
    unsigned r = top;
    for (const char* row : rows) g[r++] = row_bits(row);
    set(code, g);
  }
};

Font build() {
  Font f;
  for (const Drawing& d : kFirmwareGlyphs) {
    Glyph g{};
    for (unsigned r = 0; r < kGlyphHeight; ++r) g[r] = row_bits(d.rows + 8 * r);
    f.set(d.code, g);
  }
  f.set(' ', Glyph{});
  f.set(0xA0, Glyph{});  // no-break space
  // The accented letters, "Ñ" among them (the firmware draws it with its small
  // letter's glyph; the pane gives it a capital).
  struct Letter {
    uint8_t code;
    char base;
    Mark mark;
  };
  constexpr Letter letters[] = {
      {0xC0, 'A', Mark::Grave},      {0xC1, 'A', Mark::Acute},      {0xC2, 'A', Mark::Circumflex},
      {0xC3, 'A', Mark::Tilde},      {0xC4, 'A', Mark::Diaeresis},  {0xC5, 'A', Mark::Ring},
      {0xC7, 'C', Mark::Cedilla},    {0xC8, 'E', Mark::Grave},      {0xC9, 'E', Mark::Acute},
      {0xCA, 'E', Mark::Circumflex}, {0xCB, 'E', Mark::Diaeresis},  {0xCC, 'I', Mark::Grave},
      {0xCD, 'I', Mark::Acute},      {0xCE, 'I', Mark::Circumflex}, {0xCF, 'I', Mark::Diaeresis},
      {0xD1, 'N', Mark::Tilde},      {0xD2, 'O', Mark::Grave},      {0xD3, 'O', Mark::Acute},
      {0xD4, 'O', Mark::Circumflex}, {0xD5, 'O', Mark::Tilde},      {0xD6, 'O', Mark::Diaeresis},
      {0xD9, 'U', Mark::Grave},      {0xDA, 'U', Mark::Acute},      {0xDB, 'U', Mark::Circumflex},
      {0xDC, 'U', Mark::Diaeresis},  {0xDD, 'Y', Mark::Acute},      {0xE0, 'a', Mark::Grave},
      {0xE1, 'a', Mark::Acute},      {0xE2, 'a', Mark::Circumflex}, {0xE3, 'a', Mark::Tilde},
      {0xE4, 'a', Mark::Diaeresis},  {0xE5, 'a', Mark::Ring},       {0xE7, 'c', Mark::Cedilla},
      {0xE8, 'e', Mark::Grave},      {0xE9, 'e', Mark::Acute},      {0xEA, 'e', Mark::Circumflex},
      {0xEB, 'e', Mark::Diaeresis},  {0xEC, 'i', Mark::Grave},      {0xED, 'i', Mark::Acute},
      {0xEE, 'i', Mark::Circumflex}, {0xEF, 'i', Mark::Diaeresis},  {0xF2, 'o', Mark::Grave},
      {0xF3, 'o', Mark::Acute},      {0xF4, 'o', Mark::Circumflex}, {0xF5, 'o', Mark::Tilde},
      {0xF6, 'o', Mark::Diaeresis},  {0xF9, 'u', Mark::Grave},      {0xFA, 'u', Mark::Acute},
      {0xFB, 'u', Mark::Circumflex}, {0xFC, 'u', Mark::Diaeresis},  {0xFD, 'y', Mark::Acute},
      {0xFF, 'y', Mark::Diaeresis},
  };
  for (const Letter& l : letters) f.compose(l.code, l.base, l.mark);
  f.turned(0xA1, '!');
  f.turned(0xBF, '?');
  f.draw(0xB0, {"..###...", ".##.##..", "..###..."}, 3);                                          // degree
  f.draw(0xAA, {".####...", "....##..", ".#####..", "##..##..", ".###.##.", "", "#######."}, 3);  // ª
  f.draw(0xBA, {".#####..", "##...##.", "##...##.", ".#####..", "", "#######."}, 3);              // º
  f.draw(0xB7, {"...##...", "...##..."}, 7);                                      // middle dot
  f.draw(0xAB, {"..##..##", ".##..##.", "##..##..", ".##..##.", "..##..##"}, 5);  // «
  f.draw(0xBB, {"##..##..", ".##..##.", "..##..##", ".##..##.", "##..##.."}, 5);  // »
  f.draw(0xD7, {"##...##.", ".##.##..", "..###...", ".##.##..", "##...##."}, 5);  // ×
  f.draw(0xF7, {"...##...", "", "#######.", "", "...##..."}, 5);                  // ÷
  return f;
}

}  // namespace

const Glyph* console_glyph(uint8_t code) {
  static const Font font = build();
  return font.present[code] ? &font.glyphs[code] : nullptr;
}

}  // namespace emu
