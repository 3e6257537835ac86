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

// The 182 syllables of the bank, one byte each. Layout, with v the vowel index
// (a e i o u) and k the consonant index (b d f g j k l m n N p r R s t x y z H,
// where N is 'ñ', R the strong r and H the sound of 'ch'):
//   0..4      vowel                      v
//   5..23     lone consonant             5 + k
//   24..118   consonant + vowel          24 + 5k + v
//   119..178  cluster + vowel            119 + 5m + v, m over bl br fl fr gl gr kl kr pl pr tr dr
//   179..181  pauses                     espacio coma punto
// Scoped, so that a, e, i... do not leak into the module. d + o is `Do`.
enum class syllableId_t : uint8 {
  // clang-format off
  a, e, i, o, u,
  b, d, f, g, j, k, l, m, n, N, p, r, R, s, t, x, y, z, H,
  ba, be, bi, bo, bu,
  da, de, di, Do, du,
  fa, fe, fi, fo, fu,
  ga, ge, gi, go, gu,
  ja, je, ji, jo, ju,
  ka, ke, ki, ko, ku,
  la, le, li, lo, lu,
  ma, me, mi, mo, mu,
  na, ne, ni, no, nu,
  Na, Ne, Ni, No, Nu,
  pa, pe, pi, po, pu,
  ra, re, ri, ro, ru,
  Ra, Re, Ri, Ro, Ru,
  sa, se, si, so, su,
  ta, te, ti, to, tu,
  xa, xe, xi, xo, xu,
  ya, ye, yi, yo, yu,
  za, ze, zi, zo, zu,
  Ha, He, Hi, Ho, Hu,
  bla, ble, bli, blo, blu,
  bra, bre, bri, bro, bru,
  fla, fle, fli, flo, flu,
  fra, fre, fri, fro, fru,
  gla, gle, gli, glo, glu,
  gra, gre, gri, gro, gru,
  kla, kle, kli, klo, klu,
  kra, kre, kri, kro, kru,
  pla, ple, pli, plo, plu,
  pra, pre, pri, pro, pru,
  tra, tre, tri, tro, tru,
  dra, dre, dri, dro, dru,
  espacio, coma, punto,
  // clang-format on
};

#define NUM_SYLLABLES 182

namespace syllable_layout {
constexpr int vowel(int v) { return v; }
constexpr int lone(int k) { return 5 + k; }
constexpr int cv(int k, int v) { return 24 + 5 * k + v; }
constexpr int cluster(int m, int v) { return 119 + 5 * m + v; }
constexpr int id(syllableId_t s) { return static_cast<int>(s); }
}  // namespace syllable_layout

static_assert(sizeof(syllableId_t) == 1, "a syllable id is stored in one byte");
// Rows are declared back to back, so checking where each row starts and where
// the last one ends fixes every value.
static_assert(syllable_layout::id(syllableId_t::a) == syllable_layout::vowel(0));
static_assert(syllable_layout::id(syllableId_t::u) == syllable_layout::vowel(4));
static_assert(syllable_layout::id(syllableId_t::b) == syllable_layout::lone(0));
static_assert(syllable_layout::id(syllableId_t::N) == syllable_layout::lone(9));
static_assert(syllable_layout::id(syllableId_t::R) == syllable_layout::lone(12));
static_assert(syllable_layout::id(syllableId_t::H) == syllable_layout::lone(18));
static_assert(syllable_layout::id(syllableId_t::ba) == syllable_layout::cv(0, 0));
static_assert(syllable_layout::id(syllableId_t::da) == syllable_layout::cv(1, 0));
static_assert(syllable_layout::id(syllableId_t::Do) == syllable_layout::cv(1, 3));
static_assert(syllable_layout::id(syllableId_t::fa) == syllable_layout::cv(2, 0));
static_assert(syllable_layout::id(syllableId_t::ga) == syllable_layout::cv(3, 0));
static_assert(syllable_layout::id(syllableId_t::ja) == syllable_layout::cv(4, 0));
static_assert(syllable_layout::id(syllableId_t::ka) == syllable_layout::cv(5, 0));
static_assert(syllable_layout::id(syllableId_t::la) == syllable_layout::cv(6, 0));
static_assert(syllable_layout::id(syllableId_t::ma) == syllable_layout::cv(7, 0));
static_assert(syllable_layout::id(syllableId_t::na) == syllable_layout::cv(8, 0));
static_assert(syllable_layout::id(syllableId_t::Na) == syllable_layout::cv(9, 0));
static_assert(syllable_layout::id(syllableId_t::pa) == syllable_layout::cv(10, 0));
static_assert(syllable_layout::id(syllableId_t::ra) == syllable_layout::cv(11, 0));
static_assert(syllable_layout::id(syllableId_t::Ra) == syllable_layout::cv(12, 0));
static_assert(syllable_layout::id(syllableId_t::sa) == syllable_layout::cv(13, 0));
static_assert(syllable_layout::id(syllableId_t::ta) == syllable_layout::cv(14, 0));
static_assert(syllable_layout::id(syllableId_t::xa) == syllable_layout::cv(15, 0));
static_assert(syllable_layout::id(syllableId_t::ya) == syllable_layout::cv(16, 0));
static_assert(syllable_layout::id(syllableId_t::za) == syllable_layout::cv(17, 0));
static_assert(syllable_layout::id(syllableId_t::Ha) == syllable_layout::cv(18, 0));
static_assert(syllable_layout::id(syllableId_t::Hu) == syllable_layout::cv(18, 4));
static_assert(syllable_layout::id(syllableId_t::bla) == syllable_layout::cluster(0, 0));
static_assert(syllable_layout::id(syllableId_t::bra) == syllable_layout::cluster(1, 0));
static_assert(syllable_layout::id(syllableId_t::fla) == syllable_layout::cluster(2, 0));
static_assert(syllable_layout::id(syllableId_t::fra) == syllable_layout::cluster(3, 0));
static_assert(syllable_layout::id(syllableId_t::gla) == syllable_layout::cluster(4, 0));
static_assert(syllable_layout::id(syllableId_t::gra) == syllable_layout::cluster(5, 0));
static_assert(syllable_layout::id(syllableId_t::kla) == syllable_layout::cluster(6, 0));
static_assert(syllable_layout::id(syllableId_t::kra) == syllable_layout::cluster(7, 0));
static_assert(syllable_layout::id(syllableId_t::pla) == syllable_layout::cluster(8, 0));
static_assert(syllable_layout::id(syllableId_t::pra) == syllable_layout::cluster(9, 0));
static_assert(syllable_layout::id(syllableId_t::tra) == syllable_layout::cluster(10, 0));
static_assert(syllable_layout::id(syllableId_t::dra) == syllable_layout::cluster(11, 0));
static_assert(syllable_layout::id(syllableId_t::dru) == syllable_layout::cluster(11, 4));
static_assert(syllable_layout::id(syllableId_t::espacio) == 179);
static_assert(syllable_layout::id(syllableId_t::punto) == NUM_SYLLABLES - 1);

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
