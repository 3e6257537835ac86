// The LCD controller's picture against hardware.md §10 and the clock's own
// set-up (LCDCON2 0x13CEF, LCDSADDR1 0x10000000 | buffer >> 1, LCDSADDR2
// 0x20000000 | ((buffer + 38400) & 0x3FFFFF) >> 1, LCDSADDR3 0x50, LCDCON1
// 0x1C020 | ENVID) and the framebuffer layout (pixel (x, y) in byte y*160 + x/2,
// even x in the high nibble; 0 white, 15 black).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "media_fixture.h"
#include "peripherals/lcdc.h"

namespace emu {
namespace {

// Register offsets in the controller's window.
constexpr uint32_t LCDCON1 = 0x00, LCDCON2 = 0x04, LCDSADDR1 = 0x08, LCDSADDR2 = 0x0C, LCDSADDR3 = 0x10,
                   DP1_2 = 0x20, DP4_7 = 0x24, DP3_5 = 0x28, DP2_3 = 0x2C, DP5_7 = 0x30, DP3_4 = 0x34,
                   DP4_5 = 0x38, DP6_7 = 0x3C, DITHMODE = 0x44;

constexpr uint32_t kBuf = 0x0c100000;
constexpr uint32_t kBufSize = 38400;

struct LcdBench {
  test::MediaContext ctx;
  Lcdc lcd{ctx};
  void wr(uint32_t r, uint32_t v) { lcd.mmio_write(Lcdc::kBase + r, v, 4); }
  void init(bool bswp, uint32_t buf = kBuf, uint32_t offsize = 0) {
    wr(LCDCON2, 0x13CEF);
    wr(LCDSADDR1, 0x10000000 | (buf >> 1));
    uint32_t end = buf + (kBufSize + offsize * 2 * 240);
    wr(LCDSADDR2, (bswp ? 0x20000000 : 0) | ((end & 0x3FFFFF) >> 1));
    wr(LCDSADDR3, offsize << 9 | 0x50);
    wr(LCDCON1, 0x1C020 | 1);
  }
  uint8_t& mem(uint32_t addr) { return ctx.ram[addr - test::MediaContext::kRam]; }
};

TEST(Lcdc, PixelOrderFollowsBswpAndNibbleOrder) {
  struct Case {
    bool bswp;
    uint32_t offset;  // byte written in the buffer
    uint8_t value;
    unsigned x0, y;  // the two pixels it shows: x0 (high nibble), x0 + 1 (low nibble)
  } cases[] = {
      // BSWP = 1: bytes in address order.
      {true, 0, 0x1F, 0, 0},
      {true, 1, 0x2E, 2, 0},
      {true, 160, 0x3D, 0, 1},
      {true, 321, 0xF0, 2, 2},
      {true, kBufSize - 1, 0x4C, 318, 239},
      // BSWP = 0: each word from its byte +3.
      {false, 3, 0x1F, 0, 0},
      {false, 0, 0x2E, 6, 0},
      {false, 4, 0x5A, 14, 0},
      {false, 163, 0x3D, 0, 1},
  };
  for (const Case& c : cases) {
    LcdBench b;
    b.init(c.bswp);
    b.mem(kBuf + c.offset) = c.value;
    Lcdc::Frame f = b.lcd.frame();
    ASSERT_TRUE(f.lit);
    EXPECT_EQ(f.at(c.x0, c.y), c.value >> 4)
        << "bswp " << c.bswp << " byte " << c.offset << ": high nibble first";
    EXPECT_EQ(f.at(c.x0 + 1, c.y), c.value & 0xF) << "bswp " << c.bswp << " byte " << c.offset;
    unsigned others = 0;
    for (unsigned i = 0; i < f.level.size(); i++) others += f.level[i] != 0;
    EXPECT_EQ(others, unsigned((c.value >> 4) != 0) + unsigned((c.value & 0xF) != 0)) << "nothing else drawn";
    EXPECT_EQ(b.lcd.pixel(c.x0, c.y), c.value >> 4) << "pixel() agrees with frame()";
  }
}

TEST(Lcdc, PanelIsDarkWhileEnvidIsOffAndTheTraceRecordsIt) {
  LcdBench b;
  std::string path = ::testing::TempDir() + "lcd_trace.jsonl";
  ASSERT_TRUE(b.ctx.trace_.open(path));
  b.init(true);
  b.mem(kBuf) = 0x00;
  EXPECT_EQ(b.lcd.pixel(0, 0), 0) << "lit: white";
  b.wr(LCDCON1, 0x1C020);
  EXPECT_FALSE(b.lcd.frame().lit);
  EXPECT_FALSE(b.lcd.pixel(0, 0).has_value()) << "no level while dark";
  auto grey = Lcdc::to_grey8(b.lcd.frame());
  EXPECT_EQ(grey[0], 0) << "dark panel is black in the picture";
  b.ctx.trace_.flush();
  std::ifstream in(path);
  std::string line, all;
  int envid_events = 0;
  while (std::getline(in, line))
    if (line.find("\"lcd.envid\"") != std::string::npos) {
      envid_events++;
      all += line + "\n";
    }
  EXPECT_EQ(envid_events, 2) << "on, then off:\n" << all;
  EXPECT_NE(all.find("true"), std::string::npos);
  EXPECT_NE(all.find("false"), std::string::npos);
}

TEST(Lcdc, RowsFollowPageWidthPlusOffsetAndTheFetchWrapsAtTheEnd) {
  LcdBench b;
  b.init(true, kBuf, 16);         // 16 half-words skipped after each row
  b.mem(kBuf + 160 + 32) = 0xA0;  // row 1 starts 192 bytes in
  b.mem(kBuf + 160) = 0x50;       // the skipped part of row 0
  Lcdc::Frame f = b.lcd.frame();
  EXPECT_EQ(f.at(0, 1), 0xA) << "row 1 after PAGEWIDTH + OFFSIZE half-words";
  EXPECT_EQ(f.at(0, 0), 0);
  // End address set to one row: the fetch of row 1 starts again at the buffer.
  LcdBench w;
  w.init(true);
  w.wr(LCDSADDR2, 0x20000000 | (((kBuf + 160) & 0x3FFFFF) >> 1));
  w.mem(kBuf) = 0x70;
  EXPECT_EQ(w.lcd.frame().at(0, 1), 7) << "wrapped to LCDBASEU at LCDBASEL";
}

TEST(Lcdc, ResetValues) {
  struct Case {
    uint32_t reg;
    uint32_t value;
  } cases[] = {
      {LCDCON1, 0},       {LCDCON2, 0},    {LCDSADDR1, 0},     {LCDSADDR2, 0},     {LCDSADDR3, 0},
      {DITHMODE, 0},      {DP1_2, 0xA5A5}, {DP4_7, 0xBA5DA65}, {DP3_5, 0xA5A5F},   {DP2_3, 0xD6B},
      {DP5_7, 0xEB7B5ED}, {DP3_4, 0x7DBE}, {DP4_5, 0x7EBDF},   {DP6_7, 0x7FDFBFE},
  };
  LcdBench b;
  b.wr(DP1_2, 0);
  b.wr(LCDCON1, 0x1C021);
  b.lcd.reset();
  for (const Case& c : cases)
    EXPECT_EQ(b.lcd.mmio_read(Lcdc::kBase + c.reg, 4), c.value) << "register at +0x" << std::hex << c.reg;
  EXPECT_FALSE(b.lcd.frame().lit) << "video off after reset";
}

TEST(Lcdc, GreyPictureMapsLevelZeroToWhite) {
  LcdBench b;
  b.init(true);
  b.mem(kBuf) = 0x0F;
  b.mem(kBuf + 1) = 0x5A;
  auto grey = Lcdc::to_grey8(b.lcd.frame());
  EXPECT_EQ(grey[0], 255) << "WHITE 0x0";
  EXPECT_EQ(grey[1], 0) << "BLACK 0xF";
  EXPECT_EQ(grey[2], 255 - 5 * 17) << "LIGHTGRAY 0x5";
  EXPECT_EQ(grey[3], 255 - 10 * 17) << "DARKGRAY 0xA";
}

}  // namespace
}  // namespace emu
