// Touch screen: set-up, calibration dialogue, conversion, the blocking reads.
#include <gtest/gtest.h>

#include <vector>

#include "bsp2_fakes.h"
#include "lcd.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "testbus.h"
#include "ts.h"

namespace {

// Corner samples that give the extremes Vxmin 100, Vymax 880 (top left) and
// Vxmax 900, Vymin 120 (bottom right); the cross sample converts to (160,119).
constexpr fake::Touch kTopLeft{100, 880}, kBottomRight{900, 120}, kCross{500, 500};

// Queues the touches in order and runs ts_init, whose dialogue uses them up. Each round takes
// three (top-left corner, bottom-right corner, cross), so a test that expects a rejected round
// must queue three more.
void calibrate_with(const std::vector<fake::Touch>& touches) {
  for (const fake::Touch& t : touches) fake::queue_touch(t);
  ts_init();
}

class FwTouch : public ::testing::Test {
 protected:
  void SetUp() override { fake::reset(); }
};

TEST_F(FwTouch, InitConfiguresThePanelLinesThenCalibrates) {
  // Each register starts with bits that the set-up must keep, so a plain overwrite would fail as
  // surely as a missing bit. Here 0x8 has to survive while 0x1480 is added, giving 0x1488.
  testbus::set(CLKCON.address, 0x8);
  testbus::set(PCONE.address, 0xffff);
  testbus::set(PUPE.address, 0x3);
  testbus::set(PCONG.address, 0x3);
  testbus::set(EXTINT.address, 0x7777);
  calibrate_with({kTopLeft, kBottomRight, kCross});
  // front() takes the first write to the register, which is the set-up's own. Later steps of
  // ts_init write some of these registers again, PDATE for one, so the final value would not show
  // it.
  EXPECT_EQ(testbus::writes_to(CLKCON.address).front(), 0x1488u) << "ADC, GPIO and bridge clocks added";
  EXPECT_EQ(testbus::writes_to(PCONE.address).front(), 0x55ffu) << "GPE4..GPE7 outputs, other pins kept";
  EXPECT_EQ(testbus::writes_to(PUPE.address).front(), 0xf3u) << "their pull-ups off";
  EXPECT_EQ(testbus::writes_to(PCONG.address).front(), 0x33u) << "GPG2 as EINT2";
  // Only the third hex digit, EINT2's field, may change: 7 becomes 2 and the other fields stay 7.
  EXPECT_EQ(testbus::writes_to(EXTINT.address).front(), 0x7277u) << "EINT2 on the falling edge only";
  EXPECT_EQ(testbus::writes_to(PDATE.address).front(), 0xb0u) << "standby pattern before calibrating";
  EXPECT_EQ(testbus::get(PDATE.address), 0xb0u) << "standby pattern after calibrating";
  EXPECT_EQ(ts_status(), OFF) << "off after ts_init";
  EXPECT_EQ(lcd_status(), OFF) << "the display is switched off after the dialogue";
  EXPECT_EQ(fake::bad_samples(), 0u) << "X read on AIN1 under 0x60, Y on AIN0 under 0x90";
  EXPECT_EQ(fake::touches_left(), 0u) << "three touches: two corners and the cross";
  ts_on();
  EXPECT_EQ(ts_status(), ON);
}

// The expected values fit x = (vx - 100) * 320 / 800 and y = 239 - (vy - 120) * 240 / 760, in
// whole numbers and clamped to the screen. Raw (500,500) gives x = 160 and y = 239 - 120 = 119.
// Raw y falls as screen y grows. At (900,120) x comes to 320 and is clamped to 319; at (100,880) y
// comes to -1 and is clamped to 0.
TEST_F(FwTouch, SampleToScreenCoordinates) {
  calibrate_with({kTopLeft, kBottomRight, kCross});
  struct Case {
    uint16_t vx, vy, x, y;
  } cases[] = {
      {100, 880, 0, 0},     {500, 500, 160, 119}, {900, 120, 319, 239}, {50, 900, 0, 0},
      {950, 100, 319, 239}, {899, 879, 319, 0},   {0, 1023, 0, 0},      {1023, 0, 319, 239},
  };
  for (const Case& c : cases) {
    // 999 lies outside both screen ranges, so an output that is never written fails the
    // comparison.
    uint16_t x = 999, y = 999;
    ts_sample2coord(c.vx, c.vy, &x, &y);
    EXPECT_EQ(x, c.x) << "x of raw (" << c.vx << "," << c.vy << ")";
    EXPECT_EQ(y, c.y) << "y of raw (" << c.vx << "," << c.vy << ")";
  }
}

// Raw cross samples that convert, with the extremes above, to the points of
// the check's window edges.
TEST_F(FwTouch, CrossCheckWindowAndRestart) {
  // The accepted window reaches five pixels either side of (160,120), edges included: x 155 to
  // 165, y 115 to 125. The first two rows sit on opposite corners of it; each of the other four is
  // one pixel outside on one side.
  struct Case {
    fake::Touch cross;
    const char* converts_to;
    bool accepted;
  } cases[] = {
      {{488, 513}, "(155,115)", true},  {{513, 481}, "(165,125)", true},  {{487, 497}, "(154,120)", false},
      {{515, 497}, "(166,120)", false}, {{500, 516}, "(160,114)", false}, {{500, 478}, "(160,126)", false},
  };
  for (const Case& c : cases) {
    // An accepted cross leaves the second round's touches queued, so each case must start from a
    // clean fake.
    fake::reset();
    // A second round with other corners shows which round the dialogue kept.
    calibrate_with({kTopLeft, kBottomRight, c.cross, {200, 800}, {800, 200}, kCross});
    // Six touches are queued. Acceptance uses the first three and leaves three; a rejection goes
    // on to use all six.
    EXPECT_EQ(fake::touches_left(), c.accepted ? 3u : 0u)
        << "cross at " << c.converts_to << (c.accepted ? " ends" : " restarts") << " the dialogue";
    uint16_t x, y;
    // Raw (200,800) is the second round's top-left corner, so it converts to (0,0) only under that
    // round's extremes. Under the first round's it gives x = 100 * 320 / 800 = 40, which is not
    // zero.
    ts_sample2coord(200, 800, &x, &y);
    EXPECT_EQ(x == 0 && y == 0, !c.accepted) << "extremes of the round that passed, cross " << c.converts_to;
  }
}

TEST_F(FwTouch, CollapsedCalibrationIsRedoneWithoutDividingByZero) {
  // Both corners pressed at one place: both spans zero, the cross lands at
  // (0,239) and the dialogue asks again.
  calibrate_with({{500, 500}, {500, 500}, {500, 500}, kTopLeft, kBottomRight, kCross});
  EXPECT_EQ(fake::touches_left(), 0u) << "the collapsed round was rejected and redone";
  // Reversed axes land at the edges too.
  fake::reset();
  calibrate_with({kBottomRight, kTopLeft, kCross, kTopLeft, kBottomRight, kCross});
  EXPECT_EQ(fake::touches_left(), 0u) << "a reversed calibration was rejected and redone";
}

// What the screen shows while each touch of the dialogue is sampled.
struct Seen {
  int touch;
  bool top_left_square, bottom_right_square, cross, title;
};
// Kept at namespace scope because the sampling hook is a lambda without captures and can't reach a
// local of the test.
std::vector<Seen> seen;

// Both corners are included, so (0,0,3,3) covers sixteen pixels.
bool all_black(int x0, int y0, int x1, int y1) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (lcd_getpixel(x, y) != BLACK) return false;
  return true;
}
bool any_ink(int x0, int y0, int x1, int y1) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (lcd_getpixel(x, y) != WHITE) return true;
  return false;
}

TEST_F(FwTouch, DialogueShowsEachStepsMarks) {
  seen.clear();
  fake::on_sample([](unsigned i) {
    // The hook can run several times for one touch; only the screen at the first sample of each is
    // recorded.
    if (!seen.empty() && seen.back().touch == int(i)) return;  // once per touch
    // The cross is tested as two eleven-pixel lines through (160,120), the centre of the accepted
    // window.
    seen.push_back({int(i), all_black(0, 0, 3, 3), all_black(316, 236, 319, 239),
                    all_black(155, 120, 165, 120) && all_black(160, 115, 160, 125),
                    any_ink(10, 200, 265, 215)});
  });
  calibrate_with({kTopLeft, kBottomRight, kCross});
  // This has to stop the test on a mismatch, since the lines below index seen[0] to seen[2].
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].top_left_square && !seen[0].bottom_right_square && !seen[0].cross)
      << "first touch: only the top-left square";
  EXPECT_TRUE(!seen[1].top_left_square && seen[1].bottom_right_square && !seen[1].cross)
      << "second touch: only the bottom-right square";
  EXPECT_TRUE(!seen[2].top_left_square && !seen[2].bottom_right_square && seen[2].cross)
      << "third touch: only the cross";
  for (const Seen& s : seen) EXPECT_TRUE(s.title) << "the title line stays up, touch " << s.touch;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(lcd_getpixel(x, y), WHITE) << "screen cleared at the end";
  fake::on_sample(nullptr);
}

TEST_F(FwTouch, TimeLimitedRead) {
  calibrate_with({kTopLeft, kBottomRight, kCross});
  ts_on();
  // Starting from 7 shows that a time-out really writes zeros to the outputs.
  uint16_t x = 7, y = 7;

  uint64_t t0 = fake::now_us();
  EXPECT_EQ(ts_timeout_getpos(&x, &y, 50), TS_TIMEOUT) << "no touch";
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_NEAR(double(fake::now_us() - t0), 50000, 1000) << "returns after about the limit";
  EXPECT_EQ(fake::timeout_starts().back(), 500) << "limit in 0.1 ms";

  // The third field is how long the touch is held and the fourth the delay before it lands, both
  // in microseconds: down after 1 ms, held for 2 s, well past the 300 ms limit.
  fake::queue_touch({500, 500, 2000000, 1000});
  EXPECT_EQ(ts_timeout_getpos(&x, &y, 300), TS_TIMEOUT) << "touch held past the limit";
  EXPECT_EQ(x, 160) << "coordinates written before the release time-out";
  EXPECT_EQ(y, 119);
  ts_wait_up();  // let that touch end

  fake::queue_touch({100, 880, 100000, 1000});
  t0 = fake::now_us();
  EXPECT_EQ(ts_timeout_getpos(&x, &y, 1000), TS_OK) << "short touch";
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  // 1 ms until the pen lands, 100 ms held and a 100 ms release delay make 201 ms, far below the
  // 1000 ms limit.
  EXPECT_NEAR(double(fake::now_us() - t0), 1000 + 100000 + 100000, 2000)
      << "returns the release delay after the release";
  EXPECT_EQ(testbus::get(PDATE.address), 0xb0u) << "standby pattern after sampling";
}

TEST_F(FwTouch, TimeLimitsOutsideTheCounterNeverHang) {
  calibrate_with({kTopLeft, kBottomRight, kCross});
  ts_on();
  uint16_t x = 7, y = 7;
  const size_t starts = fake::timeout_starts().size();
  const uint64_t t0 = fake::now_us();
  EXPECT_EQ(ts_timeout_getpos(&x, &y, 0), TS_TIMEOUT) << "a zero limit has expired at once";
  EXPECT_EQ(fake::now_us(), t0) << "without waiting";
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(fake::timeout_starts().size(), starts) << "no zero time-out is started";

  // The count is in 0.1 ms and has to fit 16 bits. 6554 ms would need 65540, which is over 65535
  // and would wrap to 4, a far shorter wait; 6553 ms needs 65530 and fits.
  for (uint16_t ms : {6554, 10000, 65535}) {
    EXPECT_EQ(ts_timeout_getpos(&x, &y, ms), TS_TIMEOUT);
    EXPECT_EQ(fake::timeout_starts().back(), 65530) << "limit " << ms << " ms cut to 6553 ms";
  }
  EXPECT_EQ(ts_timeout_getpos(&x, &y, 6553), TS_TIMEOUT);
  EXPECT_EQ(fake::timeout_starts().back(), 65530) << "6553 ms is the longest limit";
}

TEST_F(FwTouch, BlockingReads) {
  calibrate_with({kTopLeft, kBottomRight, kCross});
  ts_on();
  uint16_t x, y, ms;
  fake::queue_touch({900, 120, 1000000, 5000});
  ts_getpostime(&x, &y, &ms);
  EXPECT_EQ(x, 319);
  EXPECT_EQ(y, 239);
  // The 2 ms tolerance is tight enough to show that neither the 5 ms before the touch nor the
  // release delay counts as held time.
  EXPECT_NEAR(ms, 1000, 2) << "a touch held one second";
  EXPECT_EQ(testbus::get(PDATE.address), 0xb0u) << "standby pattern after sampling";

  fake::queue_touch({500, 500});
  ts_getpos(&x, &y);
  EXPECT_EQ(x, 160);
  EXPECT_EQ(y, 119);
  EXPECT_EQ(fake::touches_left(), 0u) << "ts_getpos returns after the release";

  fake::queue_touch({500, 500, 200000, 1000});
  const uint64_t t0 = fake::now_us();
  // The touch has not landed yet when this is called, so the wait covers its arrival, the hold and
  // the release delay: 1 + 200 + 100 ms.
  ts_wait_up();
  EXPECT_EQ(fake::touches_left(), 0u) << "ts_wait_up waits for the whole touch";
  EXPECT_NEAR(double(fake::now_us() - t0), 1000 + 200000 + 100000, 2000);
}

// PDATG is read only while PG2 is a plain input; every operation hands PG2
// back to EINT2, the other port G pins untouched.
TEST_F(FwTouch, PenIsReadOnlyAsAnInputAndEint2ComesBack) {
  testbus::set(PCONG.address, 0xf5cf);  // port_init's value, PG2's field not yet EINT2
  calibrate_with({kTopLeft, kBottomRight, kCross});
  EXPECT_EQ(testbus::get(PCONG.address), 0xf5ffu) << "after ts_init";
  ts_on();
  uint16_t x, y, ms;
  // Lambdas without captures convert to plain function pointers, which lets calls with different
  // signatures share one table. The touch flag says whether the operation needs a queued touch to
  // finish.
  const struct {
    const char* op;
    bool touch;
    void (*run)(uint16_t*, uint16_t*, uint16_t*);
  } ops[] = {
      {"ts_getpos", true, [](uint16_t* x, uint16_t* y, uint16_t*) { ts_getpos(x, y); }},
      {"ts_getpostime", true, [](uint16_t* x, uint16_t* y, uint16_t* ms) { ts_getpostime(x, y, ms); }},
      {"ts_timeout_getpos", true, [](uint16_t* x, uint16_t* y, uint16_t*) { ts_timeout_getpos(x, y, 1000); }},
      {"ts_timeout_getpos, no touch", false,
       [](uint16_t* x, uint16_t* y, uint16_t*) { ts_timeout_getpos(x, y, 50); }},
      {"ts_wait_down", true, [](uint16_t*, uint16_t*, uint16_t*) { ts_wait_down(); }},
      {"ts_wait_up", true, [](uint16_t*, uint16_t*, uint16_t*) { ts_wait_up(); }},
  };
  for (const auto& o : ops) {
    if (o.touch) fake::queue_touch({500, 500});
    o.run(&x, &y, &ms);
    EXPECT_EQ(testbus::get(PCONG.address), 0xf5ffu) << o.op << ": PG2 back to EINT2";
    while (fake::touches_left() != 0) ts_wait_up();  // ts_wait_down leaves its touch held
  }
  // Checked once at the end, so it covers the calibration as well as every operation in the table.
  EXPECT_EQ(fake::pen_reads_in_function_mode(), 0u) << "the pen read while PG2 was EINT2";
}

TEST_F(FwTouch, OpenAndClose) {
  testbus::set(INTMSK.address, 0x07ffffff);
  auto isr = [] {};
  ts_open(isr);
  EXPECT_EQ(testbus::vector(pISR_TS.address), static_cast<port::isr_t>(isr));
  // Comparing the whole list of writes requires exactly one write, carrying the touch bit alone,
  // so no other pending request is cleared.
  EXPECT_EQ(testbus::writes_to(I_ISPC.address), std::vector<uint32_t>{BIT_TS}) << "stale request dropped";
  // A set bit masks its source. Starting from all ones shows that just these two bits are cleared.
  EXPECT_EQ(testbus::get(INTMSK.address), 0x07ffffffu & ~(BIT_TS | BIT_GLOBAL))
      << "touch and global unmasked";
  ts_close();
  EXPECT_EQ(testbus::get(INTMSK.address) & BIT_TS, BIT_TS) << "touch masked again";
  EXPECT_EQ(testbus::vector(pISR_TS.address), &isr_TS_dummy);
}

}  // namespace
