// IIS and BDMA against hardware.md §4 and §5 and the clock's own register
// values (polling: IISPSR 0x77, IISMOD 0xC9, IISFCON 0x300, IISCON 0x03; DMA:
// BDISRC0 = buffer | 0x50000000, BDIDES0 0x71D18010, BDICNT0 = length |
// 0x44C00000 or 0x44200000 (loop), then |= EN; IISMOD Tx only, IISFCON 0xA00,
// IISCON 0x23).
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/state.h"
#include "media_fixture.h"
#include "peripherals/bdma.h"
#include "peripherals/iis.h"

namespace emu {
namespace {

constexpr uint32_t IISCON = 0x01D18000, IISMOD = 0x01D18004, IISPSR = 0x01D18008, IISFCON = 0x01D1800C,
                   IISFIF = 0x01D18010;
constexpr uint32_t BDCON0 = 0x01F80000, BDISRC0 = 0x01F80004, BDIDES0 = 0x01F80008, BDICNT0 = 0x01F8000C,
                   BDCCNT0 = 0x01F80018;
// A BDMA channel's registers, by offset from its base.
constexpr uint32_t BDISRC = 0x04, BDIDES = 0x08, BDICNT = 0x0C, BDCSRC = 0x10, BDCDES = 0x14, BDCCNT = 0x18;
constexpr unsigned kBdma0Bit = 17, kBdma1Bit = 16;
// 64 MHz / 8 / 256 = 31,250 frames/s: one frame every 2048 cycles.
constexpr uint64_t kFrame = 2048;

struct Bench {
  test::MediaContext ctx;
  Iis iis{ctx};
  Bdma bdma0{ctx, 0};
  std::vector<std::pair<int16_t, int16_t>> sent;
  std::vector<Iis::FrameKind> kinds;

  Bench() {
    ctx.map(Iis::kBase, Iis::kSize, &iis);
    ctx.map(Bdma::kBase0, Bdma::kSize, &bdma0);
    iis.tx_dma_request = [this] { return bdma0.request(Bdma::kIis); };
    iis.rx_dma_request = [this] { return bdma0.request(Bdma::kIis); };
    bdma0.on_enable = [this] { iis.service_dma(); };
    iis.add_frame_listener([this](int16_t l, int16_t r, Iis::FrameKind k) {
      sent.emplace_back(l, r);
      kinds.push_back(k);
    });
  }
  uint32_t rd(uint32_t a) { return ctx.bus().read32(a); }
  void wr(uint32_t a, uint32_t v) { ctx.bus().write32(a, v); }
  void polling() {
    wr(IISPSR, 0x77);
    wr(IISMOD, 0xC9);
    wr(IISFCON, 0x300);
    wr(IISCON, 0x03);
  }
  void put(int16_t l, int16_t r) {
    ctx.bus().write16(IISFIF, uint16_t(l));
    ctx.bus().write16(IISFIF, uint16_t(r));
  }
  unsigned tx_count() { return (rd(IISFCON) >> 4) & 0xF; }
  unsigned rx_count() { return rd(IISFCON) & 0xF; }
};

TEST(Iis, FramesLeaveAtTheFrameRateOfPrescalerAndCodecClock) {
  struct Case {
    uint32_t psr, mod;
    uint64_t frame_cycles;  // MCLK / fs
  } cases[] = {
      {0x77, 0xC9, 2048},  // 31,250 frames/s
      {0x77, 0xCD, 3072},  // 384 fs
      {0xF0, 0xC9, 4096},  // prescaler 15: /16, 15,625 frames/s
      {0x00, 0xC9, 256},
  };
  for (const Case& c : cases) {
    Bench b;
    b.wr(IISPSR, c.psr);
    b.wr(IISMOD, c.mod);
    b.wr(IISFCON, 0x300);
    b.wr(IISCON, 0x03);  // frame grid from cycle 0
    b.put(1, 2);
    b.put(3, 4);
    b.ctx.run_to(c.frame_cycles - 1);
    EXPECT_EQ(b.tx_count(), 4u) << "psr " << c.psr << " mod " << c.mod
                                << ": nothing leaves before the frame time";
    b.ctx.run_to(c.frame_cycles);
    EXPECT_EQ(b.tx_count(), 2u) << "psr " << c.psr << ": one frame leaves at the frame time";
    b.ctx.run_to(2 * c.frame_cycles - 1);
    EXPECT_EQ(b.tx_count(), 2u) << "psr " << c.psr << ": one frame per frame time";
    b.ctx.run_to(2 * c.frame_cycles);
    EXPECT_EQ(b.tx_count(), 0u) << "psr " << c.psr;
    ASSERT_EQ(b.sent.size(), 2u);
    EXPECT_EQ(b.sent[0], std::make_pair(int16_t(1), int16_t(2))) << "left first, then right";
    EXPECT_EQ(b.sent[1], std::make_pair(int16_t(3), int16_t(4)));
    EXPECT_EQ(b.iis.underruns(), 0u) << "the end of the data is not an underrun";
  }
}

TEST(Iis, FifoCountsAndReadyFlags) {
  Bench b;
  b.polling();
  EXPECT_EQ(b.rd(IISCON) & Iis::CON_TX_READY, Iis::CON_TX_READY) << "empty FIFO has room";
  for (int i = 0; i < 7; i++) b.ctx.bus().write16(IISFIF, uint16_t(i));
  EXPECT_EQ(b.tx_count(), 7u);
  EXPECT_EQ(b.rd(IISCON) & Iis::CON_TX_READY, Iis::CON_TX_READY) << "7 of 8: still room";
  b.ctx.bus().write16(IISFIF, 7);
  EXPECT_EQ(b.tx_count(), 8u);
  EXPECT_EQ(b.rd(IISCON) & Iis::CON_TX_READY, 0u) << "8 of 8: full";
  EXPECT_TRUE(b.ctx.guest_errors.empty());
  b.ctx.bus().write16(IISFIF, 8);
  EXPECT_EQ(b.tx_count(), 8u) << "a ninth entry is dropped";
  EXPECT_EQ(b.ctx.guest_errors.size(), 1u) << "and reported";
  b.wr(IISFCON, 0x100);
  EXPECT_EQ(b.tx_count(), 0u) << "disabling the transmit FIFO empties it";
}

TEST(Iis, RightSampleWrittenJustAfterAFrameTimeLeavesAtMidFrame) {
  Bench b;
  b.polling();
  b.ctx.run_to(kFrame - 5);
  b.ctx.bus().write16(IISFIF, 11);
  b.ctx.run_to(kFrame + 3);  // the frame time passes with only the left sample queued
  EXPECT_EQ(b.tx_count(), 0u);
  b.ctx.bus().write16(IISFIF, 12);
  b.ctx.run_to(kFrame + kFrame / 2 - 1);
  EXPECT_EQ(b.tx_count(), 1u) << "right sample waits for the right half of the frame";
  b.ctx.run_to(kFrame + kFrame / 2);
  EXPECT_EQ(b.tx_count(), 0u);
  ASSERT_EQ(b.sent.size(), 1u);
  EXPECT_EQ(b.sent[0], std::make_pair(int16_t(11), int16_t(12)));
  EXPECT_EQ(b.iis.underruns(), 0u);
}

TEST(Iis, UnderrunIsAGapInsideATransmissionOnly) {
  struct Case {
    const char* what;
    uint64_t resume_at;  // cycle of the next write after one frame was sent at 2048
    bool stop_between;   // IISCON b0 cleared and set again before resuming
    uint64_t underruns, silent_frames;
  } cases[] = {
      // The FIFO is empty at frame 2 (4096); a write before frame 3 sends at 6144.
      {"short gap", 4096 + 100, false, 1, 1},
      {"gap of three frame times", 3 * 2048 + 4096 + 100, false, 1, 4},
      {"longer than the idle gap (50 ms)", 4096 + 4'000'000, false, 0, 0},
      {"interface stopped in between", 4096 + 100, true, 0, 0},
  };
  for (const Case& c : cases) {
    Bench b;
    b.polling();
    uint64_t t0 = 500 * kFrame;  // idle before the first sample: nothing counted
    b.ctx.run_to(t0);
    b.put(1, 1);
    b.ctx.run_to(t0 + c.resume_at);
    if (c.stop_between) {
      b.wr(IISCON, 0x02);
      b.wr(IISCON, 0x03);
    }
    b.put(2, 2);
    b.ctx.run_to(t0 + c.resume_at + 2 * kFrame);
    EXPECT_EQ(b.iis.underruns(), c.underruns) << c.what;
    size_t silent = 0;
    for (auto k : b.kinds) silent += k == Iis::FrameKind::Underrun;
    EXPECT_EQ(silent, c.silent_frames) << c.what << ": silence sent in the gap";
    EXPECT_EQ(b.iis.frames_sent(), 2u) << c.what << ": both frames sent";
  }
}

TEST(Iis, NothingLeavesWhileStoppedOrInAReceiveOnlyMode) {
  struct Case {
    const char* what;
    uint32_t mod, con, fcon;
  } cases[] = {
      {"interface disabled", 0xC9, 0x02, 0x300},
      {"prescaler off", 0xC9, 0x01, 0x300},
      {"receive only", 0x49, 0x03, 0x300},
      {"transmit channel idle", 0xC9, 0x0B, 0x300},
  };
  for (const Case& c : cases) {
    Bench b;
    b.wr(IISPSR, 0x77);
    b.wr(IISMOD, c.mod);
    b.wr(IISFCON, c.fcon);
    b.wr(IISCON, c.con);
    b.put(1, 2);
    b.ctx.run_to(10 * kFrame);
    EXPECT_EQ(b.tx_count(), 2u) << c.what;
    EXPECT_TRUE(b.sent.empty()) << c.what;
  }
}

TEST(Iis, ReceiverTakesOneFrameOfInputPerFrameTime) {
  Bench b;
  b.iis.set_rx_input({10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120});
  b.polling();
  EXPECT_EQ(b.rx_count(), 0u);
  EXPECT_EQ(b.rd(IISCON) & Iis::CON_RX_READY, 0u);
  b.ctx.run_to(kFrame - 1);
  EXPECT_EQ(b.rx_count(), 0u);
  b.ctx.run_to(kFrame);
  EXPECT_EQ(b.rx_count(), 2u);
  EXPECT_EQ(b.rd(IISCON) & Iis::CON_RX_READY, Iis::CON_RX_READY);
  EXPECT_EQ(int16_t(b.ctx.bus().read16(IISFIF)), 10);
  EXPECT_EQ(int16_t(b.ctx.bus().read16(IISFIF)), 20);
  b.ctx.run_to(6 * kFrame);  // frames 2..6: four fit, the fifth is lost
  EXPECT_EQ(b.rx_count(), 8u);
  EXPECT_EQ(b.iis.rx_frames_lost(), 1u);
  std::vector<int16_t> got;
  for (int i = 0; i < 8; i++) got.push_back(int16_t(b.ctx.bus().read16(IISFIF)));
  EXPECT_EQ(got, (std::vector<int16_t>{30, 40, 50, 60, 70, 80, 90, 100}));
  b.ctx.run_to(8 * kFrame);
  EXPECT_EQ(b.rx_count(), 4u) << "frames 7 and 8, silence past the end of the input";
  EXPECT_EQ(b.ctx.bus().read16(IISFIF), 0u) << "the lost frame 6 used up the last input frame";
}

// Frames the core feeds by polling, handed over in one call, leave the IIS
// (its FIFOs and their rings, counts, frame event, receive side), the
// scheduler and the listeners as the same frames run one by one: each frame
// event, a read of IISFCON after it, two samples stored. With the receiver
// running in polling mode, its frames and losses come out the same from the
// last read alone. The cases: more frames than the FIFO holds, fewer (the ring
// left part old, part new, turned to another slot), an odd level (a frame
// taking one entry queued before and one sample).
TEST(Iis, PolledFramesInOneCallAreTheFramesRunOneByOne) {
  constexpr uint64_t kReadAfter = 37;
  struct Case {
    unsigned queued;  // entries in the FIFO before the first frame
    uint64_t frames;
  } cases[] = {{8, 40}, {8, 1}, {8, 3}, {7, 2}, {7, 9}, {2, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.queued << " queued, " << c.frames << " frames");
    std::vector<uint16_t> samples;
    for (uint64_t k = 0; k < 2 * c.frames; ++k) samples.push_back(uint16_t(k * 977 + 3));
    auto start = [&c](Bench& b) {
      b.iis.set_rx_input({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22});
      b.polling();
      for (unsigned k = 0; k < c.queued; ++k) b.ctx.bus().write16(IISFIF, uint16_t(100 + k));
    };
    Bench one, all;
    start(one);
    start(all);
    std::vector<int16_t> run_frames;
    uint64_t runs = 0;
    all.iis.add_frame_run_listener([&](const int16_t* lr, uint64_t n, Iis::FrameKind) {
      run_frames.insert(run_frames.end(), lr, lr + 2 * n);
      ++runs;
    });
    uint32_t status_one = 0, status_all = 0;
    for (uint64_t k = 0; k < c.frames; ++k) {
      one.ctx.run_to((k + 1) * kFrame + kReadAfter);
      status_one = one.rd(IISFCON);
      one.put(int16_t(samples[2 * k]), int16_t(samples[2 * k + 1]));
    }
    all.ctx.clock = c.frames * kFrame + kReadAfter;
    ASSERT_TRUE(all.iis.play_polled(c.frames, samples.data(), c.frames * kFrame, &status_all));
    EXPECT_EQ(status_all, status_one);
    EXPECT_EQ(all.sent, one.sent);
    EXPECT_EQ(all.kinds, one.kinds);
    std::vector<int16_t> sent_lr;
    for (auto [l, r] : one.sent) sent_lr.insert(sent_lr.end(), {l, r});
    EXPECT_EQ(run_frames, sent_lr) << "the run listener hears the same frames";
    EXPECT_LE(runs, 2u) << "in runs, not frame by frame";
    if (c.frames == 40) {
      EXPECT_GT(one.iis.rx_frames_lost(), 0u) << "the receiver ran into a full FIFO on the way";
    }
    StateWriter w_one, w_all;
    one.iis.save(w_one);
    one.ctx.sched.save(w_one);
    all.iis.save(w_all);
    all.ctx.sched.save(w_all);
    EXPECT_EQ(w_all.data(), w_one.data()) << "the IIS and its scheduler";
    Iis::TxFrames f_one, f_all;
    ASSERT_TRUE(one.iis.tx_frames(&f_one));
    ASSERT_TRUE(all.iis.tx_frames(&f_all));
    EXPECT_EQ(f_all.due, f_one.due);
    EXPECT_EQ(f_all.last_ran, f_one.last_ran);
    EXPECT_EQ(f_all.level, c.queued);
    // Both go on alike.
    for (Bench* b : {&one, &all}) b->ctx.run_to((c.frames + 6) * kFrame);
    EXPECT_EQ(all.sent, one.sent);
    EXPECT_EQ(all.iis.underruns(), one.iis.underruns());
  }
}

// The call refuses, with nothing done, whatever it does not cover: a half
// frame (one entry queued), transmit DMA.
TEST(Iis, PolledFramesAreRefusedOutsideAPolledTransmission) {
  const uint16_t samples[2] = {1, 2};
  uint32_t status = 0;
  Bench half;
  half.polling();
  half.ctx.bus().write16(IISFIF, 7);
  StateWriter before;
  half.iis.save(before);
  EXPECT_FALSE(half.iis.play_polled(1, samples, 0, &status));
  StateWriter after;
  half.iis.save(after);
  EXPECT_EQ(after.data(), before.data());
  Bench dma;
  dma.polling();
  for (int16_t k = 0; k < 4; ++k) dma.put(k, k);
  dma.wr(IISCON, 0x23);
  dma.wr(IISFCON, 0xB00);
  EXPECT_FALSE(dma.iis.play_polled(1, samples, 0, &status));
}

// DMA playback of `n` half-words from SDRAM, the way the clock's iis_play sets it up.
void dma_play(Bench& b, uint32_t buf, uint32_t bytes, bool loop) {
  b.wr(IISPSR, 0x77);
  b.wr(IISMOD, 0x09);
  b.wr(IISFCON, 0x000);
  b.wr(IISCON, 0x00);
  b.wr(BDISRC0, buf | 0x50000000);
  b.wr(BDIDES0, 0x71D18010);
  b.wr(BDCON0, 0);
  b.wr(BDICNT0, (bytes & 0xFFFFF) | (loop ? 0x44200000 : 0x44C00000));
  b.wr(BDICNT0, b.rd(BDICNT0) | 0x00100000);
  b.wr(IISMOD, (b.rd(IISMOD) & ~0xC0u) | 0x80);
  b.wr(IISFCON, 0xA00);
  b.wr(IISCON, 0x23);
}

TEST(Bdma, PlaysABufferThroughTheIisAndInterruptsAtTerminalCount) {
  Bench b;
  constexpr uint32_t buf = 0x0c010000;
  for (int i = 0; i < 20; i++) b.ctx.poke16(buf + 2 * i, uint16_t(100 + i));
  dma_play(b, buf, 40, false);  // 10 frames
  EXPECT_EQ(b.tx_count(), 8u) << "the request fills the FIFO at once";
  EXPECT_EQ(b.rd(BDCCNT0), 40u - 16) << "eight half-words moved";
  EXPECT_EQ((b.rd(BDCON0) >> 4) & 3, 1u) << "STE: not at terminal count yet";
  // Each frame time frees two entries, refilled at once: 24 bytes take six frames.
  b.ctx.run_to(6 * kFrame - 1);
  EXPECT_EQ(b.ctx.count(kBdma0Bit), 0u);
  EXPECT_EQ(b.rd(BDCCNT0), 4u);
  b.ctx.run_to(6 * kFrame);
  EXPECT_EQ(b.ctx.count(kBdma0Bit), 1u) << "end interrupt when the count reaches zero";
  EXPECT_EQ(b.rd(BDCCNT0), 0u);
  EXPECT_EQ((b.rd(BDCON0) >> 4) & 3, 2u) << "STE: terminal count";
  EXPECT_EQ(b.rd(BDICNT0) & Bdma::CNT_EN, 0u) << "without auto-reload the channel stops";
  b.ctx.run_to(10 * kFrame);
  ASSERT_EQ(b.sent.size(), 10u);
  for (int i = 0; i < 10; i++)
    EXPECT_EQ(b.sent[i], std::make_pair(int16_t(100 + 2 * i), int16_t(101 + 2 * i))) << "frame " << i;
  EXPECT_EQ(b.ctx.count(kBdma0Bit), 1u);
}

TEST(Bdma, AutoReloadRepeatsTheBufferWithoutInterrupt) {
  Bench b;
  constexpr uint32_t buf = 0x0c020000;
  for (int i = 0; i < 4; i++) b.ctx.poke16(buf + 2 * i, uint16_t(i + 1));
  dma_play(b, buf, 8, true);  // two frames, looped
  b.ctx.run_to(6 * kFrame);
  ASSERT_EQ(b.sent.size(), 6u);
  for (int i = 0; i < 6; i++) {
    int16_t l = (i % 2) ? 3 : 1;
    EXPECT_EQ(b.sent[i], std::make_pair(l, int16_t(l + 1))) << "frame " << i;
  }
  EXPECT_EQ(b.ctx.count(kBdma0Bit), 0u) << "INTS 00: no interrupt";
  EXPECT_EQ(b.rd(BDICNT0) & Bdma::CNT_EN, Bdma::CNT_EN) << "still enabled";
  b.wr(BDCON0, 3);  // cancel
  EXPECT_EQ(b.rd(BDICNT0) & Bdma::CNT_EN, 0u) << "CMD 11 stops the channel";
  EXPECT_EQ(b.rd(BDCON0) & 3, 0u) << "CMD clears itself";
  b.ctx.run_to(20 * kFrame);
  EXPECT_EQ(b.sent.size(), 10u) << "only the four queued frames follow the cancel";
}

TEST(Bdma, RecordsReceivedFramesIntoMemory) {
  Bench b;
  constexpr uint32_t buf = 0x0c030000;
  b.iis.set_rx_input({1, -1, 2, -2, 3, -3, 4, -4, 5, -5});
  // The clock's iis_rec in DMA mode, 16 bytes: four frames.
  b.wr(IISPSR, 0x77);
  b.wr(IISMOD, 0x09);
  b.wr(BDISRC0, 0x71D18010);
  b.wr(BDIDES0, buf | 0x90000000);
  b.wr(BDCON0, 0);
  b.wr(BDICNT0, 16 | 0x44C00000);
  b.wr(BDICNT0, b.rd(BDICNT0) | 0x00100000);
  b.wr(IISMOD, (b.rd(IISMOD) & ~0xC0u) | 0x40);
  b.wr(IISFCON, 0x500);
  b.wr(IISCON, 0x13);
  b.ctx.run_to(3 * kFrame);
  EXPECT_EQ(b.rd(BDCCNT0), 4u) << "three frames moved as they arrived";
  EXPECT_EQ(b.rx_count(), 0u) << "the receive FIFO is emptied at once";
  b.ctx.run_to(4 * kFrame - 1);
  EXPECT_EQ(b.ctx.count(kBdma0Bit), 0u);
  b.ctx.run_to(4 * kFrame);
  EXPECT_EQ(b.ctx.count(kBdma0Bit), 1u) << "end interrupt with the fourth frame";
  std::vector<int16_t> got;
  for (int i = 0; i < 10; i++) got.push_back(int16_t(b.ctx.bus().read16(buf + 2 * i)));
  EXPECT_EQ(got, (std::vector<int16_t>{1, -1, 2, -2, 3, -3, 4, -4, 0, 0})) << "nothing past the byte count";
}

TEST(Bdma, UnitSizeDirectionAndInterruptLinePerChannel) {
  struct Case {
    unsigned channel, dst, irq_bit;
    uint32_t src_dir, des_dir, count;
    uint32_t moved_src, moved_des;  // address change per unit
  } cases[] = {
      {0, 0, kBdma0Bit, 1, 1, 3, 1, 1},             // bytes, both incrementing
      {0, 1, kBdma0Bit, 2, 1, 4, uint32_t(-2), 2},  // half-words, source decrementing
      {1, 2, kBdma1Bit, 1, 3, 8, 4, 0},             // words to a fixed destination
  };
  for (const Case& c : cases) {
    test::MediaContext ctx;
    Bdma ch(ctx, c.channel);
    uint32_t base = c.channel ? Bdma::kBase1 : Bdma::kBase0;
    uint32_t src = 0x0c001000, des = 0x0c002000;
    ch.mmio_write(base + BDISRC, c.dst << 30 | c.src_dir << 28 | src, 4);
    ch.mmio_write(base + BDIDES, 1u << 30 | c.des_dir << 28 | des, 4);
    ch.mmio_write(base + BDICNT, 1u << 30 | 3u << 22 | Bdma::CNT_EN | c.count, 4);
    unsigned unit = 1u << c.dst;
    unsigned units = c.count / unit;
    for (unsigned i = 0; i + 1 < units; i++) ASSERT_TRUE(ch.request(1)) << "unit " << i;
    EXPECT_EQ(ch.mmio_read(base + BDCSRC, 4) & 0x0FFFFFFF, (src + (units - 1) * c.moved_src) & 0x0FFFFFFF)
        << "channel " << c.channel << " dst " << c.dst;
    EXPECT_EQ(ch.mmio_read(base + BDCDES, 4) & 0x0FFFFFFF, des + (units - 1) * c.moved_des);
    EXPECT_EQ(ch.mmio_read(base + BDCCNT, 4), unit) << "one unit left";
    EXPECT_EQ(ctx.count(c.irq_bit), 0u);
    EXPECT_FALSE(ch.request(2)) << "a request from another source is not served";
    ASSERT_TRUE(ch.request(1));
    EXPECT_EQ(ctx.count(c.irq_bit), 1u)
        << "channel " << c.channel << " interrupts on INTPND bit " << c.irq_bit;
    EXPECT_FALSE(ch.request(1)) << "stopped after the terminal count";
  }
}

}  // namespace
}  // namespace emu
