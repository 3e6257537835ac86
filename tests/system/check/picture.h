// Pictures of the panel as grey levels, as the firmware writes them (0 white,
// 15 black): the emulator's snapshots and the welcome bitmap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace check {

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> levels;  // row by row from the top
  int at(int x, int y) const { return levels[static_cast<size_t>(y) * width + x]; }
};

// A snapshot: an 8-bit grey PNG of the screen's size, grey 255 - 17 * level
// (a dark panel, all black, reads as level 15 everywhere).
bool read_snapshot(const std::string& path, Picture* out, std::string* err);

// What the screen shows for the welcome bitmap: a bottom-up 4-bit BMP of the
// screen's size, the even column in the high nibble, intensity v shown as
// grey level 15 - v.
bool read_welcome(const std::string& path, Picture* out, std::string* err);

}  // namespace check
