// Writers of the emulator's sound files: raw 16-bit little-endian stereo
// frames, or a canonical 44-byte-header WAV file whose sizes are fixed up when
// it is closed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace emu {

// The rate the codec's output is written and played at: the clock's 31,250
// frames/s.
constexpr uint32_t kAudioRate = 31250;

class FrameWriter {
 public:
  FrameWriter() = default;
  ~FrameWriter() { close(); }
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  // wav: write a WAV header for `rate` frames/s, 2 channels, 16 bits.
  bool open(const std::string& path, bool wav, uint32_t rate, std::string* err);
  void frame(int16_t left, int16_t right);
  void close();  // completes the header of a WAV file
  uint64_t frames() const { return frames_; }
  bool is_open() const { return f_ != nullptr; }

 private:
  std::FILE* f_ = nullptr;
  bool wav_ = false;
  uint32_t rate_ = 0;
  uint64_t frames_ = 0;
};

}  // namespace emu
