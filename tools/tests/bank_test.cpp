// The syllable bank as built: the layout the player reads, and the sound qualities joins need.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "bank.h"

namespace {

const std::string kBank = std::string(ASSETS_DIR) + "/syllables.bin";

// Reads the file on first use and keeps it for the whole run, so the spans that slot() hands out
// stay valid.
const std::vector<uint8_t>& bank_bytes() {
  static const std::vector<uint8_t> b = bank::read_file(kBank);
  return b;
}
std::span<const uint8_t> slot(int id) {
  return std::span(bank_bytes()).subspan(id * bank::kSlotBytes, bank::kSlotBytes);
}

uint32_t le32(std::span<const uint8_t> b, std::size_t at) {
  // The top byte is widened before the shift, since a byte of 0x80 or more moved up by 24 does not
  // fit an int. The bytes 12 7A 00 00 give 0x7A12, which is 31250.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
uint16_t le16(std::span<const uint8_t> b, std::size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// The left channel of a slot's image, or an empty vector if the image does not parse; tests that
// index into the samples have to check the length first.
std::vector<int16_t> left(int id) {
  auto img = bank::parse_image(slot(id), nullptr);
  std::vector<int16_t> s;
  if (img)
    for (const auto& f : img->frames) s.push_back(f.l);
  return s;
}
double rms(const std::vector<int16_t>& s) {
  double a = 0;
  for (int16_t v : s) a += double(v) * v;
  // The divisor is at least 1, so an empty image gives 0 and not a division by zero.
  return std::sqrt(a / std::max<std::size_t>(1, s.size()));
}
// The largest magnitude in [from, to), with `to` cut to the length. Samples become int before abs,
// so -32768 counts as 32768.
int peak(const std::vector<int16_t>& s, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  int p = 0;
  for (std::size_t i = from; i < std::min(to, s.size()); ++i) p = std::max(p, std::abs(int(s[i])));
  return p;
}
// Cuts off fractions of a frame: at 31250 frames/s, 10 ms are 312 frames and 0.25 ms are 7.
constexpr std::size_t ms(double t) { return static_cast<std::size_t>(t * bank::kFrameRate / 1000); }

// The identifier of a syllable written in the phonetic alphabet, from the layout rule of the
// identifiers: vowels, lone consonants, consonant + vowel, cluster + vowel.
int id_of_sound(std::string s) {
  // The position in these lists is the identifier: 0..4 vowels, 5..23 the 19 lone consonants,
  // 24..118 consonant + vowel, 119..178 the 12 clusters + vowel, then the three pauses. Reordering
  // a list shifts the identifiers.
  const std::string vowels = "aeiou";
  const std::string cons[] = {"b", "d", "f", "g", "j", "k", "l", "m", "n", "ñ",
                              "p", "r", "R", "s", "t", "x", "y", "z", "H"};
  const std::string clusters[] = {"bl", "br", "fl", "fr", "gl", "gr", "kl", "kr", "pl", "pr", "tr", "dr"};
  if (s == "(space)") return 179;
  if (s == ",") return 180;
  if (s == ".") return 181;
  if (s.size() == 1 && vowels.find(s) != std::string::npos) return static_cast<int>(vowels.find(s));
  int v = -1;
  // Splits off a final vowel; v stays -1 for a consonant alone. "dri" becomes "dr" with v = 2, and
  // as cluster 11 gives 119 + 55 + 2 = 176.
  if (!s.empty() && vowels.find(s.back()) != std::string::npos) {
    v = static_cast<int>(vowels.find(s.back()));
    s.pop_back();
  }
  for (int k = 0; k < 19; ++k)
    if (s == cons[k]) return v < 0 ? 5 + k : 24 + 5 * k + v;
  // A cluster has no identifier without a vowel, so "tr" falls through to -1.
  for (int m = 0; m < 12 && v >= 0; ++m)
    if (s == clusters[m]) return 119 + 5 * m + v;
  return -1;
}

TEST(SyllableNames, FollowTheIdentifierTable) {
  const std::pair<int, const char*> cases[] = {
      {0, "a"},         {4, "u"},      {5, "b"},      {14, "N"},    {17, "R"},    {23, "H"},
      {24, "ba"},       {31, "di"},    {32, "Do"},    {33, "du"},   {69, "Na"},   {88, "Ru"},
      {114, "Ha"},      {118, "Hu"},   {119, "bla"},  {169, "tra"}, {174, "dra"}, {178, "dru"},
      {179, "espacio"}, {180, "coma"}, {181, "punto"}};
  // Checks the naming in both directions, at the borders of the groups and at the names with a
  // capital.
  for (auto [id, name] : cases) {
    EXPECT_EQ(bank::slot_name(id), name) << "id " << id;
    EXPECT_EQ(bank::slot_id(name), id) << name;
  }
  EXPECT_EQ(bank::slot_id("do"), -1) << "d + o is named Do";
  EXPECT_EQ(bank::slot_name(182), "") << "past the last identifier";
}

TEST(PronunciationTable, NamesEveryIdentifierOnceWithItsSound) {
  std::ifstream f(std::string(ASSET_SRC) + "/syllables.txt");
  ASSERT_TRUE(f) << "assets/syllables.txt";
  std::string line;
  // The identifier expected next; it moves on with every entry read, so one left out shows at each
  // entry after it, and the final count shows a table that stops early.
  int next = 0;
  while (std::getline(f, line)) {
    if (auto h = line.find('#'); h != std::string::npos) line.erase(h);
    std::istringstream in(line);
    int id;
    std::string name, sound;
    // Lines that hold just a comment or nothing give no number and are passed over.
    if (!(in >> id)) continue;
    ASSERT_TRUE(in >> name >> sound) << line;
    EXPECT_EQ(id, next++) << "identifiers in order";
    EXPECT_EQ(name, bank::slot_name(id)) << "id " << id;
    EXPECT_EQ(id_of_sound(sound), id) << "sound '" << sound << "' of " << name;
    // The table writes the sound of espacio as (space), since a blank could not be read as a
    // column; the others must equal the bank's own sound.
    EXPECT_EQ(sound, id == bank::kEspacio ? "(space)" : bank::slot_sound(id))
        << "the inventory's sound of " << name;
  }
  EXPECT_EQ(next, bank::kSlots);
}

// The size is written out as a number, 182 slots of 32768 bytes, so that a changed constant in the
// bank code does not change the expectation with it.
TEST(Bank, HasOneSlotPerIdentifier) { EXPECT_EQ(bank_bytes().size(), 5963776u) << kBank; }

TEST(Bank, EveryImageIsACanonicalWavInsideItsSlot) {
  // Has to stop the test, because slot() cuts its spans by id and needs the full length.
  ASSERT_EQ(bank_bytes().size(), bank::kBankBytes);
  for (int id = 0; id < bank::kSlots; ++id) {
    SCOPED_TRACE("slot " + std::to_string(id) + " " + bank::slot_name(id));
    const auto s = slot(id);
    std::string why;
    auto img = bank::parse_image(s, &why);
    ASSERT_TRUE(img) << why;
    // 12 bytes of RIFF header and 24 of format chunk come first; the data size follows at 40 and
    // the samples at 44.
    EXPECT_EQ(img->data_offset, 36u) << "\"data\" at offset 36";
    EXPECT_EQ(std::string(s.begin(), s.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(s.begin() + 8, s.begin() + 16), "WAVEfmt ");
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the samples.
    EXPECT_EQ(le32(s, 4), 36 + img->byte_count) << "RIFF size";
    EXPECT_EQ(le16(s, 20), 1) << "PCM";
    EXPECT_EQ(le16(s, 22), 2) << "stereo";
    EXPECT_EQ(le32(s, 24), 31250u) << "frame rate";
    EXPECT_EQ(le16(s, 34), 16) << "bits per sample";
    EXPECT_GT(img->frames.size(), 0u) << "an image plays something";
    EXPECT_LE(44 + img->byte_count, bank::kSlotBytes) << "inside the slot";
    EXPECT_TRUE(std::all_of(img->frames.begin(), img->frames.end(), [](auto f) { return f.l == f.r; }))
        << "both channels carry the voice";
  }
}

TEST(Bank, VoicedImagesAreTrimmedFadedUnclippedAndEquallyLoud) {
  std::vector<double> levels;
  // Runs over 0..178; the three pauses have a test of their own.
  for (int id = 0; id < bank::kPunto - 2; ++id) {
    SCOPED_TRACE("slot " + std::to_string(id) + " " + bank::slot_name(id));
    const auto s = left(id);
    // Must stop the test on a short image: front() and back() need a sample, and s.size() - ms(10)
    // would wrap around below zero.
    ASSERT_GT(s.size(), ms(15)) << "an image long enough to hear";
    const int p = peak(s);
    EXPECT_LE(std::abs(s.front()), 4) << "first sample near zero";
    EXPECT_LE(std::abs(s.back()), 4) << "last sample near zero";
    // Up to 5 percent of the image's peak, plus 4 for quiet ones: with a peak of 20000, the first
    // 7 samples may reach 1004.
    EXPECT_LE(peak(s, 0, ms(0.25)), p * 0.05 + 4) << "fades in, not a step";
    EXPECT_LE(peak(s, s.size() - ms(0.25)), p * 0.05 + 4) << "fades out, not a step";
    EXPECT_GE(peak(s, 0, ms(10)), p / 100) << "sound within 10 ms of the start: leading silence trimmed";
    EXPECT_GE(peak(s, s.size() - ms(10)), p / 100)
        << "sound within 10 ms of the end: trailing silence trimmed";
    // Touching full scale already counts as clipped, on the negative side too, as peak() gives
    // 32768 there.
    EXPECT_LT(p, 32767) << "never clipped";
    // In dB without a reference level, which is enough because the levels are just compared with
    // each other.
    levels.push_back(20 * std::log10(rms(s)));
  }
  std::vector<double> sorted = levels;
  // Works on a copy, since nth_element reorders and levels must stay indexed by identifier. With
  // 179 levels the middle is index 89.
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double median = sorted[sorted.size() / 2];
  for (std::size_t id = 0; id < levels.size(); ++id)
    EXPECT_NEAR(levels[id], median, 3.0) << "RMS of " << bank::slot_name(static_cast<int>(id)) << " in dB";
}

TEST(Bank, LoneConsonantsAreShort) {
  // 5..23 are the consonants without a vowel.
  for (int id = 5; id < 24; ++id)
    EXPECT_LE(left(id).size(), ms(120)) << bank::slot_name(id) << " is spoken inside a word";
}

TEST(Bank, PausesAreSilentAndOrderedByLength) {
  // A peak of 1 still passes as silence. That leaves room for a nonzero frame in a pause, without
  // which slotmatch could not tell it from any other silent stretch.
  for (int id : {bank::kEspacio, bank::kComa, bank::kPunto})
    EXPECT_LE(peak(left(id)), 1) << bank::slot_name(id) << " is silence";
  EXPECT_LT(left(bank::kEspacio).size(), left(bank::kComa).size()) << "espacio shorter than coma";
  EXPECT_LT(left(bank::kComa).size(), left(bank::kPunto).size()) << "coma shorter than punto";
  EXPECT_GE(left(bank::kEspacio).size(), ms(20)) << "a space is still heard as a break";
}

TEST(Bank, BuildsToTheSameBytesEveryTime) {
  const std::string again = testing::TempDir() + "/syllables-again.bin";
  const std::string cmd =
      std::string(TOOLS_BIN) + "/mkbank " + ASSET_SRC + "/syllables.txt " + again + " 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  // Compared inside EXPECT_TRUE, so a difference does not print the bytes of two banks.
  EXPECT_TRUE(bank::read_file(again) == bank_bytes()) << "a second build differs from " << kBank;
}

struct Ran {
  std::string out;
  int status;
};
// Runs the tool through the shell with both output streams in `out`. The status is the exit code,
// or -1 if it could not be started or did not exit normally.
Ran voicecheck(const std::string& args) {
  const std::string cmd = std::string(TOOLS_BIN) + "/voicecheck " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  Ran r{"", -1};
  if (!p) return r;
  char buf[4096];
  // Reads to the end before pclose, so that the tool is not cut off while it still writes.
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Every slot against espeak-ng's own rendering of every syllable: its own must be the nearest,
// and a stop must keep its burst. The message lists each slot that fails with its distances.
TEST(Bank, EverySlotSoundsItsOwnSyllable) {
  const Ran r = voicecheck("bank " + kBank);
  EXPECT_EQ(r.status, 0) << r.out;
  // The summary is checked besides the status, so a run that looked at fewer than the 179 voiced
  // slots fails too.
  EXPECT_NE(r.out.find("179 voiced slots, 0 nearer another syllable than their own, 0 stops without a burst"),
            std::string::npos)
      << r.out;
}

// The check catches a slot that lost its consonant, whichever way it lost it.
TEST(Bank, CheckCatchesSlotsThatLostTheirConsonant) {
  struct Case {
    const char* slot;
    const char* becomes;  // the image of another slot...
    double drop_ms;       // ...or its own with its first milliseconds dropped
    const char* verdict;
  } cases[] = {
      {"ka", "a", 0, "NO BURST"},  // the burst and its gap trimmed away: the bare vowel
      {"k", "a", 0, "MISFIT: nearer a"},  {"pe", nullptr, 40, "NO BURST"},  // the release cut off
      {"so", "o", 0, "MISFIT: nearer o"},                                   // a fricative that lost its noise
      {"tra", "ta", 0, "MISFIT"},                                           // a cluster that lost its r
  };
  const std::string doctored = testing::TempDir() + "/doctored.bin";
  for (const Case& c : cases) {
    std::vector<uint8_t> b = bank_bytes();
    const int id = bank::slot_id(c.slot);
    std::vector<int16_t> mono;
    const auto source = left(c.becomes ? bank::slot_id(c.becomes) : id);
    // Drops the first milliseconds, held to the length so that the start cannot pass the end; 40
    // ms are 1250 frames.
    mono.assign(source.begin() + std::min(source.size(), ms(c.drop_ms)), source.end());
    const auto img = bank::wav_image(mono);
    // Clears the slot first, or the end of the old image would remain behind a shorter new one.
    std::fill(b.begin() + id * bank::kSlotBytes, b.begin() + (id + 1) * bank::kSlotBytes, 0);
    std::copy(img.begin(), img.end(), b.begin() + id * bank::kSlotBytes);
    bank::write_file(doctored, b);
    const Ran r = voicecheck("bank " + doctored);
    // 3 means that the check ran and found faults, unlike 1 and 2 for bad files and bad usage.
    EXPECT_EQ(r.status, 3) << c.slot << ": " << r.out;
    // The newline in front ties the name to the start of a line, so "k: " is not found at the end
    // of another name. The output gets one put before it as well, so its first line can match.
    const std::string line = std::string("\n") + c.slot + ": ";
    const auto at = ("\n" + r.out).find(line);
    ASSERT_NE(at, std::string::npos) << c.slot << " is named: " << r.out;
    const std::string named = ("\n" + r.out).substr(at + 1, ("\n" + r.out).find('\n', at + 1) - at - 1);
    EXPECT_NE(named.find(c.verdict), std::string::npos) << named;
    EXPECT_NE(named.find("from its own syllable"), std::string::npos) << "with its distances: " << named;
  }
}

TEST(Voicecheck, RefusesBadUsageAndUnreadableFiles) {
  // 2 stands for a wrong command line, 1 for a file that cannot be read.
  const std::pair<std::string, int> cases[] = {
      {"", 2},
      {"wobble x", 2},
      {"bank", 2},
      {"bank --tone x y", 2},
      {"bank /no/such/bank.bin", 1},
      {"bursts " + kBank + " /no/such/capture.raw", 1},
  };
  for (const auto& [args, status] : cases)
    EXPECT_EQ(voicecheck(args).status, status) << "voicecheck " << args;
  EXPECT_EQ(voicecheck("--help").status, 0);
}

TEST(Mkbank, ReportsBadTableLinesByNumber) {
  std::ifstream real(std::string(ASSET_SRC) + "/syllables.txt");
  std::string table((std::istreambuf_iterator<char>(real)), {});
  const std::string first = "cut [[a'tata]] 0 1";
  // The replacement below needs this entry; if the table words it differently, the test stops here
  // with a clear message.
  ASSERT_NE(table.find(first), std::string::npos) << "the table's entry for a";
  std::string past_end = table;
  // Asks for a phoneme far beyond the few in the text. The rest of the table stays whole, because
  // a short one is refused for its count.
  past_end.replace(past_end.find(first), first.size(), "cut [[a'tata]] 7 1");
  // Tables with the part of the message they must bring. The second shows that comments and blank
  // lines count towards the line number.
  const std::pair<std::string, std::string> cases[] = {
      {"0 a a cut [[atata]] 0 1\n1 i i cut [[itata]] 0 1\n", ":2: identifier 1 is named e, not i"},
      {"# comment\n\n0 a a wobble\n", ":3: unknown method 'wobble'"},
      {"0 a a cut [[atata]]\n", ":1: expected: cut TEXT FIRST COUNT"},
      {"1 e e cut [[etata]] 0 1\n", ":1: identifier 1 out of order"},
      {"0 a a cut [[atata]] 0 1\n", ": 1 identifiers, expected 182"},
      {"0 a a pause 300\n", ":1: expected: pause MILLISECONDS (at most the slot's length)"},
      {past_end, "espeak-ng gave only 5 phonemes"},
  };
  const std::string src = testing::TempDir() + "/table.txt", err = testing::TempDir() + "/mkbank-err.txt";
  for (const auto& [text, message] : cases) {
    // The temporary stream closes at the end of this statement, so the table is on disk before
    // mkbank starts.
    std::ofstream(src) << text;
    const std::string cmd =
        std::string(TOOLS_BIN) + "/mkbank " + src + " " + testing::TempDir() + "/x.bin 2>" + err;
    EXPECT_NE(std::system(cmd.c_str()), 0) << text.substr(0, 60);
    std::ifstream e(err);
    const std::string got((std::istreambuf_iterator<char>(e)), {});
    EXPECT_NE(got.find(message), std::string::npos) << "want " << message << ", got: " << got;
  }
}

}  // namespace
