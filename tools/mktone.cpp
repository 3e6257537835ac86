// mktone: the alarm and welcome chime, 16-bit stereo at the IIS frame rate, no header.
// Bell-like notes (a few inharmonic partials, the higher ones dying faster) in a rising
// pattern that ends on a held note; the last 120 ms fade to silence.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bank.h"

namespace {

constexpr std::size_t kToneBytes = 322600;  // what the firmware plays
constexpr std::size_t kFrames = kToneBytes / 4;
constexpr double kPeakDbfs = -3;

struct Note {
  double start_s, hz, gain, pan;  // pan: share of the right channel, 0.5 centre
};
// E5 G5 C6 E6, then C6 E6 and a held G6.
constexpr Note kNotes[] = {{0.00, 659.26, 1.0, 0.40},  {0.22, 783.99, 0.9, 0.60},  {0.44, 1046.50, 0.9, 0.45},
                           {0.66, 1318.51, 0.8, 0.55}, {1.20, 1046.50, 0.9, 0.40}, {1.42, 1318.51, 0.8, 0.60},
                           {1.64, 1567.98, 1.0, 0.50}};
struct Partial {
  double ratio, gain, decay_s;
};
// The partials of a small struck bell: hum, prime, tierce, quint, nominal.
constexpr Partial kPartials[] = {{0.5, 0.25, 1.2}, {1.0, 1.0, 0.9},   {1.19, 0.35, 0.6},
                                 {1.5, 0.25, 0.5}, {2.0, 0.45, 0.35}, {2.76, 0.12, 0.2}};
constexpr double kAttackS = 0.004;
constexpr double kFadeOutS = 0.12;

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::puts(
        "usage: mktone OUT\n"
        "Writes the alarm chime: 322600 bytes of 16-bit little-endian stereo at 31250 frames/s.");
    return 0;
  }
  if (argc != 2) {
    std::fputs("usage: mktone OUT (see --help)\n", stderr);
    return 2;
  }
  std::vector<double> l(kFrames, 0), r(kFrames, 0);
  for (const Note& n : kNotes) {
    const auto first = static_cast<std::size_t>(n.start_s * bank::kFrameRate);
    for (std::size_t i = first; i < kFrames; ++i) {
      const double t = double(i - first) / bank::kFrameRate;
      const double attack = t < kAttackS ? 0.5 - 0.5 * std::cos(M_PI * t / kAttackS) : 1.0;
      double v = 0;
      for (const Partial& p : kPartials)
        v += p.gain * std::exp(-t / p.decay_s) * std::sin(2 * M_PI * n.hz * p.ratio * t);
      v *= n.gain * attack;
      l[i] += v * (1 - n.pan) * 2;
      r[i] += v * n.pan * 2;
    }
  }
  const std::size_t fade = static_cast<std::size_t>(kFadeOutS * bank::kFrameRate);
  double peak = 0;
  for (std::size_t i = 0; i < kFrames; ++i) {
    if (i + fade >= kFrames) {
      const double g = 0.5 - 0.5 * std::cos(M_PI * double(kFrames - 1 - i) / fade);
      l[i] *= g;
      r[i] *= g;
    }
    peak = std::max({peak, std::fabs(l[i]), std::fabs(r[i])});
  }
  const double scale = 32767 * std::pow(10, kPeakDbfs / 20) / peak;
  std::vector<uint8_t> out;
  out.reserve(kToneBytes);
  for (std::size_t i = 0; i < kFrames; ++i)
    for (double v : {l[i], r[i]}) {
      const auto s = static_cast<uint16_t>(static_cast<int16_t>(std::lrint(v * scale)));
      out.push_back(s & 0xff);
      out.push_back(s >> 8);
    }
  try {
    bank::write_file(argv[1], out);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "mktone: %s\n", ex.what());
    return 1;
  }
  return 0;
}
