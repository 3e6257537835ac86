#include "peripherals/iis.h"

#include <algorithm>

namespace emu {

using enum Access;

// Reset values are all 0 except IISCON's L/R index (b8 = 1), which is
// computed, not stored. IISFIF takes half-words and words (the low half).
// clang-format off
const Iis::Row Iis::IISCON = {
    "IISCON", 0x00, 0, 0x03F, RW, &Iis::read_con, &Iis::configure, 0, &Iis::lr_live};
const Iis::Row Iis::IISMOD = {"IISMOD", 0x04, 0, 0x1FF, RW, nullptr, &Iis::configure};
const Iis::Row Iis::IISPSR = {"IISPSR", 0x08, 0, 0x0FF, RW, nullptr, &Iis::configure};
const Iis::Row Iis::IISFCON = {
    "IISFCON", 0x0C, 0, 0xF00, RW, &Iis::read_fcon, &Iis::configure, 0, &Iis::rx_live};
const Iis::Row Iis::IISFIF = {
    "IISFIF", 0x10, 0, 0xFFFF, RW, &Iis::read_fifo, &Iis::write_fifo, 0, &Iis::rx_live, kHalf | kWord};
// clang-format on
const Iis::Row* const Iis::kTable[] = {&IISCON, &IISMOD, &IISPSR, &IISFCON, &IISFIF};

Iis::Iis(Context& ctx) : RegisterModel(ctx, "iis", kBase, kSize, kTable) { reset(); }

void Iis::reset() {
  cancel_tx();
  if (rx_event_) ctx_.scheduler().cancel(rx_event_);
  rx_event_ = 0;
  reset_registers();
  rx_running_ = rx_on();
  tx_head_ = tx_n_ = rx_head_ = rx_n_ = 0;
  tx_state_ = Tx::Idle;
  grid0_ = ctx_.now();
  period_ = frame_cycles();
  rx_next_frame_ = 0;
  rx_pos_ = 0;
  underruns_ = frames_sent_ = rx_lost_ = 0;
}

uint64_t Iis::frame_cycles() const {
  uint64_t factor = ((reg(IISPSR) >> 4) & 0xF) + 1;
  return factor * ((mod() & MOD_384FS) ? 384 : 256);
}

uint64_t Iis::next_frame_after(uint64_t t) const {
  if (t < grid0_) return 0;
  return (t - grid0_) / period_ + 1;
}

// IISFCON's counts change at the transmit frames (events) and, while
// receiving, at the next receive frame, which sync_rx delivers when read.
uint64_t Iis::mmio_stable_until(uint32_t addr, uint64_t now) const {
  if (addr - kBase != IISFCON.offset || !rx_on()) return now;
  return std::max(now, frame_time(rx_next_frame_));
}

void Iis::set_rx_input(std::vector<int16_t> samples) {
  rx_input_ = std::move(samples);
  rx_pos_ = 0;
}

uint32_t Iis::read_con(const Row& r) {
  sync_rx();
  uint32_t v = reg(r);
  if (tx_n_ < kFifoDepth) v |= CON_TX_READY;
  if (rx_n_ > 0) v |= CON_RX_READY;
  bool right = true;  // the index reads "right" while LRCK is stopped (reset value)
  if (running()) right = (ctx_.now() - grid0_) % period_ >= period_ / 2;
  if (right) v |= CON_LR_INDEX;
  return v;
}

uint32_t Iis::read_fcon(const Row& r) {
  sync_rx();
  return reg(r) | (tx_n_ << 4) | rx_n_;
}

uint32_t Iis::read_fifo(const Row&) {
  sync_rx();
  if (rx_n_ == 0) {
    ctx_.guest_error(name(), "IISFIF read with the receive FIFO empty");
    return 0;
  }
  return pop_rx();
}

void Iis::configure(const Row& r, uint32_t v) {
  sync_rx();
  bool was_running = running(), was_rx = rx_on();
  uint64_t old_period = frame_cycles();
  if (&r == &IISFCON) {
    if (!(v & FCON_TX_EN)) {
      tx_n_ = 0;
      cancel_tx();
      tx_state_ = Tx::Idle;
    }
    if (!(v & FCON_RX_EN)) rx_n_ = 0;
  }
  reg(r) = v;
  rx_running_ = rx_on();
  config_changed(running() && (!was_running || frame_cycles() != old_period), rx_on() && !was_rx);
}

void Iis::write_fifo(const Row&, uint32_t v) { push_tx(uint16_t(v)); }

void Iis::config_changed(bool regrid, bool rx_started) {
  if (regrid) {
    grid0_ = ctx_.now();
    period_ = frame_cycles();
    rx_next_frame_ = next_frame_after(grid0_);
    if (tx_state_ != Tx::Idle) {
      cancel_tx();
      tx_state_ = Tx::Idle;
    }
  }
  if (!tx_on()) {
    cancel_tx();
    tx_state_ = Tx::Idle;
  } else if (tx_state_ == Tx::Idle && tx_n_ > 0) {
    tx_state_ = Tx::Active;
    schedule_tx(next_frame_after(ctx_.now()));
  }
  if (!rx_on()) {
    if (rx_event_) ctx_.scheduler().cancel(rx_event_);
    rx_event_ = 0;
  } else if (rx_started) {
    rx_next_frame_ = next_frame_after(ctx_.now());  // it takes frames from the next one on
  }
  schedule_rx();
  service_dma();
}

void Iis::push_tx(uint16_t v) {
  if (!(fcon() & FCON_TX_EN)) {
    ctx_.guest_error(name(), "IISFIF write with the transmit FIFO disabled");
    return;
  }
  if (tx_n_ == kFifoDepth) {
    ctx_.guest_error(name(), "IISFIF write with the transmit FIFO full");
    return;
  }
  tx_[(tx_head_ + tx_n_) % kFifoDepth] = v;
  tx_n_++;
  // A stream already running (nearly every sample) needs nothing more.
  if (tx_state_ == Tx::Active || !tx_on()) return;
  if (tx_state_ == Tx::Idle) {
    tx_state_ = Tx::Active;
    schedule_tx(next_frame_after(ctx_.now()));
  } else {
    uint64_t kn = next_frame_after(ctx_.now());
    uint64_t gap = kn - starve_frame_;
    tx_state_ = Tx::Active;
    if (frame_time(kn) - frame_time(starve_frame_) <= idle_gap_cycles_) {
      underruns_++;
      ctx_.trace_event(
          "iis.underrun",
          {{"frames", gap}, {"since", ctx_.seconds(frame_time(starve_frame_))}, {"count", underruns_}});
      for (uint64_t i = 0; i < gap; i++) emit(0, 0, FrameKind::Underrun);
    }
    schedule_tx(kn);
  }
}

uint16_t Iis::pop_tx() {
  uint16_t v = tx_[tx_head_];
  tx_head_ = (tx_head_ + 1) % kFifoDepth;
  tx_n_--;
  return v;
}

uint16_t Iis::pop_rx() {
  uint16_t v = rx_[rx_head_];
  rx_head_ = (rx_head_ + 1) % kFifoDepth;
  rx_n_--;
  return v;
}

void Iis::schedule_tx(uint64_t k) {
  tx_frame_ = k;
  tx_event_ = ctx_.scheduler().schedule_at(frame_time(k), "iis.frame", tx_callback());
}

void Iis::rearm_tx(uint64_t k) {
  tx_frame_ = k;
  tx_event_ = ctx_.scheduler().again(frame_time(k));
}

void Iis::cancel_tx() {
  if (tx_event_) ctx_.scheduler().cancel(tx_event_);
  tx_event_ = 0;
  if (half_event_) ctx_.scheduler().cancel(half_event_);
  half_event_ = 0;
  if (half_pending_) {
    half_pending_ = false;
    emit(half_left_, 0, FrameKind::Fifo);
  }
}

bool Iis::tx_frames(TxFrames* out) const {
  if (tx_state_ != Tx::Active || !tx_event_ || half_pending_ || half_event_ || !tx_on() || tx_dma_on() ||
      rx_dma_on() || rx_event_)
    return false;
  *out = TxFrames{tx_event_, frame_time(tx_frame_), period_, tx_last_ran_, tx_n_};
  return true;
}

// The FIFO is a queue through all the frames: they send what it holds, then
// the samples in order, and it ends holding the last `level` entries of that
// stream, at the same level it had (each frame takes two, its stores put two
// back; the stream running, a store does nothing else), its ring turned on by
// two entries a frame.
bool Iis::play_polled(uint64_t n, const uint16_t* samples, uint64_t last_ran, uint32_t* status) {
  TxFrames f;
  if (n == 0 || !tx_frames(&f) || tx_n_ < 2) return false;
  const unsigned level = tx_n_;
  // The stream: the FIFO's entries, then the samples.
  uint16_t held[kFifoDepth];
  for (unsigned k = 0; k < level; ++k) held[k] = tx_[(tx_head_ + k) % kFifoDepth];
  auto entry = [&](uint64_t i) { return i < level ? held[i] : samples[i - level]; };
  // The frames that take entries the FIFO held (a frame may take its second
  // from the samples), then those made of samples alone.
  const uint64_t head_frames = std::min<uint64_t>(n, (level + 1) / 2);
  int16_t first[kFifoDepth + 1];
  for (uint64_t i = 0; i < 2 * head_frames; ++i) first[i] = int16_t(entry(i));
  emit_fifo_run(first, head_frames);
  if (n > head_frames)
    emit_fifo_run(reinterpret_cast<const int16_t*>(samples) + (2 * head_frames - level), n - head_frames);
  // The last frame's read, its two entries taken and its stores to come.
  tx_n_ = level - 2;
  *status = read_fcon(IISFCON);
  // Each slot of the ring as the last store into it left it.
  const uint64_t end = level + 2 * n;
  for (uint64_t i = std::max<uint64_t>(level, end > kFifoDepth ? end - kFifoDepth : 0); i < end; ++i)
    tx_[(tx_head_ + i) % kFifoDepth] = samples[i - level];
  tx_head_ = unsigned((tx_head_ + 2 * n) % kFifoDepth);
  tx_n_ = level;
  tx_last_ran_ = last_ran;
  tx_frame_ += n;
  tx_event_ = ctx_.scheduler().repeat(tx_event_, n, frame_time(tx_frame_));
  return true;
}

void Iis::tx_frame_event(uint64_t k) {
  tx_event_ = 0;
  tx_last_ran_ = ctx_.now();
  if (tx_n_ >= 2) {
    int16_t l = int16_t(pop_tx());
    int16_t r = int16_t(pop_tx());
    emit(l, r, FrameKind::Fifo);
    rearm_tx(k + 1);
  } else if (tx_n_ == 1) {
    half_left_ = int16_t(pop_tx());
    half_pending_ = true;
    half_event_ = ctx_.scheduler().schedule_at(frame_time(k) + period_ / 2, "iis.half", half_callback());
    rearm_tx(k + 1);
  } else {
    tx_state_ = Tx::Starved;
    starve_frame_ = k;
  }
  service_dma();
}

void Iis::tx_half_event() {
  if (!half_pending_) return;
  half_pending_ = false;
  int16_t r = tx_n_ > 0 ? int16_t(pop_tx()) : 0;
  emit(half_left_, r, FrameKind::Fifo);
  service_dma();
}

void Iis::emit(int16_t l, int16_t r, FrameKind kind) {
  if (kind == FrameKind::Fifo) frames_sent_++;
  for (auto& f : listeners_) f(l, r, kind);
  const int16_t lr[2] = {l, r};
  for (auto& f : run_listeners_) f(lr, 1, kind);
}

void Iis::emit_fifo_run(const int16_t* lr, uint64_t n) {
  frames_sent_ += n;
  for (auto& f : listeners_)
    for (uint64_t k = 0; k < n; ++k) f(lr[2 * k], lr[2 * k + 1], FrameKind::Fifo);
  for (auto& f : run_listeners_) f(lr, n, FrameKind::Fifo);
}

void Iis::take_rx_frames() {
  uint64_t now = ctx_.now();
  uint64_t last = (now - grid0_) / period_;
  uint64_t n = last - rx_next_frame_ + 1;
  rx_next_frame_ = last + 1;
  while (n > 0 && rx_n_ + 2 <= kFifoDepth) {
    int16_t l = 0, r = 0;
    if (rx_pos_ + 1 < rx_input_.size()) {
      l = rx_input_[rx_pos_];
      r = rx_input_[rx_pos_ + 1];
      rx_pos_ += 2;
    }
    rx_[(rx_head_ + rx_n_) % kFifoDepth] = uint16_t(l);
    rx_[(rx_head_ + rx_n_ + 1) % kFifoDepth] = uint16_t(r);
    rx_n_ += 2;
    n--;
  }
  if (n > 0) {
    rx_lost_ += n;
    rx_pos_ = std::min<uint64_t>(rx_input_.size(), rx_pos_ + 2 * n);
  }
}

void Iis::schedule_rx() {
  if (rx_event_ || !rx_on() || !rx_dma_on()) return;
  uint64_t k = rx_next_frame_;
  rx_event_ = ctx_.scheduler().schedule_at(frame_time(k), "iis.rx", rx_callback());
}

void Iis::service_dma() {
  if (in_service_) return;
  in_service_ = true;
  // At most one FIFO's worth per call: a channel pointed elsewhere than IISFIF
  // must not spin here.
  for (unsigned i = 0; i < kFifoDepth && (con() & CON_ENABLE) && tx_dma_on() && (fcon() & FCON_TX_EN) &&
                       tx_n_ < kFifoDepth && tx_dma_request;
       i++)
    if (!tx_dma_request()) break;
  for (unsigned i = 0; i < kFifoDepth && (con() & CON_ENABLE) && rx_dma_on() && rx_n_ > 0 && rx_dma_request;
       i++)
    if (!rx_dma_request()) break;
  in_service_ = false;
}

// The receiver's input and the idle gap are the board's settings, not state
// (a restored board is built with the same ones); the place in the input is.
void Iis::save_model(StateWriter& w) const {
  for (uint16_t v : tx_) w.u16(v);
  for (uint16_t v : rx_) w.u16(v);
  w.u32(tx_head_);
  w.u32(tx_n_);
  w.u32(rx_head_);
  w.u32(rx_n_);
  w.u64(grid0_);
  w.u64(period_);
  w.u8(uint8_t(tx_state_));
  w.u64(starve_frame_);
  w.u64(tx_event_);
  w.u64(tx_frame_);
  w.u64(half_event_);
  w.u64(rx_event_);
  w.boolean(half_pending_);
  w.u16(uint16_t(half_left_));
  w.u64(rx_next_frame_);
  w.u64(rx_pos_);
  w.u64(underruns_);
  w.u64(frames_sent_);
  w.u64(rx_lost_);
}

void Iis::load_model(StateReader& r) {
  for (uint16_t& v : tx_) v = r.u16();
  for (uint16_t& v : rx_) v = r.u16();
  tx_head_ = r.u32();
  tx_n_ = r.u32();
  rx_head_ = r.u32();
  rx_n_ = r.u32();
  grid0_ = r.u64();
  period_ = r.u64();
  uint8_t tx_state = r.u8();
  starve_frame_ = r.u64();
  tx_event_ = r.u64();
  tx_frame_ = r.u64();
  half_event_ = r.u64();
  rx_event_ = r.u64();
  half_pending_ = r.boolean();
  half_left_ = int16_t(r.u16());
  rx_next_frame_ = r.u64();
  rx_pos_ = r.u64();
  underruns_ = r.u64();
  frames_sent_ = r.u64();
  rx_lost_ = r.u64();
  if (tx_head_ >= kFifoDepth || tx_n_ > kFifoDepth || rx_head_ >= kFifoDepth || rx_n_ > kFifoDepth ||
      tx_state > uint8_t(Tx::Starved) || period_ == 0 || rx_pos_ > rx_input_.size())
    r.fail("holds FIFO places this model never has");
  tx_state_ = Tx(tx_state);
  rx_running_ = rx_on();
  if (tx_event_) ctx_.scheduler().rebind(tx_event_, tx_callback());
  if (half_event_) ctx_.scheduler().rebind(half_event_, half_callback());
  if (rx_event_) ctx_.scheduler().rebind(rx_event_, rx_callback());
}

}  // namespace emu
