// A date and time for the clock's tests, in the order people write them.
#pragma once

#include "rtc.h"

inline rtc_time_t at(uint8 mday, uint8 mon, uint8 year, uint8 hour, uint8 min, uint8 sec) {
  rtc_time_t t{};
  t.sec = sec;
  t.min = min;
  t.hour = hour;
  t.mday = mday;
  t.mon = mon;
  t.year = year;
  return t;
}
