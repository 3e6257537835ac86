// The voice the bank is made of, and how its sounds are compared: espeak-ng's Spanish voice
// with the bank's settings (and the phoneme events it reports), resampling to the IIS frame
// rate, cepstral features, and dynamic time warping between two sounds.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

namespace voice {

inline constexpr double kEspeakRate = 22050;

// ---- espeak-ng --------------------------------------------------------------------------------

struct Phone {
  std::string name;  // espeak-ng's mnemonic: "k", "a", "tS", "_:" (a pause)...
  long sample;       // where its sound starts in the utterance, at kEspeakRate
};
struct Utterance {
  std::vector<short> pcm;     // kEspeakRate, mono
  std::vector<Phone> phones;  // pauses included
};

// Starts espeak-ng with the Spanish voice at the bank's rate, pitch and level; throws
// std::runtime_error when it cannot. Once per process; later calls do nothing.
void init_espeak();
// Synthesises TEXT (UTF-8, phoneme mnemonics inside [[ ]]); throws on failure.
Utterance synth(const std::string& text);
bool is_pause(const Phone& p);

// 22050 Hz to the bank's frame rate, with libsoxr at its very high quality; full scale is 1.0.
std::vector<float> to_frame_rate(std::span<const short> pcm);

// ---- features -----------------------------------------------------------------------------------

// Mel-frequency cepstra of a sound at the bank's frame rate: 20 ms Hann windows every 4 ms,
// 40 mel bands from 60 Hz to 10 kHz, coefficients 1..12 and a scaled log energy relative to
// the sound's loudest frame (so that a closure's silence and a vowel differ, but loudness
// does not).
inline constexpr int kCoeffs = 13;
inline constexpr double kHopMs = 4;
using Frame = std::array<float, kCoeffs>;
std::vector<Frame> cepstra(std::span<const float> x);

// Distance between two sounds: the mean frame distance along the cheapest monotonic
// alignment of their cepstra (steps right, down and diagonal, normalised by the path's
// length). Infinite when either is empty.
double dtw(std::span<const Frame> a, std::span<const Frame> b);

// Drops the silence at either end of x: the 2 ms windows whose loudness stays floor_db under
// the loudest 2 ms. Silence inside stays. Returns how many frames went from the start.
std::size_t trim_ends(std::vector<float>& x, double floor_db);

// ---- references ---------------------------------------------------------------------------------

// espeak-ng's own rendering of a syllable of the inventory, the yardstick its slot is held to.
// It is cut, at espeak-ng's phoneme events, out of a word the bank is not made of: a syllable
// from the start of "<syllable>'pasa"; a lone obstruent from before the vowel of "<C>a"; a lone
// sonorant (l m n ñ r R y), which Spanish speaks in a coda, from the end of "a<C>".
struct Reference {
  std::vector<Frame> cepstra;  // of the syllable's sound
  // The consonant and the vowel as espeak-ng splits them (for a lone consonant, the vowel that
  // follows or precedes it in its word): what tells a burst from a vowel's start.
  std::vector<Frame> consonant, vowel;
  bool stop = false;  // the syllable starts with a stop's release: p t k b d g, x (ks), ch (tS)
};
// For the voiced identifiers 0..178; throws for the pauses.
Reference reference(int id);

// ---- bursts -------------------------------------------------------------------------------------

// How a sound starts, told by its reference: each 4 ms frame from the start is labelled by the
// nearer of the reference's consonant and vowel frames; the burst is the run of consonant
// frames before the first vowel frame, its level the loudest 2 ms within it, in dB under the
// loudest 2 ms of the whole sound (-inf when the sound starts on its vowel).
struct Burst {
  double ms = 0;
  double db = 0;
};
inline constexpr double kClosureDb = -40;  // a closure's silence lies under this
inline constexpr double kMinBurstMs = 8;   // the shortest release espeak-ng makes is 12 ms
Burst burst(std::span<const float> x, const Reference& r);
inline bool audible(const Burst& b) { return b.ms >= kMinBurstMs && b.db > kClosureDb; }

}  // namespace voice
