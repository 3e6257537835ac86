// UART0: reset values, FIFO counts and full flags, character time, interrupts.
#include <gtest/gtest.h>

#include "board_fixture.h"
#include "peripherals/uart.h"

namespace emu::test {
namespace {

// Drives one emulated UART through register reads and writes and checks, at exact MCLK cycles,
// what a guest program would see. Several tests build a Console, which configures the UART and
// gathers sent bytes in a string; the others wire up a context and UART by hand. Bytes enter
// through UTXH or receive(), run_to() moves time on, and the results show in the status registers,
// the string or the interrupt controller. Line format and UBRDIV must be set before a byte moves,
// because the expected cycles are multiples of kChar.
constexpr uint32_t U = 0x01d00000;
constexpr uint32_t ULCON = U + 0x00, UCON = U + 0x04, UFCON = U + 0x08, UTRSTAT = U + 0x10, UFSTAT = U + 0x18,
                   UTXH = U + 0x20, URXH = U + 0x24, UBRDIV = U + 0x28;
constexpr uint32_t kRxFull = 1u << 8, kTxFull = 1u << 9;
// Bit numbers in INTPND, to be shifted by the reader, unlike the ready-made UFSTAT masks above.
constexpr unsigned kUrxd0 = 7, kUtxd0 = 3;
// 8N1 at UBRDIV 33: 10 bits of 16 * 34 MCLK cycles.
constexpr uint64_t kChar = 10 * 16 * 34;

// c is declared before u because u is constructed from it. The sink captures this, so a Console
// has to stay where it was built.
struct Console {
  BoardContext c;
  Uart u{c, 0, U};
  std::string out;
  // Bit 0 of ucon turns the receiver on and bit 2 the transmitter: 5 enables both, 1 only the
  // receiver, 0 neither.
  Console(uint32_t ucon = 5) {
    u.set_sink([this](uint8_t b) { out += char(b); });
    c.wr(u, UFCON, 1);
    c.wr(u, ULCON, 3);
    c.wr(u, UBRDIV, 33);
    c.wr(u, UCON, ucon);
  }
};

TEST(BoardUart, ResetValues) {
  BoardContext c;
  Uart u(c, 0, U);
  EXPECT_EQ(c.rd(u, UTRSTAT), 0x6u) << "UTRSTAT: transmitter and buffer empty";
  EXPECT_EQ(c.rd(u, UFSTAT), 0x0u) << "UFSTAT: both FIFOs empty";
  EXPECT_EQ(c.rd(u, ULCON), 0x0u) << "ULCON";
  EXPECT_EQ(c.rd(u, UCON), 0x0u) << "UCON";
}

TEST(BoardUart, CharacterTimeFollowsUbrdivAndLineFormat) {
  // A character is a start bit, the data bits, an optional parity bit and the stop bits, each
  // lasting 16 * (UBRDIV + 1) cycles. For 8E1 that is 1 + 8 + 1 + 1 = 11 bits, or 5984 cycles at
  // UBRDIV 33.
  struct {
    uint32_t ulcon, ubrdiv;
    uint64_t cycles;
  } rows[] = {{3, 33, 10 * 16 * 34},              // 8N1
              {3 | 4, 33, 11 * 16 * 34},          // 8N2
              {3 | (5u << 3), 33, 11 * 16 * 34},  // 8E1
              {0, 416, 7 * 16 * 417}};            // 5N1 at 9600 baud of 64 MHz
  for (auto& r : rows) {
    BoardContext c;
    Uart u(c, 0, U);
    c.wr(u, ULCON, r.ulcon);
    c.wr(u, UBRDIV, r.ubrdiv);
    EXPECT_EQ(u.char_cycles(), r.cycles) << "ULCON " << r.ulcon << " UBRDIV " << r.ubrdiv;
  }
}

TEST(BoardUart, TransmitFifoCountsAndFullFlag) {
  Console k(1);  // transmitter off: the FIFO only fills
  for (int i = 0; i < 15; ++i) k.c.wr(k.u, UTXH, 'a' + i);
  EXPECT_EQ(k.c.rd(k.u, UFSTAT), 15u << 4) << "15 bytes: Tx count 15, not full";
  k.c.wr(k.u, UTXH, 'p');
  EXPECT_EQ(k.c.rd(k.u, UFSTAT), kTxFull) << "16 bytes: full bit, count field 0";
  k.c.wr(k.u, UTXH, 'q');
  EXPECT_EQ(k.c.guest_errors.size(), 1u) << "a write to a full FIFO is reported";
}

TEST(BoardUart, BytesLeaveOneCharacterTimeApart) {
  Console k;
  k.c.wr(k.u, UTXH, 'O');
  k.c.wr(k.u, UTXH, 'K');
  EXPECT_EQ(k.c.rd(k.u, UTRSTAT) & 4, 0u) << "transmitter busy";
  // The first byte is due at cycle 5440, so stopping at 5439 catches one that leaves early.
  k.c.run_to(kChar - 1);
  EXPECT_EQ(k.out, "") << "nothing before the first character time";
  k.c.run_to(kChar);
  EXPECT_EQ(k.out, "O") << "first byte after one character";
  k.c.run_to(2 * kChar);
  EXPECT_EQ(k.out, "OK") << "second byte one character later";
  EXPECT_EQ(k.c.rd(k.u, UTRSTAT), 0x6u) << "transmitter empty again";
}

TEST(BoardUart, ReceiveFifoFillsToFullAndNothingIsLost) {
  Console k;
  for (int i = 0; i < 20; ++i) k.u.receive(uint8_t('A' + i));
  k.c.run_to(kChar - 1);
  // The mask 0x10f keeps the Rx count (bits 0-3) and the Rx full bit, leaving out the Tx fields.
  EXPECT_EQ(k.c.rd(k.u, UFSTAT) & 0x10f, 0u) << "first byte still on the line";
  k.c.run_to(kChar);
  EXPECT_EQ(k.c.rd(k.u, UFSTAT) & 0x10f, 1u) << "one byte after one character time";
  k.c.run_to(15 * kChar);
  EXPECT_EQ(k.c.rd(k.u, UFSTAT) & 0x10f, 15u) << "15 bytes";
  // 40 character times are more than the 20 queued bytes need, so only a full FIFO can hold the
  // count at 16.
  k.c.run_to(40 * kChar);
  EXPECT_EQ(k.c.rd(k.u, UFSTAT) & 0x10f, kRxFull) << "16 bytes: full bit, count field 0";
  EXPECT_EQ(k.c.rd(k.u, URXH), uint32_t('A')) << "the first byte comes out first";
  EXPECT_EQ(k.c.rd(k.u, UFSTAT) & 0x10f, 15u) << "one read pops one byte";
  std::string rest;
  for (int i = 0; i < 19; ++i) {
    // Each pass leaves time for one waiting byte to refill the slot freed by the previous read.
    k.c.run_to(k.c.clock + kChar);
    rest += char(k.c.rd(k.u, URXH));
  }
  EXPECT_EQ(rest, "BCDEFGHIJKLMNOPQRST") << "the terminal waited while the FIFO was full";
}

TEST(BoardUart, ReceiverOffKeepsBytesAtTheTerminal) {
  Console k(0);
  k.u.receive('x');
  k.c.run_to(10 * kChar);
  EXPECT_EQ(k.c.rd(k.u, UFSTAT), 0u) << "receiver off";
  k.c.wr(k.u, UCON, 5);
  // The character time counts from the moment the receiver is enabled; the ten spent waiting earn
  // nothing.
  k.c.run_to(k.c.clock + kChar);
  EXPECT_EQ(k.c.rd(k.u, URXH), uint32_t('x')) << "delivered once the receiver is on";
}

TEST(BoardUart, WithoutFifosTheStatusBitsTrackOneHoldingRegister) {
  BoardContext c;
  Uart u(c, 0, U);
  c.wr(u, ULCON, 3);
  c.wr(u, UBRDIV, 33);
  c.wr(u, UCON, 5);  // UFCON 0: no FIFOs
  u.receive('a');
  u.receive('b');
  c.run_to(kChar);
  EXPECT_EQ(c.rd(u, UTRSTAT) & 1, 1u) << "Rx data ready";
  // Two more character times would be enough for 'b' to overwrite 'a' if the receiver did not wait
  // for the read.
  c.run_to(3 * kChar);
  EXPECT_EQ(c.rd(u, URXH), uint32_t('a')) << "the holding register kept the first byte";
  EXPECT_EQ(c.rd(u, UTRSTAT) & 1, 0u) << "ready clears when URXH is read";
  c.run_to(c.clock + kChar);
  EXPECT_EQ(c.rd(u, URXH), uint32_t('b')) << "the second byte followed";
  c.wr(u, UTXH, 'x');
  EXPECT_EQ(c.rd(u, UTRSTAT) & 6, 2u) << "holding register free again, transmitter busy";
  c.run_to(c.clock + kChar);
  EXPECT_EQ(c.rd(u, UTRSTAT) & 6, 6u) << "transmitter empty after one character";
}

TEST(BoardUart, InterruptRequests) {
  // Rx trigger at 4 bytes (UFCON [5:4] = 00), pulse type; Tx at empty.
  Console k;
  k.c.wr(k.c.intc, INTMSK, 0);
  for (int i = 0; i < 4; ++i) k.u.receive('0' + i);
  k.c.run_to(3 * kChar);
  EXPECT_EQ(k.c.rd(k.c.intc, INTPND) & (1u << kUrxd0), 0u) << "3 bytes: below the Rx trigger";
  k.c.run_to(4 * kChar);
  EXPECT_NE(k.c.rd(k.c.intc, INTPND) & (1u << kUrxd0), 0u) << "4 bytes: URXD0 requested";
  // Clears all pending requests, so the UTXD0 bit checked below must come from sending 'z' and not
  // from an earlier request.
  k.c.wr(k.c.intc, I_ISPC, 0xffffffff);
  k.c.wr(k.u, UTXH, 'z');
  k.c.run_to(k.c.clock + kChar);
  EXPECT_NE(k.c.rd(k.c.intc, INTPND) & (1u << kUtxd0), 0u) << "Tx FIFO back to empty: UTXD0 requested";
}

}  // namespace
}  // namespace emu::test
