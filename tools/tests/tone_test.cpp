// The alarm chime as built: its size and format, its level, and that it is a chime.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <set>

#include "bank.h"

namespace {

const std::vector<bank::Frame>& tone() {
  static const std::vector<bank::Frame> t =
      bank::frames_of(bank::read_file(std::string(ASSETS_DIR) + "/tone.raw"));
  return t;
}

// Frequency of the strongest component of the left channel in the window starting at frame
// `at`, and how many distinct components within 26 dB of it stand out (local maxima).
struct Spectrum {
  double strongest_hz;
  int partials;
};
Spectrum spectrum(std::size_t at) {
  constexpr std::size_t n = 2048;
  std::vector<double> mag(n / 2);
  for (std::size_t k = 1; k < n / 2; ++k) {
    std::complex<double> acc;
    for (std::size_t i = 0; i < n; ++i) {
      const double w = 0.5 - 0.5 * std::cos(2 * M_PI * i / n);  // Hann
      acc += w * tone()[at + i].l * std::polar(1.0, -2 * M_PI * double(k * i) / n);
    }
    mag[k] = std::abs(acc);
  }
  const std::size_t top = std::max_element(mag.begin(), mag.end()) - mag.begin();
  int partials = 0;
  for (std::size_t k = 2; k + 2 < mag.size(); ++k)
    if (mag[k] > mag[top] / 20 && mag[k] >= mag[k - 1] && mag[k] >= mag[k + 1] && mag[k] > mag[k - 2] &&
        mag[k] > mag[k + 2])
      ++partials;
  return {double(top) * bank::kFrameRate / n, partials};
}

TEST(Tone, IsExactlyTheLengthTheFirmwarePlays) {
  EXPECT_EQ(bank::read_file(std::string(ASSETS_DIR) + "/tone.raw").size(), 322600u);
}

TEST(Tone, IsLoudUnclippedAndStartsAndEndsSmoothly) {
  const auto& t = tone();
  ASSERT_EQ(t.size(), 80650u);
  int peak = 0;
  for (const auto& f : t) peak = std::max({peak, std::abs(int(f.l)), std::abs(int(f.r))});
  EXPECT_GE(peak, 16423) << "peak at -6 dBFS or louder";
  EXPECT_LT(peak, 32767) << "no sample at full scale";
  for (const bank::Frame& f : {t.front(), t.back()}) {
    EXPECT_LE(std::abs(f.l), 4) << "ends at silence";
    EXPECT_LE(std::abs(f.r), 4) << "ends at silence";
  }
  int edge = 0;
  for (std::size_t i = 0; i < 16; ++i)
    edge = std::max({edge, std::abs(int(t[i].l)), std::abs(int(t[t.size() - 1 - i].l))});
  EXPECT_LT(edge, peak / 20) << "the first and last half millisecond ramp, no click";
}

TEST(Tone, IsAChimeOfSeveralNotesEachWithPartials) {
  std::set<long> pitches;
  for (double s : {0.1, 0.3, 0.5, 0.8, 1.3, 1.8}) {
    const Spectrum sp = spectrum(static_cast<std::size_t>(s * bank::kFrameRate));
    EXPECT_GE(sp.partials, 3) << "at " << s << " s: more than a bare sine";
    pitches.insert(std::lround(sp.strongest_hz / 50));
  }
  EXPECT_GE(pitches.size(), 3u) << "a melodic pattern, not one repeated note";
}

}  // namespace
