// IIS: the S3C44B0X inter-IC sound interface, window 0x01D18000..0x01D18013.
//
// Registers: IISCON, IISMOD, IISPSR, IISFCON, IISFIF (16-bit entry, +0 on a
// little-endian bus). No interrupt line of its own: it asks BDMA0 for transfers
// (transmit while IISCON b5 and IISFCON b11 are set and the transmit FIFO has
// room; receive while IISCON b4 and IISFCON b10 are set and the receive FIFO
// holds data).
//
// Timing: one frame (left and right sample) per 1/fs, fs = MCLK / (prescaler A
// + 1) / (256 or 384 by IISMOD b2); in cycles of MCLK a frame lasts
// (A + 1) * 256 cycles, 2048 for IISPSR 0x77, i.e. 31,250 frames/s at 64 MHz.
// The frame grid starts when the interface starts running (IISCON b0 and b1
// set), or again when IISPSR or IISMOD changes while it runs.
//
// Transmit: the FIFO holds 8 half-words. At each frame time a running
// transmitter (IISMOD [7:6] = 10 or 11, IISCON b3 clear, FIFO enabled) takes
// the frame's two entries at the frame's start; when only the left one is
// queued, the right one is taken at mid-frame. Events are scheduled only while
// the FIFO holds data. A frame time that finds the FIFO empty starts a gap: if
// data arrives again within the idle gap (setting, default 50 ms) the gap was an
// underrun (counted, traced, silence sent to the codec); a longer gap was the
// end of a transmission. Before the first sample and while stopped, nothing is
// counted.
//
// Receive: each frame time of a running receiver puts one frame (silence, or
// the next frame of the input) into the 8-entry receive FIFO when two entries
// are free; otherwise the frame is lost. Without receive DMA it is computed from
// elapsed time when read.
//
// Not modelled: slave mode, 8-bit samples, MSB-justified format and the bit
// clock ratio (they do not change what leaves the FIFO), the CODECLK output.
// Choices where the manual is ambiguous: IISCON b7 reads 1 while the transmit
// count is below 8, b6 while the receive count is above 0; disabling a FIFO
// (IISFCON b9/b8) empties it, and IISFIF writes while the transmit FIFO is
// disabled are dropped as guest errors; prescaler A + 1 is the division factor.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "peripherals/regs.h"

namespace emu {

class Iis : public RegisterModel<Iis> {
 public:
  static constexpr uint32_t kBase = 0x01D18000;
  static constexpr uint32_t kSize = 0x14;
  static constexpr unsigned kFifoDepth = 8;                              // half-words per direction
  static constexpr uint32_t kFcon = kBase + 0x0C, kFifo = kBase + 0x10;  // IISFCON, IISFIF

  // IISCON bits
  static constexpr uint32_t CON_ENABLE = 1u << 0, CON_PRESCALER = 1u << 1, CON_RX_IDLE = 1u << 2,
                            CON_TX_IDLE = 1u << 3, CON_RX_DMA = 1u << 4, CON_TX_DMA = 1u << 5,
                            CON_RX_READY = 1u << 6, CON_TX_READY = 1u << 7, CON_LR_INDEX = 1u << 8;
  // IISMOD bits
  static constexpr uint32_t MOD_TX = 1u << 7, MOD_RX = 1u << 6, MOD_384FS = 1u << 2;
  // IISFCON bits
  static constexpr uint32_t FCON_TX_DMA = 1u << 11, FCON_RX_DMA = 1u << 10, FCON_TX_EN = 1u << 9,
                            FCON_RX_EN = 1u << 8;

  enum class FrameKind { Fifo, Underrun };
  // Called for every frame the transmitter sends: frames taken from the FIFO,
  // and the silence it sends during an underrun.
  using FrameListener = std::function<void(int16_t left, int16_t right, FrameKind kind)>;
  // The same frames in runs of one kind: `n` frames, left and right
  // interleaved (a run of polled frames comes in one call).
  using FrameRunListener = std::function<void(const int16_t* lr, uint64_t n, FrameKind kind)>;

  explicit Iis(Context& ctx);

  void reset() override;
  bool mmio_time_dependent(uint32_t addr) const override { return live_at(addr); }
  uint64_t mmio_stable_until(uint32_t addr, uint64_t now) const override;

  void add_frame_listener(FrameListener l) { listeners_.push_back(std::move(l)); }
  void add_frame_run_listener(FrameRunListener l) { run_listeners_.push_back(std::move(l)); }
  // DMA request lines to BDMA0: each call moves one unit and returns false when
  // the channel did not take the request.
  std::function<bool()> tx_dma_request, rx_dma_request;
  // Re-evaluates the DMA request lines (BDMA0 calls it when it is enabled).
  void service_dma();

  // Receive input: interleaved L, R samples delivered one frame per frame time
  // while the receiver runs; silence after the end.
  void set_rx_input(std::vector<int16_t> samples);
  // Pause in the transmit stream beyond which it is taken as the end of a
  // transmission rather than an underrun.
  void set_idle_gap_cycles(uint64_t c) { idle_gap_cycles_ = c; }

  // The interface and its prescaler both run (IISCON b0 and b1): CODECLK, the
  // codec's system clock, comes from the prescaler.
  bool clock_running() const { return running(); }
  uint64_t underruns() const { return underruns_; }
  uint64_t frames_sent() const { return frames_sent_; }
  uint64_t rx_frames_lost() const { return rx_lost_; }
  uint64_t frame_cycles() const;  // length of one frame in MCLK cycles
  unsigned tx_count() const { return tx_n_; }
  // A transmission fed by the core, its frame events running: the pending
  // frame event, its due time and period, the transmit count and the cycle the
  // last frame event ran at. False while anything else takes part (DMA, a
  // half frame, the stream stopped or starved).
  struct TxFrames {
    uint64_t event = 0, due = 0, period = 0, last_ran = 0;
    unsigned level = 0;
  };
  bool tx_frames(TxFrames* out) const;
  // `n` frames of such a transmission as the core feeds it by polling: per
  // frame, its frame event (the frame's two entries sent), the IISFCON read
  // that finds room and two IISFIF stores (`samples`, two a frame), the last
  // frame event having run at `last_ran` and the clock standing at the last
  // read. The frame event ends n frames on (the scheduler as n re-arms leave
  // it); the receive side is brought up to the last read, whose frames and
  // losses come out as from every read before it. False, with nothing done,
  // when tx_frames would be false or a frame would not find its two entries
  // and room for its stores; else `status` is what the last read returns.
  bool play_polled(uint64_t n, const uint16_t* samples, uint64_t last_ran, uint32_t* status);
  unsigned rx_count() const { return rx_n_; }

 private:
  // The register table (iis.cpp).
  static const Row IISCON, IISMOD, IISPSR, IISFCON, IISFIF;
  static const Row* const kTable[];

  uint32_t read_con(const Row& r);
  uint32_t read_fcon(const Row& r);
  uint32_t read_fifo(const Row& r);
  void configure(const Row& r, uint32_t v);  // IISCON, IISMOD, IISPSR, IISFCON
  void write_fifo(const Row& r, uint32_t v);
  bool lr_live(const Row&) const { return running(); }
  bool rx_live(const Row&) const { return rx_running_ && rx_n_ < kFifoDepth; }

  uint32_t con() const { return reg(IISCON); }
  uint32_t mod() const { return reg(IISMOD); }
  uint32_t fcon() const { return reg(IISFCON); }
  bool running() const { return (con() & (CON_ENABLE | CON_PRESCALER)) == (CON_ENABLE | CON_PRESCALER); }
  bool tx_on() const {
    return running() && (mod() & MOD_TX) && !(con() & CON_TX_IDLE) && (fcon() & FCON_TX_EN);
  }
  bool rx_on() const {
    return running() && (mod() & MOD_RX) && !(con() & CON_RX_IDLE) && (fcon() & FCON_RX_EN);
  }
  bool tx_dma_on() const { return (con() & CON_TX_DMA) && (fcon() & FCON_TX_DMA); }
  bool rx_dma_on() const { return (con() & CON_RX_DMA) && (fcon() & FCON_RX_DMA); }
  uint64_t frame_time(uint64_t k) const { return grid0_ + k * period_; }
  uint64_t next_frame_after(uint64_t t) const;  // first frame index with frame_time > t

  void config_changed(bool regrid, bool rx_started);
  void push_tx(uint16_t v);
  uint16_t pop_tx();
  uint16_t pop_rx();
  void tx_frame_event(uint64_t k);
  void tx_half_event();
  void emit(int16_t l, int16_t r, FrameKind kind);
  void emit_fifo_run(const int16_t* lr, uint64_t n);  // n frames taken from the FIFO
  void schedule_tx(uint64_t k);
  void rearm_tx(uint64_t k);  // from the frame event only
  void cancel_tx();
  // Brings the receive FIFO up to the current time (most reads find no frame
  // due since the last one and stop at the compare).
  void sync_rx() {
    if (rx_running_ && ctx_.now() >= frame_time(rx_next_frame_)) take_rx_frames();
  }
  void take_rx_frames();
  void schedule_rx();
  void rx_frame_event(uint64_t k);
  // The frame event sends frame tx_frame_ and re-arms itself for the next.
  Scheduler::Callback tx_callback() {
    return [this](uint64_t) { tx_frame_event(tx_frame_); };
  }
  Scheduler::Callback half_callback() {
    return [this](uint64_t) {
      half_event_ = 0;
      tx_half_event();
    };
  }
  Scheduler::Callback rx_callback() {
    return [this](uint64_t) {
      rx_event_ = 0;
      sync_rx();
      service_dma();
      schedule_rx();
    };
  }
  void save_model(StateWriter& w) const override;
  void load_model(StateReader& r) override;

  std::array<uint16_t, kFifoDepth> tx_{}, rx_{};
  unsigned tx_head_ = 0, tx_n_ = 0, rx_head_ = 0, rx_n_ = 0;

  uint64_t grid0_ = 0, period_ = 2048;
  // Transmit stream: Idle (no transmission), Active (events running), Starved
  // (the FIFO ran empty at frame starve_frame_; an arrival decides what it was).
  enum class Tx { Idle, Active, Starved } tx_state_ = Tx::Idle;
  uint64_t starve_frame_ = 0;
  uint64_t tx_event_ = 0, half_event_ = 0, rx_event_ = 0;
  uint64_t tx_frame_ = 0;     // the frame tx_event_ sends
  uint64_t tx_last_ran_ = 0;  // the cycle the last frame event ran at (not state: for tx_frames)
  bool half_pending_ = false;
  int16_t half_left_ = 0;
  uint64_t rx_next_frame_ = 0;  // next frame index the receiver has not yet taken
  std::vector<int16_t> rx_input_;
  size_t rx_pos_ = 0;
  bool in_service_ = false;
  // rx_on() as of the last register write (the poll of IISFCON asks it twice a read).
  bool rx_running_ = false;

  uint64_t idle_gap_cycles_ = 3'200'000;  // 50 ms at 64 MHz
  uint64_t underruns_ = 0, frames_sent_ = 0, rx_lost_ = 0;
  std::vector<FrameListener> listeners_;
  std::vector<FrameRunListener> run_listeners_;
};

}  // namespace emu
