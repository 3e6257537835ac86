// The SDL window for people: the LCD at an integer scale in the panel's greys,
// the mouse as the stylus, the two LEDs and the seven-segment digit beside the
// screen, the codec's output through SDL audio, and virtual time paced to the
// wall clock. The console stays in the terminal (the caller wires it).
//
// Keys: F12 saves a PNG of the screen, P pauses, R resets the board, Esc (or
// closing the window) quits.
#pragma once

#include <cstdint>
#include <string>

namespace emu {

class Board;

struct WindowOptions {
  int scale = 2;
  double speed = 1.0;                // virtual seconds per wall second
  std::string screenshot_dir = ".";  // where F12 writes lcd-NNN.png
  double for_seconds = 0;            // stop after this much virtual time (0: until closed)
};

// Runs the board in the window until the user quits, the firmware faults or
// for_seconds pass. Returns false with *err when SDL cannot open a window.
bool run_window(Board& m, const WindowOptions& opt, std::string* err);

// The colour the window gives a grey level (0 white .. 15 black), and the one
// of a dark panel; shared with tests that compare screenshots.
struct Rgb {
  uint8_t r, g, b;
};
Rgb panel_colour(unsigned level);
constexpr Rgb kDarkPanel{18, 20, 16};

// The pixel geometry of the window, shared with tests that compare screenshots.
struct WindowLayout {
  int scale;
  int lcd_x, lcd_y;   // top-left of the LCD area
  int width, height;  // the whole window
  static WindowLayout for_scale(int scale);
};

}  // namespace emu
