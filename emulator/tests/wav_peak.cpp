// The loudest sample of a stretch of 16-bit stereo sound, in dBFS, and how many
// samples sit at full scale (clipped): the level a listener would hear, for the
// tests that check what the speaker plays.
//
//   wav_peak FILE.wav [FROM TO]           a WAV file of 16-bit PCM
//   wav_peak --raw RATE FILE [FROM TO]    raw 16-bit little-endian stereo frames
// FROM and TO are seconds from the start of the sound (default: all of it).
// Prints "peak -6.1 dBFS clipped 0 seconds 2.58" ("peak silent ..." for
// silence); seconds is the length of the whole sound.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool read_all(const char* path, std::vector<uint8_t>* out) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  std::fclose(f);
  return true;
}

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The samples of a WAV file's data chunk; rate from its fmt chunk.
bool parse_wav(const std::vector<uint8_t>& b, size_t* data, size_t* bytes, unsigned* rate, std::string* err) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) || std::memcmp(b.data() + 8, "WAVE", 4)) {
    *err = "not a WAV file";
    return false;
  }
  bool fmt = false;
  for (size_t p = 12; p + 8 <= b.size();) {
    uint32_t len = le32(&b[p + 4]);
    if (!std::memcmp(&b[p], "fmt ", 4) && p + 24 <= b.size()) {
      if (le16(&b[p + 8]) != 1 || le16(&b[p + 10]) != 2 || le16(&b[p + 22]) != 16) {
        *err = "not 16-bit stereo PCM";
        return false;
      }
      *rate = le32(&b[p + 12]);
      fmt = true;
    } else if (!std::memcmp(&b[p], "data", 4)) {
      if (!fmt) break;
      *data = p + 8;
      *bytes = std::min<size_t>(len, b.size() - *data);
      return true;
    }
    p += 8 + len + (len & 1);
  }
  *err = "no fmt and data chunks";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  unsigned rate = 0;
  bool raw = false;
  if (!args.empty() && args[0] == "--raw") {
    if (args.size() < 3)
      args.clear();
    else {
      raw = true;
      rate = unsigned(std::atoi(args[1].c_str()));
      args.erase(args.begin(), args.begin() + 2);
    }
  }
  if ((args.size() != 1 && args.size() != 3) || (raw && rate == 0)) {
    std::fprintf(stderr, "usage: wav_peak FILE.wav [FROM TO] | wav_peak --raw RATE FILE [FROM TO]\n");
    return 2;
  }
  std::vector<uint8_t> b;
  if (!read_all(args[0].c_str(), &b)) {
    std::fprintf(stderr, "wav_peak: cannot read %s\n", args[0].c_str());
    return 2;
  }
  size_t data = 0, bytes = b.size();
  std::string err;
  if (!raw && !parse_wav(b, &data, &bytes, &rate, &err)) {
    std::fprintf(stderr, "wav_peak: %s: %s\n", args[0].c_str(), err.c_str());
    return 2;
  }
  size_t frames = bytes / 4, from = 0, to = frames;
  if (args.size() == 3) {
    double f = std::atof(args[1].c_str()), t = std::atof(args[2].c_str());
    from = std::min(frames, size_t(std::max(0.0, f) * rate));
    to = std::min(frames, size_t(std::max(0.0, t) * rate));
  }
  int peak = 0;
  unsigned long clipped = 0;
  for (size_t i = from; i < to; ++i)
    for (int c = 0; c < 2; ++c) {
      int s = int16_t(le16(&b[data + 4 * i + 2 * c]));
      if (s >= 32767 || s <= -32768) ++clipped;
      peak = std::max(peak, std::abs(s));
    }
  if (peak == 0)
    std::printf("peak silent clipped %lu", clipped);
  else
    std::printf("peak %.1f dBFS clipped %lu", 20.0 * std::log10(peak / 32768.0), clipped);
  std::printf(" seconds %.3f\n", double(frames) / rate);
  return 0;
}
