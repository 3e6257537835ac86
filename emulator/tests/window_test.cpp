// The window's pieces without a display: the console pane as a terminal, its
// font, the speaker feed at each speed, the stylus's stretched taps, the keys
// that are controls, the screenshot numbering, and the whole of it on the
// clock's firmware (a person typing the dialogue and tapping the calibration
// with short clicks; the quick start; a short click on "Ajustes").
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "board/s3cev40.h"
#include "board/touchpanel.h"
#include "frontend/console_font.h"
#include "frontend/console_pane.h"
#include "frontend/png.h"
#include "frontend/window.h"
#include "frontend/window_audio.h"
#include "frontend/window_core.h"
#include "frontend/window_input.h"
#include "peripherals/lcdc.h"
#include "peripherals/rtc.h"

namespace emu {
namespace {

std::vector<std::string> lines_of(const ConsolePane& p) {
  std::vector<std::string> v;
  for (size_t i = 0; i < p.line_count(); ++i) v.push_back(p.text(i));
  return v;
}

// Each case feeds its bytes to a fresh pane of 10 columns that keeps 4 lines, then compares the
// text and the cursor column. The column is checked apart because text() leaves out trailing
// blanks: "  - Dia: " reads back as "  - Dia:" while the cursor stands at 9. Column 10 is legal
// and means a full line whose wrap is still pending.
TEST(ConsolePane, ShowsOutputAsATerminalDoes) {
  using L = std::vector<std::string>;
  struct Case {
    const char* what;
    std::string bytes;
    L lines;
    unsigned column;
  } cases[] = {
      {"a prompt waits on its line", "  - Dia: ", {"  - Dia:"}, 9},
      {"a bare line feed starts the next line at the left", "ab\ncd", {"ab", "cd"}, 2},
      {"carriage return goes back to the left edge", "ab\rc", {"cb"}, 1},
      {"backspace moves one cell left", "ab\bc", {"ac"}, 2},
      {"tab goes to the next multiple of eight", "a\tb", {"a       b"}, 9},
      {"other control codes and C1 codes are not shown", std::string("\x07\x01x\x1b\x9b\x7f", 6), {"x"}, 1},
      {"ISO-8859-1 letters are kept", "A\xf1o \xa1", {"A\xf1o \xa1"}, 5},
      {"a full line wraps when the next character comes", "0123456789ab", {"0123456789", "ab"}, 2},
      {"a full line alone does not wrap yet", "0123456789", {"0123456789"}, 10},
      {"only the history's newest lines are kept", "1\n2\n3\n4\n5\n6", {"3", "4", "5", "6"}, 1},
  };
  for (const Case& c : cases) {
    ConsolePane p(10, 4);
    for (char b : c.bytes) p.output(uint8_t(b));
    EXPECT_EQ(lines_of(p), c.lines) << c.what;
    EXPECT_EQ(p.cursor_column(), c.column) << c.what;
  }
}

TEST(ConsolePane, EchoesTypingAndSendsTheLineOnEnter) {
  ConsolePane p(10);
  for (char b : std::string("  - Mes: ")) p.output(uint8_t(b));
  p.type("12");
  // The prompt fills columns 0 to 8 of 10, so the 1 takes the last cell and the 2 has to open a
  // second line.
  EXPECT_EQ(p.text(0), "  - Mes: 1") << "echoed at the cursor, wrapping like output";
  EXPECT_EQ(p.text(1), "2");
  EXPECT_EQ(p.line(1)[0].ink, ConsolePane::Ink::Typed);
  p.backspace();
  EXPECT_EQ(p.line_count(), 1u) << "backspace takes back across the wrap";
  EXPECT_EQ(p.text(0), "  - Mes: 1");
  p.type("\xc3\xb1");          // ñ in UTF-8
  p.type("\xe2\x82\xac\x01");  // € (no ISO-8859-1 form) and a control code
  EXPECT_EQ(p.typing(), "1\xf1") << "UTF-8 to ISO-8859-1; what has no byte is left out";
  // enter() returns the bytes to send, with the line feed added, and empties the typed line; the
  // echoed letter stays on the pane as ordinary text, which the next backspace must not touch.
  EXPECT_EQ(p.enter(), "1\xf1\n");
  EXPECT_EQ(p.typing(), "");
  EXPECT_EQ(p.cursor_column(), 0u);
  p.backspace();
  EXPECT_EQ(p.text(1), "\xf1") << "backspace with nothing typed erases no output";
}

TEST(ConsolePane, NotesGoAboveTheQuestionWaitingForItsAnswer) {
  ConsolePane p(40);
  for (char b : std::string("banner\n  - Dia: ")) p.output(uint8_t(b));
  p.note("s3cev40: hello");
  EXPECT_EQ(lines_of(p), (std::vector<std::string>{"banner", "s3cev40: hello", "  - Dia:"}));
  EXPECT_EQ(p.line(1)[0].ink, ConsolePane::Ink::Note);
  EXPECT_EQ(p.cursor_column(), 9u) << "the question keeps its place";
}

TEST(ConsolePane, ScrollsBackAndTypingReturnsToTheNewest) {
  ConsolePane p(10);
  for (int i = 0; i < 20; ++i) p.output('\n');
  // Twenty line feeds leave 21 lines, counting the empty one the cursor is on, so a view of 8
  // lines starts at 21 - 8 = 13; scrolling back 5 brings that to 8.
  EXPECT_EQ(p.first_shown(8), 13u);
  p.scroll(5);
  EXPECT_EQ(p.first_shown(8), 8u);
  p.scroll(100);
  EXPECT_EQ(p.first_shown(8), 0u) << "no further back than the oldest line";
  p.type("x");
  EXPECT_EQ(p.scrolled_back(), 0u);
}

TEST(ConsoleFont, DrawsLatin1FromTheFirmwaresOwnGlyphs) {
  for (unsigned c = 0x21; c < 0x7f; ++c) EXPECT_NE(console_glyph(uint8_t(c)), nullptr) << "ASCII " << c;
  // A null pointer means the font has no drawing, which holds for control codes and also for some
  // Latin-1 letters such as 0xc6 and 0xdf. Code that draws text must check for it. A space is
  // different: it has a glyph, and that glyph is blank.
  for (unsigned c : {0x00u, 0x0au, 0x1bu, 0x7fu, 0x85u, 0xc6u, 0xdfu})
    EXPECT_EQ(console_glyph(uint8_t(c)), nullptr) << "no drawing for " << c;
  EXPECT_EQ(*console_glyph(' '), Glyph{});
  // An accented letter is its base letter with a mark above the x-height (rows 6..).
  const Glyph &a = *console_glyph('a'), &a_acute = *console_glyph(0xe1);
  for (unsigned r = 6; r < kGlyphHeight; ++r) EXPECT_EQ(a_acute[r], a[r]) << "á row " << r;
  EXPECT_NE(a_acute[3] | a_acute[4], 0) << "á has its accent";
  const Glyph &n = *console_glyph('N'), &n_tilde = *console_glyph(0xd1);
  for (unsigned r = 3; r < kGlyphHeight; ++r) EXPECT_EQ(n_tilde[r], n[r]) << "Ñ row " << r;
  EXPECT_NE(n_tilde[0] | n_tilde[1], 0) << "Ñ has its tilde";
  const Glyph &bang = *console_glyph('!'), &inverted = *console_glyph(0xa1);
  // The inverted mark is the upright one flipped top to bottom about row 7: row 3 of '!' must turn
  // up in row 11, and row 11 in row 3.
  for (unsigned r = 3; r <= 11; ++r) EXPECT_EQ(inverted[14 - r], bang[r]) << "¡ row " << r;
  const Glyph& i_acute = *console_glyph(0xed);
  EXPECT_EQ(i_acute[6], console_glyph('i')->at(6)) << "í keeps the stem of i";
}

// The right channel is fed as the negated left, so a mix-up of the channels shows. At 2x, 300 and
// 401 average to 350 and the right side to -350, so halves are cut towards zero. Five volume steps
// make 50%, ten points each. Mute still yields a zero for each frame, keeping the device fed,
// while 10x and pause yield no frames.
TEST(SpeakerFeed, FollowsTheSpeedAndTheHostVolume) {
  struct Case {
    const char* what;
    double speed;
    int volume_downs;
    bool mute;
    std::vector<int16_t> in, out;  // left channel, frame by frame
  } cases[] = {
      {"1x: every frame", 1.0, 0, false, {100, 200, 300, 400}, {100, 200, 300, 400}},
      {"2x: pairs averaged", 2.0, 0, false, {100, 200, 300, 401}, {150, 350}},
      {"10x: silent", 10.0, 0, false, {100, 200}, {}},
      {"as fast as possible: silent", INFINITY, 0, false, {100, 200}, {}},
      {"paused: nothing", 0.0, 0, false, {100, 200}, {}},
      {"50% volume: half the amplitude", 1.0, 5, false, {1000, -1000}, {500, -500}},
      {"muted: silence, still in step", 1.0, 0, true, {1000, 2000}, {0, 0}},
  };
  for (const Case& c : cases) {
    SpeakerFeed f(31250);
    f.set_speed(c.speed);
    for (int i = 0; i < c.volume_downs; ++i) f.volume_down();
    if (c.mute) f.toggle_mute();
    for (int16_t s : c.in) f.frame(s, int16_t(-s));
    // The argument is the number of bytes the device still has queued; 0 lets the feed hand over
    // all it holds.
    std::vector<int16_t> got = f.take(0), left;
    for (size_t i = 0; i < got.size(); i += 2) {
      left.push_back(got[i]);
      EXPECT_EQ(got[i + 1], int16_t(-got[i])) << c.what << ": right channel";
    }
    EXPECT_EQ(left, c.out) << c.what;
  }
}

TEST(SpeakerFeed, NeverQueuesMoreThanItsLead) {
  SpeakerFeed f(31250);
  const size_t limit = f.max_queued_bytes();
  // A quarter of a second is 7812.5 frames, cut to 7812, and a stereo frame of two 16-bit samples
  // takes 4 bytes: 31248 bytes.
  EXPECT_EQ(limit, size_t(0.25 * 31250) * 4);
  // A device that plays nothing: the queue fills to the limit and stays there.
  size_t queued = 0;
  for (int frame = 0; frame < 60; ++frame) {  // a second of 60 frames, each 1/60 s of sound
    // Each round offers 520 frames, or 2080 bytes. Fifteen rounds reach 31200, the sixteenth has
    // room for 12 more frames, and from then on take() must return nothing.
    for (int i = 0; i < 31250 / 60; ++i) f.frame(int16_t(frame), 0);
    queued += f.take(queued).size() * sizeof(int16_t);
    ASSERT_LE(queued, limit) << "frame " << frame;
  }
  EXPECT_EQ(queued, limit);
  // With room for ten frames, the ten newest are kept.
  for (int i = 0; i < 100; ++i) f.frame(int16_t(i), 0);
  // Forty bytes of room are ten stereo frames, hence 20 samples. Left samples sit at even indexes,
  // so got[0] is frame 90 and got[18] is frame 99.
  std::vector<int16_t> got = f.take(limit - 40);
  ASSERT_EQ(got.size(), 20u);
  EXPECT_EQ(got[0], 90);
  EXPECT_EQ(got[18], 99);
  f.volume_up();
  EXPECT_EQ(f.volume(), 100u) << "no louder than the speaker";
}

// Events go in with their times and the expected actions come out with theirs. A touch lasts at
// least 100 ms and the pen then stays up for 100 ms, so in the double click the second press, made
// at 1.05, waits until 1.2 and its release until 1.3. A move to the pixel already pressed gives no
// action, and a move while a press is waiting changes where that press will land.
TEST(Stylus, AShortClickIsHeldLongEnoughAndADragFollowsTheMouse) {
  using A = Stylus::Action;
  struct Event {
    char kind;  // d down, m move, u up
    double t;
    unsigned x = 0, y = 0;
  };
  struct Case {
    const char* what;
    std::vector<Event> events;
    std::vector<A> actions;
  } cases[] = {
      {"a 5 ms click holds 100 ms",
       {{'d', 1.0, 10, 20}, {'u', 1.005}},
       {{A::Press, 1.0, 10, 20}, {A::Release, 1.1}}},
      {"a long press is released when the button is",
       {{'d', 1.0, 10, 20}, {'u', 2.5}},
       {{A::Press, 1.0, 10, 20}, {A::Release, 2.5}}},
      {"a drag moves the pressed stylus",
       {{'d', 1.0, 10, 20}, {'m', 1.2, 11, 20}, {'m', 1.3, 11, 20}, {'m', 1.4, 30, 40}, {'u', 1.5}},
       {{A::Press, 1.0, 10, 20}, {A::Press, 1.2, 11, 20}, {A::Press, 1.4, 30, 40}, {A::Release, 1.5}}},
      {"a quick double click is two touches with the pen up between",
       {{'d', 1.0, 5, 5}, {'u', 1.01}, {'d', 1.05, 6, 6}, {'u', 1.06}},
       {{A::Press, 1.0, 5, 5}, {A::Release, 1.1}, {A::Press, 1.2, 6, 6}, {A::Release, 1.3}}},
      {"a move before a waiting press moves the press",
       {{'d', 1.0, 5, 5}, {'u', 1.01}, {'d', 1.05, 6, 6}, {'m', 1.06, 7, 7}, {'u', 1.5}},
       {{A::Press, 1.0, 5, 5}, {A::Release, 1.1}, {A::Press, 1.2, 7, 7}, {A::Release, 1.5}}},
  };
  for (const Case& c : cases) {
    Stylus s;
    for (const Event& e : c.events) {
      if (e.kind == 'd') s.down(e.t, e.x, e.y);
      if (e.kind == 'm') s.move(e.t, e.x, e.y);
      if (e.kind == 'u') s.up(e.t);
    }
    // A time far past the last event makes every action due at once, so the whole sequence can be
    // compared in one go.
    std::vector<A> got = s.take_due(1e9);
    ASSERT_EQ(got.size(), c.actions.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, c.actions[i].kind) << c.what << ", action " << i;
      EXPECT_NEAR(got[i].at, c.actions[i].at, 1e-9) << c.what << ", action " << i;
      if (got[i].kind == A::Press) {
        EXPECT_EQ(got[i].x, c.actions[i].x) << c.what << ", action " << i;
        EXPECT_EQ(got[i].y, c.actions[i].y) << c.what << ", action " << i;
      }
    }
  }
  Stylus s;
  s.down(1.0, 1, 1);
  s.up(1.0);
  // take_due() hands out the press of 1.0 alone, as the release is stretched to 1.1; next_due()
  // then reports that time, which lets a caller run exactly up to it.
  EXPECT_EQ(s.take_due(1.05).size(), 1u) << "the release waits for its time";
  EXPECT_NEAR(s.next_due(), 1.1, 1e-9);
}

TEST(WindowKeys, TypingIsNeverAControl) {
  // SDL key codes for printable characters equal their ASCII values, so this covers them all.
  // Right Alt is among the modifiers because many keyboard layouts use it to type characters.
  for (int32_t k = 0x20; k < 0x7f; ++k)
    for (uint16_t mod :
         {uint16_t(KMOD_NONE), uint16_t(KMOD_LSHIFT), uint16_t(KMOD_RALT), uint16_t(KMOD_CAPS)})
      EXPECT_EQ(control_for_key(k, mod), Control::None) << "key '" << char(k) << "' mod " << mod;
  for (int32_t k : {SDLK_RETURN, SDLK_BACKSPACE, SDLK_ESCAPE, SDLK_TAB, SDLK_PAGEUP})
    EXPECT_EQ(control_for_key(k, KMOD_NONE), Control::None) << "key " << k;
  // Either Ctrl or Shift key counts, but the combination must match: Ctrl+R resets while
  // Ctrl+Shift+R does nothing, F5 holds fast speed while Shift+F5 toggles it, and Page Up scrolls
  // with Shift alone.
  struct Case {
    int32_t key;
    uint16_t mod;
    Control c;
  } cases[] = {
      {SDLK_F1, KMOD_NONE, Control::Pause},          {SDLK_F2, KMOD_NONE, Control::Speed1},
      {SDLK_F3, KMOD_NONE, Control::Speed2},         {SDLK_F4, KMOD_NONE, Control::Speed10},
      {SDLK_F5, KMOD_NONE, Control::FastHold},       {SDLK_F5, KMOD_LSHIFT, Control::FastToggle},
      {SDLK_F7, KMOD_NONE, Control::Mute},           {SDLK_F8, KMOD_NONE, Control::VolumeDown},
      {SDLK_F9, KMOD_NONE, Control::VolumeUp},       {SDLK_F6, KMOD_NONE, Control::SaveState},
      {SDLK_F12, KMOD_NONE, Control::Screenshot},    {SDLK_r, KMOD_LCTRL, Control::Reset},
      {SDLK_q, KMOD_RCTRL, Control::Quit},           {SDLK_r, KMOD_LCTRL | KMOD_LSHIFT, Control::None},
      {SDLK_PAGEUP, KMOD_LSHIFT, Control::ScrollUp}, {SDLK_PAGEDOWN, KMOD_RSHIFT, Control::ScrollDown},
  };
  for (const Case& c : cases)
    EXPECT_EQ(control_for_key(c.key, c.mod), c.c) << "key " << c.key << " mod " << c.mod;
  EXPECT_LE(help_line().size(), size_t(WindowLayout::for_scale(1).console_columns))
      << "the help fits one line";
  EXPECT_LE(help_line().size(), size_t(WindowLayout::for_scale(2).console_columns));
}

TEST(Screenshots, AreNumberedAfterTheHighestWithoutOverwriting) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("window_test_shots_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  std::string err;
  EXPECT_EQ(next_screenshot((dir / "new").string(), &err), (dir / "new" / "lcd-000.png").string())
      << "a missing folder is made";
  // Of these names lcd-007.png sets the next number. The others lack a number, the prefix or the
  // extension, so neither 99 nor 12 may count; the gap between 0 and 7 is not filled either.
  for (const char* f : {"lcd-000.png", "lcd-007.png", "lcd-x.png", "other-099.png", "lcd-012.txt"})
    std::ofstream(dir / f) << "earlier";
  EXPECT_EQ(next_screenshot(dir.string(), &err), (dir / "lcd-008.png").string());
  // The test writes no lcd-008.png itself, so the call before must have reserved that number.
  EXPECT_EQ(next_screenshot(dir.string(), &err), (dir / "lcd-009.png").string()) << "the number is claimed";
  std::ifstream earlier(dir / "lcd-007.png");
  std::string kept;
  earlier >> kept;
  EXPECT_EQ(kept, "earlier");
  // A regular file stands where a parent folder is needed, so the folder cannot be made: the
  // result is an empty path and the reason is in err.
  std::ofstream(dir / "file") << "x";
  EXPECT_EQ(next_screenshot((dir / "file" / "sub").string(), &err), "");
  EXPECT_NE(err.find("cannot"), std::string::npos) << err;
  std::ofstream(dir / "state-004.s3state") << "earlier";
  EXPECT_EQ(next_state_file(dir.string(), &err), (dir / "state-005.s3state").string())
      << "save states are numbered the same way, apart from the screenshots";
  fs::remove_all(dir);
}

// ---- The whole of it on the clock's firmware --------------------------------------------

struct ClockInWindow {
  // Declared before w, which is built on it: members are destroyed in reverse order, so the board
  // outlives the window core.
  Board b;
  std::unique_ptr<WindowCore> w;
  // Without a clock there is no quick start and the dialogue waits for typed answers. The loads
  // use EXPECT because a constructor cannot hold ASSERT, which returns from its function; a
  // missing file is thus reported and the test goes on.
  explicit ClockInWindow(std::optional<QuickStart::Clock> quick = std::nullopt) {
    std::string err;
    EXPECT_TRUE(b.load_elf(FW_OUT_DIR "/despertador.elf", &err)) << err;
    EXPECT_TRUE(b.load_file(ASSETS_DIR "/welcome.bmp", 0x0c120000, &err)) << err;
    EXPECT_TRUE(b.load_file(ASSETS_DIR "/tone.raw", 0x0c130000, &err)) << err;
    EXPECT_TRUE(b.load_file(ASSETS_DIR "/syllables.bin", 0x0c200000, &err)) << err;
    w = std::make_unique<WindowCore>(b, 100, quick);
  }
  bool run(double s) { return w->advance(s); }
  // Runs until the console shows text (from `from`), at most `limit` seconds.
  bool until_console(const std::string& text, double limit) {
    for (double t = 0; t < limit; t += 0.01) {
      // The search covers the whole console text and comes before any running, so text printed
      // earlier matches at once with no time spent. Wait for words that have not appeared yet.
      if (b.console().find(text) != std::string::npos) return true;
      if (!run(0.01)) return false;
    }
    return false;
  }
  // A click as short as a touchpad tap: 5 ms of virtual time between the button's down and up.
  void click(unsigned x, unsigned y) {
    // The caller has to run the clock on afterwards, as 5 ms is too short for the firmware to
    // respond to the touch.
    w->mouse_down(x, y);
    run(0.005);
    w->mouse_up();
  }
  bool shows(const char* png) {
    unsigned wd, ht;
    std::vector<uint8_t> ref;
    std::string err;
    EXPECT_TRUE(read_grey_png(png, &wd, &ht, &ref, &err)) << err;
    // The frame is copied into a vector of bytes so that one comparison covers length and content;
    // a single differing grey fails it.
    auto now = Lcdc::to_grey8(b.lcdc().frame());
    return std::vector<uint8_t>(now.begin(), now.end()) == ref;
  }
};

TEST(WindowOnTheClock, APersonTypesTheDialogueAndCalibratesWithShortClicks) {
  ClockInWindow c;
  const char* answers[] = {"3", "2", "24", "7", "5", "0"};
  const char* questions[] = {"Dia: ", "Mes: ", "digitos): ", "Hora: ", "Minuto: ", "Segundo: "};
  for (int i = 0; i < 6; ++i) {
    // Each question must be on the console before its answer is typed. The stray p is erased
    // before enter(), so the date checked below would come out wrong if keys reached the firmware
    // one by one.
    ASSERT_TRUE(c.until_console(questions[i], 5)) << "question " << i;
    c.w->type("p");  // a typo, taken back: keys are typing, never controls
    c.w->backspace();
    c.w->type(answers[i]);
    c.w->enter();
  }
  ASSERT_TRUE(c.run(0.3));
  // The seconds are left out, since the clock has been running since the answer 0 was sent.
  RtcDateTime t = c.b.rtc().time();
  EXPECT_EQ(t.mday, 3u);
  EXPECT_EQ(t.mon, 2u);
  EXPECT_EQ(t.year, 24u);
  EXPECT_EQ(t.hour, 7u);
  EXPECT_EQ(t.min, 5u);
  // The calibration with 5 ms clicks, each waiting until its mark is up.
  struct Mark {
    unsigned x, y, mx, my;  // where to click; a pixel of the mark
  } marks[] = {{0, 0, 1, 1}, {319, 239, 318, 238}, {160, 120, 160, 118}};
  for (const Mark& m : marks) {
    bool up = false;
    for (int i = 0; i < 500 && !up; ++i) {
      // Polls every 10 ms for up to 5 s. The mark must be drawn in black, level 15, and the touch
      // panel's drive must be back in standby before the click goes out; a pixel without a value
      // counts as not ready.
      c.run(0.01);
      up = c.b.lcdc().pixel(m.mx, m.my) == std::optional<unsigned>(15) &&
           c.b.touch().drive() == TouchPanel::kStandby;
    }
    ASSERT_TRUE(up) << "mark at " << m.x << "," << m.y;
    c.click(m.x, m.y);
    c.run(0.5);
  }
  ASSERT_TRUE(c.run(8));
  EXPECT_EQ(c.b.lcdc().pixel(20, 175), std::optional<unsigned>(15)) << "the main screen's Ajustes box";
  EXPECT_EQ(c.b.lcdc().pixel(210, 15), std::optional<unsigned>(15)) << "the main screen's Programar box";
  // The first and last occurrence coincide when the text was printed no more than once; a restart
  // of the firmware would ask again and part them.
  EXPECT_EQ(c.b.console().find("Introduzca la fecha"), c.b.console().rfind("Introduzca la fecha"))
      << "no reset: the dialogue ran once";
}

TEST(WindowOnTheClock, QuickStartReachesTheMainScreenAndAShortClickOpensAjustes) {
  // tm counts years from 1900 and months from 0, and tm_isdst = -1 lets mktime work out summer
  // time. As this is local time, the typed date comes out the same in any time zone. Starting at
  // second 0 leaves most of a minute before the minute checked below could change.
  std::tm when{};
  when.tm_year = 2026 - 1900;
  when.tm_mon = 6 - 1;
  when.tm_mday = 14;
  when.tm_hour = 9;
  when.tm_min = 41;
  when.tm_sec = 0;
  when.tm_isdst = -1;
  const std::time_t t0 = std::mktime(&when);
  // The clock handed over is frozen at t0, so the date typed does not depend on when the test
  // runs.
  ClockInWindow c([t0] { return t0; });
  ASSERT_TRUE(c.until_console("Segundo: ", 10));
  // Up to 12 s of virtual time in steps of 10 ms, stopping early once the marks have been touched
  // as well.
  for (int i = 0; i < 1200 && !c.w->quick_start()->done(); ++i) ASSERT_TRUE(c.run(0.01));
  ASSERT_TRUE(c.w->quick_start()->done()) << c.b.console();
  RtcDateTime t = c.b.rtc().time();
  EXPECT_EQ(t.mday, 14u);
  EXPECT_EQ(t.mon, 6u);
  EXPECT_EQ(t.year, 26u);
  EXPECT_EQ(t.hour, 9u);
  EXPECT_EQ(t.min, 41u);
  EXPECT_LE(t.sec, 10u) << "the seconds as typed, ahead by the typing";
  // Lines are joined with line feeds so that the search below can require the line to end right
  // after 26, and the n with tilde is the single byte 0xf1 because the pane keeps ISO-8859-1.
  std::string shown;
  for (size_t i = 0; i < c.w->console().line_count(); ++i) shown += c.w->console().text(i) + "\n";
  EXPECT_NE(shown.find("  - A\xf1o (2 digitos): 26\n"), std::string::npos) << "typed where a person types:\n"
                                                                           << shown;
  EXPECT_NE(shown.find("quick start: typing the date"), std::string::npos) << "and said so:\n" << shown;
  ASSERT_TRUE(c.run(8));
  EXPECT_EQ(c.b.lcdc().pixel(20, 175), std::optional<unsigned>(15)) << "the main screen's Ajustes box";
  // The click comes after the box is known to be drawn, and the 3 s that follow give the firmware
  // time to draw the whole settings screen before the exact comparison.
  c.click(100, 200);
  ASSERT_TRUE(c.run(3));
  EXPECT_TRUE(c.shows(REPO_ROOT "/docs/screens/ajustes.png")) << "a 5 ms click opened the settings screen";
}

}  // namespace
}  // namespace emu
