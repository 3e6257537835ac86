// timetest.elf: the time-keeping drivers in the emulator. Each check prints one
// console line; a check with a tolerance starts with "ok" or "FAIL", then its
// measurement against the documented figure:
//   power-up YY-MM-DD wD hh:mm:ss  the RTC as the board left it
//   delay begin / delay end        sw_delay_ms(1000), timed by the scenario
//   ok sw_delay_ms(1000) N         the same on the stop-watch: 10000 +- 1 %
//   ok stopwatch 1ms N             about 10 (0.1 ms units)
//   timeout 300: A B C             timer3_timeout at 0, 29 and 31 ms: 0 0 1
//   rtc YY-MM-DD wD hh:mm:ss       the date right after rtc_init
//   ok stopwatch 7s N              saturated at 65535 (idle, waiting on RTC ticks)
//   alarm armed / ok alarm hh:mm:ss  the RTC alarm, 2 s ahead, at its second
//   timer0 start / timer0 4 x 250ms  four interval interrupts of timer0_open_ms
// then "timetest: done" and an idle loop that reads the RTC on each 1 Hz tick
// and prints the time.
#include "cpu.h"
#include "rtc.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "timers.h"
#include "uart.h"

namespace {

// RTC control bits.
constexpr uint8 RTCCON_RTCEN = 1u << 0;
constexpr uint8 RTCALM_SECEN = 1u << 0, RTCALM_MINEN = 1u << 1, RTCALM_HOUREN = 1u << 2;
constexpr uint8 RTCALM_ALMEN = 1u << 6;
constexpr uint8 TICK_ONE_SECOND = 127;  // (127 + 1) / 128 s

volatile uint32 ticks;
volatile uint32 alarms;
volatile uint32 timer0_irqs;

void IRQ_HANDLER count_tick(void) {
  ticks = ticks + 1;
  I_ISPC = BIT_TICK;
}

void IRQ_HANDLER count_alarm(void) {
  alarms = alarms + 1;
  RTCALM = 0;
  I_ISPC = BIT_RTC;
}

void IRQ_HANDLER count_timer0(void) {
  timer0_irqs = timer0_irqs + 1;
  I_ISPC = BIT_TIMER0;
}

void put_two(uint8 v) {
  uart0_putchar(static_cast<char>('0' + v / 10 % 10));
  uart0_putchar(static_cast<char>('0' + v % 10));
}

void put_time(const rtc_time_t& t) {
  put_two(t.hour);
  uart0_putchar(':');
  put_two(t.min);
  uart0_putchar(':');
  put_two(t.sec);
}

void verdict(const char* what, uint32 value, uint32 lo, uint32 hi) {
  uart0_puts(value >= lo && value <= hi ? "ok " : "FAIL ");
  uart0_puts(what);
  uart0_putchar(' ');
  uart0_putint(static_cast<int32>(value));
  uart0_putchar('\n');
}

void put_date(const rtc_time_t& t) {
  put_two(t.year);
  uart0_putchar('-');
  put_two(t.mon);
  uart0_putchar('-');
  put_two(t.mday);
  uart0_puts(" w");
  uart0_putint(t.wday);
  uart0_putchar(' ');
  put_time(t);
  uart0_putchar('\n');
}

// Idles (a loop that only reads memory) until `counter` reaches `n`.
void wait_for(volatile uint32& counter, uint32 n) {
  while (counter < n) port::relax();
}

uint8 bcd(uint8 v) { return static_cast<uint8>(((v / 10) << 4) | (v % 10)); }

}  // namespace

int main(void) {
  sys_init();
  uart0_init();
  timers_init();
  uart0_puts("timetest: start\n");

  rtc_time_t t;
  rtc_gettime(&t);
  uart0_puts("power-up ");
  put_date(t);

  uart0_puts("delay begin\n");
  sw_delay_ms(1000);
  uart0_puts("delay end\n");

  timer3_start();
  sw_delay_ms(1000);
  verdict("sw_delay_ms(1000)", timer3_stop(), 9900, 10100);

  timer3_start();
  sw_delay_ms(1);
  verdict("stopwatch 1ms", timer3_stop(), 9, 11);

  timer3_start_timeout(300);
  uint16 at0 = timer3_timeout();
  sw_delay_ms(29);
  uint16 at29 = timer3_timeout();
  sw_delay_ms(2);
  uint16 at31 = timer3_timeout();
  uart0_puts("timeout 300: ");
  uart0_putint(at0);
  uart0_putchar(' ');
  uart0_putint(at29);
  uart0_putchar(' ');
  uart0_putint(at31);
  uart0_putchar('\n');

  rtc_init();
  rtc_gettime(&t);
  uart0_puts("rtc ");
  put_date(t);

  // The stop-watch runs on while the core idles for seven one-second ticks.
  rtc_open(count_tick, TICK_ONE_SECOND);
  timer3_start();
  wait_for(ticks, 7);
  verdict("stopwatch 7s", timer3_stop(), 65535, 65535);

  // The alarm, two seconds ahead on the same minute and hour.
  rtc_gettime(&t);
  uint8 sec = static_cast<uint8>((t.sec + 2) % 60);
  RTCCON = RTCCON | RTCCON_RTCEN;
  ALMSEC = bcd(sec);
  ALMMIN = bcd(t.min);
  ALMHOUR = bcd(t.hour);
  RTCCON = RTCCON & static_cast<uint8>(~RTCCON_RTCEN);
  pISR_RTC = count_alarm;
  I_ISPC = BIT_RTC;
  INTMSK = INTMSK & ~(BIT_GLOBAL | BIT_RTC);
  RTCALM = RTCALM_ALMEN | RTCALM_HOUREN | RTCALM_MINEN | RTCALM_SECEN;
  uart0_puts("alarm armed\n");
  wait_for(alarms, 1);
  rtc_gettime(&t);
  uart0_puts(t.sec == sec ? "ok alarm " : "FAIL alarm ");
  put_time(t);
  uart0_putchar('\n');

  uart0_puts("timer0 start\n");
  timer0_open_ms(count_timer0, 250, TIMER_INTERVAL);
  wait_for(timer0_irqs, 4);
  timer0_close();
  uart0_puts("timer0 4 x 250ms\n");

  uart0_puts("timetest: done\n");
  for (uint32 seen = ticks;;) {
    if (ticks == seen) {
      port::relax();
      continue;
    }
    seen = ticks;
    rtc_gettime(&t);
    uart0_puts("tick ");
    put_time(t);
    uart0_putchar('\n');
  }
}
