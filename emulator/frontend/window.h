// The SDL window for people: the LCD at an integer scale in the panel's greys,
// the mouse as the stylus, the two LEDs and the seven-segment digit beside the
// screen, the console pane below it (UART0's output, and typing sent to UART0
// line by line), what the board's speaker plays through the host's sound at
// the host volume, and virtual time paced to the wall clock at the chosen
// speed. The title and the status line under the console show the virtual
// time, the speed (chosen and reached) and the volume; the help line the keys.
//
// Keys (window_input.h): F1 pause, F2 1x, F3 2x, F4 10x, F5 held as fast as
// possible (Shift+F5 stays so), F7 mute, F8/F9 volume, F12 a PNG of the screen,
// Ctrl+R reset, Ctrl+Q (or closing the window) quit, Shift+Page Up/Down the
// console's history (the mouse wheel too). Everything else typed goes to the
// console.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/panel.h"

namespace emu {

class Board;

struct WindowOptions {
  int scale = 2;
  double speed = 1.0;                // virtual seconds per wall second at the start
  std::string screenshot_dir;        // where F12 writes lcd-NNN.png
  std::string state_dir = "states";  // where F6 writes state-NNN.s3state
  double for_seconds = 0;            // stop after this much virtual time (0: until closed)
  bool quick_start = false;          // answer the date dialogue and the calibration (quick_start.h)
};

// Runs the board in the window until the user quits, the firmware faults or
// for_seconds pass. Returns false with *err when SDL cannot open a window.
bool run_window(Board& m, const WindowOptions& opt, std::string* err);

// Where screenshots go by default: build/screenshots for build/bin/s3cev40
// (the screenshots folder beside the program's own), never the source tree.
std::string default_screenshot_dir();
// Where F6 writes save states: build/states for build/bin/s3cev40.
std::string default_state_dir();

// The pixel geometry of the window, shared with tests that compare screenshots.
struct WindowLayout {
  int scale;
  int lcd_x, lcd_y;                                // top-left of the LCD area
  int width, height;                               // the whole window
  int font;                                        // the console's text scale (8x16 cells times this)
  int console_x, console_y, console_w, console_h;  // the console pane
  int console_columns, console_rows;
  int status_y, help_y;  // the status and help lines under it
  static WindowLayout for_scale(int scale);
};

}  // namespace emu
