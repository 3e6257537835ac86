// LCD: the 320x240 16-grey framebuffer, its controller and the drawing
// primitives. Pixel (x, y) is nibble x % 2 of byte y * 160 + x / 2, the even
// column in the high nibble; grey level 0 is white, 15 black.
#pragma once

#include "common_types.h"

#define LCD_WIDTH 320
#define LCD_HEIGHT 240
#define LCD_BUFFER_SIZE (LCD_WIDTH * LCD_HEIGHT / 2)

#define WHITE 0x0
#define LIGHTGRAY 0x5
#define DARKGRAY 0xa
#define BLACK 0xf

// The one picture, fetched continuously by the controller's DMA.
extern uint8 lcd_buffer[LCD_BUFFER_SIZE];

// One pixel of lcd_buffer, the colour masked to its nibble. Callers keep
// (x, y) on the screen; lcd_putpixel is the checked form.
#define LCD_PUTPIXEL(x, y, c)                                                               \
  (lcd_buffer[(y) * (LCD_WIDTH / 2) + (x) / 2] =                                            \
       (uint8)((lcd_buffer[(y) * (LCD_WIDTH / 2) + (x) / 2] & ~(0xf0 >> (4 * ((x) % 2)))) | \
               (((c)&0xf) << (4 * (1 - (x) % 2)))))

void lcd_init(void);
void lcd_on(void);
void lcd_off(void);
uint8 lcd_status(void);

void lcd_clear(void);
void lcd_putpixel(uint16 x, uint16 y, uint8 c);
uint8 lcd_getpixel(uint16 x, uint16 y);
void lcd_draw_hline(uint16 xleft, uint16 xright, uint16 y, uint8 color, uint16 width);
void lcd_draw_vline(uint16 yup, uint16 ydown, uint16 x, uint8 color, uint16 width);
void lcd_draw_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color, uint16 width);

// Text in the 8x16 font (font8x16.h), opaque cells on white.
void lcd_putchar(uint16 x, uint16 y, uint8 color, char ch);
void lcd_puts(uint16 x, uint16 y, uint8 color, const char* s);
void lcd_putint(uint16 x, uint16 y, uint8 color, int32 i);
void lcd_puthex(uint16 x, uint16 y, uint8 color, uint32 i);
void lcd_putchar_x2(uint16 x, uint16 y, uint8 color, char ch);
void lcd_puts_x2(uint16 x, uint16 y, uint8 color, const char* s);
void lcd_putint_x2(uint16 x, uint16 y, uint8 color, int32 i);
void lcd_puthex_x2(uint16 x, uint16 y, uint8 color, uint32 i);

// Copies a 320x240 4-bit bottom-up BMP image into the framebuffer, pixel
// values taken as intensities (v shown as grey 15 - v).
void lcd_putWallpaper(uint8* bmp);
