// mkbank: builds the syllable bank from the pronunciation table with espeak-ng's Spanish
// voice, resampled to the IIS frame rate with libsoxr.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bank.h"
#include "voice.h"

namespace {

constexpr double kTargetRmsDbfs = -20;   // loudness of every voiced image
constexpr double kLoneConsonantDb = -2;  // lone consonants sit a little under the syllables
constexpr double kTrimDb = -45;          // below the image's loudest 2 ms, relative
constexpr double kFadeMs = 3;
constexpr double kKnee = 0.7 * 32767;      // soft limiting starts here...
constexpr double kCeiling = 0.94 * 32767;  // ...and approaches this, never reached

const char* const kUsage =
    "usage: mkbank [--method cut|alone] [--wav-dir DIR] [-v] TABLE OUT\n"
    "Builds the syllable bank OUT (182 slots of 32 KiB, slot n the WAV image of identifier n,\n"
    "16-bit stereo at 31250 frames/s) from the pronunciation TABLE (assets/syllables.txt).\n"
    "  --method cut    every syllable cut out of its carrier word, as the table says (default)\n"
    "  --method alone  every syllable synthesised on its own from the phonemes of its cut\n"
    "  --wav-dir DIR   also write each image as DIR/NNN-name.wav, for listening\n"
    "  -v              one line per image on stderr: id, name, ms, RMS dBFS, peak dBFS\n";

enum class Method { cut, alone };

struct Entry {
  int line = 0;
  int id = 0;
  std::string name, sound, how, text;
  int from = 0, count = 0;          // cut: phonemes [from, from + count)
  double start_ms = 0, end_ms = 0;  // cut: moves of its start and end
  double pause_ms = 0;
};

[[noreturn]] void fail(const std::string& msg) { throw std::runtime_error(msg); }

std::vector<Entry> read_table(const std::string& path) {
  std::ifstream f(path);
  if (!f) fail(path + ": cannot open");
  std::vector<Entry> out;
  std::string line;
  for (int n = 1; std::getline(f, line); ++n) {
    auto at = [&](const std::string& m) { fail(path + ":" + std::to_string(n) + ": " + m); };
    if (auto h = line.find('#'); h != std::string::npos) line.erase(h);
    std::istringstream in(line);
    Entry e;
    e.line = n;
    if (!(in >> e.id)) {
      if (line.find_first_not_of(" \t\r") != std::string::npos) at("expected an identifier number");
      continue;
    }
    if (!(in >> e.name >> e.sound >> e.how)) at("expected: id name sound how");
    if (e.id != static_cast<int>(out.size())) at("identifier " + std::to_string(e.id) + " out of order");
    if (bank::slot_name(e.id) != e.name)
      at("identifier " + std::to_string(e.id) + " is named " + bank::slot_name(e.id) + ", not " + e.name);
    if (e.how == "cut") {
      if (!(in >> e.text >> e.from >> e.count) || e.from < 0 || e.count < 1)
        at("expected: cut TEXT FIRST COUNT [START-MS END-MS]");
      if (in >> e.start_ms && !(in >> e.end_ms)) at("expected: cut TEXT FIRST COUNT START-MS END-MS");
      in.clear();
    } else if (e.how == "pause") {
      if (!(in >> e.pause_ms) || e.pause_ms <= 0 || e.pause_ms * bank::kFrameRate / 1000 > bank::kMaxFrames)
        at("expected: pause MILLISECONDS (at most the slot's length)");
    } else {
      at("unknown method '" + e.how + "' (cut or pause)");
    }
    std::string extra;
    if (in >> extra) at("unexpected '" + extra + "'");
    out.push_back(e);
  }
  if (out.size() != bank::kSlots)
    fail(path + ": " + std::to_string(out.size()) + " identifiers, expected " + std::to_string(bank::kSlots));
  return out;
}

// ---- signal ---------------------------------------------------------------------------------

double rms(const std::vector<float>& x) {
  double s = 0;
  for (float v : x) s += double(v) * v;
  return x.empty() ? 0 : std::sqrt(s / x.size());
}

double peak(const std::vector<float>& x) {
  double p = 0;
  for (float v : x) p = std::max(p, double(std::fabs(v)));
  return p;
}

void fade(std::vector<float>& x) {
  const std::size_t n = std::min<std::size_t>(kFadeMs * bank::kFrameRate / 1000, x.size() / 3);
  for (std::size_t i = 0; i < n; ++i) {
    const float g = 0.5f - 0.5f * std::cos(M_PI * i / n);  // 0 at the very first sample
    x[i] *= g;
    x[x.size() - 1 - i] *= g;
  }
}

float soft_limit(float v) {
  const double a = std::fabs(v);
  if (a <= kKnee) return v;
  const double span = kCeiling - kKnee;
  const double y = kKnee + span * std::tanh((a - kKnee) / span);
  return static_cast<float>(v < 0 ? -y : y);
}

// Scales to the target loudness; peaks that would pass the knee are rounded off softly, and the
// gain is raised again until the loudness meets the target.
std::vector<int16_t> level(const std::vector<float>& x, double target_rms) {
  const double r = rms(x);
  if (r <= 0) fail("silent image");
  double g = target_rms / r;
  std::vector<float> y(x.size());
  for (int pass = 0; pass < 8; ++pass) {
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = soft_limit(static_cast<float>(x[i] * g));
    const double got = rms(y);
    if (std::fabs(20 * std::log10(got / target_rms)) < 0.05) break;
    g *= target_rms / got;
  }
  std::vector<int16_t> out(y.size());
  for (std::size_t i = 0; i < y.size(); ++i) out[i] = static_cast<int16_t>(std::lrint(y[i]));
  return out;
}

// The phonemes of a carrier without its pauses: what a table's FIRST and COUNT index.
std::vector<voice::Phone> spoken(const voice::Utterance& u) {
  std::vector<voice::Phone> p;
  for (const voice::Phone& ph : u.phones)
    if (!voice::is_pause(ph)) p.push_back(ph);
  return p;
}

std::string phonemes_of(const std::vector<voice::Phone>& phones, const Entry& e) {
  std::string s = "[[";
  for (int i = e.from; i < e.from + e.count; ++i) s += phones[i].name;
  return s + "]]";
}

std::vector<int16_t> voiced_image(const Entry& e, Method method) {
  const voice::Utterance u = voice::synth(e.text);
  const std::vector<voice::Phone> phones = spoken(u);
  auto where = [&] { return "line " + std::to_string(e.line) + " (" + e.name + ", " + e.text + ")"; };
  if (e.from + e.count > static_cast<int>(phones.size()))
    fail(where() + ": espeak-ng gave only " + std::to_string(phones.size()) + " phonemes");
  std::vector<float> x;
  if (method == Method::alone) {
    x = voice::to_frame_rate(voice::synth(phonemes_of(phones, e)).pcm);
  } else {
    // From where espeak-ng starts the first phoneme's sound to where it starts the next
    // phoneme's (a pause included), cut before resampling so that nothing of the neighbours
    // rings into the cut.
    const long first = phones[e.from].sample, last = phones[e.from + e.count - 1].sample;
    long end = static_cast<long>(u.pcm.size());
    for (const voice::Phone& p : u.phones)
      if (p.sample > last) {
        end = p.sample;
        break;
      }
    const long a = first + std::lround(e.start_ms * voice::kEspeakRate / 1000);
    const long b =
        std::min(end + std::lround(e.end_ms * voice::kEspeakRate / 1000), static_cast<long>(u.pcm.size()));
    if (a < 0 || a >= b) fail(where() + ": empty cut");
    x = voice::to_frame_rate(std::span(u.pcm).subspan(a, b - a));
  }
  // Only the silence at either end goes: the closure of the phoneme after the cut, or the quiet
  // start of a consonant. The gap between a stop's burst and its vowel is part of its sound.
  voice::trim_ends(x, kTrimDb);
  if (x.size() > bank::kMaxFrames) {
    std::fprintf(stderr, "mkbank: %s: %zu frames, shortened to the slot's %zu\n", where().c_str(), x.size(),
                 bank::kMaxFrames);
    x.resize(bank::kMaxFrames);
  }
  fade(x);
  const bool lone = e.id >= 5 && e.id < 24;
  return level(x, 32768 * std::pow(10, (kTargetRmsDbfs + (lone ? kLoneConsonantDb : 0)) / 20));
}

// A pause is silence with a single-LSB mark on its first and last frame: inaudible, but it
// keeps the pause's length visible in a capture where it meets other silence.
std::vector<int16_t> pause_image(const Entry& e) {
  std::vector<int16_t> x(static_cast<std::size_t>(std::lround(e.pause_ms * bank::kFrameRate / 1000)), 0);
  x.front() = 1;
  x.back() = 1;
  return x;
}

double dbfs(double v) { return v > 0 ? 20 * std::log10(v / 32768) : -999; }

}  // namespace

int main(int argc, char** argv) {
  Method method = Method::cut;
  std::string wav_dir;
  bool verbose = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--method" && i + 1 < argc) {
      std::string m = argv[++i];
      if (m == "cut")
        method = Method::cut;
      else if (m == "alone")
        method = Method::alone;
      else {
        std::fprintf(stderr, "mkbank: unknown method '%s'\n%s", m.c_str(), kUsage);
        return 2;
      }
    } else if (a == "--wav-dir" && i + 1 < argc) {
      wav_dir = argv[++i];
    } else if (a == "-v") {
      verbose = true;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "mkbank: unknown option '%s'\n%s", a.c_str(), kUsage);
      return 2;
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    const auto t0 = std::chrono::steady_clock::now();
    const std::vector<Entry> table = read_table(files[0]);
    voice::init_espeak();
    std::vector<uint8_t> out(bank::kBankBytes, 0);
    for (const Entry& e : table) {
      const std::vector<int16_t> s = e.how == "pause" ? pause_image(e) : voiced_image(e, method);
      const std::vector<uint8_t> img = bank::wav_image(s);
      std::copy(img.begin(), img.end(), out.begin() + e.id * bank::kSlotBytes);
      if (!wav_dir.empty()) {
        char name[64];
        std::snprintf(name, sizeof name, "/%03d-%s.wav", e.id, e.name.c_str());
        bank::write_file(wav_dir + name, img);
      }
      if (verbose) {
        std::vector<float> f(s.begin(), s.end());
        std::fprintf(stderr, "%3d %-8s %6.1f ms  rms %6.1f dBFS  peak %6.1f dBFS\n", e.id, e.name.c_str(),
                     1000.0 * s.size() / bank::kFrameRate, dbfs(rms(f)), dbfs(peak(f)));
      }
    }
    bank::write_file(files[1], out);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fprintf(stderr, "mkbank: %d images in %.1f s\n", bank::kSlots, secs);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "mkbank: %s\n", ex.what());
    return 1;
  }
  return 0;
}
