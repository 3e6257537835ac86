// Spanish speech synthesiser: a text is normalised, rewritten by Spanish
// letter-to-sound rules, cut into syllables and spoken by playing, for each
// syllable, its recording from the syllable bank.
#include "sintesisVoz.h"

#include "iis.h"
#include "port.h"
#include "s3cev40.h"

namespace {

constexpr char ENE = static_cast<char>(0xF1);  // 'ñ' in ISO-8859-1

// Characters a work buffer holds before its NUL.
constexpr unsigned TEXT_ROOM = TXT_MAXLEN - 1;

// Every ISO-8859-1 byte as the normalised alphabet sees it: lower case without
// accents, 'v' as 'b', ':' ';' as '.', every other mark as '-', which the
// rewriting drops. 0x00 ends the text and never reaches the table.
constexpr uint8 charMap[256] = {
    // clang-format off
    /* 0x00 */ '\0', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-',
    /* 0x10 */ '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-',
    /* 0x20 */ ' ', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', ',', '-', '.', '-',
    /* 0x30 */ '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '.', '.', '-', '-', '-', '-',
    /* 0x40 */ '-', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',
    /* 0x50 */ 'p', 'q', 'r', 's', 't', 'u', 'b', 'w', 'x', 'y', 'z', '-', '-', '-', '-', '-',
    /* 0x60 */ '-', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o',
    /* 0x70 */ 'p', 'q', 'r', 's', 't', 'u', 'b', 'w', 'x', 'y', 'z', '-', '-', '-', '-', '-',
    /* 0x80 */ '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-',
    /* 0x90 */ '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-',
    /* 0xA0 */ '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-',
    /* 0xB0 */ '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-', '-',
    /* 0xC0 */ 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',
    /* 0xD0 */ 'd', 0xF1, 'o', 'o', 'o', 'o', 'o', '-', 'o', 'u', 'u', 'u', 'u', 'y', 'p', 's',
    /* 0xE0 */ 'a', 'a', 'a', 'a', 'a', 'a', 'a', 'c', 'e', 'e', 'e', 'e', 'i', 'i', 'i', 'i',
    /* 0xF0 */ 'o', 0xF1, 'o', 'o', 'o', 'o', 'o', '-', 'o', 'u', 'u', 'u', 'u', 'y', 'p', 'y',
    // clang-format on
};

constexpr std::array<uint32, NUM_SYLLABLES> bankSlots() {
  std::array<uint32, NUM_SYLLABLES> t{};
  for (unsigned n = 0; n < NUM_SYLLABLES; ++n) t[n] = SYLLABLES_ADDRESS + SYLLABLE_SLOT_SIZE * n;
  return t;
}

// One rewriting step: what it writes (`emit`, or c0 itself when null) and how
// many input characters it takes.
struct Rewrite {
  const char* emit;
  unsigned consumed;
};

// c1 is read only when c0 is not the end, c2 only when c1 is not.
Rewrite rewrite(const char* in) {
  const char c0 = in[0];
  const char c1 = in[1];
  const char c2 = c1 != '\0' ? in[2] : '\0';
  const bool frontVowel1 = c1 == 'e' || c1 == 'i';
  const bool frontVowel2 = c2 == 'e' || c2 == 'i';
  switch (c0) {
    case ' ':
      // A word that starts with 'r' starts with the strong r.
      return c1 == 'r' ? Rewrite{" R", 2} : Rewrite{" ", 1};
    case '-':
    case 'h':
      return {"", 1};
    case '0':
      return {"zero", 1};
    case '1':
      return {"uno", 1};
    case '2':
      return {"dos", 1};
    case '3':
      return {"tres", 1};
    case '4':
      return {"kuatro", 1};
    case '5':
      return {"zinko", 1};
    case '6':
      return {"seis", 1};
    case '7':
      return {"siete", 1};
    case '8':
      return {"oHo", 1};
    case '9':
      return {"nuebe", 1};
    case 'c':
      if (frontVowel1) return {"z", 1};
      if (c1 == 'h') return {"H", 2};
      return {"k", 1};
    case 'g':
      if (frontVowel1) return {"j", 1};
      if (c1 == 'u' && frontVowel2) return {"g", 2};  // 'gue', 'gui': the 'u' is silent
      return {"g", 1};
    case 'w':
      return {"gu", 1};
    case 'l':
      return c1 == 'l' ? Rewrite{"y", 2} : Rewrite{"l", 1};
    case 'q':
      if (c1 == 'u' && frontVowel2) return {"k", 2};  // 'que', 'qui': the 'u' is silent
      // 'qua', 'quo', a final 'qu': a hard c with the 'u' sounded, as in 'cua'.
      if (c1 == 'u') return {"k", 1};
      return {nullptr, 1};
    case 'r':
      return c1 == 'r' ? Rewrite{"R", 2} : Rewrite{"r", 1};
    case 'y':
      // Before a space ('y' alone, 'muy bien') it sounds as the vowel.
      return c1 == ' ' ? Rewrite{"i", 1} : Rewrite{"y", 1};
    default:
      return {nullptr, 1};
  }
}

constexpr char CONSONANTS[] = {'b', 'd', 'f', 'g', 'j', 'k', 'l', 'm', 'n', ENE,
                               'p', 'r', 'R', 's', 't', 'x', 'y', 'z', 'H'};
constexpr char VOWELS[] = {'a', 'e', 'i', 'o', 'u'};
constexpr char CLUSTERS[][2] = {{'b', 'l'}, {'b', 'r'}, {'f', 'l'}, {'f', 'r'}, {'g', 'l'}, {'g', 'r'},
                                {'k', 'l'}, {'k', 'r'}, {'p', 'l'}, {'p', 'r'}, {'t', 'r'}, {'d', 'r'}};
static_assert(sizeof CONSONANTS == 19 && sizeof CLUSTERS / sizeof CLUSTERS[0] == 12);
static_assert(syllable_layout::cluster(12, 0) == static_cast<int>(syllableId_t::espacio));

template <unsigned N>
constexpr int indexIn(const char (&set)[N], char ch) {
  for (unsigned n = 0; n < N; ++n)
    if (set[n] == ch) return static_cast<int>(n);
  return -1;
}

// The segmentation computes identifiers from the layout rule; the inventory lists them. Every
// entry's phonetic text must name, by that rule, the entry's own place in the list.
constexpr int layoutIdOf(const char* s) {
  if (s[1] == '\0') {
    if (s[0] == ' ') return static_cast<int>(syllableId_t::espacio);
    if (s[0] == ',') return static_cast<int>(syllableId_t::coma);
    if (s[0] == '.') return static_cast<int>(syllableId_t::punto);
  }
  const int k = indexIn(CONSONANTS, s[0]);
  if (s[1] == '\0')
    return indexIn(VOWELS, s[0]) >= 0 ? syllable_layout::vowel(indexIn(VOWELS, s[0]))
           : k >= 0                   ? syllable_layout::lone(k)
                                      : -1;
  if (s[2] == '\0')
    return k >= 0 && indexIn(VOWELS, s[1]) >= 0 ? syllable_layout::cv(k, indexIn(VOWELS, s[1])) : -1;
  for (unsigned m = 0; m < sizeof CLUSTERS / sizeof CLUSTERS[0]; ++m)
    if (CLUSTERS[m][0] == s[0] && CLUSTERS[m][1] == s[1] && s[3] == '\0' && indexIn(VOWELS, s[2]) >= 0)
      return syllable_layout::cluster(static_cast<int>(m), indexIn(VOWELS, s[2]));
  return -1;
}
constexpr bool inventoryFollowsTheLayout() {
  const char* const sounds[] = {
#define SYLLABLE_SOUND(name, sound) sound,
      SYLLABLES(SYLLABLE_SOUND)
#undef SYLLABLE_SOUND
  };
  for (int n = 0; n < NUM_SYLLABLES; ++n)
    if (layoutIdOf(sounds[n]) != n) return false;
  return true;
}

static_assert(inventoryFollowsTheLayout(), "an inventory entry out of its place");

int clusterIndex(char c0, char c1) {
  for (unsigned m = 0; m < sizeof CLUSTERS / sizeof CLUSTERS[0]; ++m)
    if (CLUSTERS[m][0] == c0 && CLUSTERS[m][1] == c1) return static_cast<int>(m);
  return -1;
}

constexpr syllableId_t syllable(int n) { return static_cast<syllableId_t>(n); }

// Held by the identifier before any unit has named a syllable: nothing to play.
constexpr syllableId_t NO_SYLLABLE = syllable(NUM_SYLLABLES);

}  // namespace

constinit const std::array<uint32, NUM_SYLLABLES> syllablesWavFile = bankSlots();

boolean esPuntuacion(char ch) {
  return ch == ' ' || ch == ',' || ch == '.' || ch == ':' || ch == ';' ? TRUE : FALSE;
}
boolean esVocal(char ch) { return indexIn(VOWELS, ch) >= 0 ? TRUE : FALSE; }
boolean esConsonante(char ch) { return indexIn(CONSONANTS, ch) >= 0 ? TRUE : FALSE; }
boolean esBFGKP(char ch) {
  return ch == 'b' || ch == 'f' || ch == 'g' || ch == 'k' || ch == 'p' ? TRUE : FALSE;
}
boolean esBDFGKPT(char ch) { return esBFGKP(ch) || ch == 'd' || ch == 't' ? TRUE : FALSE; }

void faseMonolitera(const char* txtIn, char* txtOut) {
  unsigned n = 0;
  for (; txtIn[n] != '\0' && n < TEXT_ROOM; ++n)
    txtOut[n] = static_cast<char>(charMap[static_cast<uint8>(txtIn[n])]);
  txtOut[n] = '\0';
}

void faseBilitera(const char* txtIn, char* txtOut) {
  unsigned n = 0;
  while (*txtIn != '\0') {
    const Rewrite r = rewrite(txtIn);
    unsigned len = 1;
    if (r.emit != nullptr)
      for (len = 0; r.emit[len] != '\0';) ++len;
    // A rewriting that does not fit is not written in part: the text ends before it.
    if (len > TEXT_ROOM - n) break;
    if (r.emit == nullptr)
      txtOut[n++] = *txtIn;
    else
      for (unsigned k = 0; k < len; ++k) txtOut[n++] = r.emit[k];
    txtIn += r.consumed;
  }
  txtOut[n] = '\0';
}

const char* getSyllableId(const char* txt, syllableId_t* id) {
  const char c0 = txt[0];
  if (c0 == '\0') return nullptr;
  if (esPuntuacion(c0)) {
    *id = c0 == ' '                ? syllableId_t::espacio
          : c0 == ',' || c0 == ':' ? syllableId_t::coma
                                   : syllableId_t::punto;
    return txt + 1;
  }
  if (esVocal(c0)) {
    *id = syllable(syllable_layout::vowel(indexIn(VOWELS, c0)));
    return txt + 1;
  }
  const int k = indexIn(CONSONANTS, c0);
  const char c1 = txt[1];
  if (k >= 0 && esVocal(c1)) {
    *id = syllable(syllable_layout::cv(k, indexIn(VOWELS, c1)));
    return txt + 2;
  }
  if ((c1 == 'l' && esBFGKP(c0)) || (c1 == 'r' && esBDFGKPT(c0))) {
    const char c2 = txt[2];
    if (esVocal(c2)) {
      *id = syllable(syllable_layout::cluster(clusterIndex(c0, c1), indexIn(VOWELS, c2)));
      return txt + 3;
    }
  }
  if (k >= 0) *id = syllable(syllable_layout::lone(k));
  return txt + 1;
}

void iis_textToSpeech(const char* texto) {
  char textoSimplificado[TXT_MAXLEN];
  char textoFonetico[TXT_MAXLEN];
  faseMonolitera(texto, textoSimplificado);
  faseBilitera(textoSimplificado, textoFonetico);
  // A unit that names no syllable repeats the one before; the first has none.
  syllableId_t i = NO_SYLLABLE;
  for (const char* tp = textoFonetico; (tp = getSyllableId(tp, &i)) != nullptr;) {
    const unsigned n = static_cast<uint8>(i);
    if (n < NUM_SYLLABLES) iis_playwawFile(port::mem<uint8>(syllablesWavFile[n]));
  }
}
