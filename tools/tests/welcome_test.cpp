// The welcome bitmap as built: the layout the wallpaper routine reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "bank.h"

namespace {

// Read on the first call and kept for the life of the process, so the tests share one copy.
const std::vector<uint8_t>& bmp() {
  static const std::vector<uint8_t> b = bank::read_file(std::string(ASSETS_DIR) + "/welcome.bmp");
  return b;
}
// Little-endian field of n bytes: the loop starts at the highest byte and shifts, so 40 01 00 00
// at offset 18 gives 0x140 = 320. at() throws past the end, which fails the test instead of
// reading stray memory.
uint32_t le(std::size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | bmp().at(at + i);
  return v;
}
// Intensity of screen pixel (x, y), y = 0 the top row, as the wallpaper routine reads it.
int pixel(int x, int y) {
  // A row of 320 pixels takes 160 bytes, two pixels to a byte with the left one in the high half.
  // Pixel (70, 150) is in byte (239 - 150) * 160 + 70 / 2 = 14275 of the array, in the high half
  // because 70 is even.
  const uint8_t b = bmp().at(le(10, 4) + (239 - y) * 160 + x / 2);
  return x % 2 ? b & 0xf : b >> 4;
}

TEST(Welcome, HasTheLayoutTheWallpaperRoutineReads) {
  // Stops the test on a short file, as the header bytes below are read with unchecked indexing.
  ASSERT_GE(bmp().size(), 54u);
  EXPECT_EQ(bmp()[0], 'B');
  EXPECT_EQ(bmp()[1], 'M');
  EXPECT_EQ(le(2, 4), bmp().size()) << "file size field";
  EXPECT_EQ(le(18, 4), 320u) << "width";
  EXPECT_EQ(le(22, 4), 240u) << "height, positive: rows bottom-up";
  EXPECT_EQ(le(28, 2), 4u) << "bits per pixel";
  EXPECT_EQ(le(30, 4), 0u) << "no compression";
  EXPECT_EQ(bmp().size(), le(10, 4) + 38400) << "240 rows of 160 bytes after the pixel-array offset";
  for (uint32_t i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(bmp()[54 + 4 * i + c], 17 * i) << "ascending grey palette, entry " << i;
}

TEST(Welcome, IsAPictureInManyGreys) {
  std::set<int> greys;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) greys.insert(pixel(x, y));
  EXPECT_GE(greys.size(), 10u) << "uses the greys, not two colours";
  EXPECT_TRUE(greys.count(0) && greys.count(15)) << "from black to white";
  // Authored light on dark: the clock face's centre region is light, the corners dark.
  EXPECT_GE(pixel(70, 150), 12) << "clock face";
  EXPECT_LE(pixel(2, 237), 3) << "dark ground, bottom row stored first";
}

TEST(Welcome, BuildsToTheSameBytesEveryTime) {
  const std::string again = testing::TempDir() + "/welcome-again.bmp";
  const std::string cmd = std::string(TOOLS_BIN) + "/mkwelcome " + ASSET_SRC + "/welcome.txt " + again;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  EXPECT_TRUE(bank::read_file(again) == bmp()) << "a second build differs";
}

TEST(Welcome, ToolReportsBadSourceLinesByNumber) {
  const std::pair<const char*, const char*> cases[] = {
      {"gradient 4 1\ndisc 1 2 3\n", ":2: expected: disc CX CY R GREY"},
      {"rect 0 0 10 10 16\n", ":1: a grey is 0..15"},
      {"gradient 4 1\n\nwobble 3\n", ":3: unknown command 'wobble'"},
      {"text 10 10 2 15 Q\n", ":1: no glyph for 'Q'"},
      {"glyph Q\n##\nend\n", ":2: a glyph row is 5 of '#' and '.'"},
  };
  const std::string src = testing::TempDir() + "/welcome-bad.txt",
                    err = testing::TempDir() + "/welcome-err.txt";
  for (auto [text, message] : cases) {
    // The temporary stream closes at the end of this statement, so the source is written out
    // before the tool opens it.
    std::ofstream(src) << text;
    const std::string cmd =
        std::string(TOOLS_BIN) + "/mkwelcome " + src + " " + testing::TempDir() + "/bad.bmp 2>" + err;
    EXPECT_NE(std::system(cmd.c_str()), 0) << text;
    std::ifstream e(err);
    const std::string got((std::istreambuf_iterator<char>(e)), {});
    EXPECT_NE(got.find(message), std::string::npos) << "for\n" << text << "got: " << got;
  }
}

}  // namespace
