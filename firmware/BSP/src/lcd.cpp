// LCD controller set-up, drawing primitives, text and wallpaper.
#include "lcd.h"

#include "font8x16.h"
#include "power.h"
#include "s3c44b0x.h"

namespace {

constexpr uint16 kRowBytes = LCD_WIDTH / 2;

// The controller addresses the frame by bank number and a 21-bit half-word
// offset, so the buffer must not cross a 4 MiB bank (checked by the linker).
#if defined(FIRMWARE_TARGET)
#define LCD_BUFFER_PLACEMENT __attribute__((section(".lcdbuffer"), aligned(4)))
#else
#define LCD_BUFFER_PLACEMENT __attribute__((aligned(4)))
#endif

// LCDSADDR1: 16-grey mode; LCDSADDR2: bytes shown in address order.
constexpr uint32 LCDSADDR1_MODESEL_16GREY = 2u << 27;
constexpr uint32 LCDSADDR2_BSWP = 1u << 29;
constexpr uint32 LCD_ADDR_OFFSET_MASK = 0x3fffff;  // address bits 21..0 within the bank
// LCDCON2: LINEVAL 239, HOZVAL 79 (320 / 4 data lines - 1), LINEBLANK 0.
constexpr uint32 LCDCON2_320x240 = (79u << 10) | 239u;
// LCDSADDR3: PAGEWIDTH 80 half-words (160 bytes), OFFSIZE 0.
constexpr uint32 LCDSADDR3_PAGEWIDTH_160B = 80;
// LCDCON1: CLKVAL 28 (VCLK = MCLK / 56), DISMODE 4-bit single scan, ENVID off.
constexpr uint32 LCDCON1_CLKVAL_28 = 28u << 12;
constexpr uint32 LCDCON1_DISMODE_4BIT_SINGLE = 1u << 5;

typedef uint32 __attribute__((may_alias)) word_t;

// Four font bits (bit 3 leftmost) to the bytes of a little-endian word in
// address order, 0xFF where the bit is set: a double-size glyph row as two words.
constexpr uint32 expand_nibble(unsigned n) {
  uint32 w = 0;
  for (unsigned k = 0; k < 4; ++k)
    if (n & (8u >> k)) w |= 0xffu << (8 * k);
  return w;
}
constexpr uint32 kExpand4[16] = {
    expand_nibble(0),  expand_nibble(1),  expand_nibble(2),  expand_nibble(3),
    expand_nibble(4),  expand_nibble(5),  expand_nibble(6),  expand_nibble(7),
    expand_nibble(8),  expand_nibble(9),  expand_nibble(10), expand_nibble(11),
    expand_nibble(12), expand_nibble(13), expand_nibble(14), expand_nibble(15),
};
// The same with the leftmost pixel in the most significant byte, for cells
// that start on an odd column, where the row is shifted by half a byte.
constexpr uint32 expand_nibble_msb_first(unsigned n) {
  uint32 w = 0;
  for (unsigned k = 0; k < 4; ++k)
    if (n & (8u >> k)) w |= 0xffu << (8 * (3 - k));
  return w;
}
constexpr uint32 kExpand4MsbFirst[16] = {
    expand_nibble_msb_first(0),  expand_nibble_msb_first(1),  expand_nibble_msb_first(2),
    expand_nibble_msb_first(3),  expand_nibble_msb_first(4),  expand_nibble_msb_first(5),
    expand_nibble_msb_first(6),  expand_nibble_msb_first(7),  expand_nibble_msb_first(8),
    expand_nibble_msb_first(9),  expand_nibble_msb_first(10), expand_nibble_msb_first(11),
    expand_nibble_msb_first(12), expand_nibble_msb_first(13), expand_nibble_msb_first(14),
    expand_nibble_msb_first(15),
};
// Two font bits (bit 1 leftmost) to one framebuffer byte mask.
constexpr uint8 kExpand2[4] = {0x00, 0x0f, 0xf0, 0xff};

uint8 state;

inline bool on_screen(unsigned x, unsigned y) { return x < LCD_WIDTH && y < LCD_HEIGHT; }

inline const uint8* glyph(char ch) { return &font[FONT_GLYPH_BYTES * static_cast<uint8>(ch)]; }

// The pixel-by-pixel definitions, used where a cell is not wholly on the
// screen or starts on an odd column: off-screen pixels are dropped.
void putchar_pixels(uint16 x, uint16 y, uint8 color, char ch) {
  const uint8* g = glyph(ch);
  for (unsigned r = 0; r < 16; ++r)
    for (unsigned k = 0; k < 8; ++k) lcd_putpixel(x + k, y + r, (g[r] & (0x80 >> k)) ? color : WHITE);
}

void putchar_x2_pixels(uint16 x, uint16 y, uint8 color, char ch) {
  const uint8* g = glyph(ch);
  for (unsigned r = 0; r < 32; ++r)
    for (unsigned k = 0; k < 16; ++k)
      lcd_putpixel(x + k, y + r, (g[r / 2] & (0x80 >> (k / 2))) ? color : WHITE);
}

// Decimal text of i, built backwards; the value is never negated, so the most
// negative int32 needs no special case.
const char* format_dec(char* buf, unsigned size, int32 i) {
  char* p = buf + size - 1;
  *p = '\0';
  const bool negative = i < 0;
  do {
    const int32 q = i / 10;
    const int32 r = i - q * 10;  // -9..9, the sign of i
    *--p = static_cast<char>(negative ? '0' - r : '0' + r);
    i = q;
  } while (i != 0);
  if (negative) *--p = '-';
  return p;
}

const char* format_hex(char* buf, unsigned size, uint32 i) {
  char* p = buf + size - 1;
  *p = '\0';
  do {
    const uint32 d = i & 0xf;
    *--p = static_cast<char>(d <= 9 ? '0' + d : 'a' + d - 10);
    i >>= 4;
  } while (i != 0);
  return p;
}

}  // namespace

uint8 lcd_buffer[LCD_BUFFER_SIZE] LCD_BUFFER_PLACEMENT;

void lcd_init(void) {
  power_on(LCD);
  PCOND = 0xaaaa;  // VD0..VD3, VCLK, VLINE, VM, VFRAME
  PUPD = 0xff;
  // Frame-rate control patterns for the 16 grey levels.
  DITHMODE = 0x12210;
  DP1_2 = 0xa5a5;
  DP4_7 = 0xba5da65;
  DP3_5 = 0xa5a5f;
  DP2_3 = 0xd6b;
  DP5_7 = 0xeb7b5ed;
  DP3_4 = 0x7dbe;
  DP4_5 = 0x7ebdf;
  DP6_7 = 0x7fdfbfe;
  REDLUT = 0;
  GREENLUT = 0;
  BLUELUT = 0;
  LCDCON2 = LCDCON2_320x240;
  LCDCON3 = 0;
  const uint32 base = port::addr_of(lcd_buffer);
  LCDSADDR1 = LCDSADDR1_MODESEL_16GREY | (base >> 1);
  LCDSADDR2 = LCDSADDR2_BSWP | (((base + LCD_BUFFER_SIZE) & LCD_ADDR_OFFSET_MASK) >> 1);
  LCDSADDR3 = LCDSADDR3_PAGEWIDTH_160B;
  LCDCON1 = LCDCON1_CLKVAL_28 | LCDCON1_DISMODE_4BIT_SINGLE;
  lcd_off();
}

void lcd_on(void) {
  LCDCON1 |= LCDCON1_ENVID;
  state = ON;
}

void lcd_off(void) {
  LCDCON1 &= ~LCDCON1_ENVID;
  state = OFF;
}

uint8 lcd_status(void) { return state; }

void lcd_clear(void) {
  static_assert(LCD_BUFFER_SIZE % 128 == 0, "the clear loop stores 128 bytes a turn");
#if defined(FIRMWARE_TARGET)
  // Four store-multiples of eight zero registers per turn: 300 turns.
  word_t* p = reinterpret_cast<word_t*>(lcd_buffer);
  uint32 turns = LCD_BUFFER_SIZE / 128;
  asm volatile(
      "mov r2, #0\n\t"
      "mov r3, #0\n\t"
      "mov r4, #0\n\t"
      "mov r5, #0\n\t"
      "mov r6, #0\n\t"
      "mov r7, #0\n\t"
      "mov r8, #0\n\t"
      "mov r9, #0\n"
      "1:\n\t"
      "stmia %0!, {r2-r9}\n\t"
      "stmia %0!, {r2-r9}\n\t"
      "stmia %0!, {r2-r9}\n\t"
      "stmia %0!, {r2-r9}\n\t"
      "subs %1, %1, #1\n\t"
      "bne 1b"
      : "+r"(p), "+r"(turns)
      :
      : "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "cc", "memory");
#else
  word_t* p = reinterpret_cast<word_t*>(lcd_buffer);
  for (unsigned i = 0; i < LCD_BUFFER_SIZE / 4; ++i) p[i] = 0;
#endif
}

void lcd_putpixel(uint16 x, uint16 y, uint8 c) {
  // The calibration prompt runs one cell past the right edge: such pixels are
  // dropped, and a colour never spills into the neighbouring pixel.
  if (!on_screen(x, y)) return;
  LCD_PUTPIXEL(x, y, c);
}

uint8 lcd_getpixel(uint16 x, uint16 y) {
  if (!on_screen(x, y)) return WHITE;
  const uint8 b = lcd_buffer[y * kRowBytes + x / 2];
  return (x % 2) ? (b & 0xf) : (b >> 4);
}

void lcd_draw_hline(uint16 xleft, uint16 xright, uint16 y, uint8 color, uint16 width) {
  for (uint16 w = 0; w < width; ++w, ++y)
    for (uint32 x = xleft; x <= xright; ++x) lcd_putpixel(x, y, color);
}

void lcd_draw_vline(uint16 yup, uint16 ydown, uint16 x, uint8 color, uint16 width) {
  for (uint16 w = 0; w < width; ++w, ++x)
    for (uint32 y = yup; y <= ydown; ++y) lcd_putpixel(x, y, color);
}

void lcd_draw_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color, uint16 width) {
  for (uint16 w = 0; w < width; ++w) {
    lcd_draw_hline(xleft, xright, yup, color, 1);
    lcd_draw_hline(xleft, xright, ydown, color, 1);
    lcd_draw_vline(yup, ydown, xleft, color, 1);
    lcd_draw_vline(yup, ydown, xright, color, 1);
    ++xleft;
    --xright;
    ++yup;
    --ydown;
  }
}

void lcd_putchar(uint16 x, uint16 y, uint8 color, char ch) {
  if (x + 8 > LCD_WIDTH || y + 16 > LCD_HEIGHT) {
    putchar_pixels(x, y, color, ch);
    return;
  }
  const uint8* g = glyph(ch);
  const uint8 cc = static_cast<uint8>((color & 0xf) * 0x11);
  uint8* p = &lcd_buffer[y * kRowBytes + x / 2];
  if (x % 2 == 0) {
    // Even column: the cell is four whole bytes per row.
    for (unsigned r = 0; r < 16; ++r, p += kRowBytes) {
      const unsigned b = g[r];
      p[0] = kExpand2[(b >> 6) & 3] & cc;
      p[1] = kExpand2[(b >> 4) & 3] & cc;
      p[2] = kExpand2[(b >> 2) & 3] & cc;
      p[3] = kExpand2[b & 3] & cc;
    }
    return;
  }
  // Odd column: the four bytes shifted right by one pixel span five; the first
  // keeps its left pixel and the fifth its right one.
  const uint32 cw = cc * 0x01010101u;
  for (unsigned r = 0; r < 16; ++r, p += kRowBytes) {
    const unsigned b = g[r];
    const uint32 row = ((uint32(kExpand2[(b >> 6) & 3]) << 24) | (uint32(kExpand2[(b >> 4) & 3]) << 16) |
                        (uint32(kExpand2[(b >> 2) & 3]) << 8) | kExpand2[b & 3]) &
                       cw;
    const uint32 l = row >> 4;
    p[0] = static_cast<uint8>((p[0] & 0xf0) | l >> 24);
    p[1] = static_cast<uint8>(l >> 16);
    p[2] = static_cast<uint8>(l >> 8);
    p[3] = static_cast<uint8>(l);
    p[4] = static_cast<uint8>(((row & 0xf) << 4) | (p[4] & 0x0f));
  }
}

void lcd_putchar_x2(uint16 x, uint16 y, uint8 color, char ch) {
  if (x + 16 > LCD_WIDTH || y + 32 > LCD_HEIGHT) {
    putchar_x2_pixels(x, y, color, ch);
    return;
  }
  // Each font pixel is one framebuffer byte (two pixels) on two rows, so a
  // glyph row is eight bytes written twice.
  const uint8* g = glyph(ch);
  const uint32 cw = (color & 0xfu) * 0x11111111u;
  uint8* p = &lcd_buffer[y * kRowBytes + x / 2];
  if (x % 8 == 0) {
    word_t* w = reinterpret_cast<word_t*>(p);
    for (unsigned r = 0; r < 16; ++r, w += 2 * kRowBytes / 4) {
      const unsigned b = g[r];
      const uint32 left = kExpand4[b >> 4] & cw;
      const uint32 right = kExpand4[b & 0xf] & cw;
      w[0] = left;
      w[1] = right;
      w[kRowBytes / 4] = left;
      w[kRowBytes / 4 + 1] = right;
    }
    return;
  }
  if (x % 2 == 0) {
    for (unsigned r = 0; r < 16; ++r, p += 2 * kRowBytes) {
      const unsigned b = g[r];
      const uint32 left = kExpand4[b >> 4] & cw;
      const uint32 right = kExpand4[b & 0xf] & cw;
      uint8* q = p + kRowBytes;
      p[0] = q[0] = static_cast<uint8>(left);
      p[1] = q[1] = static_cast<uint8>(left >> 8);
      p[2] = q[2] = static_cast<uint8>(left >> 16);
      p[3] = q[3] = static_cast<uint8>(left >> 24);
      p[4] = q[4] = static_cast<uint8>(right);
      p[5] = q[5] = static_cast<uint8>(right >> 8);
      p[6] = q[6] = static_cast<uint8>(right >> 16);
      p[7] = q[7] = static_cast<uint8>(right >> 24);
    }
    return;
  }
  // Odd column: the cell's eight bytes shifted right by one pixel span nine
  // bytes; the first keeps its left pixel and the ninth its right one.
  for (unsigned r = 0; r < 16; ++r, p += 2 * kRowBytes) {
    const unsigned b = g[r];
    const uint32 left = kExpand4MsbFirst[b >> 4] & cw;
    const uint32 right = kExpand4MsbFirst[b & 0xf] & cw;
    const uint32 l = left >> 4;
    const uint32 m = (right >> 4) | (left << 28);
    const uint8 tail = static_cast<uint8>((right & 0xf) << 4);
    for (uint8* q = p; q <= p + kRowBytes; q += kRowBytes) {
      q[0] = static_cast<uint8>((q[0] & 0xf0) | l >> 24);
      q[1] = static_cast<uint8>(l >> 16);
      q[2] = static_cast<uint8>(l >> 8);
      q[3] = static_cast<uint8>(l);
      q[4] = static_cast<uint8>(m >> 24);
      q[5] = static_cast<uint8>(m >> 16);
      q[6] = static_cast<uint8>(m >> 8);
      q[7] = static_cast<uint8>(m);
      q[8] = static_cast<uint8>(tail | (q[8] & 0x0f));
    }
  }
}

void lcd_puts(uint16 x, uint16 y, uint8 color, const char* s) {
  for (; *s != '\0'; ++s, x += 8) lcd_putchar(x, y, color, *s);
}

void lcd_puts_x2(uint16 x, uint16 y, uint8 color, const char* s) {
  for (; *s != '\0'; ++s, x += 16) lcd_putchar_x2(x, y, color, *s);
}

void lcd_putint(uint16 x, uint16 y, uint8 color, int32 i) {
  static char buf[12];
  lcd_puts(x, y, color, format_dec(buf, sizeof buf, i));
}

void lcd_puthex(uint16 x, uint16 y, uint8 color, uint32 i) {
  static char buf[9];
  lcd_puts(x, y, color, format_hex(buf, sizeof buf, i));
}

void lcd_putint_x2(uint16 x, uint16 y, uint8 color, int32 i) {
  static char buf[12];
  lcd_puts_x2(x, y, color, format_dec(buf, sizeof buf, i));
}

void lcd_puthex_x2(uint16 x, uint16 y, uint8 color, uint32 i) {
  static char buf[9];
  lcd_puts_x2(x, y, color, format_hex(buf, sizeof buf, i));
}

void lcd_putWallpaper(uint8* bmp) {
  const uint32 header_size =
      bmp[10] | (uint32(bmp[11]) << 8) | (uint32(bmp[12]) << 16) | (uint32(bmp[13]) << 24);
  const uint8* src = bmp + header_size;
  // Rows are stored bottom-up; stored values are intensities, so the byte's
  // complement turns both pixels v into grey 15 - v in place.
  for (unsigned y_src = 0; y_src < LCD_HEIGHT; ++y_src) {
    const unsigned y_dst = LCD_HEIGHT - 1 - y_src;
    const uint8* s = src + y_src * kRowBytes;
    uint8* d = lcd_buffer + y_dst * kRowBytes;
    for (unsigned x = 0; x < kRowBytes; ++x) d[x] = static_cast<uint8>(~s[x]);
  }
}
