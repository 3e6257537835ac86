// First-boot image: the board start-up and the console, then nothing but the
// idle loop. The scenarios of the fatal-error report write a faulting
// instruction over the loop's first word (symbol boot_idle).
#include "cpu.h"
#include "system.h"
#include "uart.h"

extern "C" [[noreturn]] __attribute__((noinline)) void boot_idle(void) {
  for (;;) port::relax();
}

int main(void) {
  sys_init();
  uart0_init();
  boot_idle();
}
