/*
 * Turns text into speech samples with espeak-ng and measures how alike two sounds are. synth
 * gathers samples and phoneme events through a callback, to_frame_rate resamples them, and cepstra
 * makes feature frames that dtw compares and burst labels. reference joins these steps: it speaks
 * a word around a syllable, cuts the syllable out at the phoneme events and keeps frames of the
 * whole, its consonant and its vowel. The callback finds its target through one global pointer, so
 * calls to synth must not overlap.
 */
#include "voice.h"

#include <espeak-ng/speak_lib.h>
#include <fftw3.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "bank.h"

namespace voice {

namespace {

[[noreturn]] void fail(const std::string& msg) { throw std::runtime_error(msg); }

// Where on_synth puts its results. It is set only while synth runs and is null otherwise.
Utterance* g_utt = nullptr;

// Appends, because one utterance may arrive in several calls. The samples can be missing in a call
// that still carries events, so the two are handled apart. Returning 0 lets the synthesis go on.
int on_synth(short* wav, int n, espeak_EVENT* ev) {
  if (wav && n > 0) g_utt->pcm.insert(g_utt->pcm.end(), wav, wav + n);
  for (; ev && ev->type != espeakEVENT_LIST_TERMINATED; ++ev)
    if (ev->type == espeakEVENT_PHONEME)
      g_utt->phones.push_back({std::string(ev->id.string, strnlen(ev->id.string, 8)), ev->sample});
  return 0;
}

}  // namespace

// The flag is set only after every step has worked, so a call that throws leaves the next one to
// try again from the start.
void init_espeak() {
  static bool started = false;
  if (started) return;
  // The call returns the sample rate, or an error value that cannot equal it, so one comparison
  // covers both a failed start and a wrong rate. DONT_EXIT makes missing data come back as an
  // error instead of ending the process.
  if (espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr,
                        espeakINITIALIZE_PHONEME_EVENTS | espeakINITIALIZE_DONT_EXIT) != kEspeakRate)
    fail("espeak-ng did not start at 22050 Hz (is espeak-ng-data installed?)");
  if (espeak_SetVoiceByName("es") != EE_OK) fail("espeak-ng has no Spanish voice 'es'");
  espeak_SetSynthCallback(on_synth);
  espeak_SetParameter(espeakRATE, 155, 0);
  espeak_SetParameter(espeakVOLUME, 60, 0);  // headroom: the voice clips at its default level
  espeak_SetParameter(espeakPITCH, 50, 0);
  espeak_SetParameter(espeakRANGE, 25, 0);  // a flat tune, so pitch hardly jumps at the joins
  started = true;
}

Utterance synth(const std::string& text) {
  init_espeak();
  Utterance u;
  g_utt = &u;
  // The size includes the terminating zero. Synchronize waits until the callbacks are done, so u
  // is complete before it is returned.
  const bool ok = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                               espeakCHARS_UTF8 | espeakPHONEMES, nullptr, nullptr) == EE_OK &&
                  espeak_Synchronize() == EE_OK;
  // Cleared before fail can throw, so the pointer never outlives u.
  g_utt = nullptr;
  if (!ok) fail("espeak-ng failed on " + text);
  return u;
}

bool is_pause(const Phone& p) { return !p.name.empty() && p.name[0] == '_'; }

std::vector<float> to_frame_rate(std::span<const short> in) {
  const double ratio = bank::kFrameRate / kEspeakRate;
  // Room for the resampled length plus 16 spare frames; done then gives the true count. At 31250
  // frames a second, 2205 samples (100 ms) need about 3125.
  std::vector<float> out(static_cast<std::size_t>(std::ceil(in.size() * ratio)) + 16);
  soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
  soxr_quality_spec_t q = soxr_quality_spec(SOXR_VHQ, 0);
  std::size_t done = 0;
  if (soxr_error_t err = soxr_oneshot(kEspeakRate, bank::kFrameRate, 1, in.data(), in.size(), nullptr,
                                      out.data(), out.size(), &done, &io, &q, nullptr))
    fail(std::string("soxr: ") + err);
  out.resize(done);
  return out;
}

// ---- features -----------------------------------------------------------------------------------

namespace {

constexpr int kWindow = 625;  // 20 ms
// The 625 samples of a window are padded with zeros to 1024, which puts the bins 31250 / 1024 =
// 30.5 Hz apart.
constexpr int kFft = 1024;
constexpr int kHop = static_cast<int>(kHopMs * bank::kFrameRate / 1000);  // 125
constexpr int kBands = 40;
constexpr double kLowHz = 60, kHighHz = 10000;
constexpr double kFloorDb = -60;  // band energies below the loudest frame's are held here
constexpr double kEnergyWeight = 0.25;

double mel(double hz) { return 2595 * std::log10(1 + hz / 700); }
double hz(double m) { return 700 * (std::pow(10, m / 2595) - 1); }

// The short-time power spectra of x, one per hop, from FFTW.
class Spectra {
 public:
  // The buffers are tied to the plan and refilled for each window, so one object must not be used
  // by two threads at once.
  Spectra() {
    in_ = fftw_alloc_real(kFft);
    out_ = fftw_alloc_complex(kFft / 2 + 1);
    std::lock_guard<std::mutex> lock(plan_mutex());  // FFTW's planner is not thread-safe
    plan_ = fftw_plan_dft_r2c_1d(kFft, in_, out_, FFTW_ESTIMATE);
  }
  ~Spectra() {
    {
      // Destroying a plan touches the planner's shared state too, so it takes the same lock.
      std::lock_guard<std::mutex> lock(plan_mutex());
      fftw_destroy_plan(plan_);
    }
    fftw_free(in_);
    fftw_free(out_);
  }
  // A copy would free the same buffers and plan twice.
  Spectra(const Spectra&) = delete;
  Spectra& operator=(const Spectra&) = delete;

  std::vector<std::vector<double>> of(std::span<const float> x) {
    std::vector<std::vector<double>> s;
    // One spectrum per full hop of input: 300 samples give windows at 0 and 125, since 250 + 125
    // passes the end. The second condition gives a sound shorter than a hop one frame, so only an
    // empty input yields none.
    for (std::size_t at = 0; at + kHop <= x.size() || (s.empty() && !x.empty()); at += kHop) {
      for (int i = 0; i < kFft; ++i) {
        const std::size_t j = at + i;
        const double w = i < kWindow ? 0.5 - 0.5 * std::cos(2 * M_PI * (i + 0.5) / kWindow) : 0;
        // Zeros stand in for samples past the end of the sound and fill the rest of the transform.
        // Every slot is written, so nothing is left over from the window before.
        in_[i] = j < x.size() && i < kWindow ? x[j] * w : 0;
      }
      fftw_execute(plan_);
      std::vector<double> p(kFft / 2 + 1);
      for (int k = 0; k <= kFft / 2; ++k) p[k] = out_[k][0] * out_[k][0] + out_[k][1] * out_[k][1];
      s.push_back(std::move(p));
    }
    return s;
  }

 private:
  static std::mutex& plan_mutex() {
    static std::mutex m;
    return m;
  }
  double* in_;
  fftw_complex* out_;
  fftw_plan plan_;
};

// Triangular mel filters over the FFT bins.
const std::vector<std::vector<double>>& mel_filters() {
  // Built once. The band edges are 42 points evenly spaced in mel, and band b rises from point b
  // to b + 1 and falls to b + 2, so neighbours overlap. Band 0 runs from 60 Hz over a peak near
  // 111 to about 165 Hz and takes in bins 2 to 5.
  static const std::vector<std::vector<double>> f = [] {
    std::vector<std::vector<double>> bank_(kBands, std::vector<double>(kFft / 2 + 1, 0));
    const double lo = mel(kLowHz), hi = mel(kHighHz);
    for (int b = 0; b < kBands; ++b) {
      const double l = hz(lo + (hi - lo) * b / (kBands + 1)), c = hz(lo + (hi - lo) * (b + 1) / (kBands + 1)),
                   r = hz(lo + (hi - lo) * (b + 2) / (kBands + 1));
      for (int k = 0; k <= kFft / 2; ++k) {
        const double f_ = k * double(bank::kFrameRate) / kFft;
        if (f_ > l && f_ < r) bank_[b][k] = f_ <= c ? (f_ - l) / (c - l) : (r - f_) / (r - c);
      }
    }
    return bank_;
  }();
  return f;
}

}  // namespace

std::vector<Frame> cepstra(std::span<const float> x) {
  if (x.empty()) return {};
  // One per thread, which saves planning on each call and keeps the buffers from being shared.
  thread_local Spectra spectra;
  const auto spec = spectra.of(x);
  const auto& filters = mel_filters();
  std::vector<std::array<double, kBands>> bands(spec.size());
  double loudest = 0;
  for (std::size_t t = 0; t < spec.size(); ++t)
    for (int b = 0; b < kBands; ++b) {
      double e = 0;
      for (int k = 0; k <= kFft / 2; ++k) e += filters[b][k] * spec[t][k];
      bands[t][b] = e;
      loudest = std::max(loudest, e);
    }
  // The floor is a millionth of the loudest band's power in this same sound, so scaling the sound
  // scales both and the features stay put. The 1e-30 keeps the floor above zero for pure silence,
  // whose coefficients then all come out 0.
  const double floor = std::max(loudest, 1e-30) * std::pow(10, kFloorDb / 10);
  std::vector<Frame> out(spec.size());
  for (std::size_t t = 0; t < spec.size(); ++t) {
    std::array<double, kBands> lg;
    double total = 0;
    for (int b = 0; b < kBands; ++b) {
      lg[b] = std::log(std::max(bands[t][b], floor) / floor);  // 0 at the floor
      total += std::max(bands[t][b], floor);
    }
    // A cosine transform of the log bands, which describes the shape of the spectrum. It starts at
    // 1 because coefficient 0 would only sum the bands; that place holds the energy set below.
    for (int c = 1; c < kCoeffs; ++c) {
      double s = 0;
      for (int b = 0; b < kBands; ++b) s += lg[b] * std::cos(M_PI * c * (b + 0.5) / kBands);
      out[t][c] = static_cast<float>(s * std::sqrt(2.0 / kBands));
    }
    // Ranges from 0, with all bands at the floor, to 0.25 * ln(1e6) = 3.45, with all of them at
    // the loudest level.
    out[t][0] = static_cast<float>(kEnergyWeight * std::log(total / (kBands * floor)));
  }
  return out;
}

double dtw(std::span<const Frame> a, std::span<const Frame> b) {
  if (a.empty() || b.empty()) return std::numeric_limits<double>::infinity();
  const std::size_t n = a.size(), m = b.size();
  auto d = [&](std::size_t i, std::size_t j) {
    double s = 0;
    for (int c = 0; c < kCoeffs; ++c) s += double(a[i][c] - b[j][c]) * (a[i][c] - b[j][c]);
    return std::sqrt(s);
  };
  // Cost and path length of the cheapest alignment up to each cell, one row at a time.
  constexpr double inf = std::numeric_limits<double>::infinity();
  // Two rows are enough, as a cell looks only at its left neighbour and the row above. Cells are
  // written left to right, so old values in cost are overwritten before they are read.
  std::vector<double> cost(m, inf), prev(m, inf);
  std::vector<std::size_t> len(m, 0), prev_len(m, 0);
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < m; ++j) {
      const double here = d(i, j);
      if (i == 0 && j == 0) {
        cost[j] = here, len[j] = 1;
        continue;
      }
      double best = inf;
      std::size_t best_len = 0;
      auto take = [&](double c, std::size_t l) {
        if (c < best) best = c, best_len = l;
      };
      if (j > 0) take(cost[j - 1] + here, len[j - 1] + 1);
      if (i > 0) take(prev[j] + here, prev_len[j] + 1);
      // A diagonal step advances both sounds and so counts twice. Any path to cell (i, j) then has
      // the same total weight, i + j + 1, and diagonals bring no discount.
      if (i > 0 && j > 0) take(prev[j - 1] + 2 * here, prev_len[j - 1] + 2);
      cost[j] = best, len[j] = best_len;
    }
    std::swap(cost, prev);
    std::swap(len, prev_len);
  }
  // The last swap left the finished row in prev. Dividing by both lengths keeps long sounds from
  // seeming further apart than short ones.
  return prev[m - 1] / double(n + m);
}

std::size_t trim_ends(std::vector<float>& x, double floor_db) {
  const std::size_t w = bank::kFrameRate / 500;
  // A sound no longer than one window is left as it is.
  if (x.size() <= w) return 0;
  std::vector<double> e(x.size() - w + 1);
  double acc = 0;
  for (std::size_t j = 0; j < w; ++j) acc += double(x[j]) * x[j];
  // e[i] is the mean square of the w samples from i. The sum slides along by adding the sample
  // that enters and taking off the one that leaves, so the cost does not grow with w.
  for (std::size_t i = 0; i < e.size(); ++i) {
    e[i] = acc / w;
    if (i + w < x.size()) acc += double(x[i + w]) * x[i + w] - double(x[i]) * x[i];
  }
  const double floor = *std::max_element(e.begin(), e.end()) * std::pow(10, floor_db / 10);
  std::size_t a = 0, b = e.size();
  while (a < b && e[a] < floor) ++a;
  while (b > a && e[b - 1] < floor) --b;
  // b - 1 is where the last loud window starts, so the cut falls at its end: with w = 62 and a
  // last window at 1000, samples up to 1061 stay.
  x = std::vector<float>(x.begin() + a, x.begin() + std::min(x.size(), b - 1 + w));
  return a;
}

// ---- references ---------------------------------------------------------------------------------

namespace {

constexpr double kReferenceTrimDb = -45;

// The clock's phonetic alphabet as espeak-ng's phoneme mnemonics.
std::string mnemonic(const std::string& letter, bool lone) {
  // Each test looks at the incoming letter, so the "x" returned here is not turned into "ks" by
  // the line for x.
  if (letter == "j") return "x";
  if (letter == "\xc3\xb1") return "n^";
  if (letter == "R") return "R2";
  if (letter == "x") return "ks";
  if (letter == "y") return lone ? "j" : "J^";  // a lone y closes a syllable: the glide
  if (letter == "z") return "T";
  if (letter == "H") return "tS";
  return letter;
}

std::vector<float> samples(const Utterance& u, long from, long to) {
  // Bounds outside the sound are pulled in, and an end before the start gives an empty stretch.
  from = std::clamp<long>(from, 0, static_cast<long>(u.pcm.size()));
  to = std::clamp<long>(to, from, static_cast<long>(u.pcm.size()));
  return to_frame_rate(std::span(u.pcm).subspan(from, to - from));
}

}  // namespace

Reference reference(int id) {
  const std::string sound = bank::slot_sound(id);
  if (id < 0 || id >= bank::kEspacio) throw std::runtime_error("no reference for slot " + std::to_string(id));
  const bool lone = id >= 5 && id < 24;
  std::vector<std::string> letters;
  for (std::size_t i = 0; i < sound.size();) {
    // A byte of 0xc0 or more starts a two-byte UTF-8 letter such as ñ. Letters of three bytes or
    // more are not provided for.
    const std::size_t n = static_cast<unsigned char>(sound[i]) >= 0xc0 ? 2 : 1;
    letters.push_back(sound.substr(i, n));
    i += n;
  }
  std::string ph;
  std::size_t phonemes = 0;  // espeak-ng phonemes of the syllable
  for (const std::string& l : letters) {
    ph += mnemonic(l, lone);
    // x is spoken as k and s, two phoneme events, and this count is used below as an index into
    // the events.
    phonemes += l == "x" ? 2 : 1;
  }
  const std::string first = letters.front();
  const bool vowel_only = std::string("aeiou").find(first) != std::string::npos;
  const bool sonorant = lone && (first == "l" || first == "m" || first == "n" || first == "\xc3\xb1" ||
                                 first == "r" || first == "R" || first == "y");
  Reference r;
  r.stop = first == "b" || first == "d" || first == "g" || first == "k" || first == "p" || first == "t" ||
           first == "x" || first == "H";
  // For example "ka" is spoken as [[ka'pasa]], a lone k as [[ka]] and a lone l as [[al]]. The
  // stress mark falls after the syllable, which is thus unstressed.
  const std::string text = !lone ? "[[" + ph + "'pasa]]" : sonorant ? "[[a" + ph + "]]" : "[[" + ph + "a]]";
  const Utterance u = synth(text);
  std::vector<Phone> p;  // the word's phonemes, and where its sound ends
  for (const Phone& x : u.phones)
    if (!is_pause(x)) p.push_back(x);
  // The last phoneme has no successor to mark its end; the first pause after it does, or else the
  // end of the samples.
  long end = static_cast<long>(u.pcm.size());
  for (const Phone& x : u.phones)
    if (is_pause(x) && x.sample > p.back().sample) {
      end = x.sample;
      break;
    }
  // p[phonemes], the first phoneme after the syllable, is read below as its end.
  if (p.size() < phonemes + 1)
    throw std::runtime_error("espeak-ng gave " + std::to_string(p.size()) + " phonemes for " + text);
  // [syllable) and, around it, the consonant and the vowel the labels are taken from.
  long syl_a, syl_b, cons_a, cons_b, vow_a, vow_b;
  if (!lone) {
    // All phonemes but the last are consonant. For "xa" the count is 3: the consonant runs from
    // p[0] to p[2], the vowel from p[2] to p[3], and p[3] is the p of "pasa".
    const std::size_t consonants = vowel_only ? 0 : phonemes - 1;
    syl_a = p[0].sample, syl_b = p[phonemes].sample;
    cons_a = p[0].sample, cons_b = p[consonants].sample;
    vow_a = cons_b, vow_b = syl_b;
  } else if (sonorant) {
    syl_a = p[1].sample, syl_b = end;
    cons_a = syl_a, cons_b = syl_b;
    vow_a = p[0].sample, vow_b = p[1].sample;
  } else {
    syl_a = p[0].sample, syl_b = p[phonemes].sample;
    cons_a = syl_a, cons_b = syl_b;
    vow_a = syl_b, vow_b = p.size() > phonemes + 1 ? p[phonemes + 1].sample : end;
  }
  std::vector<float> x = samples(u, syl_a, syl_b);
  trim_ends(x, kReferenceTrimDb);
  r.cepstra = cepstra(x);
  // Labels from one stretch, so that both parts share one loudness floor.
  const long from = std::min(cons_a, vow_a), to = std::max(cons_b, vow_b);
  const std::vector<Frame> all = cepstra(samples(u, from, to));
  auto frames_of = [&](long a, long b) {
    // From samples at 22050 Hz to frames of 4 ms: an offset of 2300 samples is about 3260 at the
    // bank's rate, so frame 26.
    const auto fa = static_cast<std::size_t>((a - from) * (bank::kFrameRate / kEspeakRate) / kHop);
    const auto fb = static_cast<std::size_t>((b - from) * (bank::kFrameRate / kEspeakRate) / kHop);
    return std::vector<Frame>(all.begin() + std::min(fa, all.size()), all.begin() + std::min(fb, all.size()));
  };
  r.consonant = vowel_only ? std::vector<Frame>{} : frames_of(cons_a, cons_b);
  r.vowel = frames_of(vow_a, vow_b);
  return r;
}

// ---- bursts -------------------------------------------------------------------------------------

namespace {
// By spectral shape alone: a vowel's faded first frame is still the vowel.
double frame_distance(const Frame& a, const Frame& b) {
  double s = 0;
  for (int c = 1; c < kCoeffs; ++c) s += double(a[c] - b[c]) * (a[c] - b[c]);
  return std::sqrt(s);
}
double nearest(const Frame& f, std::span<const Frame> set) {
  // An empty set stays infinitely far, so a bare vowel, which has no consonant frames, gets a
  // burst of 0 ms.
  double d = std::numeric_limits<double>::infinity();
  for (const Frame& g : set) d = std::min(d, frame_distance(f, g));
  return d;
}
}  // namespace

Burst burst(std::span<const float> x, const Reference& r) {
  Burst b;
  b.db = -std::numeric_limits<double>::infinity();
  const std::vector<Frame> f = cepstra(x);
  // Counts frames up to the first that is at least as near the vowel; a tie goes to the vowel, and
  // consonant frames after it are ignored.
  std::size_t n = 0;
  while (n < f.size() && nearest(f[n], r.consonant) < nearest(f[n], r.vowel)) ++n;
  b.ms = n * kHopMs;
  constexpr std::size_t k2ms = bank::kFrameRate / 500;
  auto level = [&](std::size_t a) {
    double e = 0;
    for (std::size_t i = a; i < a + k2ms; ++i) e += double(x[i]) * x[i];
    return e / k2ms;
  };
  double loudest = 0, in_burst = 0;
  const std::size_t end = std::min(x.size(), n * kHop);
  // Windows of 62 samples overlap by half. One counts towards the burst only if it lies wholly
  // inside: with n = 2 the burst ends at 250, and the last window that fits starts at 186.
  for (std::size_t a = 0; a + k2ms <= x.size(); a += k2ms / 2) {
    loudest = std::max(loudest, level(a));
    if (a + k2ms <= end) in_burst = std::max(in_burst, level(a));
  }
  // Without a burst, or in pure silence, the level stays at minus infinity and no logarithm of
  // zero is taken.
  if (loudest > 0 && in_burst > 0) b.db = 10 * std::log10(in_burst / loudest);
  return b;
}

}  // namespace voice
