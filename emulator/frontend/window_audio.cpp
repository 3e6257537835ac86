/*
 * Scales speaker frames by the volume into a pending buffer, which frame() fills and take()
 * empties for the device's queue.
 */
#include "frontend/window_audio.h"

#include <cmath>

namespace emu {

void SpeakerFeed::set_speed(double speed) {
  if (speed == speed_) return;
  speed_ = speed;
  pending_.clear();
  // A held half pair goes too, or it would be averaged with a frame from after the change.
  half_ = false;
}

void SpeakerFeed::volume_up() { volume_ = volume_ + kVolumeStep > 100 ? 100 : volume_ + kVolumeStep; }
// Compared before subtracting, since an unsigned volume would wrap below 0.
void SpeakerFeed::volume_down() { volume_ = volume_ < kVolumeStep ? 0 : volume_ - kVolumeStep; }

void SpeakerFeed::frame(int16_t left, int16_t right) {
  if (!audible()) return;
  int l = left, r = right;
  if (speed_ > 1.0) {  // 2x: one frame for each pair
    if (!half_) {
      held_l_ = l;
      held_r_ = r;
      half_ = true;
      return;
    }
    half_ = false;
    l = (held_l_ + l) / 2;
    r = (held_r_ + r) / 2;
  }
  double g = muted_ ? 0.0 : volume_ / 100.0;
  pending_.push_back(int16_t(std::lround(l * g)));
  pending_.push_back(int16_t(std::lround(r * g)));
}

std::vector<int16_t> SpeakerFeed::take(size_t queued_bytes) {
  std::vector<int16_t> out;
  out.swap(pending_);
  // Only the newest frames that fit: the sound stays with the board.
  size_t room = queued_bytes >= max_queued_bytes() ? 0 : (max_queued_bytes() - queued_bytes) / 4 * 2;
  // At 31,250 frames/s the limit is 31,248 bytes: with 30,000 queued, 624 samples fit.
  if (out.size() > room) out.erase(out.begin(), out.end() - long(room));
  return out;
}

}  // namespace emu
