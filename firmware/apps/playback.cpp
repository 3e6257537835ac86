// playback.elf: plays the same sounds in either mode of the audio interface, so
// that the IIS captures of the two can be compared frame for frame. Start-up as
// the clock does it, then reads one console line, "polling" or "dma", plays six
// syllable images and the tone in that mode, waits for the end of the last
// transfer and prints "playback: done".
#include "iis.h"
#include "proyecto.h"
#include "sintesisVoz.h"
#include "system.h"
#include "timers.h"
#include "uart.h"
#include "uda1341ts.h"

namespace {

constexpr syllableId_t kSyllables[] = {syllableId_t::ku, syllableId_t::a, syllableId_t::tro,
                                       syllableId_t::zi, syllableId_t::n, syllableId_t::ko};

bool read_mode(uint8* mode) {
  char line[16];
  unsigned n = 0;
  for (char c; (c = uart0_getchar()) != '\n';)
    if (n < sizeof line - 1) line[n++] = c;
  line[n] = '\0';
  auto is = [&](const char* w) {
    unsigned i = 0;
    for (; w[i] != '\0' && line[i] == w[i]; ++i) {
    }
    return w[i] == '\0' && line[i] == '\0';
  };
  if (is("polling"))
    *mode = IIS_POLLING;
  else if (is("dma"))
    *mode = IIS_DMA;
  else
    return false;
  return true;
}

}  // namespace

int main(void) {
  sys_init();
  uart0_init();
  timers_init();
  uda1341ts_init();
  uint8 mode;
  while (!read_mode(&mode)) uart0_puts("playback: polling or dma?\n");
  iis_init(mode);
  uda1341ts_setvol(VOL_MEDIUM);
  for (syllableId_t s : kSyllables)
    iis_playwawFile(port::mem<uint8>(syllablesWavFile[static_cast<uint8>(s)]));
  iis_play(TONE, TONE_SIZE, 0);
  while (iis_status() != 0) port::relax();
  uart0_puts("playback: done\n");
  for (;;) sw_delay_ms(1000);
}
