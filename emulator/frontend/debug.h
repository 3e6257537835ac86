// The interactive front end: the SDL window (--window, --scale), run by the
// headless program instead of its own loop. The GDB stub (--gdb, --wait-gdb)
// starts with the run as the debugging group's start hook.
#pragma once

#include <string>

namespace emu {

class Board;
struct RunSettings;

// Runs the window until it is closed (or --for passes). "" or an error message
// (no display).
std::string run_window_frontend(Board& b, const RunSettings& s);

}  // namespace emu
