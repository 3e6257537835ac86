// The files the front end writes: the panel as an 8-bit grey PNG (read back),
// and the sound as raw frames or a WAV file whose header is completed on close.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/png.h"
#include "frontend/wav.h"

namespace emu {
namespace {

TEST(PngFile, GreyPictureReadsBackAndABadPathIsNamed) {
  // The panel's four firmware greys (white, black, light and dark grey as
  // Lcdc::to_grey8 gives them), then a ramp over the rest of the picture.
  std::vector<uint8_t> grey(320 * 240);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i * 7);
  grey[0] = 255;
  grey[1] = 0;
  grey[2] = 255 - 5 * 17;
  grey[3] = 255 - 10 * 17;
  std::string path = ::testing::TempDir() + "lcd.png";
  std::string err;
  ASSERT_TRUE(write_grey_png(path, 320, 240, grey.data(), &err)) << err;
  unsigned w = 0, h = 0;
  std::vector<uint8_t> back;
  ASSERT_TRUE(read_grey_png(path, &w, &h, &back, &err)) << err;
  EXPECT_EQ(w, 320u);
  EXPECT_EQ(h, 240u);
  ASSERT_EQ(back.size(), grey.size()) << "every pixel read back";
  EXPECT_TRUE(std::equal(back.begin(), back.end(), grey.begin())) << "PNG holds the picture";
  EXPECT_FALSE(write_grey_png("/nonexistent-dir/x.png", 320, 240, grey.data(), &err));
  EXPECT_NE(err.find("/nonexistent-dir/x.png"), std::string::npos) << "the message names the file: " << err;
}

TEST(WavFile, HeaderIsCompletedOnClose) {
  std::string path = ::testing::TempDir() + "out.wav";
  {
    FrameWriter w;
    std::string err;
    ASSERT_TRUE(w.open(path, true, 31250, &err)) << err;
    w.frame(1, -1);
    w.frame(0x1234, 0x5678);
    w.frame(-32768, 32767);
  }
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> d((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(d.size(), 44u + 12);
  auto u32 = [&](size_t o) {
    return uint32_t(d[o] | d[o + 1] << 8 | d[o + 2] << 16 | uint32_t(d[o + 3]) << 24);
  };
  auto u16 = [&](size_t o) { return unsigned(d[o] | d[o + 1] << 8); };
  EXPECT_EQ(std::string(d.begin(), d.begin() + 4), "RIFF");
  EXPECT_EQ(u32(4), 36u + 12) << "RIFF size";
  EXPECT_EQ(std::string(d.begin() + 8, d.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u16(20), 1u) << "PCM";
  EXPECT_EQ(u16(22), 2u) << "stereo";
  EXPECT_EQ(u32(24), 31250u) << "frames per second";
  EXPECT_EQ(u32(28), 125000u) << "bytes per second";
  EXPECT_EQ(u16(32), 4u) << "block align";
  EXPECT_EQ(u16(34), 16u) << "bits per sample";
  EXPECT_EQ(std::string(d.begin() + 36, d.begin() + 40), "data");
  EXPECT_EQ(u32(40), 12u) << "data size";
  EXPECT_EQ(u16(48), 0x1234u) << "little-endian samples, left first";
  EXPECT_EQ(u16(54), 0x7FFFu);
}

}  // namespace
}  // namespace emu
