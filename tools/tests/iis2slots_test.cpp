// iis2slots on synthetic captures made from the built bank and tone.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "bank.h"

namespace {

const std::string kBank = std::string(ASSETS_DIR) + "/syllables.bin";
const std::string kTone = std::string(ASSETS_DIR) + "/tone.raw";

// The frames of a named bank image with their silent ends, or none if it does not parse. The bank
// is read once for all calls.
std::vector<bank::Frame> image(const std::string& name) {
  static const std::vector<uint8_t> b = bank::read_file(kBank);
  const int id = bank::slot_id(name);
  auto img = bank::parse_image(std::span(b).subspan(id * bank::kSlotBytes, bank::kSlotBytes), nullptr);
  return img ? img->frames : std::vector<bank::Frame>{};
}

// A capture is built from pieces: a bank image by name, "tone", "zeros:N" (silence, as an
// underrun leaves it), "noise:N" (sound that is in no image), "drop-last:NAME" (an image whose
// last frame was lost).
std::vector<bank::Frame> capture(const std::vector<std::string>& pieces) {
  std::vector<bank::Frame> c;
  for (const std::string& p : pieces) {
    std::vector<bank::Frame> add;
    if (p == "tone") {
      add = bank::frames_of(bank::read_file(kTone));
    } else if (p.rfind("zeros:", 0) == 0) {
      add.resize(std::stoul(p.substr(6)));
    } else if (p.rfind("noise:", 0) == 0) {
      // The left channel counts up from 1000 and the right stays at -7. No frame is silent, and as
      // bank images have equal channels, none of them can match.
      for (unsigned i = 0; i < std::stoul(p.substr(6)); ++i) add.push_back({int16_t(1000 + i), int16_t(-7)});
    } else if (p.rfind("drop-last:", 0) == 0) {
      add = image(p.substr(10));
      // Takes away a frame of the silent end: the tests still expect the image to be named, and
      // just the gap to the next one is too short.
      add.pop_back();
    } else {
      add = image(p);
      EXPECT_FALSE(add.empty()) << "no image " << p;
    }
    c.insert(c.end(), add.begin(), add.end());
  }
  return c;
}

void write_raw(const std::string& path, const std::vector<bank::Frame>& f) {
  std::ofstream o(path, std::ios::binary);
  // Writes the frames as they lie in memory, 4 bytes each, so a Frame must hold nothing but its
  // two 16-bit samples.
  o.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size() * 4));
}

struct Result {
  std::string out;
  int status;
};
Result run(const std::string& args) {
  // Error output is thrown away, so `out` holds just the lines on standard output and can be
  // compared whole.
  const std::string cmd = std::string(TOOLS_BIN) + "/iis2slots " + args + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  Result r{"", -1};
  if (!p) return r;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  const int st = pclose(p);
  // The exit code, or -1 if the tool did not end by itself.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string lines(const std::vector<std::string>& names) {
  std::string s;
  for (const auto& n : names) s += n + "\n";
  return s;
}

TEST(Iis2slots, NamesTheImagesOfACapture) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    std::string options;
    std::vector<std::string> expect;
    int status;
  };
  // Unknown sound is measured from its first to its last sounding frame.
  const auto tone = bank::frames_of(bank::read_file(kTone));
  // Finds the outermost sounding frames. tone.rend() - last is the index just past the last one:
  // with sound at 2..6 of 10 frames, 7 - 2 gives a length of 5.
  const auto first = std::find_if(tone.begin(), tone.end(), [](auto f) { return f != bank::Frame{}; });
  const auto last = std::find_if(tone.rbegin(), tone.rend(), [](auto f) { return f != bank::Frame{}; });
  const std::string tone_unknown = "? " + std::to_string((tone.rend() - last) - (first - tone.begin()));
  // Silence of any length between images is fine and gives 0. Unknown sound or a missing frame
  // gives 3, with the recognised images still listed in order.
  const Case cases[] = {
      {"back to back", {"a", "la", "r", "ma", "punto"}, "", {"a", "la", "r", "ma", "punto"}, 0},
      {"underrun gaps",
       {"zeros:40", "pro", "zeros:3", "gra", "zeros:1000", "ma", "zeros:1", "r"},
       "",
       {"pro", "gra", "ma", "r"},
       0},
      {"pauses beside silence",
       {"espacio", "zeros:5000", "espacio", "coma", "zeros:7", "punto"},
       "",
       {"espacio", "espacio", "coma", "punto"},
       0},
      {"an image played twice", {"i", "ra", "ra"}, "", {"i", "ra", "ra"}, 0},
      {"the tone, when asked for",
       {"zeros:10", "tone", "zeros:20", "a"},
       "--tone " + kTone,
       {"tone", "a"},
       0},
      {"the tone, not asked for", {"tone", "a"}, "", {tone_unknown, "a"}, 3},
      {"sound in no image", {"a", "noise:50", "la"}, "", {"a", "? 50", "la"}, 3},
      {"a frame lost between images", {"drop-last:a", "la"}, "", {"a", "la"}, 3},
  };
  const std::string cap = testing::TempDir() + "/capture.raw";
  for (const Case& c : cases) {
    // The same file is overwritten for each case; write_raw closes it before the tool opens it.
    write_raw(cap, capture(c.pieces));
    const Result r = run(c.options + " " + kBank + " " + cap);
    EXPECT_EQ(r.out, lines(c.expect)) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
  }
}

TEST(Iis2slots, RecognisesEverySlotOfTheBank) {
  std::vector<std::string> all;
  // One capture with the whole bank in identifier order and nothing in between, so a core mistaken
  // for a similar one changes the list, and a gap judged too short changes the status.
  for (int id = 0; id < bank::kSlots; ++id) all.push_back(bank::slot_name(id));
  const std::string cap = testing::TempDir() + "/all.raw";
  write_raw(cap, capture(all));
  const Result r = run(kBank + " " + cap);
  EXPECT_EQ(r.out, lines(all)) << "every image is told apart from every other";
  EXPECT_EQ(r.status, 0);
}

TEST(Iis2slots, ReadsAWavCaptureAndGivesFramePositions) {
  std::vector<bank::Frame> c = capture({"zeros:100", "so", "zeros:9", "n"});
  std::vector<int16_t> mono;
  // One channel carries everything here, since the bank images have equal channels and the rest is
  // zeros.
  for (auto f : c) mono.push_back(f.l);
  const std::string wav = testing::TempDir() + "/capture.wav";
  bank::write_file(wav, bank::wav_image(mono));
  // Counts the silent frames at the start of an image, because --frames gives the place where the
  // sound begins and not where the image does.
  auto head = [](const std::vector<bank::Frame>& im) {
    std::size_t i = 0;
    while (i < im.size() && im[i] == bank::Frame{}) ++i;
    return i;
  };
  // If "so" had 1000 frames, 2 of them silent at the start, and "n" began with 3 silent ones, the
  // positions would be 102 and 100 + 1000 + 9 + 3 = 1112.
  const std::size_t so = 100 + head(image("so")), n = 100 + image("so").size() + 9 + head(image("n"));
  const Result r = run("--frames " + kBank + " " + wav);
  EXPECT_EQ(r.out, std::to_string(so) + " so\n" + std::to_string(n) + " n\n")
      << "where each image's sound starts";
  EXPECT_EQ(r.status, 0);
}

TEST(Iis2slots, RefusesBadInput) {
  const std::string small = testing::TempDir() + "/small.bin";
  // A file that can be read but is too short for a bank: as BANK it gives 1, the status for bad
  // files, while a missing argument or an unknown option gives 2.
  bank::write_file(small, std::vector<uint8_t>(100, 0));
  const std::pair<std::string, int> cases[] = {
      {kBank + " /nonexistent/capture.raw", 1},
      {small + " " + small, 1},
      {kBank, 2},
      {"--bogus " + kBank + " " + small, 2},
  };
  for (const auto& [args, status] : cases) EXPECT_EQ(run(args).status, status) << args;
  EXPECT_EQ(run("--help").status, 0);
}

}  // namespace

namespace {

// Board addresses as the player's trace gives them: slot n starts at 0x0c200000 + 0x8000 n.
TEST(Iis2slots, NamesTheSlotAtABoardAddress) {
  // One line is expected per address, with "?" for one that is not the start of a slot, and a
  // single such address makes the status 3. Decimal works too: 203423744 is 0x0c200000. For ka,
  // 0x188000 / 0x8000 = 49, its identifier.
  struct Case {
    std::string args, out;
    int status;
  } cases[] = {
      {"0x0c200000 0x0c208000 203423744", "a\ne\na\n", 0},
      {"0x0c7a8000", "punto\n", 0},  // the last slot
      {"0x0c7b0000 0x0c200002 0x0c1f8000 12x", "?\n?\n?\n?\n",
       3},  // past the bank, inside a slot, before, no number
      {"0x0c388000", "ka\n", 0},
  };
  for (const Case& c : cases) {
    const Result r = run("--slot-at " + c.args);
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.status, c.status) << c.args;
  }
}

}  // namespace
