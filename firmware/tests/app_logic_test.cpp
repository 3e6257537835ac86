// The clock's pure logic: the day an alarm next falls on, the spoken digits and
// the hit areas of every screen on their edges.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app_time.h"
#include "proyecto.h"

using despertador::accion;
using despertador::fecha;

namespace {

// hh and mm are the alarm's time; expected is day, month and two-digit year, without a time
// because the alarm keeps hh:mm.
struct NextCase {
  const char* what;
  rtc_time_t now;
  uint8 hh, mm;
  fecha expected;
};

// An alarm counts as ahead only if its minute has not begun: at 10:29:59 an alarm for 10:30 is
// today, at 10:30:00 it is already tomorrow. The month-end rows use a time that has passed, which
// forces the step to the next day and so exercises the 30, 31, 28 and 29 day limits. Year 00
// counts as a leap year, and 99 is followed by 0.
TEST(AlarmDate, NextOccurrenceOfHourAndMinute) {
  const NextCase cases[] = {
      {"a minute ahead today", at(5, 6, 24, 10, 30, 15), 10, 31, {5, 6, 24}},
      {"same minute, seconds already past", at(5, 6, 24, 10, 30, 15), 10, 30, {6, 6, 24}},
      {"same minute at its second 0 is not ahead", at(5, 6, 24, 10, 30, 0), 10, 30, {6, 6, 24}},
      {"one second before the minute", at(5, 6, 24, 10, 29, 59), 10, 30, {5, 6, 24}},
      {"earlier hour of day", at(5, 6, 24, 23, 0, 0), 7, 0, {6, 6, 24}},
      {"midnight from late evening", at(5, 6, 24, 23, 59, 59), 0, 0, {6, 6, 24}},
      {"late evening from midnight", at(5, 6, 24, 0, 0, 0), 23, 59, {5, 6, 24}},
      {"30 April rolls to May", at(30, 4, 25, 12, 0, 0), 11, 0, {1, 5, 25}},
      {"30 January stays in January", at(30, 1, 25, 12, 0, 0), 11, 0, {31, 1, 25}},
      {"31 January rolls to February", at(31, 1, 25, 12, 0, 0), 11, 0, {1, 2, 25}},
      {"28 February of a leap year", at(28, 2, 24, 23, 59, 30), 23, 59, {29, 2, 24}},
      {"29 February of a leap year", at(29, 2, 24, 23, 59, 30), 23, 59, {1, 3, 24}},
      {"28 February of a common year", at(28, 2, 25, 23, 59, 30), 23, 59, {1, 3, 25}},
      {"28 February of year 00 (leap)", at(28, 2, 0, 8, 0, 0), 7, 0, {29, 2, 0}},
      {"30 June", at(30, 6, 25, 8, 0, 0), 7, 0, {1, 7, 25}},
      {"30 September", at(30, 9, 25, 8, 0, 0), 7, 0, {1, 10, 25}},
      {"30 November", at(30, 11, 25, 8, 0, 0), 7, 0, {1, 12, 25}},
      {"31 December rolls the year", at(31, 12, 25, 8, 0, 0), 7, 0, {1, 1, 26}},
      {"31 December of 99 wraps to 00", at(31, 12, 99, 23, 59, 30), 23, 59, {1, 1, 0}},
      {"31 December of 99, still ahead", at(31, 12, 99, 23, 0, 0), 23, 59, {31, 12, 99}},
  };
  // c.what goes into the message because every row fails on this same line.
  for (const NextCase& c : cases)
    EXPECT_EQ(despertador::proxima_alarma(c.now, c.hh, c.mm), c.expected) << c.what;
}

// Dates the console can set that no calendar has: the next day is still a
// date within the RTC's ranges.
TEST(AlarmDate, OutOfRangeDatesStillGiveADate) {
  // The alarm time has passed in each row, so the day always advances. Day 31 of February is
  // beyond the month's last day, and the result is 1 March: a check for exactly the 28th would
  // miss it and give day 32. Month 13 rolls to January as December does, and month 0 stays 0,
  // going from day 0 to day 1.
  const NextCase cases[] = {
      {"day 0 of month 0, year 0", at(0, 0, 0, 0, 0, 0), 0, 0, {1, 0, 0}},
      {"31 February", at(31, 2, 25, 1, 0, 0), 0, 0, {1, 3, 25}},
      {"month 13 counts 31 days and ends the year", at(31, 13, 25, 1, 0, 0), 0, 0, {1, 1, 26}},
  };
  for (const NextCase& c : cases)
    EXPECT_EQ(despertador::proxima_alarma(c.now, c.hh, c.mm), c.expected) << c.what;
}

// Only one-digit values have a text. 10 gives an empty string, not "10", so a caller has to split
// a larger number into digits first.
TEST(AuxString, DigitsAndEverythingElse) {
  const char* digits = "0123456789";
  // Both sides are made strings so that the characters are compared and not the pointers.
  for (unsigned n = 0; n < 10; n++)
    EXPECT_EQ(std::string(aux_string(static_cast<uint8>(n))), std::string(1, digits[n])) << "digit " << n;
  // 10 is the first value past the digits and 255 the largest a uint8 holds. EXPECT_STREQ tells a
  // null pointer from "", so the result must be a real empty string.
  for (unsigned n : {10u, 11u, 99u, 255u})
    EXPECT_STREQ(aux_string(static_cast<uint8>(n)), "") << "value " << n;
}

// A touch point and the action the table must give for it; ninguna stands for a point outside
// every area.
struct HitCase {
  uint16 x, y;
  accion expected;
};

// Takes the table by reference to array, so its length is deduced and passed on to buscar; a
// pointer would lose it. The message names the screen and the point because all rows of all tables
// fail on the same line.
template <unsigned N>
void check_table(const char* screen, const despertador::fila (&table)[N],
                 std::initializer_list<HitCase> cases) {
  for (const HitCase& c : cases)
    EXPECT_EQ(despertador::buscar(table, c.x, c.y), c.expected)
        << screen << " at (" << c.x << ", " << c.y << ")";
}

// Areas include both of their edges. The hour area spans x 20 to 150 and y 10 to 31: (20, 10) and
// (150, 31) hit, while 151, 32, 19 and 9 miss by one pixel. The other areas are probed the same
// way, at two opposite corners and just outside, so widening one by a pixel on a probed side fails
// here.
TEST(HitAreas, MainScreen) {
  check_table("main", despertador::tabla_principal,
              {
                  {20, 10, accion::decir_hora},     {150, 31, accion::decir_hora},
                  {151, 20, accion::ninguna},       {20, 32, accion::ninguna},
                  {19, 10, accion::ninguna},        {20, 9, accion::ninguna},
                  {20, 70, accion::decir_alarma},   {187, 97, accion::decir_alarma},
                  {188, 80, accion::ninguna},       {100, 98, accion::ninguna},
                  {14, 133, accion::decir_fecha},   {197, 164, accion::decir_fecha},
                  {13, 140, accion::ninguna},       {198, 140, accion::ninguna},
                  {20, 175, accion::abrir_ajustes}, {189, 224, accion::abrir_ajustes},
                  {190, 200, accion::ninguna},      {100, 225, accion::ninguna},
                  {210, 15, accion::abrir_prog},    {309, 114, accion::abrir_prog},
                  {310, 50, accion::ninguna},       {250, 115, accion::ninguna},
                  {209, 50, accion::ninguna},       {250, 14, accion::ninguna},
                  {210, 125, accion::abrir_anular}, {309, 224, accion::abrir_anular},
                  {250, 124, accion::ninguna},      {250, 225, accion::ninguna},
                  {310, 200, accion::ninguna},
              });
}

// The three choice boxes and the bottom buttons, as the volume, kind, time,
// alarm and cancel screens share them.
TEST(HitAreas, ChoiceScreens) {
  // Each box is 80 by 40 pixels, the first from x 19 to 98 and y 80 to 119, with the next ones 100
  // pixels further right; the buttons repeat this at y 180 to 219. This screen has only the middle
  // button, so (250, 200), which is back on other screens, must find nothing.
  check_table("settings", despertador::tabla_ajustes,
              {
                  {19, 80, accion::vol_silencio},
                  {98, 119, accion::vol_silencio},
                  {99, 100, accion::ninguna},
                  {18, 100, accion::ninguna},
                  {50, 79, accion::ninguna},
                  {50, 120, accion::ninguna},
                  {119, 80, accion::vol_bajo},
                  {198, 119, accion::vol_bajo},
                  {199, 100, accion::ninguna},
                  {219, 80, accion::vol_medio},
                  {298, 119, accion::vol_medio},
                  {299, 100, accion::ninguna},
                  {119, 180, accion::aplicar},
                  {198, 219, accion::aplicar},
                  {199, 200, accion::ninguna},
                  {150, 220, accion::ninguna},
                  {250, 200, accion::ninguna},
              });
  // The boxes stand where the volume ones do, but with other actions, so a screen searched with
  // the wrong table would change the volume instead of the kind. The misses concentrate on the
  // back button: past its right edge, below it, and in the gap before it.
  check_table("kind", despertador::tabla_prog,
              {
                  {19, 80, accion::tipo_tono},
                  {98, 119, accion::tipo_tono},
                  {119, 80, accion::tipo_voz},
                  {198, 119, accion::tipo_voz},
                  {219, 80, accion::tipo_xtreme},
                  {298, 119, accion::tipo_xtreme},
                  {119, 180, accion::siguiente},
                  {198, 219, accion::siguiente},
                  {219, 180, accion::volver},
                  {298, 219, accion::volver},
                  {299, 200, accion::ninguna},
                  {250, 220, accion::ninguna},
                  {208, 200, accion::ninguna},
              });
  // Accepting is the one way out tested here: the place of the back button and the upper part of
  // the screen must not react.
  check_table("alarm", despertador::tabla_sonando,
              {
                  {119, 180, accion::aceptar_alarma},
                  {198, 219, accion::aceptar_alarma},
                  {118, 200, accion::ninguna},
                  {250, 200, accion::ninguna},
                  {160, 60, accion::ninguna},
              });
  // Both buttons share a row, so the gap at x 199 matters: a touch there must neither cancel the
  // alarm nor go back.
  check_table("cancel", despertador::tabla_anular,
              {
                  {119, 180, accion::anular},
                  {198, 219, accion::anular},
                  {219, 180, accion::volver},
                  {298, 219, accion::volver},
                  {199, 200, accion::ninguna},
                  {299, 200, accion::ninguna},
                  {150, 179, accion::ninguna},
              });
}

// The time screen's areas are split over two tables, and each must ignore the other's steppers:
// (240, 70) raises the minute but is a miss in the hour table, and (70, 70) raises the hour but is
// a miss in the other.
TEST(HitAreas, TimeScreenSteppersAndButtons) {
  // The arrows are 40 by 18 pixels, up at y 60 to 77 and down at y 140 to 157. The space between
  // them does not react, as (70, 78) and (70, 139) show.
  check_table("time, hour group", despertador::tabla_prog2_hora,
              {
                  {52, 60, accion::hora_arriba},
                  {91, 77, accion::hora_arriba},
                  {51, 70, accion::ninguna},
                  {92, 70, accion::ninguna},
                  {70, 78, accion::ninguna},
                  {52, 140, accion::hora_abajo},
                  {91, 157, accion::hora_abajo},
                  {70, 139, accion::ninguna},
                  {70, 158, accion::ninguna},
                  {240, 70, accion::ninguna},
              });
  // The minute arrows are the hour ones moved 170 pixels right, x 222 to 261. Save and back belong
  // to this table too, so it has to be searched for the buttons as well as for the minutes.
  check_table("time, other group", despertador::tabla_prog2_resto,
              {
                  {222, 60, accion::minuto_arriba},
                  {261, 77, accion::minuto_arriba},
                  {221, 70, accion::ninguna},
                  {262, 70, accion::ninguna},
                  {222, 140, accion::minuto_abajo},
                  {261, 157, accion::minuto_abajo},
                  {240, 158, accion::ninguna},
                  {119, 180, accion::guardar},
                  {198, 219, accion::guardar},
                  {219, 180, accion::volver},
                  {298, 219, accion::volver},
                  {70, 70, accion::ninguna},
              });
}

}  // namespace
