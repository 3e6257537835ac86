// Clock gating, the two LEDs and the seven-segment display.
#include "bsp1_support.h"
#include "leds.h"
#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "segs.h"
#include "testbus.h"

namespace {

using testbus::Access;

// Only the bus is reset between tests. Tests that loop over a table also reset it for each case,
// so that one case's register values and log do not reach the next.
class FwIndicators : public ::testing::Test {
 protected:
  void SetUp() override { testbus::reset(); }
};

TEST_F(FwIndicators, PowerOnSetsTheDeviceAndItsDependencies) {
  struct Case {
    uint8_t device;
    uint32_t from, to;
  };
  // Bit 0x80 is the bridge and 0x400 is GPIO. UART0 needs both, so 0x100 becomes 0x580; RTC takes
  // the bridge but not GPIO; ZDMA needs neither. The last case starts with all the needed bits set
  // and must leave the value alone.
  const Case cases[] = {
      {UART0, 0, 0x580},       {RTC, 0, 0x880},   {ZDMA, 0, 0x10},    {BDMA, 0, 0x80},   {GPIO, 0, 0x480},
      {IIS, 0, 0x4480},        {IIC, 0, 0x2480},  {ADC, 0, 0x1480},   {UART1, 0, 0x680}, {LCD, 0, 0x4c0},
      {SIO, 0, 0x4a0},         {TIMER, 0, 0x488}, {ADC, 0x7, 0x1487},  // stop and idle bits kept as they are
      {TIMER, 0x7ff8, 0x7ff8},
  };
  for (const Case& c : cases) {
    testbus::reset();
    testbus::set(CLKCON.address, c.from);
    power_on(c.device);
    EXPECT_EQ(testbus::get(CLKCON.address), c.to)
        << "power_on(" << int(c.device) << ") from 0x" << std::hex << c.from;
    // The device and what it depends on are switched on together in a single write, even when no
    // bit changes.
    EXPECT_EQ(testbus::writes_to(CLKCON.address).size(), 1u) << "one write for device " << int(c.device);
    EXPECT_EQ(power_status(c.device), ON) << "device " << int(c.device) << " on";
  }
}

TEST_F(FwIndicators, NumbersThatAreNoDeviceChangeNothing) {
  // A device number is a bit position in CLKCON. Numbers 0 to 2 would hit the stop and idle bits,
  // 15 and up lie past the last clock bit, and 200 and 255 exceed the width of a 32-bit shift.
  for (uint8_t n : {0, 1, 2, 15, 16, 31, 200, 255}) {
    testbus::reset();
    testbus::set(CLKCON.address, 0x1234);
    power_on(n);
    power_off(n);
    EXPECT_EQ(testbus::get(CLKCON.address), 0x1234u) << "device number " << int(n);
    // Checked apart from the value, because writing back the same 0x1234 would pass the line
    // above.
    EXPECT_TRUE(testbus::writes().empty()) << "no write for device number " << int(n);
  }
}

TEST_F(FwIndicators, PowerOffStopsTheBridgeWithTheLastPeripheralBusClock) {
  struct Case {
    uint8_t device;
    uint32_t from, to;
  };
  // The bridge bit 0x80 goes once no clock that needs it is left. ADC from 0x1080 leaves 0x80
  // alone, so the result is 0; from 0x1480 it leaves GPIO as well, so 0x480 stays. Unlike
  // power_on, power_off does not touch GPIO on behalf of another device.
  const Case cases[] = {
      {ADC, 0x1080, 0x0},                             // last peripheral-bus clock: bridge off too
      {ADC, 0x1480, 0x480},                           // GPIO still runs: bridge stays
      {GPIO, 0x490, 0x10},                            // ZDMA is not on the peripheral bus
      {BDMA, 0x7ff8, 0x7f78},                         // the bridge alone, whatever runs
      {ZDMA, 0x7ff8, 0x7fe8}, {UART0, 0x5c0, 0x4c0},  // GPIO stays on: only power_off(GPIO) clears it
      {TIMER, 0x8c, 0x4},                             // idle bit kept
  };
  for (const Case& c : cases) {
    testbus::reset();
    testbus::set(CLKCON.address, c.from);
    power_off(c.device);
    EXPECT_EQ(testbus::get(CLKCON.address), c.to)
        << "power_off(" << int(c.device) << ") from 0x" << std::hex << c.from;
    EXPECT_EQ(power_status(c.device), OFF) << "device " << int(c.device) << " off";
  }
}

TEST_F(FwIndicators, PowerStatusReadsOneBit) {
  testbus::set(CLKCON.address, 0x7ff8);
  for (uint8_t d : {IIS, IIC, ADC, RTC, GPIO, UART1, UART0, BDMA, LCD, SIO, ZDMA, TIMER})
    EXPECT_EQ(power_status(d), ON) << "device " << int(d) << " after start-up";
  // Clears one bit and leaves its neighbours set, so a mask that is off by one or too wide shows
  // up in the next two checks.
  testbus::set(CLKCON.address, 0x7ff8 & ~(1u << UART0));
  EXPECT_EQ(power_status(UART0), OFF);
  EXPECT_EQ(power_status(UART1), ON) << "neighbour bit";
}

TEST_F(FwIndicators, LedOperationsChangeOnlyTheSelectedBits) {
  struct Case {
    const char* op;
    void (*fn)(uint8);
    uint8_t led;
    uint32_t from, to;
  };
  // The LEDs light on a 0 bit: left is 0x200 and right is 0x400. Switching on therefore clears
  // bits and switching off sets them. Toggling both from 0x430 flips 0x600 and gives 0x230, with
  // the low bits kept.
  const Case cases[] = {
      {"on", led_on, LEFT_LED, 0xffffffff, 0xfffffdff},
      {"on", led_on, RIGHT_LED, 0xffffffff, 0xfffffbff},
      {"on", led_on, LEFT_LED | RIGHT_LED, 0x0000063f, 0x0000003f},
      {"off", led_off, LEFT_LED, 0x00000000, 0x00000200},
      {"off", led_off, LEFT_LED | RIGHT_LED, 0x00000030, 0x00000630},
      {"toggle", led_toggle, LEFT_LED | RIGHT_LED, 0x00000430, 0x00000230},  // one lit, one dark: swapped
      {"toggle", led_toggle, RIGHT_LED, 0xffffffff, 0xfffffbff},
  };
  for (const Case& c : cases) {
    testbus::reset();
    testbus::set(PDATB.address, c.from);
    c.fn(c.led);
    const std::vector<Access> expected = {{'R', PDATB.address, c.from, 4}, {'W', PDATB.address, c.to, 4}};
    EXPECT_EQ(testbus::log(), expected)
        << "led_" << c.op << "(" << int(c.led) << ") from 0x" << std::hex << c.from;
  }
}

TEST_F(FwIndicators, LedStatusIsOnWhileEverySelectedLedIsLit) {
  struct Case {
    uint32_t pdatb;
    uint8_t left, right, both;
  };
  // For a mask of both LEDs the answer is ON only if both bits are 0, so one lit LED still reads
  // OFF. In 0x1ff bits 9 and 10 are clear and both are lit.
  const Case cases[] = {
      {0xffffffff, OFF, OFF, OFF},
      {0xfffffdff, ON, OFF, OFF},  // left lit only
      {0xfffffbff, OFF, ON, OFF},
      {0x000001ff, ON, ON, ON},  // both lit, other pins high
  };
  for (const Case& c : cases) {
    testbus::set(PDATB.address, c.pdatb);
    EXPECT_EQ(led_status(LEFT_LED), c.left) << "left, PDATB 0x" << std::hex << c.pdatb;
    EXPECT_EQ(led_status(RIGHT_LED), c.right) << "right, PDATB 0x" << std::hex << c.pdatb;
    EXPECT_EQ(led_status(LEFT_LED | RIGHT_LED), c.both) << "both, PDATB 0x" << std::hex << c.pdatb;
  }
  testbus::set(PDATB.address, 0xffffffff);
  led_on(LEFT_LED);
  EXPECT_EQ(led_status(LEFT_LED), ON) << "after led_on(LEFT_LED)";
  EXPECT_EQ(led_status(RIGHT_LED), OFF) << "right untouched by led_on(LEFT_LED)";
}

TEST_F(FwIndicators, LedsInitMakesThePinsOutputsAndDark) {
  testbus::set(CLKCON.address, 0);
  testbus::set(PCONB.address, 0x7ff);
  // Starts with both LEDs lit, since 0 lights them, so that the two switch-off writes have a
  // visible effect. Each LED gets its own read and write: 0 to 0x400, then 0x400 to 0x600.
  testbus::set(PDATB.address, 0);
  leds_init();
  const std::vector<Access> expected = {
      {'R', CLKCON.address, 0, 4},    {'W', CLKCON.address, 0x480, 4},  // GPIO and the bridge
      {'R', PCONB.address, 0x7ff, 4}, {'W', PCONB.address, 0x1ff, 4},
      {'R', PDATB.address, 0, 4},     {'W', PDATB.address, 0x400, 4},  // right off
      {'R', PDATB.address, 0x400, 4}, {'W', PDATB.address, 0x600, 4},  // then left off
  };
  EXPECT_EQ(testbus::log(), expected) << "leds_init sequence";
}

// Which segments each digit lights (a segment lights on a 0 bit), drawn from
// the usual shapes: bits top 7, upper right 6, lower right 5, bottom 3, lower
// left 2, middle 1, upper left 0.
TEST_F(FwIndicators, DigitTableDrawsTheUsualShapes) {
  enum : uint8_t {
    TOP = 1 << 7,
    UR = 1 << 6,
    LR = 1 << 5,
    BOTTOM = 1 << 3,
    LL = 1 << 2,
    MID = 1 << 1,
    UL = 1 << 0
  };
  // Indexed by digit and written as the segments that are lit, the opposite sense to hex2segs.
  const uint8_t lit[16] = {
      TOP | UR | LR | BOTTOM | LL | UL,        // 0
      UR | LR,                                 // 1
      TOP | UR | MID | LL | BOTTOM,            // 2
      TOP | UR | MID | LR | BOTTOM,            // 3
      UL | MID | UR | LR,                      // 4
      TOP | UL | MID | LR | BOTTOM,            // 5
      TOP | UL | MID | LL | LR | BOTTOM,       // 6
      TOP | UR | LR,                           // 7
      TOP | UR | LR | BOTTOM | LL | UL | MID,  // 8
      TOP | UR | LR | BOTTOM | UL | MID,       // 9
      TOP | UR | LR | LL | UL | MID,           // A
      UL | LL | MID | LR | BOTTOM,             // b
      TOP | UL | LL | BOTTOM,                  // C
      UR | LR | MID | LL | BOTTOM,             // d
      TOP | UL | MID | LL | BOTTOM,            // E
      TOP | UL | MID | LL,                     // F
  };
  for (int d = 0; d < 16; ++d) {
    // The cast cuts the complement back to 8 bits, because ~ works on an int and would give a
    // negative number. Digit 0 lights 0xed, so its entry must be 0x12.
    EXPECT_EQ(hex2segs[d], static_cast<uint8_t>(~lit[d])) << "digit " << std::hex << d;
    // Bit 4 belongs to none of the seven segments above, so it has to stay 1 in each entry.
    EXPECT_TRUE(hex2segs[d] & 0x10) << "bit 4 set in digit " << std::hex << d;
  }
}

TEST_F(FwIndicators, SegsPutcharShowsTheLowNibble) {
  struct Case {
    uint8_t n;
    uint8_t latch, state;
  };
  // Only the low four bits choose the digit: 0x1a shows A, and 0x31 shows 1. The state read back
  // is that nibble, not the latch pattern.
  const Case cases[] = {{0x1a, 0x18, 0xa}, {8, 0x10, 8}, {0, 0x12, 0}, {0xff, 0x78, 0xf}, {0x31, 0x9f, 1}};
  for (const Case& c : cases) {
    testbus::reset();
    segs_putchar(c.n);
    EXPECT_EQ(testbus::writes(), (std::vector<Access>{{'W', SEGS_ADDRESS, c.latch, 1}}))
        << "segs_putchar(0x" << std::hex << int(c.n) << ")";
    EXPECT_EQ(segs_status(), c.state) << "segs_status after segs_putchar(0x" << std::hex << int(c.n) << ")";
  }
}

TEST_F(FwIndicators, SegsInitAndOffBlankTheDisplay) {
  // Leaves a digit as the driver's state first, so that the SEGS_OFF check after segs_init does
  // not pass merely because nothing had been shown.
  segs_putchar(3);
  testbus::reset();
  testbus::set(CLKCON.address, 0);
  testbus::set(PCONB.address, 0x10f);
  segs_init();
  // The pin set-up comes before the latch write. PCONB gains only bit 6, from 0x10f to 0x14f, and
  // 0xff blanks the display because a segment lights on a 0 bit.
  const std::vector<Access> expected = {
      {'R', CLKCON.address, 0, 4},    {'W', CLKCON.address, 0x480, 4},
      {'R', PCONB.address, 0x10f, 4}, {'W', PCONB.address, 0x14f, 4},  // PB6 nGCS1
      {'W', SEGS_ADDRESS, 0xff, 1},
  };
  EXPECT_EQ(testbus::log(), expected) << "segs_init sequence; the latch is never read";
  EXPECT_EQ(segs_status(), SEGS_OFF);

  // Shows a digit again, so that segs_off has a state to change; the log is then cleared to leave
  // its single write.
  segs_putchar(5);
  testbus::clear_log();
  segs_off();
  EXPECT_EQ(testbus::writes(), (std::vector<Access>{{'W', SEGS_ADDRESS, 0xff, 1}})) << "segs_off";
  EXPECT_EQ(segs_status(), 0xff) << "state after segs_off";
}

}  // namespace
