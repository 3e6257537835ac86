// The Spanish synthesiser, stage by stage and end to end: INPUT -> OUTPUT
// tables for normalisation, phonetic rewriting, segmentation and the whole
// pipeline (text in, names of the syllables played out).
//
// Texts are ISO-8859-1, written here with \x escapes. Every stage reads its
// input from a heap copy of exactly the string's size and writes into an
// output of exactly TXT_MAXLEN bytes, so a read past the terminator or a write
// past the buffer is an AddressSanitizer failure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common_conf.h"
#include "port.h"
#include "s3cev40.h"
#include "sintesisVoz.h"
#include "testbus.h"

// Recording stand-in for the audio interface's WAV player: the board address
// of every image handed over, in order.
namespace {
std::vector<uint32> g_played;
}
void iis_playwawFile(uint8* fileAddr) { g_played.push_back(port::addr_of(fileAddr)); }

namespace {

// The identifiers in the order and with the names of the syllable table.
struct NamedId {
  syllableId_t id;
  const char* name;
};
#define ID(n) \
  NamedId { syllableId_t::n, #n }
const NamedId kIds[] = {
    // clang-format off
    ID(a), ID(e), ID(i), ID(o), ID(u),
    ID(b), ID(d), ID(f), ID(g), ID(j), ID(k), ID(l), ID(m), ID(n), ID(N), ID(p), ID(r), ID(R), ID(s),
    ID(t), ID(x), ID(y), ID(z), ID(H),
    ID(ba), ID(be), ID(bi), ID(bo), ID(bu),
    ID(da), ID(de), ID(di), ID(Do), ID(du),
    ID(fa), ID(fe), ID(fi), ID(fo), ID(fu),
    ID(ga), ID(ge), ID(gi), ID(go), ID(gu),
    ID(ja), ID(je), ID(ji), ID(jo), ID(ju),
    ID(ka), ID(ke), ID(ki), ID(ko), ID(ku),
    ID(la), ID(le), ID(li), ID(lo), ID(lu),
    ID(ma), ID(me), ID(mi), ID(mo), ID(mu),
    ID(na), ID(ne), ID(ni), ID(no), ID(nu),
    ID(Na), ID(Ne), ID(Ni), ID(No), ID(Nu),
    ID(pa), ID(pe), ID(pi), ID(po), ID(pu),
    ID(ra), ID(re), ID(ri), ID(ro), ID(ru),
    ID(Ra), ID(Re), ID(Ri), ID(Ro), ID(Ru),
    ID(sa), ID(se), ID(si), ID(so), ID(su),
    ID(ta), ID(te), ID(ti), ID(to), ID(tu),
    ID(xa), ID(xe), ID(xi), ID(xo), ID(xu),
    ID(ya), ID(ye), ID(yi), ID(yo), ID(yu),
    ID(za), ID(ze), ID(zi), ID(zo), ID(zu),
    ID(Ha), ID(He), ID(Hi), ID(Ho), ID(Hu),
    ID(bla), ID(ble), ID(bli), ID(blo), ID(blu),
    ID(bra), ID(bre), ID(bri), ID(bro), ID(bru),
    ID(fla), ID(fle), ID(fli), ID(flo), ID(flu),
    ID(fra), ID(fre), ID(fri), ID(fro), ID(fru),
    ID(gla), ID(gle), ID(gli), ID(glo), ID(glu),
    ID(gra), ID(gre), ID(gri), ID(gro), ID(gru),
    ID(kla), ID(kle), ID(kli), ID(klo), ID(klu),
    ID(kra), ID(kre), ID(kri), ID(kro), ID(kru),
    ID(pla), ID(ple), ID(pli), ID(plo), ID(plu),
    ID(pra), ID(pre), ID(pri), ID(pro), ID(pru),
    ID(tra), ID(tre), ID(tri), ID(tro), ID(tru),
    ID(dra), ID(dre), ID(dri), ID(dro), ID(dru),
    ID(espacio), ID(coma), ID(punto),
    // clang-format on
};
#undef ID
constexpr int kNumIds = sizeof kIds / sizeof kIds[0];

std::string nameOf(unsigned n) {
  return n < unsigned(kNumIds) ? kIds[n].name : "<" + std::to_string(n) + ">";
}

// A NUL-terminated heap copy with no byte to spare.
std::vector<char> exact(const std::string& s) {
  std::vector<char> v(s.begin(), s.end());
  v.push_back('\0');
  return v;
}

using Stage = void (*)(const char*, char*);
std::string run(Stage stage, const std::string& in) {
  auto src = exact(in);
  std::vector<char> out(TXT_MAXLEN, '#');
  stage(src.data(), out.data());
  return std::string(out.data());
}

// The units of a phonetic text, "-" for a unit that names no syllable.
std::string segment(const std::string& phonetic) {
  auto src = exact(phonetic);
  std::string units;
  const char* p = src.data();
  for (;;) {
    auto id = static_cast<syllableId_t>(0xff);
    const char* next = getSyllableId(p, &id);
    if (next == nullptr) break;
    if (next <= p || next > p + 3) return units + " <advanced by " + std::to_string(next - p) + ">";
    const unsigned n = static_cast<uint8>(id);
    if (!units.empty()) units += ' ';
    units += n == 0xff ? std::string("-") : nameOf(n);
    p = next;
  }
  return units;
}

// The syllables played for a text, by name.
std::string speak(const std::string& text) {
  g_played.clear();
  auto src = exact(text);
  iis_textToSpeech(src.data());
  std::string names;
  for (uint32 addr : g_played) {
    if (!names.empty()) names += ' ';
    const uint32 off = addr - SYLLABLES_ADDRESS;
    if (addr < SYLLABLES_ADDRESS || off % SYLLABLE_SLOT_SIZE != 0)
      names += "<not a slot: " + std::to_string(addr) + ">";
    else
      names += nameOf(off / SYLLABLE_SLOT_SIZE);
  }
  return names;
}

std::string repeat(const std::string& s, unsigned times) {
  std::string r;
  for (unsigned n = 0; n < times; ++n) r += s;
  return r;
}

struct Case {
  std::string in;
  std::string out;
};

const std::string NN = "\xf1";  // 'ñ'

// ---------------------------------------------------------------------------
// Identifiers and the bank

TEST(SyllableId, ValuesAndNamesFollowTheTable) {
  ASSERT_EQ(kNumIds, NUM_SYLLABLES) << "the table has 182 identifiers";
  for (int n = 0; n < kNumIds; ++n)
    EXPECT_EQ(static_cast<int>(kIds[n].id), n) << kIds[n].name << " is identifier " << n;
}

TEST(SyllablesWavFile, EntryNIsSlotNOfTheBank) {
  EXPECT_EQ(syllablesWavFile[0], 0x0C200000u) << "a";
  EXPECT_EQ(syllablesWavFile[1], 0x0C208000u) << "e";
  EXPECT_EQ(syllablesWavFile[181], 0x0C7A8000u) << "punto";
  for (unsigned n = 0; n < NUM_SYLLABLES; ++n)
    EXPECT_EQ(syllablesWavFile[n], 0x0C200000u + 0x8000u * n) << "slot of " << nameOf(n);
}

// ---------------------------------------------------------------------------
// Normalisation

// The byte ranges of the normalisation table and what each gives.
struct MapRange {
  unsigned first, last;
  char out;  // 0: the byte lowered to its letter
};
const MapRange kCharMap[] = {
    {0x01, 0x1F, '-'}, {0x20, 0x20, ' '}, {0x21, 0x2B, '-'}, {0x2C, 0x2C, ','},    {0x2D, 0x2D, '-'},
    {0x2E, 0x2E, '.'}, {0x2F, 0x2F, '-'}, {0x30, 0x39, 0},   {0x3A, 0x3B, '.'},    {0x3C, 0x40, '-'},
    {0x41, 0x55, 0},   {0x56, 0x56, 'b'}, {0x57, 0x5A, 0},   {0x5B, 0x60, '-'},    {0x61, 0x75, 0},
    {0x76, 0x76, 'b'}, {0x77, 0x7A, 0},   {0x7B, 0xBF, '-'}, {0xC0, 0xC6, 'a'},    {0xE0, 0xE6, 'a'},
    {0xC7, 0xC7, 'c'}, {0xE7, 0xE7, 'c'}, {0xC8, 0xCB, 'e'}, {0xE8, 0xEB, 'e'},    {0xCC, 0xCF, 'i'},
    {0xEC, 0xEF, 'i'}, {0xD0, 0xD0, 'd'}, {0xF0, 0xF0, 'o'}, {0xD1, 0xD1, '\xf1'}, {0xF1, 0xF1, '\xf1'},
    {0xD2, 0xD6, 'o'}, {0xF2, 0xF6, 'o'}, {0xD7, 0xD7, '-'}, {0xF7, 0xF7, '-'},    {0xD8, 0xD8, 'o'},
    {0xF8, 0xF8, 'o'}, {0xD9, 0xDC, 'u'}, {0xF9, 0xFC, 'u'}, {0xDD, 0xDD, 'y'},    {0xFD, 0xFD, 'y'},
    {0xFF, 0xFF, 'y'}, {0xDE, 0xDE, 'p'}, {0xFE, 0xFE, 'p'}, {0xDF, 0xDF, 's'},
};

TEST(FaseMonolitera, EveryByteMapsAsTheTableSays) {
  std::string all;
  for (unsigned b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::string out = run(faseMonolitera, all);
  ASSERT_EQ(out.size(), all.size()) << "one byte out for every byte in";
  std::vector<int> covered(256, 0);
  for (const auto& r : kCharMap)
    for (unsigned b = r.first; b <= r.last; ++b) {
      ++covered[b];
      const char want = r.out ? r.out : static_cast<char>(b >= 'A' && b <= 'Z' ? b + 32 : b);
      EXPECT_EQ(out[b - 1], want) << "byte 0x" << std::hex << b;
    }
  for (unsigned b = 1; b < 256; ++b)
    EXPECT_EQ(covered[b], 1) << "byte 0x" << std::hex << b << " in one range";
}

TEST(FaseMonolitera, Texts) {
  const Case cases[] = {
      {"", ""},
      {"Alarma.", "alarma."},
      {"Hoy es dia ", "hoy es dia "},
      {"Volumen bajo", "bolumen bajo"},
      {"VACA vaca", "baca baca"},
      {"\xd1"
       "and\xfa",
       NN + "andu"},         // Ñandú
      {"\xbf\xa1!", "---"},  // ¿¡!
      {"a:b;c", "a.b.c"},
      {"\xc1\xc9\xcd\xd3\xda\xdc\xfc", "aeiouuu"},  // ÁÉÍÓÚÜü
      {"\xd0\xf0", "do"},                           // the two eths differ
      {"12:05", "12.05"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(faseMonolitera, c.in), c.out) << "'" << c.in << "'";
}

// A text longer than a buffer is cut to the TXT_MAXLEN - 1 characters that fit.
TEST(FaseMonolitera, LongTextIsCutToTheBuffer) {
  const Case cases[] = {
      {std::string(TXT_MAXLEN - 1, 'A'), std::string(TXT_MAXLEN - 1, 'a')},
      {std::string(TXT_MAXLEN, 'A'), std::string(TXT_MAXLEN - 1, 'a')},
      {std::string(5000, 'V'), std::string(TXT_MAXLEN - 1, 'b')},
  };
  for (const auto& c : cases) EXPECT_EQ(run(faseMonolitera, c.in), c.out) << c.in.size() << " bytes";
}

// ---------------------------------------------------------------------------
// Phonetic rewriting

TEST(FaseBilitera, Rules) {
  const Case cases[] = {
      {"", ""},
      {"-", ""},
      {"h", ""},
      {"ha", "a"},
      {"a-b", "ab"},
      {"chico cena casa queso guitarra guerra agua llabe ya rosa",
       "Hiko zena kasa keso gitaRa geRa agua yabe ya Rosa"},
      {"siguiente", "sigiente"},
      {"aceptar", "azeptar"},
      {"gente gira goma", "jente jira goma"},
      {"las redes", "las Redes"},
      {"el rey", "el Rey"},
      {"rosa", "rosa"},
      {"perro", "peRo"},
      {"muy bien", "mui bien"},
      {"hoy", "oy"},
      {"hoy.", "oy."},
      {"hoy,", "oy,"},
      {"w", "gu"},
      {"wa", "gua"},
      {"0123456789", "zerounodostreskuatrozinkoseissieteoHonuebe"},
      {"qatar", "qatar"},
      {"que", "ke"},
      {"qui", "ki"},
      {"c", "k"},
      {"g", "g"},
      {"l", "l"},
      {"gu", "gu"},
      {"lll", "yl"},
      {"cch", "kH"},
      {"hola, ya.", "ola, ya."},
      {"a" + NN + "o", "a" + NN + "o"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(faseBilitera, c.in), c.out) << "'" << c.in << "'";
}

// 'qu' before anything but 'e' or 'i' sounds as in 'cuando': a hard c, and the
// 'u' is kept.
TEST(FaseBilitera, QuBeforeOtherThanEOrIIsAHardCWithItsU) {
  const Case cases[] = {
      {"qua", "kua"},     {"quo", "kuo"}, {"qu", "ku"},      {"quorum", "kuorum"},
      {"iraqu", "iraku"}, {"qu.", "ku."}, {"quque", "kuke"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(faseBilitera, c.in), c.out) << "'" << c.in << "'";
}

// A phonetic form longer than a buffer ends after the last rewriting that fits
// whole: a digit is spelled completely or not at all.
TEST(FaseBilitera, LongFormEndsAfterTheLastWholeRewriting) {
  const unsigned room = TXT_MAXLEN - 1;
  const Case cases[] = {
      {std::string(room, 'a'), std::string(room, 'a')},
      {std::string(room, '4'), repeat("kuatro", room / 6)},
      {std::string(room, '1'), repeat("uno", room / 3)},
      {std::string(room, '7'), repeat("siete", room / 5)},
      {std::string(room - 2, 'a') + "w", std::string(room - 2, 'a') + "gu"},
      {std::string(room - 1, 'a') + "w", std::string(room - 1, 'a')},
      {std::string(room - 1, 'a') + "wa", std::string(room - 1, 'a')},
      {std::string(room - 4, 'a') + "0", std::string(room - 4, 'a') + "zero"},
      {std::string(room - 3, 'a') + "0a", std::string(room - 3, 'a')},
      {std::string(room - 1, 'a') + " r", std::string(room - 1, 'a')},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run(faseBilitera, c.in), c.out)
        << c.in.size() << " characters ending '" << c.in.substr(c.in.size() - 2) << "'";
}

// ---------------------------------------------------------------------------
// Character classes and segmentation

TEST(CharacterClasses, ExactBytes) {
  struct Class {
    const char* name;
    boolean (*is)(char);
    std::string members;
  };
  const Class classes[] = {
      {"esPuntuacion", esPuntuacion, " ,.:;"},
      {"esVocal", esVocal, "aeiou"},
      {"esConsonante", esConsonante, "bdfgjklmnprstxyzHR" + NN},
      {"esBFGKP", esBFGKP, "bfgkp"},
      {"esBDFGKPT", esBDFGKPT, "bdfgkpt"},
  };
  for (const auto& c : classes)
    for (unsigned b = 0; b < 256; ++b) {
      const char ch = static_cast<char>(b);
      const boolean want = b != 0 && c.members.find(ch) != std::string::npos ? TRUE : FALSE;
      EXPECT_EQ(c.is(ch), want) << c.name << " of byte 0x" << std::hex << b;
    }
}

TEST(GetSyllableId, EndOfTextLeavesTheIdentifierAlone) {
  char empty[] = "";
  syllableId_t id = syllableId_t::ku;
  EXPECT_EQ(getSyllableId(empty, &id), nullptr);
  EXPECT_EQ(id, syllableId_t::ku) << "identifier untouched at the end";
}

TEST(GetSyllableId, Units) {
  const Case cases[] = {
      // worked examples
      {"alarma.", "a la r ma punto"},
      {"programar alarma", "pro gra ma r espacio a la r ma"},
      {"extrim", "e x tri m"},
      {"peRo", "pe Ro"},
      {"Hiko", "Hi ko"},
      {NN + "andu", "Na n du"},
      {"agua", "a gu a"},
      {"las Redes", "la s espacio Re de s"},
      {"unodos", "u no Do s"},
      {"mundo", "mu n Do"},
      // pauses
      {":", "coma"},
      {";", "punto"},
      {" ,.", "espacio coma punto"},
      // clusters and lone consonants
      {"bla", "bla"},
      {"bl", "b l"},
      {"bra", "bra"},
      {"dra", "dra"},
      {"tla", "t la"},
      {"dla", "d la"},
      {"atlas", "a t la s"},
      {"adlo", "a d lo"},
      {"alto", "a l to"},
      {"klr", "k l r"},
      {"tr", "t r"},
      {"blr", "b l r"},
      {NN, "N"},
      {NN + "a", "Na"},
      {"Rt", "R t"},
      {"H", "H"},
      {"do", "Do"},
      {"dru", "dru"},
      // units that name no syllable: one character each
      {"q", "-"},
      {"c", "-"},
      {"h", "-"},
      {"v", "-"},
      {"w", "-"},
      {"-", "-"},
      {"5", "-"},
      {"A", "-"},
      {"qa", "- a"},
      {"Ala", "- la"},
  };
  for (const auto& c : cases) EXPECT_EQ(segment(c.in), c.out) << "'" << c.in << "'";
}

// ---------------------------------------------------------------------------
// The whole pipeline

TEST(IisTextToSpeech, Texts) {
  const Case cases[] = {
      {"Alarma.", "a la r ma punto"},
      {"Hoy es dia ", "o i espacio e s espacio di a espacio"},
      {"Programar alarma", "pro gra ma r espacio a la r ma"},
      {"Siguiente", "si gi e n te"},
      {"Volumen bajo", "bo lu me n espacio ba jo"},
      {"Aceptar", "a ze p ta r"},
      {"Guardar", "gu a r da r"},
      {"12", "u no Do s"},
      {"0123456789", "ze ro u no Do s tre s ku a tro zi n ko se i s si e te o Ho nu e be"},
      {"", ""},
      {"\xbf\xa1!", ""},
      {"ALARMA.", "a la r ma punto"},
      {"Vaca vaca", "ba ka espacio ba ka"},
      {"\xe1\xe9\xed\xf3\xfa", "a e i o u"},  // áéíóú
      {"\xd1"
       "and\xfa",
       "Na n du"},  // Ñandú
      {"a:b;c", "a punto b punto k"},
      {"Hey t\xfa, creo que va", "e i espacio tu coma espacio kre o espacio ke espacio ba"},
      {"\xbfQu\xe9?", "ke"},  // ¿Qué?
      {"Son las 7 horas y 5 minutos.",
       "so n espacio la s espacio si e te espacio o ra s espacio i espacio zi n ko espacio mi nu to s punto"},
      {"El rey", "e l espacio Re y"},
      {"cuando quando", "ku a n Do espacio ku a n Do"},
  };
  for (const auto& c : cases) EXPECT_EQ(speak(c.in), c.out) << "'" << c.in << "'";
}

// A unit that names no syllable (only a 'q' without its 'u' reaches the
// segmenter) repeats the syllable before it; as the first unit it plays
// nothing.
TEST(IisTextToSpeech, UnitWithoutSyllable) {
  const Case cases[] = {
      {"Iraq", "i ra ra"}, {"aq", "a a"}, {"qatar", "a ta r"}, {"q", ""}, {"qq a", "espacio a"}, {"-q", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(speak(c.in), c.out) << "'" << c.in << "'";
}

TEST(IisTextToSpeech, EveryIdentifierIsPlayedFromItsSlot) {
  // A spelling of each syllable alone: the letters of its name, with N as 'ñ',
  // R as 'rr', H as 'ch', the 'u' that keeps 'g' hard before 'e' and 'i', and
  // the marks of the three pauses.
  for (int n = 0; n < kNumIds; ++n) {
    const std::string name = kIds[n].name;
    std::string text;
    if (name == "espacio")
      text = " ";
    else if (name == "coma")
      text = ",";
    else if (name == "punto")
      text = ".";
    else
      for (char ch : name) {
        if (ch == 'N')
          text += NN;
        else if (ch == 'R')
          text += "rr";
        else if (ch == 'H')
          text += "ch";
        else if (ch == 'D')
          text += 'd';
        else if ((ch == 'e' || ch == 'i') && !text.empty() && text.back() == 'g')
          text += std::string("u") + ch;
        else
          text += ch;
      }
    EXPECT_EQ(speak(text), name) << "'" << text << "'";
  }
}

// Longer than a buffer: a 5,000-byte text, and digits whose spelling is far
// longer than the digits. What fits is spoken, and never half a digit.
TEST(IisTextToSpeech, LongTexts) {
  const unsigned room = TXT_MAXLEN - 1;
  EXPECT_EQ(speak(std::string(5000, 'a')), repeat("a ", room - 1) + "a")
      << "5,000 vowels: the first that fit are spoken";

  const std::string fours = speak(std::string(room, '4'));
  const std::string kuatro = "ku a tro";
  EXPECT_EQ(fours, repeat(kuatro + " ", room / 6 - 1) + kuatro) << "1,999 fours: each spelled whole";

  const std::string nines = speak(std::string(room, '9'));
  EXPECT_EQ(nines, repeat("nu e be ", room / 5 - 1) + "nu e be") << "1,999 nines";
}

// The alarm's long exhortation, through every stage.
TEST(IisTextToSpeech, AlarmExhortation) {
  const std::string text =
      "Hey t\xfa, creo que va siendo hora de que muevas elculo y empieces a hacer algo con tu vida. "
      "\xbf"
      "Crees que vives de forma c\xf3modaporque s\xed? No, tus padres, tus abuelos, se esforzaron "
      "por hacer tu vida tanf\xe1"
      "cil como es, \xbfy as\xed se lo pagas? Haz que est\xe9n orgullosos de ti, "
      "lev\xe1ntatey mira al cielo, porque este es tu momento. Sal ah\xed fuera. Lucha. C\xf3mete elmundo y "
      "deja de malgastar el tiempo en las redes sociales joder. Vamos.";
  ASSERT_EQ(text.size(), 419u) << "the text is 419 bytes";
  const std::string want =
      "e i espacio tu coma espacio kre o espacio ke espacio ba espacio si e n Do espacio o ra espacio de "
      "espacio ke espacio mu e ba s espacio e l ku lo espacio i espacio e m pi e ze s espacio a espacio a ze "
      "r "
      "espacio a l go espacio ko n espacio tu espacio bi da punto espacio "
      "kre e s espacio ke espacio bi be s espacio de espacio fo r ma espacio ko mo da po r ke espacio si "
      "espacio no coma espacio tu s espacio pa dre s coma espacio tu s espacio a bu e lo s coma espacio se "
      "espacio e s fo r za ro n espacio po r espacio a ze r espacio tu espacio bi da espacio ta n fa zi l "
      "espacio ko mo espacio e s coma espacio i espacio a si espacio se espacio lo espacio pa ga s espacio "
      "a z espacio ke espacio e s te n espacio o r gu yo so s espacio de espacio ti coma espacio le ba n ta "
      "te i espacio mi ra espacio a l espacio zi e lo coma espacio po r ke espacio e s te espacio e s "
      "espacio tu espacio mo me n to punto espacio sa l espacio a i espacio fu e ra punto espacio lu Ha "
      "punto espacio ko me te espacio e l mu n Do espacio i espacio de ja espacio de espacio ma l ga s ta r "
      "espacio e l espacio ti e m po espacio e n espacio la s espacio Re de s espacio so zi a le s espacio "
      "jo de r punto espacio ba mo s punto";
  EXPECT_EQ(speak(text), want);
}

}  // namespace
