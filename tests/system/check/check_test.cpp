// The checker's own faults: a check that cannot fail, a failure that does not
// name its scenario line, a trace or directive misread, a soak day that is not
// the day its seed has always given.
#include <gtest/gtest.h>

#include <map>

#include "app_check.h"
#include "firmware.h"
#include "py_random.h"
#include "trace.h"

namespace check {
namespace {

// Values of Python's random.Random(seed): random(), randrange(320),
// randint(18, 30), randrange(135), randrange(1), random(), in that order.
TEST(PyRandom, DrawsWhatPythonDraws) {
  // The doubles are compared exactly, not within a tolerance, because the generator must give the
  // same bits as Python.
  const struct {
    uint64_t seed;
    double first;
    uint32_t x;
    int touches;
    uint32_t point, only;
    double last;
  } cases[] = {
      {1, 0.13436424411240122, 32, 22, 30, 0, 0.7609624449125756},
      {0, 0.8444218515250481, 215, 18, 66, 0, 0.4049341374504143},
      {12345678901, 0.9460118159397316, 167, 24, 90, 0, 0.7665526432342847},  // a two-word seed
  };
  for (const auto& c : cases) {
    // One generator serves the whole row and each draw advances it, so the order of these calls
    // matters. below(1) can only answer 0, but Python still consumes generator output for it; the
    // last random() shows whether the same amount was consumed here.
    PyRandom r(c.seed);
    EXPECT_EQ(r.random(), c.first) << "seed " << c.seed;
    EXPECT_EQ(r.below(320), c.x) << "seed " << c.seed;
    EXPECT_EQ(r.randint(18, 30), c.touches) << "seed " << c.seed;
    EXPECT_EQ(r.below(135), c.point) << "seed " << c.seed;
    EXPECT_EQ(r.below(1), c.only) << "seed " << c.seed;
    EXPECT_EQ(r.random(), c.last) << "seed " << c.seed;
  }
}

TEST(Directive, ReadsEachFormAndRefusesMalformedOnes) {
  // Rows pair a form with its near misses: an unknown escape, a missing closing quote, a count of
  // numbers that is short, a column out of range. A vol may be hexadecimal (0x20 is 32), text2
  // adds the scale 2 as third number, and a quoted text runs to the last quote, so inner quotes
  // stay in it.
  const struct {
    const char* line;
    bool ok;
    Directive::Kind kind;
    std::string text;
    std::vector<int> numbers;
  } cases[] = {
      {"# say \"del a\\xf1o \"", true, Directive::kSay, "del a\xf1o ", {}},
      {"# say \" a \\\\ b \"  ", true, Directive::kSay, " a \\ b ", {}},
      {"# say \"a\\q\"", false, Directive::kNone, "", {}},
      {"# say \"unterminated", false, Directive::kNone, "", {}},
      {"# vol 0x20", true, Directive::kVol, "", {32}},
      {"# vol loud", false, Directive::kNone, "", {}},
      {"# tone", true, Directive::kTone, "", {}},
      {"# alarm", true, Directive::kAlarm, "", {}},
      {"# alarm that never rings.", true, Directive::kNone, "", {}},  // prose
      {"# text2 25 50 \"\\xa1ALARMA \"x\"\"",
       true,
       Directive::kText,
       "\xa1"
       "ALARMA \"x\"",
       {25, 50, 2}},
      {"# text 20 70 Alarma", false, Directive::kNone, "", {}},
      {"# box 19 80 99 120", true, Directive::kBox, "", {19, 80, 99, 120}},
      {"# box 19 80 99", false, Directive::kNone, "", {}},
      {"# white 1 2 3 4", true, Directive::kWhite, "", {1, 2, 3, 4}},
      {"# arrow 3", true, Directive::kArrow, "", {3}},
      {"# arrow 4", false, Directive::kNone, "", {}},
      {"# args --touch-x 30,987", true, Directive::kArgs, "--touch-x 30,987", {}},
      {"wait 3s", true, Directive::kNone, "", {}},
  };
  for (const auto& c : cases) {
    Directive d;
    std::string err;
    EXPECT_EQ(parse_directive(c.line, &d, &err), c.ok) << c.line << ": " << err;
    // For a refused line only the result is checked; the kind, text and numbers in those rows are
    // fillers.
    if (!c.ok) continue;
    EXPECT_EQ(d.kind, c.kind) << c.line;
    EXPECT_EQ(d.text, c.text) << c.line;
    EXPECT_EQ(d.numbers, c.numbers) << c.line;
  }
}

TEST(Events, TheFirstDifferenceNamesTheScenarioLine) {
  const std::vector<Event> expected = {
      {"vol 63", "line 10: vol 63"}, {"slot 7", "line 12: say \"Voz\""}, {"slot 8", "line 12: say \"Voz\""}};
  // The four outcomes in turn: a full match, a wrong event, a run that stops early and a run that
  // does too much. Events count from 1 and times print with three decimals, so 3.25 becomes 3.250.
  const struct {
    std::vector<Event> seen;
    std::string message;
  } cases[] = {
      {{{"vol 63", "", 1}, {"slot 7", "", 2}, {"slot 8", "", 3}}, ""},
      {{{"vol 63", "", 1}, {"slot 7", "", 2}, {"slot 9", "", 3.25}},
       "event 3: expected slot 8 (line 12: say \"Voz\"), the clock gave slot 9 at 3.250 s\n"
       "  last events before it: vol 63, slot 7"},
      {{{"vol 63", "", 1}},
       "event 2: expected slot 7 (line 12: say \"Voz\"), the clock gave nothing more\n"
       "  last events before it: vol 63"},
      {{{"vol 63", "", 1}, {"slot 7", "", 2}, {"slot 8", "", 3}, {"alarm", "", 4}},
       "event 4: expected nothing more, the clock gave alarm at 4.000 s\n"
       "  last events before it: vol 63, slot 7, slot 8"},
  };
  for (const auto& c : cases) EXPECT_EQ(compare_events(expected, c.seen), c.message);
}

// A white screen with a black 2x2 square at (5, 5) and a black pixel at (0, 0).
bool small_fixture(const std::string& path, Picture* p, std::string* err) {
  // Any other name fails, which gives the screen test an unreadable snapshot without touching the
  // disk.
  if (path != "shot.png") {
    *err = path + ": cannot read it";
    return false;
  }
  // Levels are stored row by row, one byte a pixel, so (x, y) is at y * width + x. The few black
  // pixels are placed so that the counts expected below can be worked out by hand.
  p->width = fw::kWidth;
  p->height = fw::kHeight;
  p->levels.assign(static_cast<size_t>(fw::kWidth) * fw::kHeight, fw::kWhite);
  for (int y : {5, 6})
    for (int x : {5, 6})
      p->levels[static_cast<size_t>(y) * fw::kWidth + x] = static_cast<uint8_t>(fw::kBlack);
  p->levels[0] = static_cast<uint8_t>(fw::kBlack);
  return true;
}

// Edges are inclusive: white 4 4 6 6 covers 3 x 3 = 9 pixels, 4 of them in the black square. The
// two-pixel frame of box 0 0 6 6 has 49 - 9 = 40 pixels; the corner pixel and the whole square lie
// on it, so 35 are wrong. A blank 8x16 cell at the origin has 128 pixels and holds the same 5
// black ones.
TEST(Screens, EveryFailureNamesItsLineAndTheFirstPixel) {
  const struct {
    std::vector<std::string> lines;
    std::vector<std::string> failures;
  } cases[] = {
      {{"snapshot shot.png", "# black 5 5 6 6", "# white 7 7 20 20", "# text 100 100 \" \""}, {}},
      {{"# white 7 7 8 8"}, {"line 1: no snapshot before this check"}},
      {{"snapshot shot.png", "wait 1s", "# white 4 4 6 6"},
       {"line 3: white 4 4 6 6: 4 of 9 pixels differ in shot.png, first (5, 5) level 15, expected 0"}},
      {{"snapshot shot.png", "# box 0 0 6 6"},
       {"line 2: box 0 0 6 6: 35 of 40 pixels differ in shot.png, first (0, 1) level 0, expected 15"}},
      // The font's empty glyph for the inverted exclamation mark: a white cell.
      {{"snapshot shot.png", "# text 0 0 \"\\xa1\""},
       {"line 2: text 0 0 \"\\xa1\": 5 of 128 pixels differ in shot.png, first (0, 0) level 15, expected 0"}},
      {{"snapshot shot.png", "# arrow 1"},
       {"line 2: arrow 1: 262 of 4080 pixels differ in shot.png, first (43, 133) level 0, expected 15"}},
      {{"snapshot shot.png", "# white 315 235 320 240"},
       {"line 2: white 315 235 320 240: it reaches beyond the screen"}},
      {{"snapshot shot.png", "# box 1 2 3"}, {"line 2: # box 1 2 3: expected # box X0 Y0 X1 Y1"}},
      {{"snapshot other.png", "# white 0 0 1 1"},
       {"line 1: other.png: cannot read it", "line 2: no snapshot before this check"}},
      {{"snapshot shot.png", "# welcome"}, {}},
  };
  for (const auto& c : cases) {
    // The same reader and file serve as snapshot and welcome bitmap, so the welcome row compares a
    // picture with itself and must pass. The whole failure list is compared, so an extra or
    // reordered failure is caught too.
    EXPECT_EQ(check_screens(c.lines, small_fixture, small_fixture, "shot.png"), c.failures) << c.lines.back();
  }
}

TEST(Trace, ReadsFlatEventsAndRefusesBrokenLines) {
  TraceEvent e;
  std::string err;
  // The line packs in what a simple scan would trip over: a number too big for 32 signed bits, a
  // nested object with a closing brace inside a string, and escaped quotes.
  ASSERT_TRUE(e.parse(R"({"t":1.500000000,"ev":"call","fn":"_Z7isr_almv","r0":4294967136,"on":true,)"
                      R"("x":{"a":[1,"}"]},"text":"A\u00f1o\n\"q\""})",
                      &err))
      << err;
  EXPECT_EQ(e.ev(), "call");
  EXPECT_EQ(e.t(), 1.5);
  EXPECT_EQ(e.str("fn"), "_Z7isr_almv");
  EXPECT_EQ(e.integer("r0"), 4294967136);
  EXPECT_EQ(e.str("text"), "A\xc3\xb1o\n\"q\"") << "escapes decoded, \\u as UTF-8";
  // A missing key reads as 0, so a caller cannot tell it from a real zero this way.
  EXPECT_EQ(e.integer("missing"), 0);
  // In turn: an object left open, a missing comma, an unknown escape, an array at the top level,
  // and a second object on the same line.
  for (const char* bad :
       {R"({"t":1,"ev":"call")", R"({"t":1 "ev":"x"})", R"({"s":"\q"})", R"([1])", R"({"t":1} {"t":2})"})
    EXPECT_FALSE(e.parse(bad, &err)) << bad;
}

}  // namespace
}  // namespace check
