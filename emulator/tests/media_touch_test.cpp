// The touch panel against the board's wiring (drive patterns 0xB0 standby,
// 0x60 X on AIN1, 0x90 Y on AIN0; raw X grows left to right, raw Y bottom to
// top; PG2 low while pressed under standby) and the clock's conversion of a
// raw pair with its calibration (x = (Vx - Vxmin) * 320 / (Vxmax - Vxmin),
// y = 239 - (Vy - Vymin) * 240 / (Vymax - Vymin), clamped).
#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "board/s3cev40.h"
#include "board/touchpanel.h"
#include "media_fixture.h"
#include "peripherals/gpio.h"

namespace emu {
namespace {

constexpr unsigned kAin0 = 0, kAin1 = 1;
constexpr uint32_t PCONE = 0x01D20028, PDATE = 0x01D2002C, PCONG = 0x01D20040, PDATG = 0x01D20044,
                   EXTINT = 0x01D20050;
constexpr unsigned kEint2Bit = 23;

TEST(TouchPanel, ReadingsFollowTheDrivePatternAndChannel) {
  test::MediaContext ctx;
  TouchPanelConfig cfg;  // raw X 80 (left) .. 940 (right), Y 90 (bottom) .. 910 (top)
  struct Case {
    unsigned x, y;
    uint8_t drive;
    unsigned channel;
    uint16_t raw;
  } cases[] = {
      {0, 120, 0x60, kAin1, 80},  {319, 120, 0x60, kAin1, 940}, {0, 239, 0x90, kAin0, 90},
      {0, 0, 0x90, kAin0, 910},   {0, 0, 0x60, kAin0, 0},       {0, 0, 0x90, kAin1, 0},
      {160, 120, 0xB0, kAin1, 0}, {160, 120, 0xB0, kAin0, 0},
  };
  for (const Case& c : cases) {
    TouchPanel tp(ctx, cfg);
    tp.press(c.x, c.y);
    tp.set_drive(c.drive | 0x0F);  // the other port E bits do not matter
    EXPECT_EQ(tp.sample(c.channel), c.raw)
        << "(" << c.x << "," << c.y << ") drive 0x" << std::hex << unsigned(c.drive) << " AIN" << c.channel;
    tp.release();
    EXPECT_EQ(tp.sample(c.channel), 0) << "free panel";
  }
  TouchPanel tp(ctx, cfg);
  tp.press(100, 100);
  tp.set_drive(0x60);
  uint16_t x100 = tp.sample(kAin1);
  tp.press(101, 100);
  EXPECT_GT(tp.sample(kAin1), x100) << "raw X grows to the right";
  tp.set_drive(0x90);
  uint16_t y100 = tp.sample(kAin0);
  tp.press(101, 99);
  EXPECT_GT(tp.sample(kAin0), y100) << "raw Y grows upward";
}

TEST(TouchPanel, CalibratedAtTheCornersGivesEveryPixelWithinOne) {
  struct Case {
    TouchPanelConfig cfg;
  } cases[] = {{{}}, {{200, 800, 300, 700, 0, 1}}, {{50, 980, 40, 990, 0, 1}}};
  test::MediaContext ctx;
  for (const Case& c : cases) {
    TouchPanel tp(ctx, c.cfg);
    int vxmin = tp.raw_x(0), vxmax = tp.raw_x(319), vymax = tp.raw_y(0), vymin = tp.raw_y(239);
    int worst = 0;
    for (unsigned x = 0; x < 320; x++)
      for (unsigned y = 0; y < 240; y++) {
        int vx = tp.raw_x(x), vy = tp.raw_y(y);
        int cx = vx < vxmin ? 0 : vx > vxmax ? 319 : std::min(319, (vx - vxmin) * 320 / (vxmax - vxmin));
        int cy = vy < vymin   ? 239
                 : vy > vymax ? 0
                              : 239 - std::min(239, (vy - vymin) * 240 / (vymax - vymin));
        worst = std::max({worst, std::abs(cx - int(x)), std::abs(cy - int(y))});
      }
    EXPECT_LE(worst, 1) << "panel X " << c.cfg.x_at_left << ".." << c.cfg.x_at_right << " Y "
                        << c.cfg.y_at_bottom << ".." << c.cfg.y_at_top;
  }
}

TEST(TouchPanel, NoiseIsBoundedAndRepeatsWithTheSeed) {
  TouchPanelConfig cfg;
  cfg.noise = 3;
  cfg.seed = 42;
  test::MediaContext ctx;
  TouchPanel a(ctx, cfg), b(ctx, cfg);
  bool varied = false;
  for (TouchPanel* tp : {&a, &b}) {
    tp->press(160, 120);
    tp->set_drive(0x60);
  }
  uint16_t exact = a.raw_x(160);
  for (int i = 0; i < 200; i++) {
    uint16_t va = a.sample(kAin1), vb = b.sample(kAin1);
    EXPECT_EQ(va, vb) << "same seed, same readings";
    EXPECT_LE(std::abs(int(va) - int(exact)), 3) << "within the noise";
    varied |= va != exact;
  }
  EXPECT_TRUE(varied) << "noise present";
}

TEST(TouchPanel, PressUnderStandbyPullsEint2LowThroughTheFallingEdgeTrigger) {
  test::MediaContext ctx;
  Gpio gpio(ctx);
  TouchPanel tp(ctx);
  connect_touch(gpio, tp);
  auto wr = [&](uint32_t a, uint32_t v) { gpio.mmio_write(a, v, 4); };
  auto rd = [&](uint32_t a) { return gpio.mmio_read(a, 4); };
  // The clock's ts_init: PE4..7 outputs, PG2 as EINT2, falling edge, standby.
  wr(PCONE, (rd(PCONE) & ~0xFF00u) | 0x5500);
  wr(PCONG, rd(PCONG) | 0x30);
  wr(EXTINT, (rd(EXTINT) & ~0x700u) | 0x200);
  wr(PDATE, 0xB0);
  EXPECT_EQ(tp.drive(), 0xB0);
  EXPECT_EQ(rd(PDATG) & 4, 4u) << "free: PG2 high";
  tp.press(10, 10);
  EXPECT_EQ(rd(PDATG) & 4, 0u) << "pressed under standby: PG2 low";
  EXPECT_EQ(ctx.count(kEint2Bit), 1u) << "one falling edge";
  wr(PDATE, 0x60);
  EXPECT_EQ(rd(PDATG) & 4, 4u) << "no pen sensing under the X pattern";
  EXPECT_EQ(tp.sample(kAin1), tp.raw_x(10));
  wr(PDATE, 0xB0);
  EXPECT_EQ(ctx.count(kEint2Bit), 2u) << "back to standby while pressed: another falling edge";
  tp.release();
  EXPECT_EQ(rd(PDATG) & 4, 4u);
  EXPECT_EQ(ctx.count(kEint2Bit), 2u) << "release is a rising edge: no request";
}

// The panel records the stylus itself, so a press from the window is traced as
// one from a scenario is.
TEST(TouchPanel, EveryPressAndReleaseIsTraced) {
  test::MediaContext ctx;
  const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "_touch_trace.jsonl";
  ASSERT_TRUE(ctx.trace_.open(path));
  TouchPanel tp(ctx);
  tp.press(12, 34);
  ctx.run_to(64000);   // 1 ms
  tp.press(400, 300);  // dragged off the panel's edge: the last pixel
  tp.release();
  ctx.trace_.flush();
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  const std::vector<std::string> want = {
      R"({"t":0.000000000,"ev":"touch.press","x":12,"y":34})",
      R"({"t":0.001000000,"ev":"touch.press","x":319,"y":239})",
      R"({"t":0.001000000,"ev":"touch.release"})",
  };
  EXPECT_EQ(lines, want);
}

}  // namespace
}  // namespace emu
