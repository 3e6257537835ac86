// Audio: the IIS interface in both modes, BDMA0, WAV images, the L3 bus and the
// codec's command bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bsp2_fakes.h"
#include "cpu.h"
#include "dma.h"
#include "iis.h"
#include "l3.h"
#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "system.h"
#include "testbus.h"
#include "uda1341ts.h"

namespace {

std::vector<uint32_t> writes_to(uint32_t a) { return testbus::writes_to(a); }

// ---- L3: a recording pin set decodes the waveform back into bytes -------------------

struct L3Byte {
  char mode;  // 'A' address (mode line low), 'D' data (high)
  uint8_t value;
  bool operator==(const L3Byte&) const = default;
};
std::ostream& operator<<(std::ostream& o, const L3Byte& b) {
  return o << b.mode << std::hex << "0x" << int(b.value);
}

// The shortest time each phase of the bus lasted, counting only the fixed
// busy-waits (port::spin) at their fewest cycles, at 64 MHz: what the codec sees
// at the least on a board with no wait states at all.
struct L3Timing {
  // A value far above any real phase, so the first measurement replaces it; a phase still at kInf
  // was never measured.
  static constexpr double kInf = 1e18;
  double clock_low = kInf, clock_high = kInf, data_setup = kInf, mode_setup = kInf, mode_hold = kInf;
};

// Rebuilds the L3 traffic from writes to the two port data registers. A PDATA write sets the data
// line and its time stamp; a PDATB write goes through on_pb, which finds the clock edges, updates
// the shortest phases and takes one bit on a rising edge. Time moves only in port::spin. Starting
// pb at 0x30, mode and clock high, lets the first drop of the clock count as a falling edge.
struct L3Probe {
  uint32_t pa = 0, pb = 0x30;
  std::vector<L3Byte> bytes;
  std::vector<int> bits;  // PA9 at every rising clock edge
  unsigned shift = 0, count = 0;
  bool mode_changed_in_byte = false;
  std::vector<uint32_t> led_bits;  // PDATB bits 10..9 of every write
  double now_ns = 0, fall_ns = 0, rise_ns = 0, data_ns = 0, byte_start_ns = 0;
  bool byte_ended = false;  // the 8th rising edge is out, the idle write not yet
  L3Timing min;

  void attach() {
    testbus::on_write(PDATA.address, [this](uint32_t v) {
      pa = v;
      data_ns = now_ns;
    });
    testbus::on_write(PDATB.address, [this](uint32_t v) { on_pb(v); });
    testbus::on_spin([this](uint32_t turns) { now_ns += port::spin_min_cycles(turns) * 1000.0 / 64; });
  }
  static void keep_min(double& m, double v) { m = v < m ? v : m; }
  void on_pb(uint32_t v) {
    const bool rising = !(pb & 0x20) && (v & 0x20);
    const bool falling = (pb & 0x20) && !(v & 0x20);
    // count is 1 to 7 only between the first and the eighth rising edge, so a mode change before
    // or after a byte is not flagged.
    if (count != 0 && ((pb ^ v) & 0x10)) mode_changed_in_byte = true;
    if (falling && count == 0) keep_min(min.mode_setup, now_ns - byte_start_ns);
    if (falling && count != 0) keep_min(min.clock_high, now_ns - rise_ns);
    if (falling) fall_ns = now_ns;
    if (rising) {
      keep_min(min.clock_low, now_ns - fall_ns);
      keep_min(min.data_setup, now_ns - data_ns);
      rise_ns = now_ns;
    }
    // After the eighth edge count is already 0, so the test above does not see the last clock-high
    // phase; it is measured here together with the mode hold. Clearing byte_ended at this point
    // lets the same write also start the mode set-up time below.
    if (byte_ended && !rising) {  // the write that ends the byte: the bus back to idle
      keep_min(min.mode_hold, now_ns - rise_ns);
      keep_min(min.clock_high, now_ns - rise_ns);
      byte_ended = false;
    }
    if (!rising && !falling && count == 0 && !byte_ended) byte_start_ns = now_ns;
    led_bits.push_back(v & 0x600);
    pb = v;
    if (!rising) return;
    const int bit = (pa >> 9) & 1;
    bits.push_back(bit);
    // The least significant bit comes first: for 0x14 the ones arrive at counts 2 and 4, giving 4
    // + 16 = 20.
    shift |= unsigned(bit) << count;
    if (++count == 8) {
      bytes.push_back({(pb & 0x10) ? 'D' : 'A', uint8_t(shift)});
      shift = count = 0;
      byte_ended = true;
    }
  }
};

// The fakes are reset before the probe attaches, so its hooks go onto the freshly reset bus. gtest
// builds a new fixture object for each test, so the probe starts with no bytes or times from
// another one.
class FwSound : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    probe.attach();
  }
  L3Probe probe;
};

// Gives a braced list a type, and its parentheses keep the commas of the list from splitting the
// arguments of EXPECT_EQ.
std::vector<L3Byte> A_D(std::initializer_list<L3Byte> l) { return l; }

TEST_F(FwSound, L3ByteGoesOutLsbFirstWithTheModeLine) {
  // 0x14 sent the other way round would arrive as 0x28, so this value shows the bit order.
  L3_putByte(0x14, L3_ADDR_MODE);
  EXPECT_EQ(probe.bits, (std::vector<int>{0, 0, 1, 0, 1, 0, 0, 0})) << "PA9 at each rising clock edge";
  EXPECT_EQ(probe.bytes, A_D({{'A', 0x14}})) << "mode line low for an address byte";
  EXPECT_FALSE(probe.mode_changed_in_byte) << "mode held through the byte";
  EXPECT_EQ(probe.pb & 0x30, 0x30u) << "mode and clock high at the end: bus idle";
  probe.bytes.clear();
  L3_putByte(0xa5, L3_DATA_MODE);
  EXPECT_EQ(probe.bytes, A_D({{'D', 0xa5}})) << "mode line high for a data byte";
}

TEST_F(FwSound, L3PhasesOutlastTheCodecsMinimumsTwiceWithoutWaitStates) {
  uda1341ts_init();
  uda1341ts_setvol(VOL_MED);
  // Twelve bytes come from uda1341ts_init and two from uda1341ts_setvol; fewer would mean that the
  // minimums cover only part of the traffic.
  ASSERT_EQ(probe.bytes.size(), 14u);
  // The codec's L3 timing minimums, ns.
  const struct {
    const char* phase;
    double measured, minimum;
  } phases[] = {
      {"clock low", probe.min.clock_low, 250},    {"clock high", probe.min.clock_high, 250},
      {"data set-up", probe.min.data_setup, 190}, {"mode set-up", probe.min.mode_setup, 190},
      {"mode hold", probe.min.mode_hold, 190},
  };
  for (const auto& p : phases) {
    // kInf would pass the lower bound below, so an unmeasured phase has to be refused here. Twice
    // 250 ns is 500 ns, or 32 cycles at 64 MHz.
    EXPECT_LT(p.measured, L3Timing::kInf) << p.phase << " never measured";
    EXPECT_GE(p.measured, 2 * p.minimum) << p.phase << ": shortest " << p.measured << " ns";
  }
}

TEST_F(FwSound, L3InitLeavesTheBusIdle) {
  // The pin registers start with all these bits set, so the bits L3_init clears stand out: 0x3ff
  // loses bit 9, 0x7ff loses bits 4 and 5. CLKCON starts with one bit that must survive.
  testbus::set(CLKCON.address, 0x8);
  testbus::set(PCONA.address, 0x3ff);
  testbus::set(PCONB.address, 0x7ff);
  L3_init();
  EXPECT_EQ(writes_to(CLKCON.address), std::vector<uint32_t>{0x488}) << "GPIO and bridge clocks added";
  EXPECT_EQ(writes_to(PCONA.address), std::vector<uint32_t>{0x1ff}) << "PA9 an output";
  EXPECT_EQ(writes_to(PCONB.address), std::vector<uint32_t>{0x7cf}) << "PB4 and PB5 outputs";
  EXPECT_EQ(writes_to(PDATB.address), std::vector<uint32_t>{0x630}) << "both LEDs dark, mode and clock high";
}

TEST_F(FwSound, L3WritesKeepTheLeds) {
  // An LED is lit when its bit is 0: bit 9 is the left one, bit 10 the right. set_leds changes
  // what led_status reports and not PDATB, so the expected bits can only come from led_status.
  struct Case {
    bool left_lit, right_lit;
    uint32_t bits;  // PDATB 10..9
  } cases[] = {{true, false, 0x400}, {false, true, 0x200}, {true, true, 0x000}, {false, false, 0x600}};
  for (const Case& c : cases) {
    probe.led_bits.clear();
    fake::set_leds(c.left_lit, c.right_lit);
    uda1341ts_init();
    ASSERT_FALSE(probe.led_bits.empty());
    for (uint32_t b : probe.led_bits)
      ASSERT_EQ(b, c.bits) << "left " << (c.left_lit ? "lit" : "dark") << ", right "
                           << (c.right_lit ? "lit" : "dark") << ": every PDATB write keeps them";
  }
}

TEST_F(FwSound, CodecStartUpSequence) {
  // The driver remembers which converters are on. From both off, the DAC step sends 0xa1 and the
  // ADC step 0xa3; with the ADC still marked on, the first step would already send 0xa3.
  uda1341ts_off(UDA_DAC | UDA_ADC);  // both converters off, as at power-on
  probe.bytes.clear();
  uda1341ts_init();
  EXPECT_EQ(probe.bytes, A_D({{'A', 0x16},
                              {'D', 0x60},
                              {'D', 0x20},
                              {'A', 0x14},
                              {'D', 0xc2},
                              {'D', 0xe1},
                              {'A', 0x14},
                              {'D', 0x00},
                              {'A', 0x16},
                              {'D', 0xa1},
                              {'A', 0x16},
                              {'D', 0xa3}}))
      << "reset pulse, extended register 2 = 1, full volume, DAC then ADC on";
  EXPECT_EQ(uda1341ts_getvol(), VOL_MAX);
  EXPECT_EQ(uda1341ts_status(UDA_DAC), 1);
  EXPECT_EQ(uda1341ts_status(UDA_ADC), 1);
}

TEST_F(FwSound, CodecVolumeMuteAndPower) {
  uda1341ts_init();
  // Six bits are stored, and the codec is sent the distance from 0x3f: 0x45 is stored as 0x05 and
  // sent as 0x3f - 0x05 = 0x3a. Full volume is therefore sent as 0.
  struct Vol {
    uint8_t set, stored, sent;
  } vols[] = {{0x45, 0x05, 0x3a}, {0x10, 0x10, 0x2f}, {0x00, 0x00, 0x3f},
              {0x3f, 0x3f, 0x00}, {0x20, 0x20, 0x1f}, {0xff, 0x3f, 0x00}};
  for (const Vol& v : vols) {
    probe.bytes.clear();
    uda1341ts_setvol(v.set);
    EXPECT_EQ(probe.bytes, A_D({{'A', 0x14}, {'D', v.sent}})) << "volume 0x" << std::hex << int(v.set);
    EXPECT_EQ(uda1341ts_getvol(), v.stored) << "volume 0x" << std::hex << int(v.set) << " stored";
  }
  struct Mute {
    uint8_t on, sent;
  } mutes[] = {{MUTE_ON, 0x84}, {MUTE_OFF, 0x80}, {7, 0x84}};
  for (const Mute& m : mutes) {
    probe.bytes.clear();
    uda1341ts_mute(m.on);
    EXPECT_EQ(probe.bytes, A_D({{'A', 0x14}, {'D', m.sent}})) << "mute " << int(m.on);
  }
  // The rows build on each other and must stay in order: both converters are on after the
  // start-up, so switching the ADC off sends 0xa1, and then the DAC off 0xa0. Bit 0 is the DAC,
  // bit 1 the ADC.
  struct Power {
    bool on;
    uint8_t converter, sent, dac, adc;
  } powers[] = {{false, UDA_ADC, 0xa1, 1, 0},
                {false, UDA_DAC, 0xa0, 0, 0},
                {true, UDA_ADC, 0xa2, 0, 1},
                {true, UDA_DAC | UDA_ADC, 0xa3, 1, 1},
                {false, UDA_DAC | UDA_ADC, 0xa0, 0, 0}};
  for (const Power& p : powers) {
    probe.bytes.clear();
    p.on ? uda1341ts_on(p.converter) : uda1341ts_off(p.converter);
    EXPECT_EQ(probe.bytes, A_D({{'A', 0x16}, {'D', p.sent}})) << (p.on ? "on " : "off ") << int(p.converter);
    EXPECT_EQ(uda1341ts_status(UDA_DAC), p.dac)
        << "DAC after " << (p.on ? "on " : "off ") << int(p.converter);
    EXPECT_EQ(uda1341ts_status(UDA_ADC), p.adc)
        << "ADC after " << (p.on ? "on " : "off ") << int(p.converter);
  }
}

// ---- IIS -------------------------------------------------------------------------------

const std::vector<uint32_t> kIisRegs = {PCONC.address,  PUPC.address,    PCONE.address,   PUPE.address,
                                        IISPSR.address, IISMOD.address,  IISFCON.address, IISCON.address,
                                        BDCON0.address, BDISRC0.address, BDIDES0.address, BDICNT0.address,
                                        I_ISPC.address, INTMSK.address};
// Keeps the writes to the set-up registers in log order and drops the reads. IISFIF is not in the
// list; samples written there are collected by fifo_writes.
std::vector<testbus::Access> iis_writes() {
  std::vector<testbus::Access> w;
  for (auto& a : testbus::accesses_to(kIisRegs))
    if (a.kind == 'W') w.push_back(a);
  return w;
}

// The registers hold nonzero values beforehand so that the expected writes show which bits
// iis_init keeps: PCONE goes from 0x35555 to 0x25555, and PUPE keeps its 0x6 while gaining 0x100.
void preset_pins() {
  testbus::set(PCONC.address, 0xff00);
  testbus::set(PUPC.address, 0xf4);
  testbus::set(PCONE.address, 0x35555);
  testbus::set(PUPE.address, 0x6);
  testbus::set(INTMSK.address, 0x07ffffff);
}

TEST_F(FwSound, IisInitPolling) {
  preset_pins();
  iis_init(IIS_POLLING);
  EXPECT_EQ(fake::power_calls(), (std::vector<fake::PowerCall>{{true, IIS}}));
  const std::vector<testbus::Access> expected = {
      {'W', PCONC.address, 0xffff, 4},  {'W', PUPC.address, 0xfb, 4},   {'W', PCONE.address, 0x25555, 4},
      {'W', PUPE.address, 0x106, 4},    {'W', IISPSR.address, 0x77, 4}, {'W', IISMOD.address, 0xc9, 4},
      {'W', IISFCON.address, 0x300, 4}, {'W', IISCON.address, 0x03, 4},
  };
  EXPECT_EQ(iis_writes(), expected) << "pins, then 31 250 frames/s, transmit and receive, FIFOs, running";
  EXPECT_EQ(iis_status(), 0);
}

TEST_F(FwSound, IisInitDma) {
  preset_pins();
  iis_init(IIS_DMA);
  EXPECT_EQ(fake::power_calls(), (std::vector<fake::PowerCall>{{true, IIS}, {true, BDMA}}));
  // The pending bit is cleared before INTMSK opens the channel, because a request left from
  // earlier would otherwise be served at once. The global mask bit is cleared too, since it holds
  // back every interrupt while set.
  const std::vector<testbus::Access> expected = {
      {'W', PCONC.address, 0xffff, 4},     {'W', PUPC.address, 0xfb, 4},
      {'W', PCONE.address, 0x25555, 4},    {'W', PUPE.address, 0x106, 4},
      {'W', IISPSR.address, 0x77, 4},      {'W', IISMOD.address, 0x09, 4},
      {'W', IISFCON.address, 0x000, 4},    {'W', IISCON.address, 0x00, 4},
      {'W', BDCON0.address, 0, 4},         {'W', BDISRC0.address, 0, 4},
      {'W', BDIDES0.address, 0, 4},        {'W', BDICNT0.address, 0, 4},
      {'W', I_ISPC.address, BIT_BDMA0, 4}, {'W', INTMSK.address, 0x07ffffff & ~(BIT_GLOBAL | BIT_BDMA0), 4},
  };
  EXPECT_EQ(iis_writes(), expected) << "interface stopped, BDMA0 cleared and its interrupt unmasked";
  EXPECT_EQ(testbus::vector(pISR_BDMA0.address), &isr_bdma0);
  EXPECT_EQ(iis_status(), 0);
  bdma0_close();
  EXPECT_EQ(testbus::get(INTMSK.address) & BIT_BDMA0, BIT_BDMA0) << "masked after bdma0_close";
  EXPECT_EQ(testbus::vector(pISR_BDMA0.address), &isr_BDMA0_dummy);
}

TEST_F(FwSound, AnyOtherModeDisablesPlayAndRecord) {
  iis_init(0);
  testbus::clear_log();
  int16_t buf[4] = {1, 2, 3, 4};
  iis_play(buf, sizeof buf, 0);
  iis_rec(buf, sizeof buf);
  EXPECT_TRUE(testbus::log().empty()) << "no register touched";
  EXPECT_EQ(buf[0], 1);
}

std::vector<int16_t> fifo_writes() {
  std::vector<int16_t> v;
  for (uint32_t w : writes_to(IISFIF.address)) v.push_back(static_cast<int16_t>(w));
  return v;
}

TEST_F(FwSound, PollingPlaySendsWholeFramesInOrder) {
  iis_init(IIS_POLLING);
  // A frame is two 16-bit samples, 4 bytes, so length 10 sends 8 bytes and length 3 sends none. In
  // polling mode loop makes no difference: the buffer goes out once.
  struct Case {
    uint32_t length;
    uint8_t loop;
    size_t samples;
  } cases[] = {{8, 0, 4}, {8, 1, 4}, {10, 0, 4}, {4, 0, 2}, {3, 0, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    testbus::clear_log();
    // Exactly length bytes (rounded up to whole samples), so a read past them is caught.
    const size_t n = (c.length + 1) / 2;
    std::unique_ptr<int16_t[]> buf(new int16_t[n ? n : 1]);
    for (size_t i = 0; i < n; ++i) buf[i] = static_cast<int16_t>(-1000 * (i + 1));
    iis_play(buf.get(), c.length, c.loop);
    const std::vector<int16_t> sent = fifo_writes();
    ASSERT_EQ(sent.size(), c.samples) << "length " << c.length << " loop " << int(c.loop);
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i], buf[i]) << "sample " << i << " left first";
  }
}

TEST_F(FwSound, PutSampleWaitsForTwoFreeEntries) {
  iis_init(IIS_POLLING);
  testbus::clear_log();
  // A frame needs two of the eight entries, so the counts 8 and 7 must be waited out. Three polls
  // and two writes make the five accesses expected.
  testbus::script(IISFCON.address, {0x380, 0x370, 0x360});  // 8, 7, then 6 entries queued
  iis_putSample(-2, 3);
  const auto log = testbus::accesses_to({IISFCON.address, IISFIF.address});
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[2].value, 0x360u) << "writes only once the count is 6";
  EXPECT_EQ(log[3], (testbus::Access{'W', IISFIF.address, 0xfffe, 2})) << "left channel first";
  EXPECT_EQ(log[4], (testbus::Access{'W', IISFIF.address, 3, 2})) << "then the right";
}

TEST_F(FwSound, PollingRecordReadsPairs) {
  iis_init(IIS_POLLING);
  // The low digit is the number of received entries: 0 and 1 are waited out, the first 2 releases
  // the first pair and the second 2 the next.
  testbus::script(IISFCON.address, {0x300, 0x301, 0x302, 0x302});
  testbus::script(IISFIF.address, {0x1111, 0xfffe, 0x2222, 0x8000});
  int16_t buf[4] = {};
  iis_rec(buf, sizeof buf);
  EXPECT_EQ(buf[0], 0x1111);
  EXPECT_EQ(buf[1], -2);
  EXPECT_EQ(buf[2], 0x2222);
  EXPECT_EQ(buf[3], -32768);
  EXPECT_EQ(testbus::get(IISFCON.address), 0x300u) << "the script was used up: waited while fewer than two";
}

TEST_F(FwSound, DmaPlayAndRecordRegisterSequences) {
  iis_init(IIS_DMA);
  static int16_t buf[64];
  const uint32_t addr = port::addr_of(buf);
  // BDICNT0 is written twice, first without bit 20 and then with it, so the channel is enabled
  // only after its count is in place; IISCON comes last and starts the interface. The count is cut
  // to 20 bits and to whole frames: 0x100000 + 64 gives 64, 126 gives 124. Recording swaps the
  // ends: the FIFO is the source and the buffer the destination.
  struct Case {
    bool play;
    uint8_t loop;
    uint32_t length;
    std::vector<testbus::Access> expected;
  } cases[] = {
      {true,
       0,
       128,
       {{'W', BDISRC0.address, addr | 0x50000000, 4},
        {'W', BDIDES0.address, 0x71d18010, 4},
        {'W', BDCON0.address, 0, 4},
        {'W', BDICNT0.address, 128 | 0x44c00000, 4},
        {'W', BDICNT0.address, 128 | 0x44d00000, 4},
        {'W', IISMOD.address, 0x89, 4},
        {'W', IISFCON.address, 0xa00, 4},
        {'W', IISCON.address, 0x23, 4}}},
      {true,
       1,
       128,
       {{'W', BDISRC0.address, addr | 0x50000000, 4},
        {'W', BDIDES0.address, 0x71d18010, 4},
        {'W', BDCON0.address, 0, 4},
        {'W', BDICNT0.address, 128 | 0x44200000, 4},
        {'W', BDICNT0.address, 128 | 0x44300000, 4},
        {'W', IISMOD.address, 0x89, 4},
        {'W', IISFCON.address, 0xa00, 4},
        {'W', IISCON.address, 0x23, 4}}},
      {true,
       0,
       0x100000 + 64,  // count cut to its 20 bits
       {{'W', BDISRC0.address, addr | 0x50000000, 4},
        {'W', BDIDES0.address, 0x71d18010, 4},
        {'W', BDCON0.address, 0, 4},
        {'W', BDICNT0.address, 64 | 0x44c00000, 4},
        {'W', BDICNT0.address, 64 | 0x44d00000, 4},
        {'W', IISMOD.address, 0x89, 4},
        {'W', IISFCON.address, 0xa00, 4},
        {'W', IISCON.address, 0x23, 4}}},
      {true,
       0,
       126,  // the half frame at the end is dropped
       {{'W', BDISRC0.address, addr | 0x50000000, 4},
        {'W', BDIDES0.address, 0x71d18010, 4},
        {'W', BDCON0.address, 0, 4},
        {'W', BDICNT0.address, 124 | 0x44c00000, 4},
        {'W', BDICNT0.address, 124 | 0x44d00000, 4},
        {'W', IISMOD.address, 0x89, 4},
        {'W', IISFCON.address, 0xa00, 4},
        {'W', IISCON.address, 0x23, 4}}},
      {false,
       0,
       128,
       {{'W', BDISRC0.address, 0x71d18010, 4},
        {'W', BDIDES0.address, addr | 0x90000000, 4},
        {'W', BDCON0.address, 0, 4},
        {'W', BDICNT0.address, 128 | 0x44c00000, 4},
        {'W', BDICNT0.address, 128 | 0x44d00000, 4},
        {'W', IISMOD.address, 0x49, 4},
        {'W', IISFCON.address, 0x500, 4},
        {'W', IISCON.address, 0x13, 4}}},
  };
  for (const Case& c : cases) {
    // iis_pause brings the status back to 0, so that the next call does not wait for an end
    // interrupt that never comes in this loop. IISMOD returns to 0x09 to drop the direction bits
    // of the case before.
    iis_pause();
    testbus::set(IISMOD.address, 0x09);
    testbus::clear_log();
    c.play ? iis_play(buf, c.length, c.loop) : iis_rec(buf, c.length);
    EXPECT_EQ(iis_writes(), c.expected)
        << (c.play ? "play" : "rec") << " length " << c.length << " loop " << int(c.loop);
    EXPECT_EQ(iis_status(), 1) << "a transfer is under way";
  }
  iis_pause();
  testbus::clear_log();
  iis_play(buf, 2, 0);
  EXPECT_TRUE(iis_writes().empty()) << "nothing to move: no transfer that would never end";
  EXPECT_EQ(iis_status(), 0);
}

TEST_F(FwSound, DmaSecondPlayWaitsForTheEndInterrupt) {
  iis_init(IIS_DMA);
  static int16_t first[8], second[8];
  iis_play(first, sizeof first, 0);
  EXPECT_EQ(iis_status(), 1) << "during the transfer";
  testbus::clear_log();
  unsigned polls = 0;
  // This replaces the clock hook that fake::reset installed, so virtual time stands still and the
  // polls are counted instead. The interrupt is raised from inside the wait, while iis_play is
  // still running.
  testbus::on_relax([&] {
    if (++polls == 50) isr_bdma0();  // the end of the first transfer
  });
  testbus::set(IISCON.address, 0x23);
  iis_play(second, sizeof second, 0);
  const auto w = iis_writes();
  ASSERT_GE(w.size(), 3u);
  EXPECT_EQ(w[0], (testbus::Access{'W', IISCON.address, 0x22, 4})) << "the end interrupt stops the interface";
  EXPECT_EQ(w[1], (testbus::Access{'W', I_ISPC.address, BIT_BDMA0, 4})) << "and acknowledges itself";
  EXPECT_EQ(w[2], (testbus::Access{'W', BDISRC0.address, port::addr_of(second) | 0x50000000, 4}))
      << "only then the second transfer is set up";
  EXPECT_EQ(polls, 50u) << "the second play waited";
  EXPECT_EQ(iis_status(), 1);
  // The hook refers to the local polls, so it has to go before the test returns.
  testbus::on_relax(nullptr);
  isr_bdma0();
  EXPECT_EQ(iis_status(), 0) << "after the end interrupt";
}

// The end interrupt of a transmit transfer comes with up to four frames still
// in the FIFO; the interface stops only once they have gone out. A receive
// transfer has nothing queued to wait for.
TEST_F(FwSound, DmaEndLetsTheTransmitFifoDrainFirst) {
  iis_init(IIS_DMA);
  static int16_t buf[8];
  const uint32_t counts[] = {0xa80, 0xa40, 0xa20, 0xa00};  // 8, 4, 2, 0 half-words queued
  iis_play(buf, sizeof buf, 0);
  testbus::script(IISFCON.address, std::vector<uint32_t>(std::begin(counts), std::end(counts)));
  testbus::clear_log();
  isr_bdma0();
  std::vector<char> order;  // 'F' a fill count read, 'S' the write that stops the interface
  for (const auto& a : testbus::accesses_to({IISFCON.address, IISCON.address})) {
    if (a.addr == IISFCON.address && a.kind == 'R') order.push_back('F');
    if (a.addr == IISCON.address && a.kind == 'W') {
      EXPECT_EQ(a.value, 0x22u) << "the interface stopped, the prescaler kept";
      order.push_back('S');
    }
  }
  EXPECT_EQ(order, (std::vector<char>{'F', 'F', 'F', 'F', 'S'})) << "stopped only after the count read 0";
  EXPECT_EQ(iis_status(), 0);

  iis_rec(buf, sizeof buf);
  // 0x540 would show four half-words in the transmit FIFO; an interrupt that looked at it would
  // leave a read in the log.
  testbus::script(IISFCON.address, {0x540});
  testbus::clear_log();
  isr_bdma0();
  for (const auto& a : testbus::accesses_to({IISFCON.address}))
    EXPECT_NE(a.kind, 'R') << "a receive transfer does not wait on the transmit FIFO";
  EXPECT_EQ(testbus::writes_to(IISCON.address), std::vector<uint32_t>{0x12}) << "and stops at once";
  // The list was set but must not have been read, so it is removed here instead of being left for
  // later reads.
  testbus::script(IISFCON.address, {});
}

TEST_F(FwSound, PauseAndContinue) {
  iis_init(IIS_DMA);
  testbus::set(IISCON.address, 0x23);
  iis_pause();
  EXPECT_EQ(testbus::get(IISCON.address), 0x22u);
  EXPECT_EQ(iis_status(), 0);
  iis_continue();
  EXPECT_EQ(testbus::get(IISCON.address), 0x23u);
  EXPECT_EQ(iis_status(), 1);
  iis_pause();
}

// ---- WAV images ----------------------------------------------------------------------

// A 32 KiB slot holding exactly what the case puts in it, so that any read
// past the slot is caught.
struct Slot {
  std::unique_ptr<uint8_t[]> bytes{new uint8_t[0x8000]()};
  uint8_t* p() { return bytes.get(); }
  void tag(uint32_t at, uint32_t count) {
    std::memcpy(p() + at, "data", 4);
    // The bound lets a tag sit so near the end that its count does not fit: at 0x8000 - 6 only two
    // of the four count bytes are written.
    for (uint32_t i = 0; i < 4 && at + 4 + i < 0x8000; ++i) p()[at + 4 + i] = (count >> (8 * i)) & 0xff;
  }
  // The samples count up from 1, so the first and last values sent tell where playing began and
  // ended. The largest possible value, 16384 or 0x4000, is too small for the bytes to spell "data"
  // by chance.
  void samples_from(uint32_t at) {
    for (uint32_t i = at; i + 1 < 0x8000; i += 2) {
      const int16_t v = static_cast<int16_t>((i - at) / 2 + 1);
      std::memcpy(p() + i, &v, 2);
    }
  }
};

TEST_F(FwSound, WavImagePlaysItsDataChunkInsideTheSlot) {
  iis_init(IIS_POLLING);
  // With the tag at 36 the samples start at 36 + 8 = 44. A count of 0x10000 is cut to the 32724
  // bytes left in the slot, 16362 samples; 4002 is cut to 4000, 2000 samples. At 0x8000 - 8 the
  // tag and its count fill the last 8 bytes and leave no room for a sample.
  struct Case {
    const char* what;
    uint32_t tag_at, count;
    size_t samples;  // sent
    bool with_decoy = false;
  } cases[] = {
      {"canonical header, 8000 bytes", 36, 0x1f40, 4000},
      {"an earlier \"data\" is taken as the tag", 36, 0x1f40, 2, true},
      {"count past the slot: only what lies inside", 36, 0x10000, (0x8000 - 44) / 2},
      {"count of 4n + 2: the half frame dropped", 36, 4002, 2000},
      {"tag whose count would leave the slot", 0x8000 - 6, 4, 0},
      {"tag at the last place that fits", 0x8000 - 8, 4, 0},
  };
  for (const Case& c : cases) {
    Slot s;
    s.samples_from(c.tag_at + 8);
    s.tag(c.tag_at, c.count);
    // The decoy's count of 4 is one frame, taken from offset 28, where the numbered samples do not
    // lie; this is why the values are compared only without it.
    if (c.with_decoy) s.tag(20, 4);  // inside the fmt chunk
    testbus::clear_log();
    iis_playwawFile(s.p());
    const std::vector<int16_t> sent = fifo_writes();
    ASSERT_EQ(sent.size(), c.samples) << c.what;
    if (!sent.empty() && !c.with_decoy) {
      EXPECT_EQ(sent.front(), 1) << c.what << ": starts right after the count";
      EXPECT_EQ(sent.back(), static_cast<int16_t>(c.samples)) << c.what << ": in order";
    }
  }
  Slot none;
  none.samples_from(0);
  testbus::clear_log();
  iis_playwawFile(none.p());
  EXPECT_TRUE(fifo_writes().empty()) << "an image without the tag plays nothing";
}

}  // namespace
