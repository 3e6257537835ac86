#include "frontend/quick_start.h"

#include <algorithm>

#include "board/s3cev40.h"
#include "board/touchpanel.h"
#include "frontend/calibration_marks.h"
#include "peripherals/lcdc.h"

namespace emu {

namespace {

// The firmware's questions, in order (ISO-8859-1).
constexpr const char* kQuestions[] = {
    "  - Dia: ", "  - Mes: ", "  - A\xf1o (2 digitos): ", "  - Hora: ", "  - Minuto: ", "  - Segundo: "};
constexpr unsigned kQuestionCount = 6;

struct Mark {
  bool (*shown)(Lcdc&);
  unsigned x, y;
};
constexpr Mark kMarks[] = {{calibration_top_left, 0, 0},
                           {calibration_bottom_right, Lcdc::kWidth - 1, Lcdc::kHeight - 1},
                           {calibration_cross, 160, 120}};

}  // namespace

std::string QuickStart::answer(const std::tm& t, unsigned q) {
  int v[] = {t.tm_mday, t.tm_mon + 1, t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec};
  return std::to_string(v[q % kQuestionCount]);
}

void QuickStart::restart(Board& b) {
  phase_ = Phase::Dialogue;
  console_from_ = b.console().size();
  question_ = 0;
  typing_.clear();
  mark_ = 0;
  touched_ = false;
}

void QuickStart::poll(Board& b) {
  if (phase_ == Phase::Dialogue) dialogue(b, b.now_seconds());
  if (phase_ == Phase::Calibration) calibration(b);
}

void QuickStart::dialogue(Board& b, double now) {
  if (typing_.empty()) {
    const std::string& text = b.console();
    const std::string q = kQuestions[question_];
    size_t at = text.find(q, console_from_);
    if (at == std::string::npos) {
      // Only the new output is looked at next time (a question may straddle the end).
      if (text.size() >= q.size()) console_from_ = std::max(console_from_, text.size() - q.size() + 1);
      return;
    }
    console_from_ = at + q.size();
    if (question_ == 0) {
      // Ahead by what the typing takes: a pause and up to three keys an answer.
      double lead = kQuestionCount * (kThinkSeconds + 3 * kKeySeconds);
      std::time_t when = clock_() + std::time_t(lead + 0.5);
      localtime_r(&when, &answers_);
      hands_.note("s3cev40: quick start: typing the date and time from this computer's clock");
    }
    typing_ = answer(answers_, question_) + "\n";
    next_key_ = now + kThinkSeconds;
  }
  while (!typing_.empty() && now >= next_key_) {
    hands_.key(typing_.front());
    typing_.erase(0, 1);
    next_key_ += kKeySeconds;
  }
  if (typing_.empty() && ++question_ == kQuestionCount) {
    phase_ = Phase::Calibration;
    mark_ = 0;
    touched_ = false;
  }
}

void QuickStart::calibration(Board& b) {
  Lcdc& lcd = b.lcdc();
  TouchPanel& tp = b.touch();
  const Mark& m = kMarks[mark_];
  if (!touched_) {
    // The firmware waits for the press once the mark is up and the panel is
    // back on its standby pattern.
    if (tp.pressed() || tp.drive() != TouchPanel::kStandby || !m.shown(lcd)) return;
    if (mark_ == 0) hands_.note("s3cev40: quick start: touching the calibration marks");
    envid_offs_ = lcd.envid_offs();
    hands_.tap(m.x, m.y);
    touched_ = true;
    return;
  }
  if (mark_ < 2) {
    if (m.shown(lcd)) return;  // not yet taken
    ++mark_;
    touched_ = false;
    return;
  }
  // After the cross: the dialogue ends with the panel switched off, or starts over.
  if (lcd.envid_offs() != envid_offs_) {
    phase_ = Phase::Done;
    hands_.note("s3cev40: quick start: done (leave out --quick-start to answer the start-up yourself)");
  } else if (!tp.pressed() && calibration_top_left(lcd) && !calibration_cross(lcd)) {
    mark_ = 0;
    touched_ = false;
  }
}

}  // namespace emu
