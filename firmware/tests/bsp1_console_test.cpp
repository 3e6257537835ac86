// The console on UART0: set-up registers, number output, line and number input.
#include <climits>
#include <cstring>
#include <string>

#include "bsp1_support.h"
#include "power.h"
#include "s3c44b0x.h"
#include "system.h"
#include "testbus.h"
#include "uart.h"

namespace {

using testbus::Access;

// Each test starts from a reset bus and a 64 MHz mclk. The clock is set again here because
// uart0_init works out its divisor from it and DivisorFollowsTheClock changes it.
class FwConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    testbus::reset();
    mclk = 64000000;
  }
};

TEST_F(FwConsole, InitWritesTheRegistersInOrder) {
  testbus::set(CLKCON.address, 0);
  testbus::set(PCONE.address, 0x3ffff);  // every pin field set: only PE1, PE2 may change
  testbus::set(PUPE.address, 0x1f0);
  uart0_init();
  const std::vector<Access> expected = {
      {'R', CLKCON.address, 0, 4},      {'W', CLKCON.address, 0x580, 4},   // UART0, GPIO, bridge
      {'R', PCONE.address, 0x3ffff, 4}, {'W', PCONE.address, 0x3ffeb, 4},  // PE1 TxD0, PE2 RxD0
      {'R', PUPE.address, 0x1f0, 4},    {'W', PUPE.address, 0x1f6, 4},
      {'W', UFCON0.address, 1, 4},      {'W', UMCON0.address, 0, 4},
      {'W', ULCON0.address, 3, 4},      {'W', UBRDIV0.address, 33, 4},  // 64 MHz / 16 / 115200 - 1
      {'W', UCON0.address, 5, 4},
  };
  EXPECT_EQ(testbus::log(), expected) << "uart0_init register sequence";
}

// The clock changes after SetUp but before uart0_init, so the divisor has to come from mclk at the
// time of the call. Here 8000000 / 16 / 115200 is 4.34, and less 1 it is cut to 3.
TEST_F(FwConsole, DivisorFollowsTheClock) {
  mclk = 8000000;  // before the PLL is set
  uart0_init();
  EXPECT_EQ(testbus::writes_to(UBRDIV0.address), std::vector<uint32_t>{3}) << "8 MHz / 16 / 115200 - 1";
}

TEST_F(FwConsole, PutcharWaitsWhileTheTransmitFifoIsFull) {
  // Successive status reads give full, full, then room. The byte write must therefore follow the
  // third read, and a driver that sent without polling again would log fewer reads.
  testbus::script(UFSTAT0.address, {UFSTAT_TX_FULL, UFSTAT_TX_FULL, 0});
  uart0_putchar('x');
  const std::vector<Access> expected = {{'R', UFSTAT0.address, UFSTAT_TX_FULL, 4},
                                        {'R', UFSTAT0.address, UFSTAT_TX_FULL, 4},
                                        {'R', UFSTAT0.address, 0, 4},
                                        {'W', UTXH0.address, 'x', 1}};
  EXPECT_EQ(testbus::log(), expected) << "one byte, sent only once the FIFO has room";
}

TEST_F(FwConsole, PutsSendsTheBytesUnchanged) {
  uart0_puts("a\nb");
  EXPECT_EQ(bsp1::console_output(), std::string("\x61\x0a\x62")) << "no carriage return added";
  // Drops the bytes of the first string, so that the check below sees only what the empty string
  // sends.
  testbus::clear_log();
  uart0_puts("");
  EXPECT_TRUE(testbus::writes().empty()) << "an empty string sends nothing";
}

TEST_F(FwConsole, PutintTable) {
  struct Case {
    int32_t value;
    const char* text;
  };
  // The tens check that a final zero digit is kept. INT32_MIN is the edge case: its magnitude,
  // 2147483648, does not fit in an int32_t, so negating it as a signed value would overflow.
  const Case cases[] = {
      {0, "0"},
      {5, "5"},
      {-5, "-5"},
      {10, "10"},
      {-10, "-10"},
      {1234567890, "1234567890"},
      {INT32_MAX, "2147483647"},
      {INT32_MIN, "-2147483648"},
  };
  for (const Case& c : cases) {
    testbus::clear_log();
    uart0_putint(c.value);
    EXPECT_EQ(bsp1::console_output(), c.text) << "uart0_putint(" << c.value << ")";
  }
}

TEST_F(FwConsole, PuthexTable) {
  struct Case {
    uint32_t value;
    const char* text;
  };
  // Digits are lower case with no prefix and no leading zeros, yet inner and trailing zeros stay:
  // 0x0c100000 loses only its first digit. The last two values have the top bit set and must be
  // treated as unsigned.
  const Case cases[] = {
      {0, "0"},
      {0xa, "a"},
      {0x10, "10"},
      {0x0c100000, "c100000"},
      {0xffffffff, "ffffffff"},
      {0x80000001, "80000001"},
  };
  for (const Case& c : cases) {
    testbus::clear_log();
    uart0_puthex(c.value);
    EXPECT_EQ(bsp1::console_output(), c.text) << "uart0_puthex(0x" << std::hex << c.value << ")";
  }
}

// A driver that looked only at the receive count would wait for ever on a full FIFO, so the full
// flag has to end the wait too. URXH0 must be read just once, since each read takes a byte out of
// the FIFO.
TEST_F(FwConsole, GetcharWaitsForACountOrAFullFifo) {
  // Empty, then a full FIFO, which reads a count of 0 with the full flag set.
  testbus::script(UFSTAT0.address, {0, 0, UFSTAT_RX_FULL});
  testbus::script(URXH0.address, {0x41});
  EXPECT_EQ(uart0_getchar(), 'A') << "the first byte of a full FIFO at once";
  const std::vector<Access> expected = {{'R', UFSTAT0.address, 0, 4},
                                        {'R', UFSTAT0.address, 0, 4},
                                        {'R', UFSTAT0.address, UFSTAT_RX_FULL, 4},
                                        {'R', URXH0.address, 0x41, 1}};
  EXPECT_EQ(testbus::log(), expected) << "status polled until data, then one read of URXH0";
}

TEST_F(FwConsole, GetsStoresEveryByteButTheLineFeed) {
  bsp1::type_on_console("a\r\b\x7f\xf1z\nnext");
  char line[16];
  // The filler makes a missing NUL visible: without it the string comparison would run on into the
  // '#' bytes.
  std::memset(line, '#', sizeof line);
  uart0_gets(line);
  EXPECT_STREQ(line, "a\r\b\x7f\xf1z") << "no line editing; carriage return, backspace, delete kept";
  EXPECT_EQ(uart0_getchar(), 'n') << "the line feed ends the line and nothing more is read";
}

TEST_F(FwConsole, BoundedGetsNeverWritesPastItsBuffer) {
  struct Case {
    std::string input;
    uint32_t size;
    std::string stored;
  };
  // The size includes the NUL, so a size of 4 stores at most three characters and a size of 1
  // stores none.
  const Case cases[] = {
      {"abc\n", 4, "abc"},       // fits exactly
      {"abcd\n", 4, "abc"},      // one too many: dropped
      {"abcdefgh\n", 4, "abc"},  // rest of the line dropped
      {"\n", 4, ""},
      {"abc\n", 1, ""},  // room for the NUL only
  };
  for (const Case& c : cases) {
    testbus::reset();
    // The X marks the start of the next input. If the call left part of a long line unread, the
    // getchar below would return that part instead.
    bsp1::type_on_console(c.input + "X");
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    uart0_gets_bounded(buffer, c.size);
    EXPECT_STREQ(buffer, c.stored.c_str()) << "input " << c.input.size() << " bytes, buffer " << c.size;
    // The largest size is 4 and the array has 8 bytes, so this index stays inside the array while
    // lying just past what the call may write.
    EXPECT_EQ(buffer[c.size], '#') << "byte after the buffer of " << c.size << " untouched";
    EXPECT_EQ(uart0_getchar(), 'X') << "the whole line, up to its line feed, is consumed";
  }
  testbus::reset();
  bsp1::type_on_console("ab\nX");
  char untouched = '#';
  uart0_gets_bounded(&untouched, 0);
  EXPECT_EQ(untouched, '#') << "a zero-size buffer is never written";
  EXPECT_EQ(uart0_getchar(), 'X') << "and its line is consumed";
}

TEST_F(FwConsole, GetintTable) {
  struct Case {
    std::string line;
    int32_t value;
  };
  // Each byte after a leading minus is taken as value * 10 + (byte - 48), with no check that it is
  // a digit. "1a" gives 10 + 49 = 59; "--3" gives -3, then -30 + 3 = -27, which the first sign
  // turns into 27.
  const Case cases[] = {
      {"12", 12},
      {"-7", -7},
      {"", 0},
      {"12\r", 85},   // carriage return adds 13 - 48 as a last digit
      {"1a", 59},     // 'a' counts 97 - 48
      {"+5", -45},    // '+' counts 43 - 48
      {"--3", 27},    // second '-' counts 45 - 48
      {"\xf1", 193},  // an ISO-8859-1 byte is unsigned: 241 - 48
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", INT32_MIN},  // wraps
      {"4294967297", 1},          // wraps past 2^32
  };
  for (const Case& c : cases) {
    testbus::reset();
    bsp1::type_on_console(c.line + "\n");
    EXPECT_EQ(uart0_getint(), c.value) << "line \"" << c.line << "\"";
  }
}

TEST_F(FwConsole, GethexTable) {
  struct Case {
    std::string line;
    uint32_t value;
  };
  // Letters count in either case; other bytes add byte - 48 to value * 16. For "0x10" the value
  // goes 0, 72, 72 * 16 + 1 = 1153, then 1153 * 16 = 18448, which is 0x4810.
  const Case cases[] = {
      {"1F", 31},
      {"ff", 255},
      {"0x10", 0x4810},  // 'x' counts 120 - 48 = 72
      {"", 0},
      {"C100000", 0x0c100000},
      {"FFFFFFFF", 0xffffffff},
      {"123456789", 0x23456789},  // wraps: the first digit leaves 32 bits
      {"G", 23},                  // 'G' is no hex letter: 71 - 48
  };
  for (const Case& c : cases) {
    testbus::reset();
    bsp1::type_on_console(c.line + "\n");
    EXPECT_EQ(uart0_gethex(), c.value) << "line \"" << c.line << "\"";
  }
}

// Number lines over 255 bytes: the first 255 count, the rest of the line is
// read and dropped, the next line is read whole.
TEST_F(FwConsole, NumberLinesOver255BytesKeepTheFirst255) {
  // With 254 zeros in front, the next byte is the 255th and last to count, so the result shows
  // exactly where the cut falls: keeping one byte more would turn 7 into 79.
  const std::string zeros(254, '0');
  struct Case {
    std::string line;
    int32_t value;
  };
  const Case cases[] = {
      {zeros + "7", 7},   // 255 bytes: all count
      {zeros + "79", 7},  // 256: the 9 is dropped
      {zeros + "7" + std::string(5000, '9'), 7},
      {"-" + std::string(253, '0') + "42", -4},  // the sign is one of the 255
  };
  for (const Case& c : cases) {
    testbus::reset();
    // The second line detects leftovers: if the tail of the long line stayed in the input, the
    // next uart0_getint would read that instead of 12.
    bsp1::type_on_console(c.line + "\n12\n");
    EXPECT_EQ(uart0_getint(), c.value) << "line of " << c.line.size() << " bytes";
    EXPECT_EQ(uart0_getint(), 12) << "the line after one of " << c.line.size() << " bytes";
  }
  testbus::reset();
  bsp1::type_on_console(std::string(254, '0') + "F" + std::string(300, 'F') + "\n");
  EXPECT_EQ(uart0_gethex(), 0xfu) << "uart0_gethex keeps 255 bytes too";
}

}  // namespace
