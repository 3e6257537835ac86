// Touch screen driver. Drive patterns on PDATE (pins GPE7..GPE4): standby
// 1011 lets a press pull EINT2 low; 0110 puts the X gradient on AIN1; 1001
// the Y gradient on AIN0. Raw X grows left to right, raw Y bottom to top.
#include "ts.h"

#include "adc.h"
#include "cpu.h"
#include "lcd.h"
#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"

namespace {

constexpr uint32 PDATE_STANDBY = 0xb0;
constexpr uint32 PDATE_SAMPLE_X = 0x60;
constexpr uint32 PDATE_SAMPLE_Y = 0x90;

constexpr uint32 PDATG_PEN_UP = 1u << 2;  // PG2 reads 0 while the panel is pressed
constexpr uint32 PCONG_GPG2_MASK = 0x30;  // 00: input

constexpr uint32 PCONE_GPE7_4_MASK = 0xff00;
constexpr uint32 PCONE_GPE7_4_OUTPUT = 0x5500;
constexpr uint32 PUPE_GPE7_4_OFF = 0xf0;
constexpr uint32 PCONG_GPG2_EINT2 = 0x30;
constexpr uint32 EXTINT_EINT2_MASK = 0x700;
constexpr uint32 EXTINT_EINT2_FALLING = 0x200;

constexpr uint16 kCornerSquare = 4;  // side of the corner marks, pixels
constexpr uint16 kCrossX = 160, kCrossY = 120, kCrossArm = 5;
constexpr uint16 kPromptX = 10, kTitleY = 200, kPromptY = 216;

uint16 Vxmin, Vxmax, Vymin, Vymax;
uint8 state;

// PG2 is a plain input for as long as the driver polls the pen: what PDATG
// reads of a pin in its EINT2 function is left undefined by the chip's
// documentation, an input reads the pin. Its EINT2 function, and with it the
// touch interrupt, comes back as the wait ends. The switch can latch a stray
// EINT2 request; the touch handler clears its pending bit on the way out, and
// ts_open drops one left from the calibration.
class pen_sensing {
 public:
  pen_sensing() : function_(PCONG & PCONG_GPG2_MASK) { PCONG &= ~PCONG_GPG2_MASK; }
  ~pen_sensing() { PCONG = (PCONG & ~PCONG_GPG2_MASK) | function_; }
  pen_sensing(const pen_sensing&) = delete;
  pen_sensing& operator=(const pen_sensing&) = delete;

 private:
  uint32 function_;
};

inline bool pen_up() { return (PDATG & PDATG_PEN_UP) != 0; }
void wait_press() {
  pen_sensing sensing;
  while (pen_up()) port::relax();
}
void wait_release() {
  pen_sensing sensing;
  while (!pen_up()) port::relax();
}

// (v - lo) * size / (hi - lo), a collapsed span giving 0.
uint32 scale(uint16 v, uint16 lo, uint16 hi, uint32 size) {
  const uint32 span = uint32(hi) - lo;
  return span == 0 ? 0 : (uint32(v) - lo) * size / span;
}

void draw_square(uint16 x, uint16 y, uint8 color) {
  for (uint16 r = 0; r < kCornerSquare; ++r) lcd_draw_hline(x, x + kCornerSquare - 1, y + r, color, 1);
}

void draw_cross(uint8 color) {
  lcd_draw_hline(kCrossX - kCrossArm, kCrossX + kCrossArm, kCrossY, color, 1);
  lcd_draw_vline(kCrossY - kCrossArm, kCrossY + kCrossArm, kCrossX, color, 1);
}

// One touch: press, settle, sample, release.
void touch_sample(uint16* vx, uint16* vy) {
  wait_press();
  sw_delay_ms(TS_DOWN_DELAY);
  ts_scan(vx, vy);
  wait_release();
  sw_delay_ms(TS_UP_DELAY);
}

}  // namespace

void ts_init(void) {
  CLKCON |= (1u << ADC) | (1u << GPIO) | (1u << BDMA);
  PCONE = (PCONE & ~PCONE_GPE7_4_MASK) | PCONE_GPE7_4_OUTPUT;
  PUPE |= PUPE_GPE7_4_OFF;
  PCONG |= PCONG_GPG2_EINT2;
  EXTINT = (EXTINT & ~EXTINT_EINT2_MASK) | EXTINT_EINT2_FALLING;
  lcd_init();
  adc_init();
  PDATE = PDATE_STANDBY;
  ts_on();
  ts_calibrate();
  ts_off();
}

void ts_on(void) {
  adc_on();
  state = ON;
}

void ts_off(void) {
  adc_off();
  state = OFF;
}

uint8 ts_status(void) { return state; }

void ts_scan(uint16* Vx, uint16* Vy) {
  PDATE = PDATE_SAMPLE_X;
  *Vx = adc_getSample(ADC_AIN1);
  PDATE = PDATE_SAMPLE_Y;
  *Vy = adc_getSample(ADC_AIN0);
  PDATE = PDATE_STANDBY;  // re-arms press detection
}

void ts_sample2coord(uint16 Vx, uint16 Vy, uint16* x, uint16* y) {
  if (Vx < Vxmin) {
    *x = 0;
  } else if (Vx > Vxmax) {
    *x = LCD_WIDTH - 1;
  } else {
    const uint32 q = scale(Vx, Vxmin, Vxmax, LCD_WIDTH);
    *x = static_cast<uint16>(q < LCD_WIDTH - 1 ? q : LCD_WIDTH - 1);
  }
  if (Vy < Vymin) {
    *y = LCD_HEIGHT - 1;
  } else if (Vy > Vymax) {
    *y = 0;
  } else {
    const uint32 q = scale(Vy, Vymin, Vymax, LCD_HEIGHT);
    *y = static_cast<uint16>(LCD_HEIGHT - 1 - (q < LCD_HEIGHT - 1 ? q : LCD_HEIGHT - 1));
  }
}

void ts_calibrate(void) {
  lcd_on();
  for (;;) {
    lcd_clear();
    lcd_puts(kPromptX, kTitleY, BLACK, "Calibrando la pantalla tactil...");
    lcd_puts(kPromptX, kPromptY, BLACK, "Pulse la esquina superior izquierda:");

    draw_square(0, 0, BLACK);
    touch_sample(&Vxmin, &Vymax);
    draw_square(0, 0, WHITE);

    lcd_puts(304, kPromptY, BLACK, "OK");
    lcd_puts(kPromptX, kPromptY, BLACK, "Pulse la esquina inferior derecha:     ");
    draw_square(LCD_WIDTH - kCornerSquare, LCD_HEIGHT - kCornerSquare, BLACK);
    touch_sample(&Vxmax, &Vymin);
    draw_square(LCD_WIDTH - kCornerSquare, LCD_HEIGHT - kCornerSquare, WHITE);

    lcd_puts(288, kPromptY, BLACK, "OK");
    lcd_puts(kPromptX, kPromptY, BLACK, "Pulse sobre la cruz:                  ");
    draw_cross(BLACK);
    uint16 vx, vy, x, y;
    wait_press();
    sw_delay_ms(TS_DOWN_DELAY);
    ts_scan(&vx, &vy);
    ts_sample2coord(vx, vy, &x, &y);
    wait_release();
    sw_delay_ms(TS_UP_DELAY);
    draw_cross(WHITE);
    lcd_puts(178, kPromptY, BLACK, "OK");

    if (x >= kCrossX - PX_ERROR && x <= kCrossX + PX_ERROR && y >= kCrossY - PX_ERROR &&
        y <= kCrossY + PX_ERROR)
      break;
  }
  lcd_clear();
  lcd_off();
}

void ts_getpos(uint16* x, uint16* y) {
  uint16 vx, vy;
  wait_press();
  sw_delay_ms(TS_DOWN_DELAY);
  ts_scan(&vx, &vy);
  ts_sample2coord(vx, vy, x, y);
  wait_release();
  sw_delay_ms(TS_UP_DELAY);
}

void ts_getpostime(uint16* x, uint16* y, uint16* ms) {
  uint16 vx, vy;
  wait_press();
  timer3_start();
  sw_delay_ms(TS_DOWN_DELAY);
  ts_scan(&vx, &vy);
  ts_sample2coord(vx, vy, x, y);
  wait_release();
  *ms = timer3_stop() / 10;  // stop-watch counts 0.1 ms
  sw_delay_ms(TS_UP_DELAY);
}

uint8 ts_timeout_getpos(uint16* x, uint16* y, uint16 ms) {
  *x = *y = 0;
  // A zero limit has already expired; a limit beyond the 16-bit time-out is
  // cut to the longest one, so neither can leave the call waiting for ever.
  if (ms == 0) return TS_TIMEOUT;
  if (ms > TS_TIMEOUT_MAX_MS) ms = TS_TIMEOUT_MAX_MS;
  timer3_start_timeout(static_cast<uint16>(ms * 10));
  {
    pen_sensing sensing;
    while (pen_up() && !timer3_timeout()) port::relax();
  }
  if (timer3_timeout()) return TS_TIMEOUT;
  sw_delay_ms(TS_DOWN_DELAY);
  uint16 vx, vy;
  ts_scan(&vx, &vy);
  ts_sample2coord(vx, vy, x, y);
  {
    pen_sensing sensing;
    while (!pen_up() && !timer3_timeout()) port::relax();
  }
  if (timer3_timeout()) return TS_TIMEOUT;
  sw_delay_ms(TS_UP_DELAY);
  return TS_OK;
}

void ts_wait_down(void) {
  wait_press();
  sw_delay_ms(TS_DOWN_DELAY);
}

void ts_wait_up(void) {
  wait_press();
  sw_delay_ms(TS_DOWN_DELAY);
  wait_release();
  sw_delay_ms(TS_UP_DELAY);
}

void ts_open(void (*isr)(void)) {
  pISR_TS = isr;
  I_ISPC = BIT_TS;  // a stale request
  INTMSK &= ~(BIT_TS | BIT_GLOBAL);
}

void ts_close(void) {
  INTMSK |= BIT_TS;
  pISR_TS = isr_TS_dummy;
}
