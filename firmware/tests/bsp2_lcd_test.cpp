// Framebuffer, primitives, text, font and wallpaper.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "bsp2_fakes.h"
#include "font8x16.h"
#include "lcd.h"
#include "power.h"
#include "s3c44b0x.h"
#include "testbus.h"

namespace {

using Buffer = std::array<uint8_t, LCD_BUFFER_SIZE>;

Buffer snapshot() {
  Buffer b;
  std::memcpy(b.data(), lcd_buffer, b.size());
  return b;
}
void fill(uint8_t v) { std::memset(lcd_buffer, v, LCD_BUFFER_SIZE); }

// The pixel layout written out by hand: even x in the high nibble.
void set_pixel(Buffer& b, int x, int y, uint8_t c) {
  // The check has to look at x itself: (320, 0) would otherwise give byte 160, which is pixel (0,
  // 1). A cell that crosses an edge loses just the pixels outside.
  if (x < 0 || x >= 320 || y < 0 || y >= 240) return;
  uint8_t& v = b[y * 160 + x / 2];
  v = x % 2 ? (v & 0xf0) | (c & 0xf) : (v & 0x0f) | ((c & 0xf) << 4);
}

// Straightforward definitions of the character cells, for the fast routines.
void ref_putchar(Buffer& b, int x, int y, uint8_t c, uint8_t ch, int scale) {
  // Dividing by scale repeats each font pixel scale times in both directions, with bit 7 as the
  // leftmost column. At scale 2, r 7 and k 6 give font row 3 and mask 0x80 >> 3 = 0x10. Clear bits
  // are drawn in WHITE, so the cell covers what was under it.
  for (int r = 0; r < 16 * scale; ++r)
    for (int k = 0; k < 8 * scale; ++k)
      set_pixel(b, x + k, y + r, (font[16 * ch + r / scale] & (0x80 >> (k / scale))) ? c : WHITE);
}
// Characters are taken as unsigned char so that a code such as 0xd1 selects glyph 209 and not a
// negative index. There is no wrapping, and "\n" takes a cell like the rest.
void ref_puts(Buffer& b, int x, int y, uint8_t c, const std::string& s, int scale) {
  for (unsigned char ch : s) {
    ref_putchar(b, x, y, c, ch, scale);
    x += 8 * scale;
  }
}

// A deterministic grey noise, so that untouched pixels are visible.
void fill_noise(Buffer* ref) {
  // The seed is fixed, so every call leaves the same contents. The unsigned product wraps modulo
  // 2^32, and bits 16 to 23 are used because the low bits of such a generator repeat quickly.
  uint32_t v = 12345;
  for (unsigned i = 0; i < LCD_BUFFER_SIZE; ++i) {
    v = v * 1103515245 + 12345;
    lcd_buffer[i] = static_cast<uint8_t>(v >> 16);
  }
  if (ref) *ref = snapshot();
}

// Starts each test with the fakes reset and a white screen. lcd_buffer is a global that outlives a
// test, so without the fill one test would see the pixels of another.
class FwLcd : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    fill(0);
  }
};

// ---- controller ---------------------------------------------------------------------

TEST_F(FwLcd, InitProgramsTheControllerInOrderAndLeavesTheDisplayOff) {
  const uint32_t base = port::addr_of(lcd_buffer);
  // The display is switched on first so that the OFF at the end must come from lcd_init itself.
  // Clearing the log then makes the comparison begin with the first write of lcd_init.
  testbus::set(LCDCON1.address, 0);
  lcd_on();
  testbus::clear_log();
  lcd_init();
  EXPECT_EQ(fake::power_calls(), (std::vector<fake::PowerCall>{{true, LCD}}))
      << "the controller's clock, once";
  // The address registers hold half-word addresses, so byte addresses are halved. The end address
  // is first cut to 22 bits: a buffer ending at 0x0c019600 gives 0x019600, halved 0xcb00, below
  // the 0x20000000.
  const std::vector<testbus::Access> expected = {
      {'W', PCOND.address, 0xaaaa, 4},
      {'W', PUPD.address, 0xff, 4},
      {'W', DITHMODE.address, 0x12210, 4},
      {'W', DP1_2.address, 0xa5a5, 4},
      {'W', DP4_7.address, 0xba5da65, 4},
      {'W', DP3_5.address, 0xa5a5f, 4},
      {'W', DP2_3.address, 0xd6b, 4},
      {'W', DP5_7.address, 0xeb7b5ed, 4},
      {'W', DP3_4.address, 0x7dbe, 4},
      {'W', DP4_5.address, 0x7ebdf, 4},
      {'W', DP6_7.address, 0x7fdfbfe, 4},
      {'W', REDLUT.address, 0, 4},
      {'W', GREENLUT.address, 0, 4},
      {'W', BLUELUT.address, 0, 4},
      {'W', LCDCON2.address, 0x13cef, 4},
      {'W', LCDCON3.address, 0, 4},
      {'W', LCDSADDR1.address, 0x10000000 | (base >> 1), 4},
      {'W', LCDSADDR2.address, 0x20000000 | (((base + 38400) & 0x3fffff) >> 1), 4},
      {'W', LCDSADDR3.address, 0x50, 4},
      {'W', LCDCON1.address, 0x1c020, 4},
      {'W', LCDCON1.address, 0x1c020, 4},  // lcd_off: ENVID cleared by read-modify-write
  };
  EXPECT_EQ(testbus::writes(), expected) << "register order and values of the set-up";
  EXPECT_EQ(lcd_status(), OFF) << "off after lcd_init";
}

TEST_F(FwLcd, OnAndOffSwitchOnlyEnvid) {
  testbus::set(LCDCON1.address, 0x1c020);
  lcd_on();
  EXPECT_EQ(testbus::get(LCDCON1.address), 0x1c021u) << "ENVID set, the rest kept";
  EXPECT_EQ(lcd_status(), ON);
  lcd_off();
  EXPECT_EQ(testbus::get(LCDCON1.address), 0x1c020u) << "ENVID cleared, the rest kept";
  EXPECT_EQ(lcd_status(), OFF);
}

// ---- pixels -------------------------------------------------------------------------

TEST_F(FwLcd, PixelNibbleOrder) {
  lcd_putpixel(3, 2, BLACK);
  EXPECT_EQ(lcd_buffer[321], 0x0f) << "odd column: low nibble of byte 2*160 + 1";
  lcd_putpixel(2, 2, BLACK);
  EXPECT_EQ(lcd_buffer[321], 0xff) << "even column: high nibble";
  EXPECT_EQ(lcd_getpixel(2, 2), 15);
  EXPECT_EQ(lcd_getpixel(4, 2), 0);
  lcd_putpixel(0, 1, DARKGRAY);
  EXPECT_EQ(lcd_buffer[160], 0xa0) << "pixel (0,1) is the high nibble of byte 160";
  lcd_putpixel(319, 239, LIGHTGRAY);
  EXPECT_EQ(lcd_buffer[38399], 0x05) << "pixel (319,239) is the low nibble of the last byte";
}

// Pixels 10 and 11 of row 5 share byte 805, so each case changes one half and keeps the other.
// White over 0xff proves that the old nibble is cleared and not merely ORed; 0xff at x 11 over
// 0x00 must give 0x0f, since an unmasked colour would spill into x 10.
TEST_F(FwLcd, PixelKeepsTheNeighbourAndMasksTheColour) {
  struct Case {
    uint16_t x;
    uint8_t color;
    uint8_t before, after;
  } cases[] = {
      {10, BLACK, 0x55, 0xf5}, {11, BLACK, 0x55, 0x5f}, {10, WHITE, 0xff, 0x0f}, {11, WHITE, 0xff, 0xf0},
      {10, 0x1a, 0x55, 0xa5},  {11, 0x1a, 0x55, 0x5a},  {10, 0xf3, 0x00, 0x30},  {11, 0xff, 0x00, 0x0f},
  };
  for (const Case& c : cases) {
    lcd_buffer[5 * 160 + c.x / 2] = c.before;
    lcd_putpixel(c.x, 5, c.color);
    EXPECT_EQ(lcd_buffer[5 * 160 + c.x / 2], c.after)
        << "x " << c.x << " colour 0x" << std::hex << int(c.color) << " over 0x" << int(c.before);
  }
}

TEST_F(FwLcd, PixelsOffTheScreenAreDropped) {
  fill_noise(nullptr);
  const Buffer before = snapshot();
  // (320, 0) would map to byte 160, inside the buffer, so a check of the byte offset alone would
  // let it through. (320, 239) and (0, 240) give 38400, the first byte past the end.
  const uint16_t points[][2] = {{320, 0}, {321, 216}, {320, 239}, {0, 240}, {319, 240}, {65535, 65535}};
  for (auto& p : points) {
    lcd_putpixel(p[0], p[1], BLACK);
    EXPECT_EQ(lcd_getpixel(p[0], p[1]), WHITE) << "off-screen reads as white";
  }
  EXPECT_TRUE(snapshot() == before) << "no byte of the buffer changed";
}

TEST_F(FwLcd, ClearWhitensEveryByte) {
  fill(0xff);
  lcd_clear();
  const Buffer b = snapshot();
  for (unsigned i = 0; i < LCD_BUFFER_SIZE; ++i) ASSERT_EQ(b[i], 0) << "byte " << i;
}

// ---- lines and boxes -----------------------------------------------------------------

TEST_F(FwLcd, HorizontalLines) {
  lcd_draw_hline(0, 3, 0, BLACK, 1);
  Buffer expected{};
  expected[0] = expected[1] = 0xff;
  EXPECT_TRUE(snapshot() == expected) << "(0..3, 0) sets bytes 0 and 1 only";

  fill(0);
  lcd_draw_hline(5, 4, 0, BLACK, 1);
  lcd_draw_hline(0, 10, 0, BLACK, 0);
  EXPECT_TRUE(snapshot() == Buffer{}) << "xleft > xright and width 0 draw nothing";

  fill(0);
  // The line thickens downward from y. Column 20 is the high nibble of its byte, so pixel 21 in
  // the low nibble must stay white.
  lcd_draw_hline(10, 20, 5, DARKGRAY, 3);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 30; ++x)
      ASSERT_EQ(lcd_getpixel(x, y), (x >= 10 && x <= 20 && y >= 5 && y <= 7) ? DARKGRAY : WHITE)
          << "pixel (" << x << "," << y << ") of a 3-wide line on rows 5..7";
}

TEST_F(FwLcd, VerticalLines) {
  lcd_draw_vline(5, 7, 10, DARKGRAY, 3);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x)
      ASSERT_EQ(lcd_getpixel(x, y), (x >= 10 && x <= 12 && y >= 5 && y <= 7) ? DARKGRAY : WHITE)
          << "pixel (" << x << "," << y << ") of a 3-wide line on columns 10..12";
  fill(0);
  lcd_draw_vline(7, 5, 10, BLACK, 1);
  lcd_draw_vline(5, 7, 10, BLACK, 0);
  EXPECT_TRUE(snapshot() == Buffer{}) << "yup > ydown and width 0 draw nothing";
}

TEST_F(FwLcd, BoxesNestInward) {
  fill(0x55);  // every pixel light grey
  lcd_draw_box(10, 10, 20, 20, BLACK, 2);
  for (int y = 8; y <= 22; ++y)
    for (int x = 8; x <= 22; ++x) {
      // The vertical sides own the corners, so the horizontal ones run from x 11 to 19. (10, 10)
      // is true by the first arm, (15, 10) by the second, and (12, 12) lies on neither outline.
      // The window 8..22 also catches ink outside the box.
      const bool outer =
          (x == 10 || x == 20) ? (y >= 10 && y <= 20) : (y == 10 || y == 20) && x > 10 && x < 20;
      const bool inner =
          (x == 11 || x == 19) ? (y >= 11 && y <= 19) : (y == 11 || y == 19) && x > 11 && x < 19;
      ASSERT_EQ(lcd_getpixel(x, y), (outer || inner) ? BLACK : LIGHTGRAY)
          << "pixel (" << x << "," << y << "): outlines (10,10)-(20,20) and (11,11)-(19,19), interior kept";
    }
}

// ---- text ------------------------------------------------------------------------------

TEST_F(FwLcd, CharacterCellsAreOpaque) {
  lcd_putchar(0, 0, BLACK, 'A');
  for (int r : {0, 1, 2, 3, 12, 13, 14, 15})
    for (int k = 0; k < 8; ++k)
      ASSERT_EQ(lcd_getpixel(k, r), (r == 3 && k == 3) ? BLACK : WHITE) << "'A' row " << r << " column " << k;

  // Codes 0xa1 and 0xe1 are negative where char is signed, so the routine must index the font with
  // an unsigned value. The cell spans x 8..15, hence the look at columns 7 and 16.
  for (uint8_t code : {0x20, 0x00, 0xa1, 0xe1}) {
    fill(0xff);
    lcd_putchar(8, 16, BLACK, static_cast<char>(code));
    for (int r = 0; r < 16; ++r)
      for (int k = 0; k < 8; ++k)
        ASSERT_EQ(lcd_getpixel(8 + k, 16 + r), WHITE) << "empty glyph 0x" << std::hex << int(code);
    EXPECT_EQ(lcd_getpixel(7, 16), BLACK) << "the cell's left neighbour is kept";
    EXPECT_EQ(lcd_getpixel(16, 16), BLACK) << "the cell's right neighbour is kept";
  }

  fill(0xff);
  lcd_putchar(0, 0, WHITE, 'A');
  for (int r = 0; r < 16; ++r)
    for (int k = 0; k < 8; ++k) ASSERT_EQ(lcd_getpixel(k, r), WHITE) << "white text erases its cell";
}

TEST_F(FwLcd, DoubleSizeDoublesEachFontPixel) {
  lcd_putchar_x2(0, 0, BLACK, 'A');
  for (int r = 6; r <= 7; ++r)
    for (int k = 0; k < 16; ++k)
      EXPECT_EQ(lcd_getpixel(k, r), (k == 6 || k == 7) ? BLACK : WHITE) << "row " << r << " column " << k;
}

TEST_F(FwLcd, StringsAdvanceOneCellPerCharacter) {
  struct Case {
    const char* text;
    int scale;
    uint16_t x, y;
  } cases[] = {
      {"ab", 1, 10, 20}, {"ab", 2, 10, 20}, {"\n\t", 1, 0, 0}, {"", 2, 4, 4}, {"%\xd1", 2, 100, 100}};
  // The noise shows stray cells: the empty string must leave the screen as it was, and "ab" at
  // size 2 must put its second cell at x 10 + 16 = 26.
  for (const Case& c : cases) {
    Buffer ref;
    fill_noise(&ref);
    if (c.scale == 1)
      lcd_puts(c.x, c.y, BLACK, c.text);
    else
      lcd_puts_x2(c.x, c.y, BLACK, c.text);
    ref_puts(ref, c.x, c.y, BLACK, c.text, c.scale);
    EXPECT_TRUE(snapshot() == ref) << "\"" << c.text << "\" at size " << c.scale;
  }
}

// INT32_MIN is in the list because its magnitude does not fit in int32_t, so negating it in that
// type would overflow. The noise behind the digits exposes padding or leftover cells.
TEST_F(FwLcd, NumbersInDecimalAndHexadecimal) {
  struct Dec {
    int32_t value;
    const char* text;
  } decs[] = {{0, "0"}, {-7, "-7"}, {42, "42"}, {2147483647, "2147483647"}, {INT32_MIN, "-2147483648"}};
  for (const Dec& d : decs)
    for (int scale : {1, 2}) {
      Buffer ref;
      fill_noise(&ref);
      if (scale == 1)
        lcd_putint(0, 0, DARKGRAY, d.value);
      else
        lcd_putint_x2(0, 0, DARKGRAY, d.value);
      ref_puts(ref, 0, 0, DARKGRAY, d.text, scale);
      EXPECT_TRUE(snapshot() == ref) << d.value << " drawn as \"" << d.text << "\" exactly, size " << scale;
    }
  // Digits are lower case without prefix or leading zeros: 0x0c100000 loses its first zero and
  // keeps the others, while zero itself still draws one digit.
  struct Hex {
    uint32_t value;
    const char* text;
  } hexes[] = {{0, "0"}, {255, "ff"}, {16, "10"}, {0xffffffff, "ffffffff"}, {0x0c100000, "c100000"}};
  for (const Hex& h : hexes)
    for (int scale : {1, 2}) {
      Buffer ref;
      fill_noise(&ref);
      if (scale == 1)
        lcd_puthex(0, 0, BLACK, h.value);
      else
        lcd_puthex_x2(0, 0, BLACK, h.value);
      ref_puts(ref, 0, 0, BLACK, h.text, scale);
      EXPECT_TRUE(snapshot() == ref) << std::hex << h.value << " drawn as \"" << h.text << "\", size "
                                     << scale;
    }
}

// The word- and byte-wide character routines against the pixel definitions, on
// every kind of placement: word-aligned, byte-aligned, odd column, cut by the
// right and bottom edges.
TEST_F(FwLcd, FastCharactersMatchThePixelDefinition) {
  // At size 1, (312, 224) ends exactly on the last pixel (319, 239); at size 2, (304, 208) does.
  // (318, 230) is cut at the right and the bottom, (300, 238) at the bottom only.
  const uint16_t places[][2] = {{0, 0},     {8, 16},    {2, 3},     {6, 100},   {1, 1},    {159, 37},
                                {304, 208}, {312, 224}, {314, 216}, {318, 230}, {300, 238}};
  const uint8_t colors[] = {BLACK, LIGHTGRAY, WHITE, 0x1a};
  // Black runs through all 256 codes and the other three colours through every 17th, 16 codes
  // each: 2 sizes * 11 places * 304 characters make 6688 full-screen comparisons.
  for (int scale : {1, 2})
    for (auto& p : places)
      for (uint8_t c : colors)
        for (int ch = 0; ch < 256; ch += (c == BLACK ? 1 : 17)) {
          Buffer ref;
          fill_noise(&ref);
          if (scale == 1)
            lcd_putchar(p[0], p[1], c, static_cast<char>(ch));
          else
            lcd_putchar_x2(p[0], p[1], c, static_cast<char>(ch));
          ref_putchar(ref, p[0], p[1], c, static_cast<uint8_t>(ch), scale);
          ASSERT_TRUE(snapshot() == ref) << "code 0x" << std::hex << ch << std::dec << " at (" << p[0] << ","
                                         << p[1] << ") colour " << int(c) << " size " << scale;
        }
}

// ---- font ------------------------------------------------------------------------------

std::vector<uint8_t> glyph_bytes(int code) { return {&font[16 * code], &font[16 * code] + 16}; }

// A glyph is 16 bytes from top to bottom, bit 7 on the left. Code 0x67 ends with 0x78 in row 13,
// two rows below the last row of 0x41.
TEST(FwFont, SampleGlyphsByteExact) {
  const std::pair<int, std::vector<uint8_t>> samples[] = {
      {0x30, {0, 0, 0, 0x7C, 0xC6, 0xCE, 0xDE, 0xF6, 0xE6, 0xC6, 0xC6, 0x7C, 0, 0, 0, 0}},
      {0x41, {0, 0, 0, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0, 0, 0, 0}},
      {0x67, {0, 0, 0, 0, 0, 0, 0x76, 0xCC, 0xCC, 0xCC, 0x7C, 0x0C, 0xCC, 0x78, 0, 0}},
      {0xF1, {0, 0, 0x76, 0xDC, 0, 0, 0xDC, 0x66, 0x66, 0x66, 0x66, 0x66, 0, 0, 0, 0}},
      {0xD1, {0, 0, 0x76, 0xDC, 0, 0, 0xDC, 0x66, 0x66, 0x66, 0x66, 0x66, 0, 0, 0, 0}},
  };
  for (auto& [code, bytes] : samples) EXPECT_EQ(glyph_bytes(code), bytes) << "glyph 0x" << std::hex << code;
}

TEST(FwFont, CoverageAndMetrics) {
  for (int c = 0; c < 256; ++c) {
    const std::vector<uint8_t> g = glyph_bytes(c);
    const bool covered = (c >= 0x21 && c <= 0x7e) || c == 0xd1 || c == 0xf1;
    // 16 and -1 stand for no ink. For 'A' the scan gives top 3, bottom 11 and columns 0xfe: bit 0,
    // the rightmost column, stays free and keeps a gap to the next character.
    int top = 16, bottom = -1;
    uint8_t columns = 0;
    for (int r = 0; r < 16; ++r)
      if (g[r]) {
        top = std::min(top, r);
        bottom = r;
        columns |= g[r];
      }
    if (!covered) {
      EXPECT_EQ(bottom, -1) << "code 0x" << std::hex << c << " is an empty cell";
      continue;
    }
    ASSERT_NE(bottom, -1) << "code 0x" << std::hex << c << " has a glyph";
    EXPECT_GE(top, 1) << "ink from row 1, code 0x" << std::hex << c;
    EXPECT_LE(bottom, 13) << "ink to row 13, code 0x" << std::hex << c;
    EXPECT_EQ((columns & 1) != 0, c == '%') << "only '%' uses column 7, code 0x" << std::hex << c;
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      EXPECT_EQ(top, 3) << "capitals and digits start on row 3: '" << char(c) << "'";
      EXPECT_EQ(bottom, 11) << "capitals and digits end on row 11: '" << char(c) << "'";
    }
    if (std::string("gjpqy_").find(char(c)) != std::string::npos) {
      EXPECT_EQ(bottom, 13) << "descender reaches row 13: '" << char(c) << "'";
    }
  }
  EXPECT_TRUE(glyph_bytes(0xf1)[2] && glyph_bytes(0xf1)[3] && !glyph_bytes(0xf1)[4] && !glyph_bytes(0xf1)[1])
      << "the tilde of n-tilde lies in rows 2..3";
}

TEST_F(FwLcd, BothNTildesDrawTheSamePixels) {
  lcd_putchar_x2(0, 0, BLACK, '\xd1');
  const Buffer capital = snapshot();
  fill(0);
  lcd_putchar_x2(0, 0, BLACK, '\xf1');
  EXPECT_TRUE(snapshot() == capital);
}

// ---- wallpaper -----------------------------------------------------------------------

std::vector<uint8_t> bitmap(uint32_t header, uint8_t fill_value) {
  // Only the "BM" mark and the little-endian offset at bytes 10..13 are real; the rest of the
  // header is 0xee, which would show if taken for pixels. Header 118 gives 0x76, 0, 0, 0. The
  // header must have at least 14 bytes, or the offset would overwrite pixel data.
  std::vector<uint8_t> b(header + 38400, fill_value);
  std::fill(b.begin(), b.begin() + header, 0xee);
  b[0] = 'B';
  b[1] = 'M';
  b[10] = header & 0xff;
  b[11] = (header >> 8) & 0xff;
  b[12] = (header >> 16) & 0xff;
  b[13] = header >> 24;
  return b;
}

TEST_F(FwLcd, WallpaperIntensitiesAndRowOrder) {
  // Each nibble is shown as 15 minus the stored one, so 0x1e becomes 0xe1.
  struct Case {
    uint8_t stored, shown;
  } cases[] = {{0xff, 0x00}, {0x00, 0xff}, {0x1e, 0xe1}};
  for (const Case& c : cases) {
    fill_noise(nullptr);
    std::vector<uint8_t> b = bitmap(118, c.stored);
    lcd_putWallpaper(b.data());
    const Buffer s = snapshot();
    for (unsigned i = 0; i < LCD_BUFFER_SIZE; ++i)
      ASSERT_EQ(s[i], c.shown) << "every byte overwritten: stored 0x" << std::hex << int(c.stored);
  }

  // Rows are stored bottom up, so the first stored byte belongs to screen byte 239 * 160 = 38240
  // and the last stored row starts at byte 0. The 0xff background shows as 0, so the three marked
  // bytes stand out.
  std::vector<uint8_t> b = bitmap(118, 0xff);
  b[118] = 0x1e;                // first byte of the pixel array
  b[118 + 159] = 0x70;          // end of the first stored row
  b[118 + 38400 - 160] = 0x0f;  // start of the last stored row
  lcd_putWallpaper(b.data());
  EXPECT_EQ(lcd_getpixel(0, 239), 14) << "stored 1 at the array start shows 14 at (0,239)";
  EXPECT_EQ(lcd_getpixel(1, 239), 1) << "stored 14 beside it shows 1 at (1,239)";
  EXPECT_EQ(lcd_buffer[38399], 0x8f) << "the first stored row is the bottom row";
  EXPECT_EQ(lcd_buffer[0], 0xf0) << "the last stored row is the top row";

  // Read from offset 118, screen byte 38240 would come from a 0xff and show 0, and the copy would
  // run 48 bytes past the end of this vector.
  std::vector<uint8_t> odd = bitmap(70, 0xff);
  odd[70] = 0x00;
  lcd_putWallpaper(odd.data());
  EXPECT_EQ(lcd_buffer[38240], 0xff) << "the pixel array starts at the header's offset (70)";
  EXPECT_EQ(lcd_buffer[38241], 0x00) << "and not at the usual 118";
}

}  // namespace
