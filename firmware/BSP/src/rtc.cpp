#include "rtc.h"

#include "cpu.h"
#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"

namespace {

// Write enable of the clock's registers. Every write of this driver, the tick
// and alarm controls included, happens with it set: one reading of the chip
// has it gate the time and alarm registers only, another every RTC register.
constexpr uint8 RTCCON_RTCEN = 1u << 0;
constexpr uint8 TICNT_ENABLE = 1u << 7;
constexpr uint32 CPSR_IRQ_DISABLED = 1u << 7;

// Two BCD digits; the tens are not limited to one digit (123 gives 0xC3).
uint8 bcd(uint8 v) { return static_cast<uint8>(((v / 10) << 4) + (v % 10)); }
uint8 bin(uint8 r) { return static_cast<uint8>(((r >> 4) & 0xff) * 10 + (r & 0x0f)); }

void read_clock(rtc_time_t* t) {
  t->year = bin(BCDYEAR);
  t->mon = bin(BCDMON);
  t->mday = bin(BCDDAY);
  t->wday = bin(BCDDATE);
  t->hour = bin(BCDHOUR);
  t->min = bin(BCDMIN);
  t->sec = bin(BCDSEC);
}

// TICNT written inside a write-enable bracket of its own. The tick is opened
// and closed while other sources may be unmasked, so IRQs are held off in the
// core for the bracket: a handler reading the time (rtc_gettime) would close
// the write enable under it.
void write_ticnt(uint8 v) {
  const uint32 cpsr = port::read_cpsr();
  port::write_cpsr_c(cpsr | CPSR_IRQ_DISABLED);
  RTCCON |= RTCCON_RTCEN;
  TICNT = v;
  RTCCON &= static_cast<uint8>(~RTCCON_RTCEN);
  port::write_cpsr_c(cpsr);
}

}  // namespace

void rtc_init(void) {
  power_on(RTC);
  RTCCON = RTCCON_RTCEN;
  TICNT = 0;
  RTCALM = 0;
  RTCRST = 0;
  BCDYEAR = INITYEAR;
  BCDMON = INITMON;
  BCDDAY = INITDAY;
  BCDDATE = INITDATE;
  BCDHOUR = INITHOUR;
  BCDMIN = INITMIN;
  BCDSEC = INITSEC;
  ALMYEAR = 0;
  ALMMON = 0;
  ALMDAY = 0;
  ALMHOUR = 0;
  ALMMIN = 0;
  ALMSEC = 0;
  RTCCON &= static_cast<uint8>(~RTCCON_RTCEN);
}

void rtc_puttime(rtc_time_t* t) {
  RTCCON |= RTCCON_RTCEN;
  BCDYEAR = bcd(t->year);
  BCDMON = bcd(t->mon);
  BCDDAY = bcd(t->mday);
  BCDDATE = bcd(t->wday);
  BCDHOUR = bcd(t->hour);
  BCDMIN = bcd(t->min);
  BCDSEC = bcd(t->sec);
  RTCCON &= static_cast<uint8>(~RTCCON_RTCEN);
}

void rtc_gettime(rtc_time_t* t) {
  RTCCON |= RTCCON_RTCEN;
  read_clock(t);
  // Seconds of 0 may mean the other registers were read just before they
  // carried: the second reading is the consistent one.
  if (t->sec == 0) read_clock(t);
  RTCCON &= static_cast<uint8>(~RTCCON_RTCEN);
}

void rtc_open(void (*isr)(void), uint8 tick_count) {
  pISR_TICK = isr;
  I_ISPC = BIT_TICK;
  INTMSK &= ~(BIT_GLOBAL | BIT_TICK);
  write_ticnt(static_cast<uint8>(tick_count | TICNT_ENABLE));
}

void rtc_close(void) {
  write_ticnt(0);
  INTMSK |= BIT_TICK;
  pISR_TICK = isr_TICK_dummy;
}
