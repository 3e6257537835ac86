/*
 * Streams stereo frames to disk as they arrive, bare or behind a WAV header. The length is unknown
 * at the start, so open() writes a header with zero sizes and close() rewinds and writes it again
 * from the frame count.
 */
#include "frontend/wav.h"

#include <cerrno>
#include <cstring>

namespace emu {

namespace {

void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

// The canonical header: RIFF size, "fmt " chunk of 16 bytes (PCM), "data" at 36.
void header(uint8_t h[44], uint32_t rate, uint32_t data_bytes) {
  std::memcpy(h, "RIFF", 4);
  put32(h + 4, 36 + data_bytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);
  put16(h + 22, 2);
  put32(h + 24, rate);
  // Bytes per second at 4 bytes a frame: 31,250 frames/s gives 125,000.
  put32(h + 28, rate * 4);
  put16(h + 32, 4);
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, data_bytes);
}

}  // namespace

bool FrameWriter::open(const std::string& path, bool wav, uint32_t rate, std::string* err) {
  // Must come first: it completes an earlier file from the old rate and count.
  close();
  f_ = std::fopen(path.c_str(), "wb");
  if (!f_) {
    if (err) *err = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  wav_ = wav;
  rate_ = rate;
  frames_ = 0;
  if (wav_) {
    uint8_t h[44];
    header(h, rate_, 0);
    std::fwrite(h, 1, sizeof h, f_);
  }
  return true;
}

void FrameWriter::frame(int16_t left, int16_t right) {
  if (!f_) return;
  uint8_t b[4];
  put16(b, uint16_t(left));
  put16(b + 2, uint16_t(right));
  std::fwrite(b, 1, 4, f_);
  frames_++;
}

void FrameWriter::close() {
  if (!f_) return;
  if (wav_) {
    uint64_t bytes = frames_ * 4;
    uint8_t h[44];
    // The cap keeps the RIFF size from wrapping: 0xFFFFFFD3 + 36 is 0xFFFFFFF7.
    header(h, rate_, bytes > 0xFFFFFFD3u ? 0xFFFFFFD3u : uint32_t(bytes));
    std::fseek(f_, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, f_);
  }
  std::fclose(f_);
  f_ = nullptr;
}

}  // namespace emu
