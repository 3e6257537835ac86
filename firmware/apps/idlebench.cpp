// idlebench.elf: what the clock does most of the time. A 1 Hz RTC tick handler
// reads the date and time and counts itself in `idle_ticks`; between ticks the
// core sits in its idle loop. The emulator's idle benchmark runs it for a
// virtual day.
#include "cpu.h"
#include "rtc.h"
#include "s3c44b0x.h"
#include "system.h"
#include "timers.h"
#include "uart.h"

extern "C" {
// Read by the benchmark through the image's symbol table.
volatile uint32 idle_ticks;
volatile uint8 idle_last_sec;
}

namespace {

constexpr uint8 TICK_ONE_SECOND = 127;  // (127 + 1) / 128 s

void IRQ_HANDLER isr_tick(void) {
  rtc_time_t t;
  rtc_gettime(&t);
  idle_last_sec = t.sec;
  idle_ticks = idle_ticks + 1;
  I_ISPC = BIT_TICK;
}

}  // namespace

int main(void) {
  sys_init();
  uart0_init();
  timers_init();
  rtc_init();
  rtc_open(isr_tick, TICK_ONE_SECOND);
  uart0_puts("idlebench: idle\n");
  for (;;) port::relax();
}
