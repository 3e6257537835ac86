// The colours a person sees the LCD panel in, on every screen the emulator
// draws (the SDL window, the web page) and in the tests that compare their
// pictures with the emulator's own PNG.
#pragma once

#include <cmath>
#include <cstdint>

namespace emu {

struct Rgb {
  uint8_t r, g, b;
};

// The panel's 16 greys: 0 white (a slightly green STN white) to 15 black.
inline Rgb panel_colour(unsigned level) {
  auto v = uint8_t(std::lround(232.0 - level * (232.0 - 24.0) / 15.0));
  return Rgb{uint8_t(v - 6), v, uint8_t(v - 12)};
}

// A dark panel (ENVID off).
constexpr Rgb kDarkPanel{18, 20, 16};

}  // namespace emu
