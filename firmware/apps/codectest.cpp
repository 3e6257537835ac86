// codectest.elf: the codec's command bytes over L3 with the left LED lit: the
// start-up sequence, volumes, mute and converter power, as sound_codec.sh
// expects them decoded by the board's codec.
#include "leds.h"
#include "system.h"
#include "timers.h"
#include "uart.h"
#include "uda1341ts.h"

int main(void) {
  sys_init();
  uart0_init();
  timers_init();
  leds_init();
  led_on(LEFT_LED);
  uda1341ts_init();
  const uint8 volumes[] = {0x45, 0x10, 0, VOL_MED};
  for (uint8 vol : volumes) uda1341ts_setvol(vol);
  uda1341ts_mute(MUTE_ON);
  uda1341ts_mute(MUTE_OFF);
  uda1341ts_off(UDA_ADC);
  uda1341ts_on(UDA_ADC);
  uart0_puts("codectest: done\n");
  for (;;) sw_delay_ms(1000);
}
