// IIS interface: polling and DMA playback and recording, WAV images.
#include "iis.h"

#include "cpu.h"
#include "dma.h"
#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"

namespace {

// IISCON
constexpr uint32 IISCON_ENABLE = 1u << 0;
constexpr uint32 IISCON_PRESCALER = 1u << 1;
constexpr uint32 IISCON_RX_DMA = 1u << 4;
constexpr uint32 IISCON_TX_DMA = 1u << 5;
// IISMOD: master, IIS format, left while LRCK is low, 16 bits per channel,
// codec clock 256 fs, bit clock 32 fs; the transfer mode in bits 7..6.
constexpr uint32 IISMOD_16BIT = 1u << 3;
constexpr uint32 IISMOD_SCLK_32FS = 1u << 0;
constexpr uint32 IISMOD_BASE = IISMOD_16BIT | IISMOD_SCLK_32FS;
constexpr uint32 IISMOD_MODE_MASK = 3u << 6;
constexpr uint32 IISMOD_RX = 1u << 6;
constexpr uint32 IISMOD_TX = 2u << 6;
// IISPSR: prescalers A and B divide by 8: 64 MHz / 8 / 256 = 31 250 frames/s.
constexpr uint32 IISPSR_DIV8 = 0x77;
// IISFCON
constexpr uint32 IISFCON_TX_DMA = 1u << 11;
constexpr uint32 IISFCON_RX_DMA = 1u << 10;
constexpr uint32 IISFCON_TX_FIFO = 1u << 9;
constexpr uint32 IISFCON_RX_FIFO = 1u << 8;
constexpr unsigned IISFCON_TX_COUNT_SHIFT = 4;
constexpr uint32 IISFCON_COUNT_MASK = 0xf;
constexpr uint32 kTxCountWithTwoFree = 6;  // of 8 entries

// Pins: PC0..PC3 IISLRCK, IISDO, IISDI, IISCLK; PE8 CODECLK.
constexpr uint32 PCONC_IIS = 0xff;
constexpr uint32 PUPC_MASK = 0xf;
constexpr uint32 PUPC_IIS = 0xb;  // pull-ups off but on IISDI
constexpr uint32 PCONE_PE8_MASK = 0x30000;
constexpr uint32 PCONE_PE8_CODECLK = 0x20000;
constexpr uint32 PUPE_PE8 = 0x100;

// BDMA0 descriptors.
constexpr uint32 BDISRC_HALFWORD_INC = 0x50000000;    // half-words, address incrementing
constexpr uint32 BDISRC_HALFWORD_FIXED = 0x70000000;  // half-words, address fixed
constexpr uint32 BDIDES_TO_IO_FIXED = 0x70000000;     // memory to I/O, address fixed
constexpr uint32 BDIDES_FROM_IO_INC = 0x90000000;     // I/O to memory, address incrementing
constexpr uint32 BDICNT_IIS = 0x44000000;             // request source IIS
constexpr uint32 BDICNT_INT_AT_END = 3u << 22;
constexpr uint32 BDICNT_AUTO_RELOAD = 1u << 21;
constexpr uint32 BDICNT_ENABLE = 1u << 20;
constexpr uint32 BDICNT_COUNT_MASK = 0xfffff;

constexpr uint32 kWavSlotSize = SYLLABLE_SLOT_SIZE;
constexpr uint32 kFrameBytes = 4;

volatile uint8 flag;  // a DMA transfer is under way; cleared by isr_bdma0
uint8 iomode;

inline uint32 tx_count() { return (IISFCON >> IISFCON_TX_COUNT_SHIFT) & IISFCON_COUNT_MASK; }
inline uint32 rx_count() { return IISFCON & IISFCON_COUNT_MASK; }

void wait_idle() {
  while (flag != 0) port::relax();
}

// A transfer of whole frames only: a trailing partial frame is dropped, so
// nothing past the buffer is read or written.
inline uint32 whole_frames(uint32 length) { return length & ~(kFrameBytes - 1); }

}  // namespace

void iis_init(uint8 mode) {
  power_on(IIS);
  PCONC |= PCONC_IIS;
  PUPC = (PUPC & ~PUPC_MASK) | PUPC_IIS;
  PCONE = (PCONE & ~PCONE_PE8_MASK) | PCONE_PE8_CODECLK;
  PUPE |= PUPE_PE8;
  if (mode == IIS_DMA) {
    IISPSR = IISPSR_DIV8;
    IISMOD = IISMOD_BASE;
    IISFCON = 0;
    IISCON = 0;
    bdma0_init();
    bdma0_open(isr_bdma0);
    flag = 0;
  } else if (mode == IIS_POLLING) {
    IISPSR = IISPSR_DIV8;
    IISMOD = IISMOD_BASE | IISMOD_TX | IISMOD_RX;
    IISFCON = IISFCON_TX_FIFO | IISFCON_RX_FIFO;
    IISCON = IISCON_PRESCALER | IISCON_ENABLE;
  }
  iomode = mode;
}

void iis_putSample(int16 ch0, int16 ch1) {
  while (tx_count() > kTxCountWithTwoFree) port::relax();
  IISFIF = static_cast<uint16>(ch0);
  IISFIF = static_cast<uint16>(ch1);
}

void iis_getSample(int16* ch0, int16* ch1) {
  while (rx_count() <= 1) port::relax();
  *ch0 = static_cast<int16>(IISFIF.read());
  *ch1 = static_cast<int16>(IISFIF.read());
}

void iis_play(int16* buffer, uint32 length, uint8 loop) {
  if (iomode == IIS_POLLING) {
    const uint32 frames = length / kFrameBytes;
    for (uint32 f = 0; f < frames; ++f) iis_putSample(buffer[2 * f], buffer[2 * f + 1]);
  } else if (iomode == IIS_DMA) {
    const uint32 count = whole_frames(length & BDICNT_COUNT_MASK);
    // A transfer of nothing would never raise its end interrupt.
    if (count == 0) return;
    wait_idle();
    BDISRC0 = port::addr_of(buffer) | BDISRC_HALFWORD_INC;
    BDIDES0 = BDIDES_TO_IO_FIXED | IISFIF.address;
    BDCON0 = 0;
    BDICNT0 = count | BDICNT_IIS | (loop ? BDICNT_AUTO_RELOAD : BDICNT_INT_AT_END);
    BDICNT0 |= BDICNT_ENABLE;
    IISMOD = (IISMOD & ~IISMOD_MODE_MASK) | IISMOD_TX;
    IISFCON = IISFCON_TX_DMA | IISFCON_TX_FIFO;
    IISCON = IISCON_TX_DMA | IISCON_PRESCALER | IISCON_ENABLE;
    flag = 1;
  }
}

void iis_rec(int16* buffer, uint32 length) {
  if (iomode == IIS_POLLING) {
    const uint32 frames = length / kFrameBytes;
    for (uint32 f = 0; f < frames; ++f) {
      int16 l, r;
      iis_getSample(&l, &r);
      buffer[2 * f] = l;
      buffer[2 * f + 1] = r;
    }
  } else if (iomode == IIS_DMA) {
    const uint32 count = whole_frames(length & BDICNT_COUNT_MASK);
    if (count == 0) return;
    wait_idle();
    BDISRC0 = BDISRC_HALFWORD_FIXED | IISFIF.address;
    BDIDES0 = port::addr_of(buffer) | BDIDES_FROM_IO_INC;
    BDCON0 = 0;
    BDICNT0 = count | BDICNT_IIS | BDICNT_INT_AT_END;
    BDICNT0 |= BDICNT_ENABLE;
    IISMOD = (IISMOD & ~IISMOD_MODE_MASK) | IISMOD_RX;
    IISFCON = IISFCON_RX_DMA | IISFCON_RX_FIFO;
    IISCON = IISCON_RX_DMA | IISCON_PRESCALER | IISCON_ENABLE;
    flag = 1;
  }
}

void IRQ_HANDLER isr_bdma0(void) {
  // The count reaches zero when the last half-word has entered the transmit
  // FIFO, up to four frames before it is sent: the interface runs on until the
  // FIFO has drained, or those frames would never play. At most 128 us.
  if (IISCON & IISCON_TX_DMA)
    while (tx_count() != 0) port::relax();
  IISCON &= ~IISCON_ENABLE;
  flag = 0;
  I_ISPC = BIT_BDMA0;
}

void iis_pause(void) {
  IISCON &= ~IISCON_ENABLE;
  flag = 0;
}

void iis_continue(void) {
  IISCON |= IISCON_ENABLE;
  flag = 1;
}

uint8 iis_status(void) { return flag; }

void iis_playwawFile(uint8* fileAddr) {
  // The tag and its count must lie in the slot, and the samples are cut at
  // its end: an image without the tag plays nothing.
  constexpr uint32 kHeader = 8;  // "data" and the 32-bit count
  for (uint32 off = 0; off + kHeader <= kWavSlotSize; ++off) {
    const uint8* p = fileAddr + off;
    if (p[0] != 'd' || p[1] != 'a' || p[2] != 't' || p[3] != 'a') continue;
    uint32 count = p[4] | (uint32(p[5]) << 8) | (uint32(p[6]) << 16) | (uint32(p[7]) << 24);
    const uint32 room = kWavSlotSize - off - kHeader;
    if (count > room) count = room;
    iis_play(reinterpret_cast<int16*>(fileAddr + off + kHeader), count, 0);
    return;
  }
}
