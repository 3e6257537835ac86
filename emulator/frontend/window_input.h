// How the window's mouse and keys reach the board and the emulator.
//
// The stylus: the mouse drives it (stylus.h).
//
// The keys: the emulator's own controls are F-keys and Ctrl chords only, so
// whatever is typed goes to the console and can never pause, reset or quit
// the board.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/stylus.h"

namespace emu {

enum class Control {
  None,
  Pause,       // F1: pause and resume
  Speed1,      // F2
  Speed2,      // F3
  Speed10,     // F4
  FastHold,    // F5 held: as fast as possible while held
  FastToggle,  // Shift+F5
  Mute,        // F7
  VolumeDown,  // F8
  VolumeUp,    // F9
  SaveState,   // F6: the whole board into a save state
  Screenshot,  // F12
  Reset,       // Ctrl+R
  Quit,        // Ctrl+Q
  ScrollUp,    // Shift+Page Up: the console's history
  ScrollDown,  // Shift+Page Down
};

// The control an SDL key (SDL_Keycode) with its modifiers (SDL_Keymod) stands
// for; Control::None for everything else, typing included.
Control control_for_key(int32_t key, uint16_t mod);

// The line the window shows under the console.
std::string help_line();

// Screenshots: DIR/lcd-NNN.png numbered after the highest one already there,
// so nothing earlier is overwritten (the folder is made when missing). The
// file is created empty to claim its number. "" with *err when impossible.
std::string next_screenshot(const std::string& dir, std::string* err);
// Save states the same way: DIR/state-NNN.s3state.
std::string next_state_file(const std::string& dir, std::string* err);

}  // namespace emu
