// Recovers which bank images a capture of the IIS output holds, and in what order.
//
// Each image is known by its core: its frames from the first to the last one that is not
// silent (both channels zero). A capture is scanned left to right; silence between cores is
// skipped, whatever its length (the images' own silent ends, FIFO underruns, pauses between
// utterances); at the first sounding frame the longest core that the capture repeats exactly
// there is taken. Sound that no core matches is reported as one unknown piece per stretch.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "bank.h"

namespace slotmatch {

inline constexpr int kUnknown = -1;

struct Piece {
  std::size_t frame = 0;   // capture frame where the piece's core starts
  std::size_t frames = 0;  // length of the core
  int image = kUnknown;    // index into the images given to the Matcher
  // Silence before the core is shorter than the previous image's silent tail plus this one's
  // silent head: the capture lost frames, it is no faithful concatenation.
  bool short_gap = false;
};

class Matcher {
 public:
  // Images with no sounding frame cannot be recognised and are left out.
  explicit Matcher(std::vector<std::vector<bank::Frame>> images);
  std::vector<Piece> recover(std::span<const bank::Frame> capture) const;

 private:
  struct Core {
    std::size_t begin, end, head, tail;  // core [begin, end) of the image; silent frames before/after
  };
  static constexpr std::size_t kKey = 8;  // frames hashed to find candidates
  uint64_t key(std::span<const bank::Frame> f) const;
  std::vector<std::vector<bank::Frame>> images_;
  std::vector<Core> cores_;
  std::unordered_map<uint64_t, std::vector<int>> by_key_;  // longest core first
};

// The images of a whole bank file, slot by slot; throws std::runtime_error on a malformed one.
std::vector<std::vector<bank::Frame>> bank_images(std::span<const uint8_t> bank_bytes);

}  // namespace slotmatch
