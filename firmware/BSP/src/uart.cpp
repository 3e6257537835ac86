/*
 * Drives UART0 as a polled console: single characters go through the hardware FIFOs, and the
 * string and number routines are built on those two calls. uart0_init must run first, since it
 * powers the block and sets pins, frame and baud rate. Output and input both block, and input
 * lines end at a line feed, which is dropped.
 */
#include "uart.h"

#include "common_conf.h"
#include "cpu.h"
#include "power.h"
#include "s3c44b0x.h"
#include "system.h"

namespace {

constexpr uint32 PCONE_CONSOLE_MASK = 0x3c;  // PE1, PE2 function fields
// Binary 10 in each of the two 2-bit fields that the mask clears.
constexpr uint32 PCONE_TXD0_RXD0 = 0x28;
constexpr uint32 PUPE_CONSOLE_OFF = 0x6;  // pull-ups of PE1, PE2 off
constexpr uint32 UFCON_FIFO_ON = 0x1;
constexpr uint32 UMCON_NO_AFC = 0x0;
constexpr uint32 ULCON_8N1 = 0x3;
constexpr uint32 UCON_RX_TX_POLLING = 0x5;

// Longest number line uart0_getint and uart0_gethex take, with its NUL.
constexpr uint32 NUMBER_LINE = 256;

char int_text[12];  // "-2147483648" and the NUL
char hex_text[9];   // "ffffffff" and the NUL

}  // namespace

void uart0_init(void) {
  power_on(UART0);
  PCONE = (PCONE & ~PCONE_CONSOLE_MASK) | PCONE_TXD0_RXD0;
  PUPE |= PUPE_CONSOLE_OFF;
  UFCON0 = UFCON_FIFO_ON;
  UMCON0 = UMCON_NO_AFC;
  ULCON0 = ULCON_8N1;
  // The fraction is dropped, so the real rate is at or slightly above the requested one. A later
  // change of mclk needs a new divisor.
  UBRDIV0 = static_cast<uint16>(mclk / 16 / UART0_BAUD_RATE - 1);
  UCON0 = UCON_RX_TX_POLLING;
}

void uart0_putchar(char ch) {
  while (UFSTAT0 & UFSTAT_TX_FULL) port::relax();
  UTXH0 = static_cast<uint8>(ch);
}

char uart0_getchar(void) {
  for (;;) {
    // One read serves both tests; a zero count with the full flag set also ends the wait.
    const uint32 status = UFSTAT0;
    if ((status & UFSTAT_RX_COUNT) != 0 || (status & UFSTAT_RX_FULL) != 0) break;
    port::relax();
  }
  return static_cast<char>(URXH0 & 0xff);
}

void uart0_puts(const char* s) {
  while (*s) uart0_putchar(*s++);
}

void uart0_putint(int32 i) {
  char* p = int_text + sizeof int_text - 1;
  *p = '\0';
  // Taken before the loop, which reduces i to zero.
  const bool negative = i < 0;
  // Digits of a negative value come from its (non-positive) remainders, so the
  // most negative value needs no negation.
  do {
    const int32 r = i % 10;
    *--p = static_cast<char>('0' + (negative ? -r : r));
    i /= 10;
  } while (i != 0);
  if (negative) *--p = '-';
  uart0_puts(p);
}

void uart0_puthex(uint32 i) {
  char* p = hex_text + sizeof hex_text - 1;
  *p = '\0';
  // Runs at least once, so 0 prints as "0"; 0x1a0 gives "1a0", without leading zeros.
  do {
    const uint32 nibble = i & 0xf;
    *--p = static_cast<char>(nibble < 10 ? '0' + nibble : 'a' + nibble - 10);
    i >>= 4;
  } while (i != 0);
  uart0_puts(p);
}

void uart0_gets(char* s) {
  for (char c = uart0_getchar(); c != '\n'; c = uart0_getchar()) *s++ = c;
  *s = '\0';
}

void uart0_gets_bounded(char* s, uint32 size) {
  uint32 n = 0;
  // Excess characters are still consumed, so the next read starts on a fresh line: size 4 keeps
  // "abc" of "abcdef".
  for (char c = uart0_getchar(); c != '\n'; c = uart0_getchar())
    if (n + 1 < size) s[n++] = c;
  if (size > 0) s[n] = '\0';
}

int32 uart0_getint(void) {
  char line[NUMBER_LINE];
  uart0_gets_bounded(line, sizeof line);
  const char* p = line;
  const bool negative = *p == '-';
  if (negative) ++p;
  // Wrapping 32-bit arithmetic; every byte counts its value less '0'.
  uint32 acc = 0;
  // "-12" accumulates 1, then 12, and is negated below; an empty line gives 0.
  for (; *p; ++p) acc = acc * 10 + (static_cast<uint8>(*p) - 48u);
  if (negative) acc = 0u - acc;
  return static_cast<int32>(acc);
}

uint32 uart0_gethex(void) {
  char line[NUMBER_LINE];
  uart0_gets_bounded(line, sizeof line);
  uint32 acc = 0;
  for (const char* p = line; *p; ++p) {
    const uint32 c = static_cast<uint8>(*p);
    // 55 is 'A' - 10 and 87 is 'a' - 10, so "1f" gives 1 * 16 + 15 = 31. Beyond eight digits the
    // leading ones shift out.
    if (c >= 'A' && c <= 'F')
      acc = acc * 16 + (c - 55);
    else if (c >= 'a' && c <= 'f')
      acc = acc * 16 + (c - 87);
    else
      acc = acc * 16 + (c - 48);
  }
  return acc;
}
