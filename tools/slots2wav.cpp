// slots2wav: joins bank images, named by identifier, into one WAV file for listening.
#include <cstdio>
#include <string>
#include <vector>

#include "bank.h"

int main(int argc, char** argv) {
  const char* usage =
      "usage: slots2wav BANK OUT.wav NAME...\n"
      "Writes the images of the named identifiers (a, la, r, ma, punto...) of the syllable bank\n"
      "BANK one after the other into OUT.wav (16-bit stereo, 31250 frames/s), as the firmware\n"
      "plays them.\n";
  if (argc > 1 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(usage, stdout);
    return 0;
  }
  if (argc < 4) {
    std::fputs(usage, stderr);
    return 2;
  }
  try {
    const std::vector<uint8_t> b = bank::read_file(argv[1]);
    // The slots are cut out by id below, which needs a bank of full size.
    if (b.size() != bank::kBankBytes) {
      std::fprintf(stderr, "slots2wav: %s: %zu bytes, a bank has %zu\n", argv[1], b.size(), bank::kBankBytes);
      return 1;
    }
    std::vector<int16_t> mono;
    for (int i = 3; i < argc; ++i) {
      const int id = bank::slot_id(argv[i]);
      // An unknown name counts as a usage error and exits with 2; an unreadable file or a
      // malformed slot exits with 1.
      if (id < 0) {
        std::fprintf(stderr, "slots2wav: '%s' is no identifier name\n", argv[i]);
        return 2;
      }
      std::string why;
      auto img = bank::parse_image(std::span(b).subspan(id * bank::kSlotBytes, bank::kSlotBytes), &why);
      if (!img) {
        std::fprintf(stderr, "slots2wav: slot %d (%s): %s\n", id, argv[i], why.c_str());
        return 1;
      }
      // One channel is enough, as bank images carry the same voice in both. The images' own silent
      // ends are kept and nothing is put between them.
      for (const bank::Frame& f : img->frames) mono.push_back(f.l);
    }
    // Written once, after every name has been resolved, so a wrong name leaves OUT as it was.
    bank::write_file(argv[2], bank::wav_image(mono));
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "slots2wav: %s\n", ex.what());
    return 1;
  }
  return 0;
}
