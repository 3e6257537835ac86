// Screen expectations: the level some pixels must show, built from the
// firmware's font and the layout of the clock's screens, and compared with a
// snapshot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

namespace check {

class Expected {
 public:
  Expected();
  // Expects level at (x, y); a later expectation of the same pixel wins. A
  // pixel off the screen is remembered as an error of the expectation.
  void set(int x, int y, int level);
  void rect(int x0, int y0, int x1, int y1, int level);

  int count() const { return count_; }
  bool off_screen() const { return off_screen_; }
  // "" when the picture shows every expected level, else how many pixels
  // differ and the first of them (leftmost, then topmost).
  std::string differences(const Picture& picture, const std::string& picture_name) const;

 private:
  std::vector<int8_t> levels_;  // -1: anything
  int count_ = 0;
  bool off_screen_ = false;
};

// Text in the firmware's 8x16 cells (scale 1) or 16x32 cells (scale 2) from
// (x, y): ink black, the rest of each cell white.
Expected text(int x, int y, const std::string& latin1, int scale);
// A frame two pixels thick, black, on these edges.
Expected box(int x0, int y0, int x1, int y1);
// Every pixel of the rectangle at one level.
Expected filled(int x0, int y0, int x1, int y1, int level);
// The choice arrow under column 1, 2 or 3, the other columns' strips white.
Expected arrow(int column);
// The four arrowheads of the alarm time screen, with white around them.
Expected steppers();
// Every pixel as in the picture.
Expected whole(const Picture& picture);

}  // namespace check
