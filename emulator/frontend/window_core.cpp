/*
 * Runs the board in slices and applies input between them: stylus actions when they fall due, and
 * the quick start's keys and taps through the same paths as the user's. Sound and console output
 * come back through callbacks registered in the constructor.
 */
#include "frontend/window_core.h"

#include <algorithm>
#include <cstdio>

#include "board/s3cev40.h"
#include "board/touchpanel.h"
#include "board/uda1341ts.h"
#include "frontend/wav.h"
#include "peripherals/uart.h"

namespace emu {

namespace {
// Stylus actions this close ahead are due now (a few MCLK cycles).
constexpr double kDueSlack = 1e-7;
}  // namespace

WindowCore::WindowCore(Board& b, unsigned columns, std::optional<QuickStart::Clock> quick_start)
    : b_(b),
      console_(std::make_shared<ConsolePane>(columns)),
      speaker_(std::make_shared<SpeakerFeed>(kAudioRate)) {
  // The callbacks hold their own shared pointers, so their targets live as long as they do.
  b_.add_console_sink([c = console_](uint8_t byte) { c->output(byte); });
  b_.codec().add_speaker_output([sp = speaker_](int16_t l, int16_t r) { sp->frame(l, r); });
  if (quick_start) {
    QuickStart::Hands hands;
    hands.key = [this](char c) {
      if (c == '\n')
        enter();
      else
        type(std::string(1, c));
    };
    hands.tap = [this](unsigned x, unsigned y) {
      stylus_.down(now(), x, y);
      stylus_.up(now());
    };
    hands.note = [this](const std::string& t) { note(t); };
    quick_ = std::make_unique<QuickStart>(*quick_start, std::move(hands));
  }
}

double WindowCore::now() const { return b_.now_seconds(); }

void WindowCore::enter() {
  for (char c : console_->enter()) b_.uart0().receive(uint8_t(c));
}

void WindowCore::apply_stylus() {
  TouchPanel& tp = b_.touch();
  for (const Stylus::Action& a : stylus_.take_due(now() + kDueSlack)) {
    if (a.kind == Stylus::Action::Press)
      tp.press(a.x, a.y);
    else
      tp.release();
  }
}

// False comes only from a failed board run; reaching the end or being stopped by more() gives
// true.
bool WindowCore::advance(double seconds, const std::function<bool()>& more) {
  const double end = now() + seconds;
  for (;;) {
    apply_stylus();
    if (quick_ && !quick_->done()) quick_->poll(b_);
    double left = end - now();
    if (left <= kDueSlack) return true;
    // A slice ends no later than the next stylus action: with 0.003 s to go until one, it is at
    // most 0.003 s. An overdue action gives 0, so nothing runs before the next pass applies it.
    double step = std::min({left, kSliceSeconds, std::max(stylus_.next_due() - now(), 0.0)});
    if (step > kDueSlack && !b_.run_for_seconds(step)) return false;
    if (more && !more()) {
      apply_stylus();
      return true;
    }
  }
}

void WindowCore::reset() {
  // Pending actions go first, so none from before the reset reaches the restarted board.
  stylus_.clear();
  if (b_.touch().pressed()) b_.touch().release();
  b_.reset();
  if (quick_) quick_->restart(b_);
  note("s3cev40: the board was reset");
}

void WindowCore::note(const std::string& text) {
  console_->note(text);
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace emu
