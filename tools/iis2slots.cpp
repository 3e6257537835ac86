// iis2slots: names the syllable images, in order, that an IIS capture holds.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "bank.h"
#include "slotmatch.h"

namespace {

const char* const kUsage =
    "usage: iis2slots [--tone TONE] [--frames] BANK CAPTURE\n"
    "       iis2slots --slot-at ADDRESS...\n"
    "Prints, one per line, the identifier names (a, la, r, ma, punto...) of the syllable-bank\n"
    "images that CAPTURE holds, in the order they were played.\n"
    "  BANK     the syllable bank (build/assets/syllables.bin)\n"
    "  CAPTURE  the emulator's --iis-out file: raw 16-bit little-endian stereo frames as they\n"
    "           left the IIS FIFO (a WAV file is read from its \"data\" chunk)\n"
    "  --tone TONE  also recognise the tone (build/assets/tone.raw), printed as \"tone\"\n"
    "  --frames     prefix each line with the capture frame where the image starts\n"
    "Images must appear sample for sample; silence between them (their own silent ends,\n"
    "underruns, gaps between utterances) is skipped. Sound that matches no image is printed\n"
    "as \"? N\" (N frames long).\n"
    "--slot-at prints, for each board address (decimal or 0x...), the name of the bank slot\n"
    "that starts there (the player's argument in a trace of iis_playwawFile), or \"?\".\n"
    "Exit status: 0 every sound recognised; 3 some sound unknown, or frames missing between two\n"
    "images (reported on stderr); 1 unreadable input; 2 bad usage.\n";

}  // namespace

// Runs in one of two modes. --slot-at, recognised only as the first argument, translates addresses
// and reads no file; otherwise the bank and the capture are loaded, matched, and printed piece by
// piece. Names go to stdout and diagnostics to stderr, so the output can be compared as it is.
int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--slot-at") {
    int status = 0;
    for (int i = 2; i < argc; ++i) {
      char* end = nullptr;
      const unsigned long a = std::strtoul(argv[i], &end, 0);
      // Unsigned, so an address below the bank wraps to a huge offset; the a >= kBankAddress test
      // rejects it. With 32 KiB slots, the bank's address plus 65536 gives slot 2, while plus
      // 65540 is no slot start and prints "?".
      const unsigned long off = a - bank::kBankAddress;
      const bool slot = end && *end == '\0' && a >= bank::kBankAddress && off % bank::kSlotBytes == 0 &&
                        off / bank::kSlotBytes < unsigned(bank::kSlots);
      std::printf("%s\n", slot ? bank::slot_name(static_cast<int>(off / bank::kSlotBytes)).c_str() : "?");
      // A bad address only sets the status; the remaining ones are still translated, one line
      // each.
      if (!slot) status = 3;
    }
    return status;
  }
  std::string tone;
  bool frames = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      // A --tone with no value after it fails this test and ends up reported as an unknown option.
      return 0;
    } else if (a == "--tone" && i + 1 < argc) {
      tone = argv[++i];
    } else if (a == "--frames") {
      frames = true;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "iis2slots: unknown option '%s'\n%s", a.c_str(), kUsage);
      return 2;
    } else {
      files.push_back(a);
    }
  }
  // Exactly two names, and their order matters: files[0] is the bank, files[1] the capture.
  if (files.size() != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::vector<std::vector<bank::Frame>> images;
  std::vector<bank::Frame> capture;
  try {
    const std::vector<uint8_t> b = bank::read_file(files[0]);
    // bank_images gets only the bytes, so the file name is added here. Errors of read_file already
    // carry theirs and pass straight to the outer handler.
    try {
      images = slotmatch::bank_images(b);
    } catch (const std::exception& ex) {
      throw std::runtime_error(files[0] + ": " + ex.what());
    }
    // The tone must come after the bank's images: the output loop takes any index from kSlots up
    // as the tone.
    if (!tone.empty()) images.push_back(bank::frames_of(bank::read_file(tone)));
    const std::vector<uint8_t> c = bank::read_file(files[1]);
    // The size is tested first so that both comparisons stay inside the data. Bytes 4 to 7 hold
    // the RIFF size and are not looked at.
    if (c.size() >= 12 && std::memcmp(c.data(), "RIFF", 4) == 0 &&
        std::memcmp(c.data() + 8, "WAVE", 4) == 0) {
      std::string why;
      auto img = bank::parse_image(c, &why);
      if (!img) throw std::runtime_error(files[1] + ": " + why);
      capture = std::move(img->frames);
    } else {
      // A partial frame is only worth a warning here, since frames_of drops it; a WAV whose byte
      // count is no whole frame ends with status 1 instead.
      if (c.size() % 4)
        std::fprintf(stderr, "iis2slots: %s: %zu bytes, the last partial frame is ignored\n",
                     files[1].c_str(), c.size());
      capture = bank::frames_of(c);
    }
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "iis2slots: %s\n", ex.what());
    return 1;
  }
  const slotmatch::Matcher m(images);
  int status = 0;
  for (const slotmatch::Piece& p : m.recover(capture)) {
    if (frames) std::printf("%zu ", p.frame);
    // Must come before the name is chosen, or an unknown piece would be taken for a slot or the
    // tone.
    if (p.image == slotmatch::kUnknown) {
      std::printf("? %zu\n", p.frames);
      std::fprintf(stderr, "iis2slots: %zu frames of unknown sound at frame %zu\n", p.frames, p.frame);
      status = 3;
      continue;
    }
    const std::string name = p.image < bank::kSlots ? bank::slot_name(p.image) : "tone";
    std::printf("%s\n", name.c_str());
    // The image itself was recognised, so its name is printed all the same; only the status and
    // stderr tell of the gap. Once set to 3, the status is not reset by later pieces.
    if (p.short_gap) {
      std::fprintf(stderr, "iis2slots: frames missing before %s at frame %zu\n", name.c_str(), p.frame);
      status = 3;
    }
  }
  return status;
}
