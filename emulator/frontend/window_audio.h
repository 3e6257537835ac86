// What the window hands the host's sound device: the board's speaker at the
// host volume, following the run's speed. At 1x every frame plays; at 2x
// each pair of frames is averaged into one, so the sound keeps pace with the
// board an octave up; faster than that, and while paused, nothing plays. The
// device's queue never grows: of the frames that would take it beyond
// kMaxLeadSeconds ahead of the speaker only the newest are kept (the host fell
// behind), so a touch's answer is always heard at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace emu {

class SpeakerFeed {
 public:
  static constexpr double kMaxLeadSeconds = 0.25;
  static constexpr unsigned kVolumeStep = 10;  // percent

  explicit SpeakerFeed(unsigned rate) : rate_(rate) {}

  // Virtual seconds per wall second; 0 while paused. A change drops what is
  // waiting (it was made for the old speed).
  void set_speed(double speed);
  bool audible() const { return speed_ > 0 && speed_ <= 2.0; }

  // Host volume 0..100 % of the speaker's amplitude, in kVolumeStep steps.
  void volume_up();
  void volume_down();
  void toggle_mute() { muted_ = !muted_; }
  unsigned volume() const { return volume_; }
  bool muted() const { return muted_; }

  // One stereo frame from the speaker, as the board makes it.
  void frame(int16_t left, int16_t right);
  // The interleaved samples to queue now, given the bytes the device still
  // has queued: never more than take it to the limit.
  std::vector<int16_t> take(size_t queued_bytes);
  // The device's queue limit in bytes (16-bit stereo).
  size_t max_queued_bytes() const { return size_t(kMaxLeadSeconds * rate_) * 4; }

 private:
  unsigned rate_;
  double speed_ = 1.0;
  unsigned volume_ = 100;
  bool muted_ = false;
  std::vector<int16_t> pending_;
  bool half_ = false;  // at 2x: the first frame of a pair is held
  int held_l_ = 0, held_r_ = 0;
};

}  // namespace emu
