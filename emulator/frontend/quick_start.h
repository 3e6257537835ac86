// The window's quick start: the clock's start-up done for a person who wants
// to reach its main screen at once. When the firmware asks for the date and
// time on the console it types the answers from this computer's clock, key by
// key as a person would (they show in the console pane), and when it shows
// the calibration marks it touches each one (held as a click is). It says so
// on the console. Nothing happens for a firmware that asks neither.
//
// The six answers are taken from the host's local time once, at the first
// question, ahead by the time the typing takes, so the clock is set to the
// second when the last answer goes in (at 1x speed). A calibration that starts
// over (a cross touched off target) is touched again.
#pragma once

#include <ctime>
#include <functional>
#include <string>

namespace emu {

class Board;

class QuickStart {
 public:
  // Virtual seconds: from a question to its first key, and between keys.
  static constexpr double kThinkSeconds = 0.25, kKeySeconds = 0.06;

  using Clock = std::function<std::time_t()>;  // the host's time now
  struct Hands {
    std::function<void(char)> key;                 // typed into the console; '\n' is Enter
    std::function<void(unsigned, unsigned)> tap;   // a click on the screen pixel
    std::function<void(const std::string&)> note;  // said on the console
  };

  QuickStart(Clock clock, Hands hands) : clock_(std::move(clock)), hands_(std::move(hands)) {}

  // Looks at the board and acts; called between slices of the run.
  void poll(Board& b);
  // After a reset of the board: the start-up runs again.
  void restart(Board& b);
  bool done() const { return phase_ == Phase::Done; }

  // The six answers for a time (the day, month, two-digit year, hour, minute, second).
  static std::string answer(const std::tm& t, unsigned question);

 private:
  enum class Phase { Dialogue, Calibration, Done };
  void dialogue(Board& b, double now);
  void calibration(Board& b);

  Clock clock_;
  Hands hands_;
  Phase phase_ = Phase::Dialogue;
  size_t console_from_ = 0;  // where the next question is looked for
  unsigned question_ = 0;
  std::tm answers_{};   // the time the answers give
  std::string typing_;  // the keys of the answer being typed
  double next_key_ = 0;
  unsigned mark_ = 0;        // the calibration mark waited for
  bool touched_ = false;     // the current mark has been touched
  uint64_t envid_offs_ = 0;  // the panel's switch-offs when the cross was touched
};

}  // namespace emu
