// tstest.elf: the touch screen in the emulator. Calibrates with the dialogue,
// shows the welcome bitmap, then reports every touch on the console as
// "touch X Y".
#include "lcd.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"
#include "ts.h"
#include "uart.h"

namespace {

void put_number(uint16 v) {
  char text[6];
  char* p = text + sizeof text - 1;
  *p = '\0';
  do {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  uart0_puts(p);
}

}  // namespace

int main(void) {
  sys_init();
  uart0_init();
  timers_init();
  lcd_init();
  ts_init();
  uart0_puts("tstest: calibrated\n");
  lcd_clear();
  lcd_on();
  lcd_putWallpaper(port::mem<uint8>(WELCOME_ADDRESS));
  uart0_puts("tstest: wallpaper\n");
  ts_on();
  for (;;) {
    uint16 x, y;
    ts_getpos(&x, &y);
    uart0_puts("touch ");
    put_number(x);
    uart0_puts(" ");
    put_number(y);
    uart0_puts("\n");
  }
}
