// The marks of the firmware's touch calibration dialogue as it draws them in
// black: a 4x4 square at the top-left corner, then one at the bottom-right
// corner, then a cross centred on (160, 120). Shared by the scenario's
// `calibrate` and the window's quick start.
#pragma once

#include "peripherals/lcdc.h"

namespace emu {

inline bool lcd_all_black(Lcdc& lcd, unsigned x0, unsigned y0, unsigned x1, unsigned y1) {
  for (unsigned y = y0; y <= y1; y++)
    for (unsigned x = x0; x <= x1; x++) {
      auto l = lcd.pixel(x, y);
      if (!l || *l != 15) return false;
    }
  return true;
}

inline bool calibration_top_left(Lcdc& l) { return lcd_all_black(l, 0, 0, 3, 3); }
inline bool calibration_bottom_right(Lcdc& l) { return lcd_all_black(l, 316, 236, 319, 239); }
inline bool calibration_cross(Lcdc& l) {
  return lcd_all_black(l, 155, 120, 165, 120) && lcd_all_black(l, 160, 115, 160, 125);
}

}  // namespace emu
