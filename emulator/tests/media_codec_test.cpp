// The UDA1341TS model decoding the L3 bus from the port pins, driven exactly
// as the clock's L3_putByte drives PDATA/PDATB (clock high with the mode line,
// then per bit LSB first: clock low, PA9 = bit, clock high; then mode and clock
// high), with the LED bits PB9/PB10 carried along. Register meanings and the
// volume table from hardware.md §12.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "board/s3cev40.h"
#include "board/uda1341ts.h"
#include "media_fixture.h"
#include "peripherals/gpio.h"

namespace emu {
namespace {

// Exercises the codec model through the port registers, as firmware would, and checks both what it
// decodes and what sound it lets through. L3Bench wires a Gpio to a Uda1341ts, and its put() turns
// each byte into a series of port writes that the codec sees as pin changes. Tests then read the
// decoded registers, or push samples through play() and collect them in output callbacks. The
// selected address, volume, mute and power settings persist between transfers, so each table case
// gets a new bench.
constexpr uint32_t PCONA = 0x01D20000, PDATA = 0x01D20004, PCONB = 0x01D20008, PDATB = 0x01D2000C;
constexpr bool kAddr = false, kData = true;
using Byte = std::pair<bool, uint8_t>;  // (data mode, value)

struct L3Bench {
  // Declared first because members are built in declaration order and both the ports and the codec
  // take this context.
  test::MediaContext ctx;
  Gpio gpio{ctx};
  Uda1341ts codec{ctx};
  uint32_t leds = 0;  // PDATB bits 9 and 10 (1 = LED dark)

  explicit L3Bench(bool left_lit = false, bool right_lit = false) {
    connect_l3(gpio, codec);
    leds = (right_lit ? 0 : 1u << 10) | (left_lit ? 0 : 1u << 9);
    // Clears the configuration bits of PA9 (data), then of PB4 (mode) and PB5 (clock), to make
    // them outputs. The other pins keep their settings. The bus is then left idle, with mode and
    // clock high.
    wr(PCONA, rd(PCONA) & ~0x200u);
    wr(PCONB, rd(PCONB) & ~0x30u);
    wr(PDATB, leds | 0x30);
  }
  uint32_t rd(uint32_t a) { return gpio.mmio_read(a, 4); }
  void wr(uint32_t a, uint32_t v) { gpio.mmio_write(a, v, 4); }
  // Sends one byte, least significant bit first: 0x14 goes out as 0,0,1,0,1,0,0,0. Every PDATB
  // write includes the LED bits, since the register is written whole and leaving them out would
  // change the LEDs.
  void put(uint8_t byte, bool mode) {
    uint32_t m = mode ? 0x10 : 0;
    wr(PDATB, leds | 0x20 | m);
    for (int i = 0; i < 8; i++) {
      wr(PDATB, leds | m);
      // The data is set while the clock is low, so it is steady when the clock rises. Only bit 9
      // matters here; the byte's higher bits land above it.
      wr(PDATA, uint32_t(byte >> i) << 9);
      wr(PDATB, leds | 0x20 | m);
    }
    wr(PDATB, leds | 0x30);
  }
  void send(const std::vector<Byte>& bytes) {
    for (auto [mode, b] : bytes) put(b, mode);
  }
};

TEST(Uda1341ts, DecodesTheClocksL3Transfers) {
  // Address 0x14 selects the volume, mute and extended registers, and 0x16 the status registers.
  // The top bits of a data byte choose the register: 0xC2 picks extended register 2 and 0xE1 then
  // gives it the value 1.
  struct Case {
    // The volumes in these names are the clock's own scale, where the code sent is 63 minus the
    // volume: 0x20 gives 63 - 32 = 31, and 5 gives 58.
    const char* what;
    std::vector<Byte> bytes;
    std::function<void(const Uda1341ts&)> check;
  } cases[] = {
      {"reset pulse, 256 fs, IIS format",
       {{kAddr, 0x16}, {kData, 0x60}, {kData, 0x20}},
       [](const Uda1341ts& c) {
         EXPECT_EQ(c.status0(), 0x20) << "SC = 10 (256 fs), IF = 000, reset released";
         EXPECT_FALSE(c.in_reset());
       }},
      {"extended register 2 = 1 (mixer mode: input 1)",
       {{kAddr, 0x14}, {kData, 0xC2}, {kData, 0xE1}},
       [](const Uda1341ts& c) { EXPECT_EQ(c.extended(2), 1); }},
      {"full volume",
       {{kAddr, 0x14}, {kData, 0x00}},
       [](const Uda1341ts& c) { EXPECT_EQ(c.volume_code(), 0u); }},
      {"medium volume (0x20)",
       {{kAddr, 0x14}, {kData, 0x1F}},
       [](const Uda1341ts& c) { EXPECT_EQ(c.volume_code(), 31u); }},
      {"volume 0x10",
       {{kAddr, 0x14}, {kData, 0x2F}},
       [](const Uda1341ts& c) { EXPECT_EQ(c.volume_code(), 47u); }},
      {"volume 5",
       {{kAddr, 0x14}, {kData, 0x3A}},
       [](const Uda1341ts& c) { EXPECT_EQ(c.volume_code(), 58u); }},
      {"volume 0",
       {{kAddr, 0x14}, {kData, 0x3F}},
       [](const Uda1341ts& c) { EXPECT_EQ(c.volume_code(), 63u); }},
      {"mute on",
       {{kAddr, 0x14}, {kData, 0x84}},
       [](const Uda1341ts& c) {
         EXPECT_TRUE(c.muted());
         EXPECT_EQ(c.mode_register(), 0x04) << "peak, de-emphasis and mode bits 0";
       }},
      {"mute off",
       {{kAddr, 0x14}, {kData, 0x84}, {kAddr, 0x14}, {kData, 0x80}},
       [](const Uda1341ts& c) { EXPECT_FALSE(c.muted()); }},
      {"both converters on",
       {{kAddr, 0x16}, {kData, 0xA3}},
       [](const Uda1341ts& c) {
         EXPECT_TRUE(c.dac_powered());
         EXPECT_TRUE(c.adc_powered());
         // 0xA3 without its top bit, which selects this register. Bit 0 powers the DAC and bit 1
         // the ADC, as the 0xA1 and 0xA2 cases show separately.
         EXPECT_EQ(c.status1(), 0x23) << "IGS on, power bits 11";
       }},
      {"ADC off",
       {{kAddr, 0x16}, {kData, 0xA1}},
       [](const Uda1341ts& c) {
         EXPECT_TRUE(c.dac_powered());
         EXPECT_FALSE(c.adc_powered());
       }},
      {"DAC off",
       {{kAddr, 0x16}, {kData, 0xA2}},
       [](const Uda1341ts& c) {
         EXPECT_FALSE(c.dac_powered());
         EXPECT_TRUE(c.adc_powered());
       }},
      {"both off",
       {{kAddr, 0x16}, {kData, 0xA0}},
       [](const Uda1341ts& c) {
         EXPECT_FALSE(c.dac_powered());
         EXPECT_FALSE(c.adc_powered());
       }},
      {"address stays selected for later data",
       {{kAddr, 0x14}, {kData, 0x10}, {kData, 0x84}},
       [](const Uda1341ts& c) {
         EXPECT_EQ(c.volume_code(), 0x10u);
         EXPECT_TRUE(c.muted());
       }},
      {"another device's address deselects the codec",
       {{kAddr, 0x14}, {kData, 0x05}, {kAddr, 0x18}, {kData, 0x3F}},
       [](const Uda1341ts& c) { EXPECT_EQ(c.volume_code(), 5u); }},
  };
  // With the left LED lit and the right one dark, and the other way round.
  for (auto [left, right] : {std::pair{true, false}, std::pair{false, true}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (left ? " (left LED lit)" : " (right LED lit)"));
      L3Bench b(left, right);
      b.send(c.bytes);
      std::vector<Byte> seen;
      // The codec's log flags address bytes as true while Byte flags data bytes as true, hence the
      // negation.
      for (auto [address, v] : b.codec.bytes()) seen.emplace_back(!address, v);
      EXPECT_EQ(seen, c.bytes) << "every byte decoded, in order, in its mode";
      c.check(b.codec);
    }
  }
}

TEST(Uda1341ts, ResetAssertedRestoresDefaults) {
  L3Bench b;
  std::vector<int16_t> out;
  b.codec.add_output([&](int16_t l, int16_t) { out.push_back(l); });
  // Volume and mute are changed first, so that the defaults seen afterwards can only come from the
  // reset bit in 0x60.
  b.send({{kAddr, 0x14}, {kData, 0x1F}, {kData, 0x84}, {kAddr, 0x16}, {kData, 0x60}});
  EXPECT_TRUE(b.codec.in_reset());
  EXPECT_EQ(b.codec.volume_code(), 0u) << "volume back to 0 dB";
  EXPECT_FALSE(b.codec.muted()) << "mute released";
  b.codec.play(1000, 1000);
  // No address byte is needed: the status address sent earlier is still selected, even across the
  // reset.
  b.send({{kData, 0x20}});
  EXPECT_FALSE(b.codec.in_reset());
  b.codec.play(1000, 1000);
  EXPECT_EQ(out, (std::vector<int16_t>{0, 1000})) << "silent while reset is asserted, full level after";
}

TEST(Uda1341ts, PartialByteIsDroppedWhenTheModeLineChanges) {
  L3Bench b;
  uint32_t leds = b.leds;
  for (int i = 0; i < 3; i++) {  // three data-mode clocks, then the mode line drops
    b.wr(PDATB, leds | 0x10);
    b.wr(PDATA, 1u << 9);
    b.wr(PDATB, leds | 0x30);
  }
  // Had the three stray 1 bits been kept, the first five bits of 0x14 would have completed a false
  // byte, 0xA7, and the codec would not have been selected.
  b.send({{kAddr, 0x14}, {kData, 0x07}});
  ASSERT_EQ(b.codec.bytes().size(), 2u);
  EXPECT_EQ(b.codec.bytes()[0], std::make_pair(true, uint8_t(0x14))) << "the address byte is whole";
  EXPECT_EQ(b.codec.volume_code(), 7u);
}

TEST(Uda1341ts, OutputFollowsPowerMuteAndVolume) {
  // Volume code n: 0 and 1 are 0 dB, n is -(n-1) dB, 62 and 63 silent.
  struct Case {
    std::vector<Byte> bytes;
    double db;  // NAN: silent
  } cases[] = {
      {{{kAddr, 0x14}, {kData, 0x00}}, 0},   {{{kAddr, 0x14}, {kData, 0x01}}, 0},
      {{{kAddr, 0x14}, {kData, 0x02}}, -1},  {{{kAddr, 0x14}, {kData, 0x1F}}, -30},
      {{{kAddr, 0x14}, {kData, 0x3D}}, -60}, {{{kAddr, 0x14}, {kData, 0x3E}}, NAN},
      {{{kAddr, 0x14}, {kData, 0x3F}}, NAN}, {{{kAddr, 0x14}, {kData, 0x00}, {kData, 0x84}}, NAN},  // muted
      {{{kAddr, 0x16}, {kData, 0xA2}}, NAN},                                                        // DAC off
      {{{kAddr, 0x16}, {kData, 0xA1}}, 0},  // DAC on, ADC off
  };
  for (const Case& c : cases) {
    L3Bench b;
    std::vector<std::pair<int16_t, int16_t>> out;
    b.codec.add_output([&](int16_t l, int16_t r) { out.emplace_back(l, r); });
    b.send(c.bytes);
    b.codec.play(20000, -20000);
    ASSERT_EQ(out.size(), 1u);
    // Decibels become an amplitude factor by 10^(dB/20): at -30 dB, 20000 gives about 632.46, so
    // the codec should put out 632.
    double expect = std::isnan(c.db) ? 0 : 20000 * std::pow(10.0, c.db / 20);
    // Half a step allows for rounding to a whole sample, with a little slack for floating point.
    EXPECT_NEAR(out[0].first, expect, 0.5001)
        << "volume byte 0x" << std::hex << unsigned(c.bytes.back().second);
    EXPECT_NEAR(out[0].second, -expect, 0.5001);
  }
}

TEST(Uda1341ts, SpeakerAmplifierAddsItsGainAfterTheCodecAndSaturates) {
  // The board's amplifier: +27 dB on what the codec puts out, clipped at the rails.
  const double amp = std::pow(10.0, 27.0 / 20);
  struct Case {
    uint8_t volume_byte;  // DATA0 volume group
    int16_t in;
    double codec, speaker;
  } cases[] = {
      {0x1F, 20000, 20000 * std::pow(10.0, -30.0 / 20), 20000 * std::pow(10.0, -30.0 / 20) * amp},  // MEDIO
      {0x2F, -20000, -20000 * std::pow(10.0, -46.0 / 20), -20000 * std::pow(10.0, -46.0 / 20) * amp},  // BAJO
      {0x00, 20000, 20000, 32767},  // 0 dB: the amplifier clips
      {0x00, -20000, -20000, -32768},
      {0x3F, 20000, 0, 0},  // silent code
  };
  for (const Case& c : cases) {
    L3Bench b;
    std::vector<int16_t> codec, speaker;
    b.codec.add_output([&](int16_t l, int16_t r) {
      codec.push_back(l);
      codec.push_back(r);
    });
    // Both callbacks hang on the same codec, so a single play() feeds them the same frame and the
    // two outputs can be compared directly.
    b.codec.add_speaker_output([&](int16_t l, int16_t r) {
      speaker.push_back(l);
      speaker.push_back(r);
    });
    b.send({{kAddr, 0x14}, {kData, c.volume_byte}});
    b.codec.play(c.in, c.in);
    ASSERT_EQ(codec.size(), 2u);
    ASSERT_EQ(speaker.size(), 2u);
    std::string what = "volume byte " + std::to_string(c.volume_byte) + ", in " + std::to_string(c.in);
    EXPECT_NEAR(codec[0], c.codec, 0.5001) << what << ": the codec's own output is unchanged";
    // The codec's rounding error of up to 0.5 is multiplied by the amplifier's factor of about
    // 22.4, giving 11.2, and the final rounding adds up to 0.5, so 12 covers both. For 0x1F the
    // codec's 632 becomes about 14149, against the 14159 computed without rounding.
    EXPECT_NEAR(speaker[0], c.speaker, 12)
        << what << ": the speaker gets the codec's rounded output, amplified";
    EXPECT_EQ(speaker[0], speaker[1]) << what;
  }
}

}  // namespace
}  // namespace emu
