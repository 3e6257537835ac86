// risks.elf: each board risk the emulator reports, provoked alone, and a case
// that does every one of those things the safe way. The case to run is the
// word risk_case, written by the scenario before the core reaches main
// (tests/system/board_risks.sh). No driver of the board support runs: the PLL,
// the console and the codec are touched only by the case itself, so each case
// is the one thing that can raise its risk.
//
//   0 safe           every block below used within its documented limits
//   1 gpio           PDATG read while PG2 is EINT2
//   2 rtc-write      TICNT written with RTCEN clear
//   3 rtc-read       BCDSEC read with RTCEN clear
//   4 codec-clock    an L3 byte while the IIS prescaler is stopped
//   5 l3-timing      an L3 byte with no delay between the edges
//   6 l3-halt        two L3 data bytes of one transfer with no halt between
//   7 uart           UBRDIV 26 at the reset clock: 118,519 baud, +2.9 %
//   8 pll            PLLCON 0x38021: 2 MHz into the phase detector
//   9 pll-lock       a PLL change with a lock time of 32 us
// Each case ends in risk_done, an idle loop.
#include "cpu.h"
#include "s3c44b0x.h"

extern "C" {
volatile uint32 risk_case = 0xffffffff;
[[noreturn]] __attribute__((noinline)) void risk_done(void) {
  for (;;) port::relax();
}
}

namespace {

// L3 on PA9 (data), PB4 (mode), PB5 (clock).
constexpr uint32 PA_L3DATA_SHIFT = 9;
constexpr uint32 PB_MODE = 1u << 4, PB_CLOCK = 1u << 5;
// Turns of port::spin between two edges: 17 keeps every phase above 1 us.
constexpr uint32 kSafeTurns = 17;

constexpr uint32 PCONG_PG2_MASK = 3u << 4, PCONG_PG2_EINT2 = 3u << 4;
constexpr uint32 PCONE_PE8_MASK = 3u << 16, PCONE_PE8_CODECLK = 2u << 16;
constexpr uint32 IISCON_RUN = 3;  // interface and prescaler enabled
constexpr uint8 RTCCON_RTCEN = 1;

void edge_delay(uint32 turns) {
  if (turns) port::spin(turns);
}

void l3_setup() {
  PDATB = PB_MODE | PB_CLOCK;  // the latch first: the pins come up idle
  PCONB &= ~(PB_MODE | PB_CLOCK);
  PDATA = 1u << PA_L3DATA_SHIFT;
  PCONA &= ~(1u << PA_L3DATA_SHIFT);
}

// One byte as the clock's driver sends it, with `turns` between the edges.
__attribute__((noinline)) void l3_byte(uint8 byte, bool data_mode, uint32 turns) {
  const uint32 mode = data_mode ? PB_MODE : 0;
  PDATB = PB_CLOCK | mode;
  edge_delay(turns);
  for (unsigned i = 0; i < 8; ++i) {
    PDATB = mode;
    PDATA = uint32(byte >> i) << PA_L3DATA_SHIFT;
    edge_delay(turns);
    PDATB = PB_CLOCK | mode;
    edge_delay(turns);
  }
  PDATB = PB_MODE | PB_CLOCK;
}

// The mode line low for a moment between two data bytes.
void l3_halt() {
  PDATB = PB_CLOCK;
  edge_delay(kSafeTurns);
  PDATB = PB_MODE | PB_CLOCK;
  edge_delay(kSafeTurns);
}

void codec_clock_on() {
  PCONE = (PCONE & ~PCONE_PE8_MASK) | PCONE_PE8_CODECLK;
  IISPSR = 0x77;
  IISCON = IISCON_RUN;
}

__attribute__((noinline)) void uart_send(uint32 ubrdiv) {
  ULCON0 = 3;  // 8N1
  UCON0 = 5;   // transmit and receive by polling
  UBRDIV0 = ubrdiv;
  UTXH0 = '.';
}

// The status register: reset pulse, then reset released (one transfer).
void l3_status_reset(uint32 turns, bool halt) {
  l3_byte(0x16, false, turns);
  l3_byte(0x60, true, turns);
  if (halt) l3_halt();
  l3_byte(0x20, true, turns);
}

__attribute__((noinline)) void case_safe() {
  LOCKTIME = 0xfff;  // 512 us
  PLLCON = 0x78061;  // 64 MHz with 1 MHz into the phase detector
  uart_send(34);     // 114,286 baud at 64 MHz: -0.8 %
  RTCCON = RTCCON_RTCEN;
  TICNT = 0;
  (void)BCDSEC.read();
  RTCCON = 0;
  PCONG &= ~PCONG_PG2_MASK;  // PG2 a plain input
  (void)PDATG.read();
  codec_clock_on();
  l3_setup();
  l3_status_reset(kSafeTurns, true);
}

__attribute__((noinline)) void case_gpio() {
  PCONG = (PCONG & ~PCONG_PG2_MASK) | PCONG_PG2_EINT2;
  (void)PDATG.read();
}

__attribute__((noinline)) void case_rtc_write() {
  RTCCON = 0;
  TICNT = 0;
}

__attribute__((noinline)) void case_rtc_read() {
  RTCCON = 0;
  (void)BCDSEC.read();
}

__attribute__((noinline)) void case_codec_clock() {
  l3_setup();
  l3_byte(0x16, false, kSafeTurns);
}

__attribute__((noinline)) void case_l3_timing() {
  codec_clock_on();
  l3_setup();
  l3_byte(0x16, false, 0);
}

__attribute__((noinline)) void case_l3_halt() {
  codec_clock_on();
  l3_setup();
  l3_status_reset(kSafeTurns, false);
}

__attribute__((noinline)) void case_uart() { uart_send(26); }

__attribute__((noinline)) void case_pll() { PLLCON = 0x38021; }

__attribute__((noinline)) void case_pll_lock() {
  LOCKTIME = 0x100;
  PLLCON = 0x78061;
}

}  // namespace

int main(void) {
  using Case = void (*)();
  static constexpr Case kCases[] = {case_safe,        case_gpio,      case_rtc_write, case_rtc_read,
                                    case_codec_clock, case_l3_timing, case_l3_halt,   case_uart,
                                    case_pll,         case_pll_lock};
  const uint32 c = risk_case;
  if (c < sizeof kCases / sizeof kCases[0]) kCases[c]();
  risk_done();
}
