// dmatest.elf: the IIS interface in DMA mode. Plays A once and queues B
// behind it, then loops C until a pause, reporting iis_status on the console
// at each step. The frames of A, B and C are distinct ramps (left n, right -n)
// so that the IIS capture shows what played in which order.
#include "iis.h"
#include "system.h"
#include "timers.h"
#include "uart.h"
#include "uda1341ts.h"

namespace {

constexpr unsigned kFramesA = 256, kFramesB = 128, kFramesC = 64;
constexpr int16 kBaseA = 1000, kBaseB = 5000, kBaseC = 9000;

int16 a[2 * kFramesA], b[2 * kFramesB], c[2 * kFramesC];

void ramp(int16* buf, unsigned frames, int16 base) {
  for (unsigned i = 0; i < frames; ++i) {
    buf[2 * i] = static_cast<int16>(base + i);
    buf[2 * i + 1] = static_cast<int16>(-(base + static_cast<int16>(i)));
  }
}

void report(const char* what) {
  uart0_puts("dmatest: ");
  uart0_puts(what);
  uart0_puts(iis_status() ? " 1\n" : " 0\n");
}

// Waits for the end interrupt, at most limit_ms.
void wait_end(uint16 limit_ms) {
  for (uint16 t = 0; t < limit_ms && iis_status() != 0; ++t) sw_delay_ms(1);
}

}  // namespace

int main(void) {
  sys_init();
  uart0_init();
  timers_init();
  uda1341ts_init();
  iis_init(IIS_DMA);
  ramp(a, kFramesA, kBaseA);
  ramp(b, kFramesB, kBaseB);
  ramp(c, kFramesC, kBaseC);
  uart0_puts("dmatest: start\n");

  iis_play(a, sizeof a, 0);
  report("first playing");
  iis_play(b, sizeof b, 0);  // returns once A's end interrupt has run
  report("second playing");
  wait_end(1000);
  report("second ended");

  iis_play(c, sizeof c, 1);
  sw_delay_ms(20);  // about ten times C
  report("loop playing");
  iis_pause();
  report("loop paused");
  sw_delay_ms(20);
  uart0_puts("dmatest: done\n");
  for (;;) sw_delay_ms(1000);
}
