// The stylus as a pointer drives it (the window's mouse, the web page's mouse
// or finger): a click becomes a touch held at least kMinHold of virtual time,
// however short the click (the firmware samples a touch 30 ms after the press
// and needs the pen down through its ~20 ms scan), and a touch that follows a
// stretched one waits kMinLift with the pen up, so a quick double click is two
// touches. A drag moves the pressed stylus with the pointer. Every action has a
// virtual time: the front end applies each when the board reaches it.
#pragma once

#include <deque>
#include <limits>
#include <vector>

namespace emu {

class Stylus {
 public:
  static constexpr double kMinHold = 0.1, kMinLift = 0.1;  // virtual seconds
  struct Action {
    enum Kind { Press, Release } kind;
    double at;              // virtual seconds
    unsigned x = 0, y = 0;  // Press: the screen pixel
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

}  // namespace emu
