// What the window does with the board, apart from SDL: the console pane on
// UART0, the stylus on the touch panel, the speaker feed, the quick start,
// and running the board in slices so that each stylus action falls at its
// virtual time. The window (window.cpp) turns events into these calls, paces
// them to the wall clock and draws; the tests drive them directly.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "frontend/console_pane.h"
#include "frontend/quick_start.h"
#include "frontend/window_audio.h"
#include "frontend/window_input.h"

namespace emu {

class Board;

class WindowCore {
 public:
  // Longest stretch of virtual time run at once: the quick start and the
  // window's clock are looked at between slices.
  static constexpr double kSliceSeconds = 0.01;

  // quick_start: the clock given for its answers, or none for no quick start.
  WindowCore(Board& b, unsigned console_columns, std::optional<QuickStart::Clock> quick_start);

  Board& board() { return b_; }
  ConsolePane& console() { return *console_; }
  Stylus& stylus() { return stylus_; }
  SpeakerFeed& speaker() { return *speaker_; }
  const QuickStart* quick_start() const { return quick_.get(); }

  // Runs the board for `seconds` of virtual time, or less when `more` (asked
  // between slices) says to stop. False when the run must end (a fault, a
  // --strict violation).
  bool advance(double seconds, const std::function<bool()>& more = {});

  // Typing in the console pane; Enter sends the line to UART0.
  void type(std::string_view utf8) { console_->type(utf8); }
  void backspace() { console_->backspace(); }
  void enter();
  // The mouse on the screen, in LCD pixels.
  void mouse_down(unsigned x, unsigned y) { stylus_.down(now(), x, y); }
  void mouse_move(unsigned x, unsigned y) { stylus_.move(now(), x, y); }
  void mouse_up() { stylus_.up(now()); }

  // Power-on reset of the board (the stylus lifted, the quick start again).
  void reset();
  // A message on the console pane and on stderr.
  void note(const std::string& text);

 private:
  double now() const;
  void apply_stylus();

  Board& b_;
  // Shared with the board's listeners, which outlive the window (the board
  // may run on after it closes).
  std::shared_ptr<ConsolePane> console_;
  Stylus stylus_;
  std::shared_ptr<SpeakerFeed> speaker_;
  std::unique_ptr<QuickStart> quick_;
};

}  // namespace emu
