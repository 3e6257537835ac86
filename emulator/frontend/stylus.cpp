#include "frontend/stylus.h"

#include <algorithm>

namespace emu {

void Stylus::down(double now, unsigned x, unsigned y) {
  if (held_) return;
  held_ = true;
  pressed_at_ = std::max(now, lift_until_);
  queue_.push_back({Action::Press, pressed_at_, x, y});
  last_x_ = x;
  last_y_ = y;
}

void Stylus::move(double now, unsigned x, unsigned y) {
  if (!held_ || (x == last_x_ && y == last_y_)) return;
  last_x_ = x;
  last_y_ = y;
  // A press still waiting takes the new point; a pressed stylus moves.
  if (!queue_.empty() && queue_.back().kind == Action::Press && queue_.back().at > now) {
    queue_.back().x = x;
    queue_.back().y = y;
    return;
  }
  queue_.push_back({Action::Press, std::max(now, pressed_at_), x, y});
}

void Stylus::up(double now) {
  if (!held_) return;
  held_ = false;
  double at = std::max(now, pressed_at_ + kMinHold);
  queue_.push_back({Action::Release, at, 0, 0});
  // A stretched touch keeps the next one off until the pen has been up a while.
  lift_until_ = at > now ? at + kMinLift : at;
}

std::vector<Stylus::Action> Stylus::take_due(double now) {
  std::vector<Action> due;
  while (!queue_.empty() && queue_.front().at <= now) {
    due.push_back(queue_.front());
    queue_.pop_front();
  }
  return due;
}

void Stylus::clear() {
  queue_.clear();
  held_ = false;
  lift_until_ = -std::numeric_limits<double>::infinity();
  last_x_ = last_y_ = ~0u;
}

}  // namespace emu
