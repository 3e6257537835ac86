// I/O ports and external interrupts; the LEDs and the seven-segment latch on them.
#include <gtest/gtest.h>

#include "board/leds.h"
#include "board/segs.h"
#include "board_fixture.h"
#include "peripherals/gpio.h"

namespace emu::test {
namespace {

// Drives the port model from two sides, register writes by the guest and external pin levels, and
// reads the outcome from the port registers, the interrupt controller or the display models. A pin
// set to its external-interrupt function sends level or edge requests into the controller held by
// the context, where they stay latched until I_ISPC clears them. What the LEDs and the digit show
// depends on PCONB as well as on the data written. Tests build a fresh context first, then the
// port on it, then a display on the port.
constexpr uint32_t P = 0x01d20000;
constexpr uint32_t PCONA = P + 0x00, PCONB = P + 0x08, PDATB = P + 0x0c, PCONC = P + 0x10, PUPC = P + 0x18,
                   PCOND = P + 0x1c, PCONE = P + 0x28, PDATE = P + 0x2c, PCONF = P + 0x34, PCONG = P + 0x40,
                   PDATG = P + 0x44, PUPG = P + 0x48, SPUCR = P + 0x4c, EXTINT = P + 0x50,
                   EXTINTPND = P + 0x54;
// Bit numbers in INTPND, falling as the EINT number rises; EINT4 to EINT7 share one bit, and
// EXTINTPND tells them apart.
constexpr unsigned kEint0Bit = 25, kEint2Bit = 23, kEint4567Bit = 21;

TEST(BoardGpio, ResetValues) {
  BoardContext c;
  Gpio g(c);
  struct {
    const char* name;
    uint32_t addr, value;
  } rows[] = {{"PCONA", PCONA, 0x3ff}, {"PCONB", PCONB, 0x7ff}, {"PCONC", PCONC, 0xaaaaaaaa},
              {"PUPC", PUPC, 0x0},     {"PCOND", PCOND, 0x0},   {"PCONE", PCONE, 0x0},
              {"PCONF", PCONF, 0x0},   {"PCONG", PCONG, 0x0},   {"PUPG", PUPG, 0x0},
              {"SPUCR", SPUCR, 0x4},   {"EXTINT", EXTINT, 0x0}, {"EXTINTPND", EXTINTPND, 0x0}};
  for (auto& r : rows) EXPECT_EQ(c.rd(g, r.addr), r.value) << r.name << " after reset";
}

TEST(BoardGpio, DataReadsLatchForOutputsAndThePinForInputs) {
  BoardContext c;
  Gpio g(c);
  // PCONE has two bits per pin, so PE4's field is bits [9:8], and 01 makes it an output.
  c.wr(g, PCONE, 0x1 << 8);  // PE4 output, the rest inputs
  c.wr(g, PDATE, 0x000);
  g.set_input('E', 5, false);
  // Nine pins reading 1 give 0x1ff; taking out bits 4 and 5 leaves 0x1cf.
  EXPECT_EQ(c.rd(g, PDATE), 0x1ffu & ~(1u << 4) & ~(1u << 5))
      << "PE4 reads its latch (0), PE5 the external low, other inputs float high";
  // The external level is now the opposite of the latch, so a read that took the pin instead would
  // return 1.
  g.set_input('E', 4, true);
  EXPECT_EQ(c.rd(g, PDATE) >> 4 & 1, 0u) << "an output pin ignores the external level";
  EXPECT_EQ(g.dat('E'), 0u) << "dat() is the latch";
  // PCONB has one bit per pin: 0x14f has bit 6 set and bits 9 and 10 clear, so PB6 is a function
  // and PB9 and PB10 are outputs.
  c.wr(g, PCONB, 0x14f);
  EXPECT_EQ(g.pin_mode('B', 9), Gpio::PinMode::Output) << "port B: 0 = output";
  EXPECT_EQ(g.pin_mode('B', 6), Gpio::PinMode::Function) << "port B: 1 = function";
  c.wr(g, PCONF, 0x4u << 10);
  EXPECT_EQ(g.pin_function('F', 5), 4u) << "PF5's 3-bit field [12:10] (100 IISLRCK)";
}

TEST(BoardGpio, ListenersFollowDataAndConfigurationWrites) {
  BoardContext c;
  Gpio g(c);
  std::string seen;
  g.add_listener([&](char port) { seen += port; });
  c.wr(g, PDATB, 0x600);
  c.wr(g, PCONB, 0x14f);
  c.wr(g, PUPC, 0xff);
  c.wr(g, PDATE, 0);
  EXPECT_EQ(seen, "BBE") << "data and configuration writes notify; pull-up writes do not";
}

// EXTINT codes: 000 low level, 001 high level, 01x falling, 10x rising, 11x both.
TEST(BoardGpio, EintTriggersOnPortG) {
  struct {
    unsigned code;
    bool falling_fires, rising_fires;
  } rows[] = {{2, true, false}, {3, true, false}, {4, false, true},
              {5, false, true}, {6, true, true},  {7, true, true}};
  for (auto& r : rows) {
    BoardContext c;
    Gpio g(c);
    c.wr(g, PCONG, 3u << 4);  // PG2 = EINT2
    // Each EINT has a four-bit slot in EXTINT, so the code for EINT2 starts at bit 8.
    c.wr(g, EXTINT, r.code << 8);
    // Inputs float high, so this first move to low is a real falling edge without a high level
    // being set before it.
    g.set_input('G', 2, false);
    EXPECT_EQ(c.rd(c.intc, INTPND) == (1u << kEint2Bit), r.falling_fires) << "falling edge, code " << r.code;
    // The request of a falling edge stays latched; left in place it would look like one from the
    // rising edge below.
    c.wr(c.intc, I_ISPC, 0xffffffff);
    g.set_input('G', 2, true);
    EXPECT_EQ(c.rd(c.intc, INTPND) == (1u << kEint2Bit), r.rising_fires) << "rising edge, code " << r.code;
  }
}

TEST(BoardGpio, EintLevelTriggerKeepsRequestingWhileActive) {
  BoardContext c;
  Gpio g(c);
  c.wr(g, PCONG, 3u);  // PG0 = EINT0
  c.wr(g, EXTINT, 0);  // low level
  EXPECT_EQ(c.rd(c.intc, INTPND), 0u) << "pin high: no request";
  g.set_input('G', 0, false);
  // The pin is still low, so the bit that this write clears is set again at once.
  c.wr(c.intc, I_ISPC, 1u << kEint0Bit);
  EXPECT_EQ(c.rd(c.intc, INTPND), 1u << kEint0Bit) << "low level re-latches after I_ISPC";
  g.set_input('G', 0, true);
  c.wr(c.intc, I_ISPC, 1u << kEint0Bit);
  EXPECT_EQ(c.rd(c.intc, INTPND), 0u) << "released";
  // The pin does not move here: writing EXTINT alone has to evaluate the level again.
  c.wr(g, EXTINT, 1);  // high level: the high pin is active
  EXPECT_EQ(c.rd(c.intc, INTPND), 1u << kEint0Bit) << "high-level trigger on a high pin";
}

TEST(BoardGpio, PinOutsideEintFunctionRaisesNothing) {
  BoardContext c;
  Gpio g(c);
  c.wr(g, PCONG, 0);  // PG2 input
  c.wr(g, EXTINT, 2u << 8);
  g.set_input('G', 2, false);
  EXPECT_EQ(c.rd(c.intc, INTPND), 0u) << "EINT2 reaches the controller only with PCONG field 11";
  EXPECT_EQ(c.rd(g, PDATG) >> 2 & 1, 0u) << "the input pin reads low";
}

TEST(BoardGpio, Eint4To7LatchExtintpndWriteOneToClear) {
  BoardContext c;
  Gpio g(c);
  c.wr(g, PCONG, 0xffu << 8);   // PG4..PG7 = EINT4..7
  // One nibble per pin from bit 16 up, each holding code 2.
  c.wr(g, EXTINT, 0x22220000);  // falling edges
  g.set_input('G', 6, false);
  g.set_input('G', 7, false);
  EXPECT_EQ(c.rd(g, EXTINTPND), 0xcu) << "EINT6 and EINT7 pending (bits 2, 3)";
  EXPECT_EQ(c.rd(c.intc, INTPND), 1u << kEint4567Bit) << "INTPND bit 21 raised";
  // The shared request acts like a level held by EXTINTPND: clearing the controller has no lasting
  // effect while a bit is pending there, so a handler must clear EXTINTPND before I_ISPC.
  c.wr(c.intc, I_ISPC, 1u << kEint4567Bit);
  EXPECT_EQ(c.rd(c.intc, INTPND), 1u << kEint4567Bit) << "bit 21 stays while EXTINTPND is not clear";
  c.wr(g, EXTINTPND, 0x4);
  EXPECT_EQ(c.rd(g, EXTINTPND), 0x8u) << "writing 1 clears EINT6 only";
  c.wr(g, EXTINTPND, 0x0);
  EXPECT_EQ(c.rd(g, EXTINTPND), 0x8u) << "writing 0 clears nothing";
  c.wr(g, EXTINTPND, 0xffffffff);
  c.wr(c.intc, I_ISPC, 1u << kEint4567Bit);
  EXPECT_EQ(c.rd(c.intc, INTPND), 0u) << "EXTINTPND first, then I_ISPC, clears the request";
}

TEST(BoardLeds, LitWhileTheirPinIsAnOutputDrivenLow) {
  BoardContext c;
  Gpio g(c);
  Leds leds(c, g);
  EXPECT_FALSE(leds.left() || leds.right()) << "dark at reset (PB9/PB10 are nGCS4/5)";
  // The zeros wait in the latch until PCONB turns the pins into outputs, when both LEDs light with
  // no further data write.
  c.wr(g, PDATB, 0);
  EXPECT_FALSE(leds.left()) << "still a chip select: dark";
  c.wr(g, PCONB, 0x14f);
  EXPECT_TRUE(leds.left() && leds.right()) << "outputs at 0: both lit";
  c.wr(g, PDATB, 1u << 10);
  EXPECT_TRUE(leds.left()) << "PB9 low: left lit";
  EXPECT_FALSE(leds.right()) << "PB10 high: right dark";
  EXPECT_EQ(leds.describe(true), "left LED on");
  EXPECT_EQ(leds.describe(false), "right LED off");
}

// The firmware's digit table: bytes for 0..F with bit 4 always 1.
TEST(BoardSegs, DecodesTheDigitTable) {
  const uint8_t table[16] = {0x12, 0x9f, 0x31, 0x15, 0x9c, 0x54, 0x50, 0x1f,
                             0x10, 0x14, 0x18, 0xd0, 0x72, 0x91, 0x70, 0x78};
  const char* names[16] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "b", "C", "d", "E", "F"};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(Segs::decode(table[i]), names[i]) << "latch " << int(table[i]);
  EXPECT_EQ(Segs::decode(0xff), "blank") << "all bits 1: dark";
  EXPECT_EQ(Segs::decode(0xef), "blank") << "bit 4 drives no segment";
  EXPECT_EQ(Segs::decode(0x00), "8") << "bit 4 at 0 does not matter";
  EXPECT_EQ(Segs::decode(0xfe), "0xfe") << "a pattern that is no digit";
}

TEST(BoardSegs, LatchNeedsNgcs1OnPb6) {
  BoardContext c;
  Gpio g(c);
  Segs segs(c, g);
  // 0x14f without bit 6 is 0x10f, which makes PB6 a plain output; the latch model is called
  // directly, so it has to check the pin itself.
  c.wr(g, PCONB, 0x14f & ~(1u << 6));
  segs.mmio_write(Segs::kBase, 0x18, 1);
  EXPECT_EQ(segs.shown(), "blank") << "PB6 as output: the latch is not selected";
  EXPECT_EQ(c.guest_errors.size(), 1u) << "and the write is reported";
  c.wr(g, PCONB, 0x14f);
  segs.mmio_write(Segs::kBase, 0x18, 1);
  EXPECT_EQ(segs.shown(), "A") << "nGCS1 on PB6: digit A";
}

}  // namespace
}  // namespace emu::test
