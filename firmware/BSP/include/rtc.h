// The real-time clock: default date at start-up, date and time as plain
// integers, the periodic tick interrupt.
#pragma once

#include "common_types.h"

// Date and time, plain integers (not BCD).
struct rtc_time_t {
  uint8 sec;   // 0..59
  uint8 min;   // 0..59
  uint8 hour;  // 0..23
  uint8 mday;  // 1..31, day of the month
  uint8 wday;  // 1..7, day of the week
  uint8 mon;   // 1..12
  uint8 year;  // 0..99, within the century
};

// Default date written by rtc_init (BCD): 1 January of year 13, weekday 3, 00:00:00.
#define INITYEAR 0x13
#define INITMON 0x01
#define INITDAY 0x01
#define INITDATE 0x03
#define INITHOUR 0x00
#define INITMIN 0x00
#define INITSEC 0x00

void rtc_init(void);
void rtc_puttime(rtc_time_t* rtc_time);
void rtc_gettime(rtc_time_t* rtc_time);
// Installs isr as the tick handler, one tick every (tick_count + 1) / 128 s. The
// handler acknowledges BIT_TICK in I_ISPC itself.
void rtc_open(void (*isr)(void), uint8 tick_count);
void rtc_close(void);
