#include "timers.h"

#include "cpu.h"
#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"

uint32 loop_ms;
uint32 loop_s;

namespace {

// TCON fields (start b0, manual update b1, inverter b2, auto-reload b3).
constexpr uint32 TCON_START = 0x1;
constexpr uint32 TCON_UPDATE = 0x2;
constexpr uint32 TCON_RELOAD = 0x8;
constexpr uint32 TCON_TIMER0_SHIFT = 0;
constexpr uint32 TCON_TIMER3_SHIFT = 16;
constexpr uint32 TCON_ALL_UPDATE = 0x2222202;  // manual update of timers 0..5

constexpr uint32 TCFG0_PRESCALER0_SHIFT = 0;  // timers 0 and 1
constexpr uint32 TCFG0_PRESCALER1_SHIFT = 8;  // timers 2 and 3
constexpr uint32 TCFG1_MUX0_SHIFT = 0;
constexpr uint32 TCFG1_MUX3_SHIFT = 12;
constexpr uint32 MUX_DIV2 = 0;
constexpr uint32 MUX_DIV16 = 3;
constexpr uint32 MUX_DIV32 = 4;

constexpr uint32 CLKCON_TIMER_AND_BRIDGE = 0x88;  // bits 3 (timers) and 7 (BDMA)

constexpr uint32 CALIBRATION_LOOPS = 1000000;
constexpr uint64_t TENTHS_OF_MS_PER_S = 10000;
constexpr uint32 STOPWATCH_HZ = 10000;  // one count per 0.1 ms
constexpr uint32 STOPWATCH_FULL = 0xffff;
constexpr uint16 TIMER0_MS_MAX = 6553;  // ms x 10 still fits the 16-bit count

// Read-modify-write of one field, leaving the other timers' bits as they are.
template <typename R>
void set_bits(const R& r, uint32 shift, uint32 width_mask, uint32 value) {
  r = (r & ~(width_mask << shift)) | ((value & width_mask) << shift);
}

void timer0_control(uint32 v) { set_bits(TCON, TCON_TIMER0_SHIFT, 0xf, v); }
void timer3_control(uint32 v) { set_bits(TCON, TCON_TIMER3_SHIFT, 0xf, v); }
void timer0_clock(uint32 prescaler, uint32 mux) {
  set_bits(TCFG0, TCFG0_PRESCALER0_SHIFT, 0xff, prescaler);
  set_bits(TCFG1, TCFG1_MUX0_SHIFT, 0xf, mux);
}
void timer3_clock(uint32 prescaler, uint32 mux) {
  set_bits(TCFG0, TCFG0_PRESCALER1_SHIFT, 0xff, prescaler);
  set_bits(TCFG1, TCFG1_MUX3_SHIFT, 0xf, mux);
}

void wait_timer3_loaded() {
  while (TCNTO3 == 0) port::relax();
}
void wait_timer3_expired() {
  while (TCNTO3 != 0) port::relax();
}

// The busy loop of the software delay, the same for the calibration and every
// wait: decrement a counter in memory, store it, test for zero.
void spin(uint32 n) {
  volatile uint32 count = n;
  while (count != 0) {
    count = count - 1;
    port::relax();
  }
}

// The stop-watch clock: 10 kHz from mclk, counting count down to 0.
void timer3_start_count(uint16 count) {
  timer3_clock(mclk / (32 * STOPWATCH_HZ) - 1, MUX_DIV32);
  TCNTB3 = count;
  timer3_control(TCON_UPDATE);
  timer3_control(TCON_START);
}

// One timer-0 attachment: clock, vector, stale request dropped, unmasked.
void timer0_attach(void (*isr)(void)) {
  CLKCON |= CLKCON_TIMER_AND_BRIDGE;
  pISR_TIMER0 = isr;
  I_ISPC = BIT_TIMER0;
  INTMSK &= ~(BIT_TIMER0 | BIT_GLOBAL);
}

void timer3_one_shot(uint32 prescaler, uint32 mux, uint32 count) {
  timer3_clock(prescaler, mux);
  TCNTB3 = count;
  timer3_control(TCON_UPDATE);
  timer3_control(TCON_START);
  wait_timer3_loaded();
  wait_timer3_expired();
}

}  // namespace

void timers_init(void) {
  power_on(TIMER);
  TCFG0 = 0;
  TCFG1 = 0;
  TCNTB0 = 0;
  TCMPB0 = 0;
  TCNTB1 = 0;
  TCMPB1 = 0;
  TCNTB2 = 0;
  TCMPB2 = 0;
  TCNTB3 = 0;
  TCMPB3 = 0;
  TCNTB4 = 0;
  TCMPB4 = 0;
  TCNTB5 = 0;
  TCON = TCON_ALL_UPDATE;
  TCON = 0;
  sw_delay_init();
}

void sw_delay_init(void) {
  timer3_start();
  spin(CALIBRATION_LOOPS);
  uint32 t = timer3_stop();
  // A loop faster than one count (0.1 ms) is taken as one count; a rate that
  // does not fit 32 bits saturates. Either way the delays last at least as
  // long as asked.
  if (t == 0) t = 1;
  const uint64_t per_s = uint64_t{CALIBRATION_LOOPS} * TENTHS_OF_MS_PER_S / t;
  loop_s = per_s > 0xffffffffu ? 0xffffffffu : static_cast<uint32>(per_s);
  loop_ms = loop_s / 1000;
}

// n waits of one unit each, so a long delay cannot overflow the 32-bit count.
void sw_delay_ms(uint16 n) {
  for (uint16 i = 0; i < n; ++i) spin(loop_ms);
}

void sw_delay_s(uint16 n) {
  for (uint16 i = 0; i < n; ++i) spin(loop_s);
}

void timer3_delay_ms(uint16 n) {
  for (uint16 i = 0; i < n; ++i) timer3_one_shot(0, MUX_DIV2, mclk / 2000);
}

void timer3_delay_s(uint16 n) {
  for (uint16 i = 0; i < n; ++i) timer3_one_shot(63, MUX_DIV32, mclk / 2048);
}

void timer3_start(void) {
  timer3_start_count(STOPWATCH_FULL);
  wait_timer3_loaded();
}

uint16 timer3_stop(void) {
  TCON &= ~(TCON_START << TCON_TIMER3_SHIFT);
  return static_cast<uint16>(STOPWATCH_FULL - TCNTO3);
}

void timer3_start_timeout(uint16 n) {
  timer3_start_count(n);
  // A zero limit loads a zero count, which never reads non-zero: it has
  // passed already.
  if (n != 0) wait_timer3_loaded();
}

uint16 timer3_timeout(void) { return TCNTO3 == 0 ? 1 : 0; }

void timer0_open_tick(void (*isr)(void), uint16 tps) {
  if (tps == 0) return;
  timer0_attach(isr);
  // Counts for 64 MHz: the slowest clock whose count still fits 16 bits.
  if (tps <= 10) {
    timer0_clock(49, MUX_DIV32);  // 40 kHz
    TCNTB0 = 40000u / tps;
  } else if (tps <= 100) {
    timer0_clock(4, MUX_DIV32);  // 400 kHz
    TCNTB0 = 400000u / tps;
  } else if (tps <= 1000) {
    timer0_clock(0, MUX_DIV16);  // 4 MHz
    TCNTB0 = 4000000u / tps;
  } else {
    timer0_clock(0, MUX_DIV2);  // 32 MHz
    TCNTB0 = 32000000u / tps;
  }
  timer0_control(TCON_RELOAD | TCON_UPDATE);
  timer0_control(TCON_RELOAD | TCON_START);
}

void timer0_open_ms(void (*isr)(void), uint16 ms, uint8 mode) {
  if (ms == 0) return;
  if (ms > TIMER0_MS_MAX) ms = TIMER0_MS_MAX;
  timer0_attach(isr);
  timer0_clock(199, MUX_DIV32);  // 10 kHz
  TCNTB0 = ms * 10u;
  const uint32 reload = (mode & 1u) << 3;
  timer0_control(reload | TCON_UPDATE);
  timer0_control(reload | TCON_START);
}

void timer0_close(void) {
  TCNTB0 = 0;
  TCMPB0 = 0;
  timer0_control(TCON_UPDATE);
  timer0_control(0);
  INTMSK |= BIT_TIMER0;
  pISR_TIMER0 = isr_TIMER0_dummy;
}
