// The clock's handlers against recording stand-ins of the drivers: the alarm's
// register sequence and BCD packing, cancelling, the alarm handler's order and
// sounds, the touch handler's frame, VOLVER with an armed alarm, the tick's
// blanking, and the date dialogue.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "iis.h"
#include "lcd.h"
#include "app_time.h"
#include "proyecto.h"
#include "rtc.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "sintesisVoz.h"
#include "testbus.h"
#include "ts.h"
#include "uart.h"
#include "uda1341ts.h"

// ---- stand-ins: each call the clock makes is logged as one line -------------
namespace {
std::vector<std::string> g_log;
// What rtc_gettime hands out. It stands still until a test assigns it, so a test moves time on by
// storing a later value and then calling the handler. g_put catches what is written back, so the
// two never mix.
rtc_time_t g_rtc;
rtc_time_t g_put;
uint16 g_touch_x, g_touch_y;
uint8 g_vol;
// One entry per number the date dialogue will ask for, taken from the front. uart0_getint calls
// front() unchecked, so a test has to queue at least as many answers as the code under test reads.
std::deque<int32> g_answers;

// Declared apart from its definition because GCC does not accept the attribute on a definition in
// this position. With it the compiler checks each call's arguments against its format.
void note(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void note(const char* fmt, ...) {
  // vsnprintf cuts what does not fit. The longest line expected here is the XTREME text, 419 bytes
  // plus the 6 of "say ''", and its test measures that length, so the buffer must stay larger than
  // 425 plus the NUL.
  char buf[600];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  g_log.push_back(buf);
}
}  // namespace

uint8 lcd_buffer[LCD_BUFFER_SIZE];
void lcd_clear(void) { note("clear"); }
void lcd_draw_box(uint16, uint16, uint16, uint16, uint8, uint16) {}
void lcd_draw_hline(uint16, uint16, uint16, uint8, uint16) {}
void lcd_draw_vline(uint16, uint16, uint16, uint8, uint16) {}
void lcd_puts(uint16, uint16, uint8, const char*) {}
void lcd_putint(uint16 x, uint16 y, uint8, int32 i) { note("putint %u %u %d", x, y, i); }
void lcd_putchar(uint16, uint16, uint8, char) {}
// The tick test parses this line and the one from lcd_putint_x2 with sscanf, so a change to either
// format has to be made there too.
void lcd_puts_x2(uint16 x, uint16 y, uint8 c, const char* s) { note("puts_x2 %u %u %u '%s'", x, y, c, s); }
void lcd_putint_x2(uint16 x, uint16 y, uint8 c, int32 i) { note("putint_x2 %u %u %u %d", x, y, c, i); }
void lcd_putchar_x2(uint16, uint16, uint8, char) {}
void rtc_gettime(rtc_time_t* t) { *t = g_rtc; }
void rtc_puttime(rtc_time_t* t) { g_put = *t; }
void ts_getpos(uint16* x, uint16* y) {
  *x = g_touch_x;
  *y = g_touch_y;
}
// said() selects lines by the prefixes "say " and "play ", and the expected strings repeat the
// rest of the format, quotes included.
void iis_textToSpeech(const char* s) { note("say '%s'", s); }
// The pointer is logged as a board address, which lets the alarm test compare it with
// TONE_ADDRESS.
void iis_play(int16* b, uint32 n, uint8 loop) { note("play 0x%x %u %u", port::addr_of(b), n, loop); }
void uda1341ts_setvol(uint8 v) {
  g_vol = v;
  note("vol %u", v);
}
uint8 uda1341ts_getvol(void) { return g_vol; }
void uart0_puts(const char* s) { note("puts '%s'", s); }
int32 uart0_getint(void) {
  int32 v = g_answers.front();
  g_answers.pop_front();
  return v;
}

namespace {

// The low 27 bits set. A 1 in INTMSK blocks its line, so from this value a handler's unmasking
// shows as a bit going to 0.
constexpr uint32 kAllMasked = 0x07ffffff;

class Clock : public ::testing::Test {
 protected:
  // Leaves the main screen up, no alarm armed and both logs empty. The tests that loop over cases
  // call it again for each row, and since it overwrites g_rtc, SELECCION and alarma_activa, a
  // row's own values must be set after it.
  void SetUp() override {
    testbus::reset();
    testbus::set(INTMSK.address, kAllMasked);
    g_log.clear();
    g_rtc = at(5, 6, 24, 10, 30, 15);
    g_vol = VOL_MINIMUM;
    alarma_activa = FALSE;
    SELECCION = TONO;
    pintarMenu();
    g_log.clear();
    testbus::clear_log();
  }
  // Places the finger, then runs the touch handler directly, so its whole effect is in place when
  // tap returns. What a point means depends on the screen that is up: (150, 200) is next, save or
  // cancel the alarm in turn.
  static void tap(uint16 x, uint16 y) {
    g_touch_x = x;
    g_touch_y = y;
    isr_ts();
  }
  // From the main screen to the time screen, the kind chosen, at the clock's time.
  static void open_time_screen(uint16 kind_x) {
    // Opens the kind screen; kind_x 58, 158 or 258 then falls in the TONO, VOZ or XTREME box, and
    // the last tap is on next. The time screen takes its hour and minute from g_rtc as it opens,
    // so g_rtc must be set before the call.
    tap(250, 50);
    tap(kind_x, 100);
    tap(150, 200);
  }
  static std::vector<std::string> said() {
    std::vector<std::string> s;
    // rfind with position 0 can match only at the start, which makes it a prefix test. Drawing and
    // volume lines are dropped, so expectations about sound do not depend on how a screen is
    // painted.
    for (const std::string& l : g_log)
      if (l.rfind("say ", 0) == 0 || l.rfind("play ", 0) == 0) s.push_back(l);
    return s;
  }
};

const std::vector<uint32> kAlarmRegs = {RTCCON.address,  ALMSEC.address, ALMMIN.address,
                                        ALMHOUR.address, ALMDAY.address, ALMMON.address,
                                        ALMYEAR.address, RTCALM.address, INTMSK.address};

// The expected bytes hold one decimal digit per nibble: minute 31 is 0x31, not 31 in binary
// (0x1f). The year is its last two digits, so 99 rolls over to 0x00.
struct ArmCase {
  const char* what;
  rtc_time_t now;
  uint8 hora, minuto;
  uint8 min_bcd, hour_bcd, day_bcd, mon_bcd, year_bcd;
};

// Runs each row through the real screens up to the save button. In the 28 February 24 row the
// alarm minute 23:59 has already begun at 23:59:30, so the alarm goes to the next day, and as 24
// is a leap year ALMDAY holds 0x29 and ALMMON stays 0x02.
TEST_F(Clock, ArmingPacksTheNextOccurrenceInBcd) {
  const ArmCase cases[] = {
      {"10:31 at 10:30:15, today", at(5, 6, 24, 10, 30, 15), 10, 31, 0x31, 0x10, 0x05, 0x06, 0x24},
      {"10:30 at 10:30:15, tomorrow", at(5, 6, 24, 10, 30, 15), 10, 30, 0x30, 0x10, 0x06, 0x06, 0x24},
      {"07:00 at 23:00, tomorrow", at(5, 6, 24, 23, 0, 0), 7, 0, 0x00, 0x07, 0x06, 0x06, 0x24},
      {"00:00, zeros stay zero", at(9, 9, 9, 23, 59, 59), 0, 0, 0x00, 0x00, 0x10, 0x09, 0x09},
      {"23:59 on 28 February 24", at(28, 2, 24, 23, 59, 30), 23, 59, 0x59, 0x23, 0x29, 0x02, 0x24},
      {"23:59 on 28 February 25", at(28, 2, 25, 23, 59, 30), 23, 59, 0x59, 0x23, 0x01, 0x03, 0x25},
      {"23:59 on 31 December 99", at(31, 12, 99, 23, 59, 30), 23, 59, 0x59, 0x23, 0x01, 0x01, 0x00},
  };
  for (const ArmCase& c : cases) {
    SetUp();
    g_rtc = c.now;
    open_time_screen(58);
    // Set after the time screen is open, because opening it loads the clock's own hour and minute
    // over these. Writing them directly saves tapping the steppers up to each value.
    hora = c.hora;
    minuto = c.minuto;
    // Starts the enable register from 0, so the 0xff checked below can only come from the save.
    testbus::set(RTCALM.address, 0);
    testbus::clear_log();
    tap(150, 200);
    EXPECT_EQ(testbus::get(ALMSEC.address), 0u) << c.what;
    EXPECT_EQ(testbus::get(ALMMIN.address), c.min_bcd) << c.what;
    EXPECT_EQ(testbus::get(ALMHOUR.address), c.hour_bcd) << c.what;
    EXPECT_EQ(testbus::get(ALMDAY.address), c.day_bcd) << c.what;
    EXPECT_EQ(testbus::get(ALMMON.address), c.mon_bcd) << c.what;
    EXPECT_EQ(testbus::get(ALMYEAR.address), c.year_bcd) << c.what;
    EXPECT_EQ(testbus::get(RTCALM.address), 0xffu) << c.what << ": every match and the global enable";
    // Both bits must be 0: the alarm's own line and the global one, since either left at 1 would
    // keep the interrupt from arriving.
    EXPECT_EQ(testbus::get(INTMSK.address) & (BIT_RTC | BIT_GLOBAL), 0u) << c.what;
    EXPECT_EQ(testbus::vector(pISR_RTC.address), &isr_alm) << c.what;
    EXPECT_EQ(alarma_activa, TRUE) << c.what;
    EXPECT_EQ(testbus::get(RTCCON.address) & 1u, 0u) << c.what << ": writing closed again";
  }
}

// RTCCON open, each register cleared then its digits ORed in from the units
// up, unmask, enable, RTCCON closed.
TEST_F(Clock, ArmingWritesInItsOrder) {
  // At 09:00 an alarm for 23:45 is still ahead, so the date stays 5 June 24. Minute 45 shows as
  // three writes: 0, then 0x05 for the units, then 0x45 once the tens are ORed in. Day 5 and month
  // 6 have no tens, so theirs stop after two.
  g_rtc = at(5, 6, 24, 9, 0, 0);
  open_time_screen(58);
  hora = 23;
  minuto = 45;
  // The expected 1 and 0 are whole register values, so the other bits of RTCCON have to start
  // clear.
  testbus::set(RTCCON.address, 0);
  testbus::clear_log();
  g_log.clear();
  tap(150, 200);
  std::vector<std::pair<uint32, uint32>> writes;
  // The log holds reads as well, and the digits are ORed into what the register held, so only
  // writes are kept. INTMSK is passed over here; its bits are checked in the BCD test.
  for (const testbus::Access& a : testbus::accesses_to(kAlarmRegs))
    if (a.kind == 'W' && a.addr != INTMSK.address) writes.push_back({a.addr, a.value});
  const std::vector<std::pair<uint32, uint32>> expected = {
      {RTCCON.address, 1},    {ALMSEC.address, 0},     {ALMMIN.address, 0},     {ALMMIN.address, 0x05},
      {ALMMIN.address, 0x45}, {ALMHOUR.address, 0},    {ALMHOUR.address, 0x03}, {ALMHOUR.address, 0x23},
      {ALMDAY.address, 0},    {ALMDAY.address, 0x05},  {ALMMON.address, 0},     {ALMMON.address, 0x06},
      {ALMYEAR.address, 0},   {ALMYEAR.address, 0x04}, {ALMYEAR.address, 0x24}, {RTCALM.address, 0xff},
      {RTCCON.address, 0},
  };
  EXPECT_EQ(writes, expected) << "register writes of arming, INTMSK aside";
  EXPECT_EQ(said(), std::vector<std::string>{"say 'Guardar'"}) << "said once armed";
  EXPECT_EQ(ui_state, MENU_PRINCIPAL) << "back on the main screen";
}

TEST_F(Clock, CancellingTouchesOnlyTheMaskAndTheEnable) {
  // Arms a VOZ alarm at the clock's own time through the screens, so cancelling starts from
  // registers that a real save filled.
  open_time_screen(158);
  tap(150, 200);
  // Read once the alarm is armed and compared after cancelling: only the enable and the mask may
  // change, not the stored time.
  const uint32 min = testbus::get(ALMMIN.address), hour = testbus::get(ALMHOUR.address);
  tap(250, 150);
  ASSERT_EQ(ui_state, MENU_ANULAR) << "the cancel screen is open while armed";
  testbus::clear_log();
  g_log.clear();
  tap(150, 200);
  // I_ISPC is allowed because the touch handler acknowledges its own interrupt during the same
  // tap, and RTCCON because its write enable must be opened and closed around RTCALM.
  for (const testbus::Access& a : testbus::writes())
    EXPECT_TRUE(a.addr == INTMSK.address || a.addr == RTCALM.address || a.addr == I_ISPC.address ||
                a.addr == RTCCON.address)
        << "cancelling writes 0x" << std::hex << a.addr;
  EXPECT_EQ(testbus::get(RTCALM.address), 0u) << "disabled";
  EXPECT_NE(testbus::get(INTMSK.address) & BIT_RTC, 0u) << "masked";
  EXPECT_EQ(testbus::get(ALMMIN.address), min) << "alarm minute kept";
  EXPECT_EQ(testbus::get(ALMHOUR.address), hour) << "alarm hour kept";
  EXPECT_EQ(alarma_activa, FALSE) << "disarmed";
  EXPECT_EQ(said(), std::vector<std::string>{"say 'Aceptar'"}) << "said on cancelling";
}

// Arming, cancelling and the alarm's own end write RTCALM and the alarm
// registers with RTCCON's write enable set, and leave it clear.
TEST_F(Clock, AlarmControlIsWrittenWithTheRtcWriteEnableSet) {
  const std::vector<uint32> guarded = {ALMSEC.address, ALMMIN.address,  ALMHOUR.address, ALMDAY.address,
                                       ALMMON.address, ALMYEAR.address, RTCALM.address};
  // Plain function pointers, which a lambda converts to only if it captures nothing. That works
  // here because tap and open_time_screen are static members and need no this.
  const struct {
    const char* what;
    void (*before)();
    void (*run)();
  } cases[] = {
      {"arming", [] { open_time_screen(58); }, [] { tap(150, 200); }},
      {"cancelling",
       [] {
         open_time_screen(58);
         tap(150, 200);
         tap(250, 150);
       },
       [] { tap(150, 200); }},
      {"the alarm ringing", [] { alarma_activa = TRUE; }, [] { isr_alm(); }},
  };
  for (const auto& c : cases) {
    SetUp();
    c.before();
    unsigned writes = 0, unguarded = 0;
    // Hooked in after before() has run, so the arming that prepares the cancel case is not
    // counted. Each hook looks at RTCCON at the moment of the write, which a check after the run
    // could not do.
    for (uint32 r : guarded)
      testbus::on_write(r, [&](uint32) {
        ++writes;
        if ((testbus::get(RTCCON.address) & 1) == 0) ++unguarded;
      });
    c.run();
    // Without this a case that wrote none of the guarded registers would pass with zero unguarded
    // writes.
    EXPECT_GT(writes, 0u) << c.what;
    EXPECT_EQ(unguarded, 0u) << c.what << ": writes with the enable clear";
    EXPECT_EQ(testbus::get(RTCCON.address) & 1, 0u) << c.what << ": the enable clear at the end";
  }
}

TEST_F(Clock, CancelButtonWithoutAlarmDoesNothing) {
  // The point lies inside the area that opens the cancel screen, so it is the disarmed state left
  // by SetUp, and not a missed touch, that keeps the main screen up.
  tap(250, 150);
  EXPECT_EQ(ui_state, MENU_PRINCIPAL) << "still the main screen";
  EXPECT_TRUE(g_log.empty()) << "nothing drawn or said, first: " << (g_log.empty() ? "" : g_log[0]);
}

struct SoundCase {
  uint8 seleccion;
  std::vector<std::string> sound;
};

// Calls the handler directly for each kind. The kinds 0, 4 and 255 expect no sound, yet the alarm
// screen, the disarming and the masking must still happen.
TEST_F(Clock, AlarmHandlerShowsTheScreenSoundsAndDisarms) {
  // Built at run time in the format iis_play logs; the final 1 is the loop argument.
  char tone[64];
  std::snprintf(tone, sizeof tone, "play 0x%x %u 1", TONE_ADDRESS, TONE_SIZE);
  const SoundCase cases[] = {
      {TONO, {tone}}, {VOZ, {"say 'Alarma.'", "say 'Alarma.'"}}, {0, {}}, {4, {}}, {255, {}},
  };
  for (const SoundCase& c : cases) {
    SetUp();
    alarma_activa = TRUE;
    SELECCION = c.seleccion;
    // Opens the tick, alarm and global lines first. SetUp leaves all of them masked, and the mask
    // checks below would then pass even if the handler did nothing.
    testbus::set(INTMSK.address, kAllMasked & ~(BIT_TICK | BIT_RTC | BIT_GLOBAL));
    testbus::set(RTCALM.address, 0xff);
    testbus::clear_log();
    isr_alm();
    EXPECT_EQ(ui_state, ALARMA_SONANDO) << "kind " << int(c.seleccion);
    EXPECT_EQ(said(), c.sound) << "kind " << int(c.seleccion);
    EXPECT_EQ(alarma_activa, FALSE) << "kind " << int(c.seleccion);
    EXPECT_EQ(testbus::get(RTCALM.address), 0u) << "kind " << int(c.seleccion);
    const uint32 mask = testbus::get(INTMSK.address);
    EXPECT_NE(mask & BIT_TICK, 0u) << "the tick is off while the alarm screen is up";
    EXPECT_NE(mask & BIT_RTC, 0u) << "the alarm is masked once it has rung";
    // Acknowledged once the sound is over: after the last sound, before RTCALM = 0.
    const auto& log = testbus::log();
    // Both start one past the end and keep the last matching write. If the acknowledge is never
    // written, ack stays at log.size() and the comparison fails, since off cannot be larger.
    size_t ack = log.size(), off = log.size();
    for (size_t i = 0; i < log.size(); i++) {
      if (log[i].kind == 'W' && log[i].addr == I_ISPC.address && log[i].value == BIT_RTC) ack = i;
      if (log[i].kind == 'W' && log[i].addr == RTCALM.address && log[i].value == 0) off = i;
    }
    EXPECT_LT(ack, off) << "I_ISPC before RTCALM = 0";
  }
}

// The length counts ISO-8859-1 bytes, one per accented letter. A source text stored as UTF-8 would
// take two for each, changing the total and the 0xfa compared in the opening words.
TEST_F(Clock, XtremeIsOneCallOf419Bytes) {
  SELECCION = XTREME;
  isr_alm();
  const auto s = said();
  ASSERT_EQ(s.size(), 1u) << "one call";
  EXPECT_EQ(s[0].size(), std::string("say ''").size() + 419) << "the 419-byte exhortation";
  EXPECT_EQ(s[0].substr(0, 13), "say 'Hey t\xfa, ") << "its start";
  EXPECT_EQ(s[0].substr(s[0].size() - 8), " Vamos.'") << "its end";
}

// Expects exactly three writes whatever ui_state holds: INTMSK with the touch bit set, the
// acknowledge, INTMSK with it clear. The acknowledge thus falls while the line is masked, and an
// unexpected state value must not skip the unmasking.
TEST_F(Clock, TouchFrameMasksAndAcknowledges) {
  for (uint8 state : {uint8(MENU_PRINCIPAL), uint8(6), uint8(255)}) {
    ui_state = state;
    testbus::clear_log();
    tap(5, 5);
    std::vector<testbus::Access> frame;
    for (const testbus::Access& a : testbus::accesses_to({INTMSK.address, I_ISPC.address}))
      if (a.kind == 'W') frame.push_back(a);
    ASSERT_EQ(frame.size(), 3u) << "state " << int(state);
    EXPECT_NE(frame[0].value & BIT_TS, 0u) << "masked on entry, state " << int(state);
    EXPECT_EQ(frame[1].addr, I_ISPC.address) << "state " << int(state);
    EXPECT_EQ(frame[1].value, BIT_TS) << "state " << int(state);
    EXPECT_EQ(frame[2].value & BIT_TS, 0u) << "unmasked on exit, state " << int(state);
    EXPECT_EQ(ui_state, state) << "a touch off every control changes nothing";
  }
}

// VOLVER from the kind or time screen puts back what the alarm was saved with.
TEST_F(Clock, VolverKeepsTheArmedAlarm) {
  // The alarm is saved as VOZ at 07:05, then the clock moves to 09:40, so values picked up from
  // the clock while editing differ from the saved ones.
  g_rtc = at(5, 6, 24, 7, 5, 0);
  open_time_screen(158);  // VOZ at 07:05
  tap(150, 200);
  ASSERT_EQ(alarma_activa, TRUE);
  g_rtc = at(5, 6, 24, 9, 40, 0);
  tap(250, 50);
  tap(258, 100);
  EXPECT_EQ(SELECCION, XTREME) << "the kind screen edits in place";
  tap(250, 200);
  EXPECT_EQ(SELECCION, VOZ) << "kind put back by VOLVER";
  // The screen opens at 09:40 with XTREME chosen. One tap on the hour's up stepper gives 10, and
  // going back must restore 7, 5 and VOZ together.
  open_time_screen(258);
  tap(70, 70);
  EXPECT_EQ(hora, 10) << "the time screen edits in place";
  tap(250, 200);
  EXPECT_EQ(hora, 7) << "hour put back by VOLVER";
  EXPECT_EQ(minuto, 5) << "minute put back by VOLVER";
  EXPECT_EQ(SELECCION, VOZ) << "kind put back by VOLVER";
  g_log.clear();
  // Lands on the main screen's alarm area, so it also relies on the screen before having returned
  // there.
  tap(100, 80);
  const std::vector<std::string> expected = {"say 'Hay una alarma activa a las '", "say '7'",
                                             "say ' horas y '", "say '5'", "say ' minutos'"};
  EXPECT_EQ(said(), expected) << "the announcement keeps to the armed alarm";
}

// An alarm ringing over the kind screen sounds as it was saved.
TEST_F(Clock, AlarmOverTheKindScreenSoundsAsSaved) {
  // Opening the kind screen overwrites SELECCION with TONO while VOZ is what was saved, so a
  // handler going by the edited value would play the tone instead of speaking.
  open_time_screen(158);  // VOZ
  tap(150, 200);
  tap(250, 50);
  ASSERT_EQ(SELECCION, TONO) << "opening the kind screen chose TONO";
  g_log.clear();
  isr_alm();
  EXPECT_EQ(said(), (std::vector<std::string>{"say 'Alarma.'", "say 'Alarma.'"})) << "VOZ, as saved";
}

// blanked lists "x y" positions. Hour, minute and second stand at x 20, 69 and 119 of row 10; day,
// month and year at 70, 118 and 166 of row 133.
struct TickCase {
  const char* what;
  rtc_time_t before, now;
  std::vector<std::string> blanked;  // the fields cleared by "  ", in order
};

// Away from second 0, a field is blanked when its new value has fewer digits than the one on
// screen, or the old second digit would stay visible. From 58 to 2 the seconds are blanked; from 9
// to 10 nothing is. Across midnight 23, 59, 58, 31 and 12 all shrink to one digit, while the year,
// 24 to 25, keeps two.
TEST_F(Clock, TickBlanksAtSecondZeroAndAfterLostDigits) {
  const TickCase cases[] = {
      {"second 0 blanks all six",
       at(5, 6, 24, 10, 30, 59),
       at(5, 6, 24, 10, 31, 0),
       {"20 10", "69 10", "119 10", "70 133", "118 133", "166 133"}},
      {"an ordinary second blanks none", at(5, 6, 24, 10, 30, 15), at(5, 6, 24, 10, 30, 16), {}},
      {"9 to 10 loses no digit", at(5, 6, 24, 10, 30, 9), at(5, 6, 24, 10, 30, 10), {}},
      {"a tick lost across the minute: seconds 58 to 2",
       at(5, 6, 24, 10, 30, 58),
       at(5, 6, 24, 10, 31, 2),
       {"119 10"}},
      {"ticks lost across midnight",
       at(31, 12, 24, 23, 59, 58),
       at(1, 1, 25, 0, 0, 3),
       {"20 10", "69 10", "119 10", "70 133", "118 133"}},
  };
  for (const TickCase& c : cases) {
    g_rtc = c.before;
    // Draws the screen at the earlier time, which gives the tick handler the old digits to compare
    // with; the logs are cleared afterwards so only the tick is seen.
    pintarMenu();
    g_rtc = c.now;
    g_log.clear();
    testbus::clear_log();
    isr_rtc();
    std::vector<std::string> blanked, drawn;
    for (const std::string& l : g_log) {
      unsigned x, y, colour;
      char text[8];
      int v;
      // The scan set reads the blanks themselves, which %s would skip, and its limit of 7 leaves
      // room for the NUL in text. Lines that match neither format are ignored.
      if (std::sscanf(l.c_str(), "puts_x2 %u %u %u '%7[^']'", &x, &y, &colour, text) == 4) {
        EXPECT_EQ(std::string(text), "  ") << c.what;
        EXPECT_EQ(colour, unsigned(BLACK)) << c.what;
        EXPECT_TRUE(drawn.empty()) << c.what << ": blanking comes before drawing";
        blanked.push_back(std::to_string(x) + " " + std::to_string(y));
      } else if (std::sscanf(l.c_str(), "putint_x2 %u %u %u %d", &x, &y, &colour, &v) == 4) {
        drawn.push_back(std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(v));
      }
    }
    EXPECT_EQ(blanked, c.blanked) << c.what;
    const std::vector<std::string> fields = {
        "20 10 " + std::to_string(c.now.hour),  "69 10 " + std::to_string(c.now.min),
        "119 10 " + std::to_string(c.now.sec),  "70 133 " + std::to_string(c.now.mday),
        "118 133 " + std::to_string(c.now.mon), "166 133 " + std::to_string(c.now.year),
    };
    EXPECT_EQ(drawn, fields) << c.what << ": all six fields redrawn";
    // Compares the whole list, so a second acknowledge or an extra bit in it fails as well.
    EXPECT_EQ(testbus::writes_to(I_ISPC.address), std::vector<uint32>{BIT_TICK}) << c.what;
  }
}

// The fields are 8 bits wide and keep the low byte of each answer: 300 is 256 + 44, so the year
// becomes 44, and -1 has all its low bits set, so the minute becomes 255.
TEST_F(Clock, DateDialogueCutsAnswersToEightBits) {
  // In the order asked: day, month, year, hour, minute, second. The weekday is not asked for, so
  // it is set in g_rtc and must come back in g_put.
  g_answers = {0, 256, 300, 511, -1, 59};
  g_rtc.wday = 3;
  time_init();
  EXPECT_EQ(g_put.mday, 0) << "0 as typed";
  EXPECT_EQ(g_put.mon, 0) << "256 is 0";
  EXPECT_EQ(g_put.year, 44) << "300 is 44";
  EXPECT_EQ(g_put.hour, 255) << "511 is 255";
  EXPECT_EQ(g_put.min, 255) << "-1 is 255";
  EXPECT_EQ(g_put.sec, 59) << "59 as typed";
  EXPECT_EQ(g_put.wday, 3) << "the weekday the RTC held";
  const std::vector<std::string> prompts = {"puts '\nIntroduzca la fecha actual\n'",
                                            "puts '  - Dia: '",
                                            "puts '  - Mes: '",
                                            "puts '  - A\xf1o (2 digitos): '",
                                            "puts 'Introduzca nueva hora\n'",
                                            "puts '  - Hora: '",
                                            "puts '  - Minuto: '",
                                            "puts '  - Segundo: '"};
  // The whole log is compared, so any other logged call during the dialogue would fail too. The
  // 'ñ' is the single byte 0xf1; the 'o' after it is no hex digit and so ends the escape.
  EXPECT_EQ(g_log, prompts) << "the prompts, in order";
}

}  // namespace
