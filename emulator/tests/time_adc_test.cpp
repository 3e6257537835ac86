// ADC model against the chip's documented behaviour: start bit, FLAG after 16
// ADC clocks of MCLK / (2 * (ADCPSR + 1)), INT_ADC, input select, sleep,
// READ_START.
#include "peripherals/adc.h"

#include <gtest/gtest.h>

#include "time_fixture.h"

namespace emu {
namespace {

// Register addresses and bits (hardware.md, ADC).
constexpr uint32_t ADCCON = 0x01d40000, ADCPSR = 0x01d40004, ADCDAT = 0x01d40008;
constexpr uint32_t FLAG = 1u << 6, SLEEP = 1u << 5, READ_START = 1u << 1, ENABLE_START = 1u << 0;
constexpr uint32_t INPUT(unsigned ch) { return ch << 2; }
constexpr unsigned INT_ADC = 0;

class AdcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    adc.reset();
    for (unsigned ch = 0; ch < 8; ++ch) adc.set_input(ch, uint16_t(100 * ch + 7));
  }
  void wr(uint32_t a, uint32_t v) { adc.mmio_write(a, v, 4); }
  uint32_t rd(uint32_t a) { return adc.mmio_read(a, 4); }

  test::TimeContext ctx;
  Adc adc{ctx};
};

TEST_F(AdcTest, EndOfConversionAfterSixteenAdcClocks) {
  struct Case {
    uint32_t psr;
    uint64_t cycles;  // 16 ADC clocks of MCLK / (2 * (PSR + 1))
  } const cases[] = {{0, 32}, {19, 640 /* 10 us at 64 MHz */}, {255, 8192}};
  for (auto c : cases) {
    SCOPED_TRACE(testing::Message() << "ADCPSR " << c.psr);
    ctx.pulses.clear();
    wr(ADCPSR, c.psr);
    uint64_t t0 = ctx.clock;
    wr(ADCCON, INPUT(3) | ENABLE_START);
    EXPECT_EQ(rd(ADCCON) & (ENABLE_START | FLAG), 0u) << "start taken, converting";
    ctx.run_to(t0 + c.cycles - 1);
    EXPECT_EQ(rd(ADCCON) & FLAG, 0u) << "one cycle before the end";
    EXPECT_EQ(ctx.count(INT_ADC), 0u) << "no INT_ADC yet";
    ctx.run_to(t0 + c.cycles);
    EXPECT_EQ(rd(ADCCON) & FLAG, FLAG) << "FLAG at the end of conversion";
    EXPECT_EQ(rd(ADCDAT), 307u) << "AIN3's value";
    EXPECT_EQ(ctx.count(INT_ADC), 1u) << "INT_ADC at the end";
    ctx.run_to(t0 + c.cycles + 1);
    EXPECT_EQ(ctx.count(INT_ADC), 1u) << "requested once";
    EXPECT_EQ(rd(ADCCON) & ENABLE_START, 0u) << "no new conversion without a start";
  }
}

TEST_F(AdcTest, EachInputConvertsItsOwnValue) {
  uint16_t raw[8] = {0, 1, 511, 512, 1023, 0x7ff, 0xffff, 300};
  adc.source = [&](unsigned ch) { return raw[ch]; };
  const uint32_t want[8] = {0, 1, 511, 512, 1023, 0x3ff, 0x3ff, 300};  // ADCDAT[9:0]
  for (unsigned ch = 0; ch < 8; ++ch) {
    wr(ADCCON, INPUT(ch) | ENABLE_START);
    ctx.run_to(ctx.clock + 32);
    EXPECT_EQ(rd(ADCDAT), want[ch]) << "AIN" << ch;
  }
}

TEST_F(AdcTest, ValueIsHeldFromTheStartOfTheConversion) {
  uint16_t v = 100;
  adc.source = [&](unsigned) { return v; };
  wr(ADCCON, INPUT(1) | ENABLE_START);
  v = 900;
  ctx.run_to(32);
  EXPECT_EQ(rd(ADCDAT), 100u) << "sampled when the conversion began";
}

TEST_F(AdcTest, AsleepAStartIsNotTaken) {
  EXPECT_EQ(rd(ADCCON), SLEEP) << "reset value 0x20: standby";
  wr(ADCCON, SLEEP | INPUT(2) | ENABLE_START);
  ctx.run_to(100000);
  EXPECT_EQ(rd(ADCCON) & (ENABLE_START | FLAG), ENABLE_START) << "the start stays pending, FLAG unchanged";
  EXPECT_EQ(ctx.count(INT_ADC), 0u) << "no conversion in standby";
  uint64_t t0 = ctx.clock;
  wr(ADCCON, INPUT(2) | ENABLE_START);  // awake
  ctx.run_to(t0 + 32);
  EXPECT_EQ(rd(ADCCON) & FLAG, FLAG) << "converts once awake";
  EXPECT_EQ(rd(ADCDAT), 207u) << "AIN2";
}

TEST_F(AdcTest, ReadStartChainsConversions) {
  wr(ADCCON, INPUT(4) | READ_START | ENABLE_START);
  ctx.run_to(32);
  ASSERT_EQ(ctx.count(INT_ADC), 1u) << "first conversion";
  adc.set_input(4, 808);
  EXPECT_EQ(rd(ADCDAT), 407u) << "the first result";
  EXPECT_EQ(rd(ADCCON) & FLAG, 0u) << "the read started the next conversion";
  ctx.run_to(64 - 1);
  EXPECT_EQ(ctx.count(INT_ADC), 1u) << "one cycle before the second end";
  ctx.run_to(64);
  EXPECT_EQ(ctx.count(INT_ADC), 2u) << "second conversion 32 cycles after the read";
  wr(ADCCON, INPUT(4));
  EXPECT_EQ(rd(ADCDAT), 808u) << "second result; READ_START now clear";
  ctx.run_to(1000);
  EXPECT_EQ(ctx.count(INT_ADC), 2u) << "no third conversion";
}

TEST_F(AdcTest, ReadsThatStartAConversionAreTimeDependent) {
  wr(ADCCON, INPUT(0));
  EXPECT_FALSE(adc.mmio_time_dependent(ADCDAT)) << "a plain ADCDAT read changes nothing";
  EXPECT_FALSE(adc.mmio_time_dependent(ADCCON)) << "FLAG changes only at the end-of-conversion event";
  wr(ADCCON, INPUT(0) | READ_START);
  EXPECT_TRUE(adc.mmio_time_dependent(ADCDAT)) << "with READ_START an ADCDAT read starts a conversion";
}

TEST_F(AdcTest, StartDuringAConversionRestartsIt) {
  wr(ADCCON, INPUT(0) | ENABLE_START);
  ctx.run_to(20);
  wr(ADCCON, INPUT(5) | ENABLE_START);
  ctx.run_to(20 + 32 - 1);
  EXPECT_EQ(ctx.count(INT_ADC), 0u) << "the first conversion was abandoned";
  ctx.run_to(20 + 32);
  EXPECT_EQ(ctx.count(INT_ADC), 1u) << "the second ends 32 cycles after its start";
  EXPECT_EQ(rd(ADCDAT), 507u) << "AIN5";
}

TEST_F(AdcTest, RegistersAndErrors) {
  wr(ADCPSR, 0x1ff);
  EXPECT_EQ(rd(ADCPSR), 0xffu) << "ADCPSR has 8 bits";
  wr(ADCCON, 0xff & ~ENABLE_START);
  EXPECT_EQ(rd(ADCCON), 0x3eu) << "FLAG cannot be written";
  wr(ADCDAT, 5);
  EXPECT_EQ(ctx.guest_errors.size(), 1u) << "ADCDAT is read-only";
}

}  // namespace
}  // namespace emu
