// Spanish speech synthesiser: text -> normalised text -> phonetic text ->
// syllables -> one WAV image of the syllable bank per syllable.
//
// iis_textToSpeech is the entry point. The stages below it are the
// synthesiser's own; they are declared here so the host tests can drive each
// one on its own.
#pragma once

#include <array>

#include "common_conf.h"
#include "common_types.h"
#include "syllables.h"

// The 182 syllables of the bank, one byte each, in the order of the inventory
// (syllables.h). Scoped, so that a, e, i... do not leak into the module.
enum class syllableId_t : uint8 {
#define SYLLABLE_ENUMERATOR(name, sound) name,
  SYLLABLES(SYLLABLE_ENUMERATOR)
#undef SYLLABLE_ENUMERATOR
};

#define SYLLABLE_COUNT(name, sound) +1
#define NUM_SYLLABLES (0 SYLLABLES(SYLLABLE_COUNT))
static_assert(NUM_SYLLABLES == 182, "the bank has 182 slots");

// Where the layout rule of the inventory puts each kind of syllable: v the vowel
// index, k the consonant index, m the cluster index.
namespace syllable_layout {
constexpr int vowel(int v) { return v; }
constexpr int lone(int k) { return 5 + k; }
constexpr int cv(int k, int v) { return 24 + 5 * k + v; }
constexpr int cluster(int m, int v) { return 119 + 5 * m + v; }
constexpr int id(syllableId_t s) { return static_cast<int>(s); }
}  // namespace syllable_layout

static_assert(sizeof(syllableId_t) == 1, "a syllable id is stored in one byte");

// Where the image of each syllable lies in the bank: entry n is the address of
// slot n. Kept as 32-bit board addresses (what a pointer is on the target);
// the player gets them through port::mem.
extern const std::array<uint32, NUM_SYLLABLES> syllablesWavFile;

// Speaks the NUL-terminated ISO-8859-1 text; returns when the last syllable
// has been handed to the audio interface. A text, or its phonetic form, that
// does not fit a TXT_MAXLEN buffer is cut after the last whole unit that fits.
void iis_textToSpeech(const char* texto);

// Normalisation: each byte through charMap (case and accents folded, 'v' as
// 'b', punctuation reduced to ' ' ',' '.' and '-'). txtOut holds TXT_MAXLEN
// bytes; at most TXT_MAXLEN - 1 characters are written before the NUL.
void faseMonolitera(const char* txtIn, char* txtOut);

// Phonetic rewriting of a normalised text: digits spelled out, 'c' 'g' 'q' by
// context, 'll' 'rr' 'ch' 'w', silent 'h', 'y' before a space, '-' dropped.
// txtOut holds TXT_MAXLEN bytes; a rewriting that would not fit whole is not
// written, and the text ends before it.
void faseBilitera(const char* txtIn, char* txtOut);

// Names the unit at txt: stores its syllable in *id (or leaves *id alone for a
// unit that names none) and returns the position after it; null at the end.
const char* getSyllableId(const char* txt, syllableId_t* id);

boolean esPuntuacion(char ch);
boolean esVocal(char ch);
boolean esConsonante(char ch);
boolean esBFGKP(char ch);    // consonants that take an 'l' cluster
boolean esBDFGKPT(char ch);  // consonants that take an 'r' cluster
