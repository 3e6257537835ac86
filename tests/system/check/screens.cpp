/*
 * Builds sets of expected pixel levels for parts of a screen and compares them with a picture. The
 * free functions each start from an empty Expected, in which no pixel matters, and paint it
 * through rect() and set(); later paint replaces earlier, so white backgrounds go down before
 * black shapes. differences() then looks only at painted pixels, while a pixel outside the screen
 * just raises off_screen(), which the caller has to ask for separately.
 */
#include "screens.h"

#include <algorithm>

#include "firmware.h"

namespace check {

namespace {

// The choice arrow's columns: the tip's x and the strip each choice erases,
// x .. x + 39, y 125 .. 158; the head grows from the tip at y 125, the shaft
// is five pixels wide from y 133 to 158.
constexpr int kArrowTip[3] = {58, 158, 258};
constexpr int kArrowStrip[3] = {36, 136, 236};
constexpr int kArrowTop = 125, kArrowBottom = 158, kShaftTop = 133;
// The half-widths of an arrowhead's nine rows, from the tip.
constexpr int kHeadHalfWidths[9] = {0, 1, 3, 5, 7, 9, 11, 13, 15};

struct Stepper {
  int tip_x, tip_y, dy;  // dy: the direction the head grows
};
constexpr Stepper kSteppers[4] = {{72, 65, 1}, {72, 153, -1}, {242, 65, 1}, {242, 153, -1}};

void head(Expected* e, int tip_x, int tip_y, int dy) {
  for (int k = 0; k < 9; k++) {
    const int h = kHeadHalfWidths[k];
    e->rect(tip_x - h, tip_y + dy * k, tip_x + h, tip_y + dy * k, fw::kBlack);
  }
}

}  // namespace

Expected::Expected() : levels_(static_cast<size_t>(fw::kWidth) * fw::kHeight, -1) {}

void Expected::set(int x, int y, int level) {
  if (x < 0 || y < 0 || x >= fw::kWidth || y >= fw::kHeight) {
    off_screen_ = true;
    return;
  }
  int8_t& l = levels_[static_cast<size_t>(y) * fw::kWidth + x];
  // Counts a pixel only while it is still -1, so repainting it doesn't raise the total that
  // differences() reports.
  if (l < 0) count_++;
  l = static_cast<int8_t>(level);
}

void Expected::rect(int x0, int y0, int x1, int y1, int level) {
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++) set(x, y, level);
}

std::string Expected::differences(const Picture& picture, const std::string& picture_name) const {
  int bad = 0, first_x = 0, first_y = 0;
  // Columns form the outer loop, which makes the first difference the leftmost. The picture must
  // be at least the screen's size, as at() checks no bounds.
  for (int x = 0; x < fw::kWidth; x++)
    for (int y = 0; y < fw::kHeight; y++) {
      const int want = levels_[static_cast<size_t>(y) * fw::kWidth + x];
      if (want < 0 || picture.at(x, y) == want) continue;
      if (bad++ == 0) first_x = x, first_y = y;
    }
  if (bad == 0) return "";
  const int want = levels_[static_cast<size_t>(first_y) * fw::kWidth + first_x];
  return std::to_string(bad) + " of " + std::to_string(count_) + " pixels differ in " + picture_name +
         ", first (" + std::to_string(first_x) + ", " + std::to_string(first_y) + ") level " +
         std::to_string(picture.at(first_x, first_y)) + ", expected " + std::to_string(want);
}

Expected text(int x, int y, const std::string& latin1, int scale) {
  Expected e;
  for (size_t i = 0; i < latin1.size(); i++) {
    const uint8_t* g = fw::glyph(static_cast<uint8_t>(latin1[i]));
    const int cell_x = x + static_cast<int>(i) * 8 * scale;
    // At scale 2, r 0 and 1 both read glyph row 0, and c 0 and 1 both test its top bit, 0x80, so a
    // font pixel becomes a 2x2 block.
    for (int r = 0; r < 16 * scale; r++)
      for (int c = 0; c < 8 * scale; c++)
        e.set(cell_x + c, y + r, (g[r / scale] & (0x80 >> (c / scale))) ? fw::kBlack : fw::kWhite);
  }
  return e;
}

Expected box(int x0, int y0, int x1, int y1) {
  Expected e;
  for (int d = 0; d < 2; d++) {
    e.rect(x0 + d, y0 + d, x1 - d, y0 + d, fw::kBlack);
    e.rect(x0 + d, y1 - d, x1 - d, y1 - d, fw::kBlack);
    e.rect(x0 + d, y0 + d, x0 + d, y1 - d, fw::kBlack);
    e.rect(x1 - d, y0 + d, x1 - d, y1 - d, fw::kBlack);
  }
  return e;
}

Expected filled(int x0, int y0, int x1, int y1, int level) {
  Expected e;
  e.rect(x0, y0, x1, y1, level);
  return e;
}

Expected arrow(int column) {
  Expected e;
  for (int strip : kArrowStrip) e.rect(strip, kArrowTop, strip + 39, kArrowBottom, fw::kWhite);
  // column must be 1 to 3: the tips are counted from 1, so column 2 gives x 158.
  const int tip = kArrowTip[column - 1];
  head(&e, tip, kArrowTop, 1);
  e.rect(tip - 2, kShaftTop, tip + 2, kArrowBottom, fw::kBlack);
  return e;
}

Expected steppers() {
  Expected e;
  for (const Stepper& s : kSteppers) {
    // With dy -1 the last row lies above the tip, 153 - 8 = 145, so min and max put the rows in
    // the order rect() needs; a reversed range would paint nothing.
    const int end = s.tip_y + 8 * s.dy;
    e.rect(s.tip_x - 15, std::min(s.tip_y, end), s.tip_x + 15, std::max(s.tip_y, end), fw::kWhite);
    head(&e, s.tip_x, s.tip_y, s.dy);
  }
  return e;
}

Expected whole(const Picture& picture) {
  Expected e;
  for (int y = 0; y < picture.height; y++)
    for (int x = 0; x < picture.width; x++) e.set(x, y, picture.at(x, y));
  return e;
}

}  // namespace check
