// lcdbench.elf: the drawing routines timed by bench/fw_lcd.sh. Each routine
// runs once between calls of bench_mark, whose entries the emulator traces
// with their instruction counts.
#include "cpu.h"
#include "lcd.h"

extern "C" __attribute__((noipa)) void bench_mark(void) { port::relax(); }

int main(void) {
  bench_mark();
  lcd_clear();
  bench_mark();
  lcd_putchar_x2(8, 8, BLACK, '8');  // word-aligned cell
  bench_mark();
  lcd_putchar_x2(52, 10, BLACK, '8');  // even column, byte-aligned: the clock's digits
  bench_mark();
  lcd_putchar_x2(53, 50, BLACK, '8');  // odd column: drawn pixel by pixel
  bench_mark();
  for (;;) port::relax();
}
