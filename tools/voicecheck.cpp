// voicecheck: holds the syllable bank, and what the firmware plays from it, to espeak-ng's own
// rendering of each syllable.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bank.h"
#include "slotmatch.h"
#include "voice.h"

namespace {

const char* const kUsage =
    "usage: voicecheck bank [--bench] [-v] BANK\n"
    "       voicecheck bursts [--tone TONE] BANK CAPTURE\n"
    "       voicecheck span FILE\n"
    "       voicecheck espeak TEXT OUT.wav\n"
    "bank    compares every voiced slot of BANK (build/assets/syllables.bin) with espeak-ng's own\n"
    "        rendering of every syllable of the inventory (cepstra aligned by dynamic time\n"
    "        warping): a slot must be nearer its own syllable than any other, the bare vowels\n"
    "        included, and a slot whose syllable starts with a stop must start with its burst.\n"
    "        Prints each slot that fails, with its distances. -v: a line for every slot.\n"
    "        --bench: prints bank.misfit_slots, bank.edge_clicks and bank.loudness_spread_db\n"
    "        instead, one `name value unit` line each.\n"
    "bursts  finds the bank's images in CAPTURE (the emulator's --iis-out file, or a WAV file) as\n"
    "        iis2slots does, and checks on the captured frames that every syllable starting with\n"
    "        a stop starts with its burst; one line per such syllable: frame, name, burst ms and\n"
    "        level in dB under the syllable's loudest 2 ms.\n"
    "span    prints the seconds from the first to the last sounding frame of FILE (WAV or raw).\n"
    "espeak  writes espeak-ng's rendering of TEXT (UTF-8), with the bank's voice, at the bank's\n"
    "        frame rate, as a WAV file.\n"
    "Exit status: 0 all good; 3 slots or syllables that fail (listed); 1 unreadable input or\n"
    "espeak-ng failure; 2 bad usage.\n";

constexpr int kVoiced = bank::kEspacio;  // slots 0..178 hold speech
constexpr int kClickLsb = 16;            // a first or last sample further from 0 clicks

// Keeps the 16-bit scale, while the references have full scale at 1.0. That does no harm, as
// cepstra and burst measure against the loudest part of the sound itself.
std::vector<float> left(const std::vector<bank::Frame>& f) {
  std::vector<float> x(f.size());
  for (std::size_t i = 0; i < f.size(); ++i) x[i] = f[i].l;
  return x;
}

// The bare vowel a syllable ends on (or, for a lone consonant, -1).
int vowel_of(int id) {
  // From 24 on, the slots run in groups of five with the vowels in the order of slots 0 to 4: slot
  // 31 gives (31 - 24) % 5 = 2.
  if (id < 5) return id;
  if (id < 24) return -1;
  if (id < 119) return (id - 24) % 5;
  return (id - 119) % 5;
}

std::vector<bank::Frame> capture_frames(const std::string& path) {
  const std::vector<uint8_t> c = bank::read_file(path);
  // The content decides, not the file's name: a RIFF/WAVE header sends it through the WAV parser,
  // anything else is taken as raw frames. The size is checked first so that the comparisons stay
  // inside the data.
  if (c.size() >= 12 && std::memcmp(c.data(), "RIFF", 4) == 0 && std::memcmp(c.data() + 8, "WAVE", 4) == 0) {
    std::string why;
    auto img = bank::parse_image(c, &why);
    if (!img) throw std::runtime_error(path + ": " + why);
    return std::move(img->frames);
  }
  return bank::frames_of(c);
}

// Distances of one slot to the references. vowel is NaN where there is no separate bare vowel to
// compare with, and burst is filled in only when stop is set.
struct SlotResult {
  double own = 0, vowel = 0, nearest = 0;
  int nearest_id = -1;
  bool misfit = false;
  bool stop = false;
  voice::Burst burst;
};

// Measures every voiced slot first, then reports either the bench figures or the failing slots, so
// both come from the same results.
int check_bank(const std::string& path, bool bench, bool verbose) {
  const auto images = slotmatch::bank_images(bank::read_file(path));
  std::vector<voice::Reference> refs;
  // All references are made before the comparison starts, since each slot is aligned with every
  // one of them.
  for (int id = 0; id < kVoiced; ++id) refs.push_back(voice::reference(id));
  std::vector<SlotResult> res(kVoiced);
  int misfits = 0, no_burst = 0;
  for (int id = 0; id < kVoiced; ++id) {
    SlotResult& r = res[id];
    const std::vector<float> x = left(images[id]);
    const std::vector<voice::Frame> c = voice::cepstra(x);
    r.own = voice::dtw(c, refs[id].cepstra);
    r.nearest = INFINITY;
    for (int j = 0; j < kVoiced; ++j) {
      if (j == id) continue;
      const double d = voice::dtw(c, refs[j].cepstra);
      if (d < r.nearest) r.nearest = d, r.nearest_id = j;
    }
    const int v = vowel_of(id);
    // A lone consonant has no vowel, and for a bare vowel this would only repeat its own distance.
    r.vowel = v >= 0 && v != id ? voice::dtw(c, refs[v].cepstra) : NAN;
    // Written as a negated "less than" so that a tie fails too, as does an empty slot, which is
    // infinitely far from everything.
    r.misfit = !(r.own < r.nearest);
    r.stop = refs[id].stop;
    if (r.stop) r.burst = voice::burst(x, refs[id]);
    misfits += r.misfit;
    no_burst += r.stop && !voice::audible(r.burst);
  }
  if (bench) {
    int clicks = 0;
    std::vector<double> levels;
    // Clicks are counted over all slots, pauses included, but loudness only over those that hold
    // speech.
    for (int id = 0; id < bank::kSlots; ++id) {
      const auto& f = images[id];
      if (!f.empty() && (std::abs(f.front().l) > kClickLsb || std::abs(f.back().l) > kClickLsb ||
                         std::abs(f.front().r) > kClickLsb || std::abs(f.back().r) > kClickLsb))
        ++clicks;
      if (id >= kVoiced || f.empty()) continue;
      double e = 0;
      for (const bank::Frame& fr : f) e += double(fr.l) * fr.l;
      // Mean power in dB relative to full scale: a steady level of 3277, a tenth of 32768, gives
      // about -20 dB.
      levels.push_back(10 * std::log10(e / f.size() / (32768.0 * 32768.0)));
    }
    // With no levels both iterators are the end and must not be read, hence the test in the last
    // printf.
    const auto [lo, hi] = std::minmax_element(levels.begin(), levels.end());
    std::printf("bank.misfit_slots %d slots\n", misfits);
    std::printf("bank.edge_clicks %d slots\n", clicks);
    std::printf("bank.loudness_spread_db %.2f dB\n", levels.empty() ? 0.0 : *hi - *lo);
    // Bench mode reports figures and returns 0 whatever they are; only the normal mode turns
    // failures into status 3.
    return 0;
  }
  for (int id = 0; id < kVoiced; ++id) {
    const SlotResult& r = res[id];
    const bool bad = r.misfit || (r.stop && !voice::audible(r.burst));
    if (!bad && !verbose) continue;
    // Five characters of the number are kept, cut and not rounded: 12.345678 shows as 12.34.
    std::string line =
        bank::slot_name(id) + ": " + std::to_string(r.own).substr(0, 5) + " from its own syllable";
    if (!std::isnan(r.vowel))
      line += ", " + std::to_string(r.vowel).substr(0, 5) + " from the bare vowel " +
              bank::slot_name(vowel_of(id));
    line += ", nearest other " + bank::slot_name(r.nearest_id) + " " + std::to_string(r.nearest).substr(0, 5);
    if (r.stop) {
      char b[64];
      std::snprintf(b, sizeof b, "; burst %.0f ms at %.1f dB", r.burst.ms, r.burst.db);
      line += b;
    }
    if (r.misfit) line += "  MISFIT: nearer " + bank::slot_name(r.nearest_id) + " than its own syllable";
    if (r.stop && !voice::audible(r.burst)) line += "  NO BURST: starts on its vowel";
    std::printf("%s\n", line.c_str());
  }
  std::printf(
      "voicecheck: %d voiced slots, %d nearer another syllable than their own, %d stops without a burst\n",
      kVoiced, misfits, no_burst);
  return misfits || no_burst ? 3 : 0;
}

int check_bursts(const std::string& bank_path, const std::string& tone, const std::string& capture) {
  auto images = slotmatch::bank_images(bank::read_file(bank_path));
  // Goes after the bank's slots, so the tone is recognised in the capture instead of being
  // reported as unknown, and its index is then passed over below like a pause.
  if (!tone.empty()) images.push_back(bank::frames_of(bank::read_file(tone)));
  const std::vector<bank::Frame> cap = capture_frames(capture);
  const slotmatch::Matcher m(images);
  int status = 0, stops = 0;
  // References are made when a slot first turns up in the capture, so only the syllables played
  // cost a synthesis. made records this, as an empty Reference does not show it.
  std::vector<voice::Reference> refs(kVoiced);
  std::vector<bool> made(kVoiced, false);
  for (const slotmatch::Piece& p : m.recover(cap)) {
    // Must come before any use of p.image as an index, since this value names no image. The run
    // goes on, so one stray sound does not hide later results.
    if (p.image == slotmatch::kUnknown) {
      std::printf("%zu ? %zu frames of sound that is no image\n", p.frame, p.frames);
      status = 3;
      continue;
    }
    if (p.image >= kVoiced) continue;
    if (!made[p.image]) refs[p.image] = voice::reference(p.image), made[p.image] = true;
    if (!refs[p.image].stop) continue;
    ++stops;
    // Taken from the capture and not from the bank's image, so the check covers what was really
    // played.
    std::vector<float> x(p.frames);
    for (std::size_t i = 0; i < p.frames; ++i) x[i] = cap[p.frame + i].l;
    const voice::Burst b = voice::burst(x, refs[p.image]);
    const bool ok = voice::audible(b);
    std::printf("%zu %s burst %.0f ms at %.1f dB%s\n", p.frame, bank::slot_name(p.image).c_str(), b.ms, b.db,
                ok ? "" : "  NO BURST: starts on its vowel");
    if (!ok) status = 3;
  }
  std::printf("voicecheck: %d syllables starting with a stop\n", stops);
  return status;
}

int span(const std::string& path) {
  const std::vector<bank::Frame> f = capture_frames(path);
  // The same threshold as for clicks, on either channel, so faint noise around the sound does not
  // lengthen it.
  auto sounding = [](const bank::Frame& x) { return std::abs(x.l) > kClickLsb || std::abs(x.r) > kClickLsb; };
  const auto a = std::find_if(f.begin(), f.end(), sounding);
  const auto b = std::find_if(f.rbegin(), f.rend(), sounding);
  // b runs backwards, so rend() - b is one past the last sounding frame. With frames 3 to 7 of 10
  // sounding, that is 8 - 3 = 5 frames. A file with no sounding frame gives 0.
  const double frames = a == f.end() ? 0 : double(f.rend() - b - (a - f.begin()));
  std::printf("%.3f\n", frames / bank::kFrameRate);
  return 0;
}

int espeak(const std::string& text, const std::string& out) {
  const std::vector<float> x = voice::to_frame_rate(voice::synth(text).pcm);  // full scale 1.0
  std::vector<int16_t> s(x.size());
  // Clamped before the conversion because resampling can overshoot full scale, and 1.0 itself
  // becomes 32768, one more than 16 bits can hold; it would wrap to a loud negative sample.
  for (std::size_t i = 0; i < x.size(); ++i)
    s[i] = static_cast<int16_t>(std::lrint(std::clamp(x[i] * 32768.0f, -32768.0f, 32767.0f)));
  bank::write_file(out, bank::wav_image(s));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Returns the exit status for bad usage, so callers can write "return usage(...)". The text goes
  // to stderr, while --help prints it to stdout.
  auto usage = [](const std::string& why) {
    std::fprintf(stderr, "voicecheck: %s\n%s", why.c_str(), kUsage);
    return 2;
  };
  if (args.empty()) return usage("give a command");
  const std::string cmd = args[0];
  bool bench = false, verbose = false;
  std::string tone;
  std::vector<std::string> files;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--bench" && cmd == "bank") {
      bench = true;
    } else if (args[i] == "-v" && cmd == "bank") {
      verbose = true;
    } else if (args[i] == "--tone" && cmd == "bursts" && i + 1 < args.size()) {
      // Steps over the option's value so that it is not taken for a file. A --tone with nothing
      // after it ends up as an unknown option.
      tone = args[++i];
    } else if (args[i].size() > 1 && args[i][0] == '-' && cmd != "espeak") {
      // Options belong to one command each, so -v with span is refused. Arguments of espeak are
      // exempt because the text to speak may begin with a dash, and a single "-" counts as a file
      // name.
      return usage("unknown option '" + args[i] + "' for " + cmd);
    } else {
      files.push_back(args[i]);
    }
  }
  // Failures in reading or synthesis arrive here as exceptions and become status 1, apart from the
  // 3 that the checks return for bad sounds.
  try {
    if (cmd == "bank" && files.size() == 1) return check_bank(files[0], bench, verbose);
    if (cmd == "bursts" && files.size() == 2) return check_bursts(files[0], tone, files[1]);
    if (cmd == "span" && files.size() == 1) return span(files[0]);
    if (cmd == "espeak" && files.size() == 2) return espeak(files[0], files[1]);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "voicecheck: %s\n", ex.what());
    return 1;
  }
  // Reached only when no command matched with its number of files; this tells a wrong name from a
  // wrong count.
  if (cmd != "bank" && cmd != "bursts" && cmd != "span" && cmd != "espeak")
    return usage("unknown command '" + cmd + "'");
  return usage("wrong number of files for " + cmd);
}
