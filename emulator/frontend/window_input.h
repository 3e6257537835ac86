// How the window's mouse and keys reach the board and the emulator.
//
// The stylus: a mouse click becomes a touch held at least kMinHold of
// virtual time, however short the click (the firmware samples a touch 30 ms
// after the press and needs the pen down through its ~20 ms scan), and a touch
// that follows a stretched one waits kMinLift with the pen up, so a quick
// double click is two touches. A drag moves the pressed stylus with the mouse.
// Every action has a virtual time: the window applies each when the board
// reaches it.
//
// The keys: the emulator's own controls are F-keys and Ctrl chords only, so
// whatever is typed goes to the console and can never pause, reset or quit
// the board.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <vector>

namespace emu {

class Stylus {
 public:
  static constexpr double kMinHold = 0.1, kMinLift = 0.1;  // virtual seconds
  struct Action {
    enum Kind { Press, Release } kind;
    double at;      // virtual seconds
    unsigned x, y;  // Press: the screen pixel
  };

  void down(double now, unsigned x, unsigned y);
  void move(double now, unsigned x, unsigned y);
  void up(double now);
  bool held() const { return held_; }  // the mouse button is down on the screen

  // The virtual time of the next action (infinity when none is waiting).
  double next_due() const {
    return queue_.empty() ? std::numeric_limits<double>::infinity() : queue_.front().at;
  }
  // The actions due at `now`, in order, taken from the queue.
  std::vector<Action> take_due(double now);
  void clear();

 private:
  std::deque<Action> queue_;
  bool held_ = false;
  double pressed_at_ = 0;                                         // of the current or last touch
  double lift_until_ = -std::numeric_limits<double>::infinity();  // no press before this
  unsigned last_x_ = ~0u, last_y_ = ~0u;
};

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

}  // namespace emu
