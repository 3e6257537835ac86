// say.elf: speaks each console line through the synthesiser. Start-up as the
// clock does it, then for ever: one line of ISO-8859-1 text up to a line feed
// (at most TXT_MAXLEN - 1 bytes kept, the rest of a longer line dropped),
// spoken, then "OK\n".
#include "common_conf.h"
#include "iis.h"
#include "proyecto.h"
#include "sintesisVoz.h"
#include "system.h"
#include "timers.h"
#include "uart.h"
#include "uda1341ts.h"

namespace {

char line[TXT_MAXLEN];

void read_line() {
  unsigned n = 0;
  for (;;) {
    const char c = uart0_getchar();
    if (c == '\n') break;
    if (n < TXT_MAXLEN - 1) line[n++] = c;
  }
  line[n] = '\0';
}

}  // namespace

int main(void) {
  sys_init();
  uart0_init();
  timers_init();
  uda1341ts_init();
  iis_init(IIS_POLLING);
  uda1341ts_setvol(VOL_MEDIUM);
  for (;;) {
    read_line();
    iis_textToSpeech(line);
    uart0_puts("OK\n");
  }
}
