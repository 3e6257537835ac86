/*
 * Keeps a grid of cells fed from three sides: output() for the board's bytes, type() and
 * backspace() for the line being typed, and note() for messages. The cursor is on the last line at
 * col_, so lines_ must never be empty, and wrapped_ must grow and shrink with it. typing_ holds
 * the unsent bytes apart from the cells until enter() hands them over.
 */
#include "frontend/console_pane.h"

#include <algorithm>

namespace emu {

ConsolePane::ConsolePane(unsigned columns, size_t history_lines)
    : columns_(std::max(columns, 1u)), history_(std::max<size_t>(history_lines, 1)) {
  lines_.emplace_back(columns_);
  wrapped_.push_back(false);
}

void ConsolePane::new_line(bool wrapped) {
  lines_.emplace_back(columns_);
  wrapped_.push_back(wrapped);
  while (lines_.size() > history_) {
    lines_.pop_front();
    wrapped_.pop_front();
  }
  col_ = 0;
}

void ConsolePane::put(uint8_t ch, Ink ink) {
  if (col_ >= columns_) new_line(true);  // wraps only when a character follows
  lines_.back()[col_++] = Cell{ch, ink};
}

void ConsolePane::output(uint8_t b) {
  ++version_;
  if (b == '\n') {
    new_line(false);
  } else if (b == '\r') {
    col_ = 0;
  } else if (b == '\b') {
    if (col_ > 0) --col_;
  } else if (b == '\t') {
    // From column 3 this goes to 8. On a full line to equals col_, so nothing is put and a tab
    // never wraps.
    unsigned to = std::min(columns_, (col_ / 8 + 1) * 8);
    while (col_ < to) put(' ', Ink::Output);
  } else if ((b >= 0x20 && b < 0x7f) || b >= 0xa0) {
    put(b, Ink::Output);
  } else {
    --version_;  // nothing shown
  }
}

void ConsolePane::note(std::string_view text) {
  // Above the cursor's line, which stays as it is (a question waiting for its
  // answer keeps its place).
  std::vector<Line> noted(1, Line(columns_));
  unsigned c = 0;
  for (char ch : text) {
    if (ch == '\n' || c == columns_) {
      noted.emplace_back(columns_);
      c = 0;
      if (ch == '\n') continue;
    }
    noted.back()[c++] = Cell{uint8_t(ch), Ink::Note};
  }
  lines_.insert(lines_.end() - 1, noted.begin(), noted.end());
  // The note now stands between this line and the one it continued. The link is cut, or
  // backspace() would step up into the note.
  wrapped_.back() = false;
  wrapped_.insert(wrapped_.end() - 1, noted.size(), false);
  while (lines_.size() > history_) {
    lines_.pop_front();
    wrapped_.pop_front();
  }
  ++version_;
}

void ConsolePane::type(std::string_view s) {
  // UTF-8 to ISO-8859-1: one- and two-byte sequences up to U+00FF are taken,
  // anything else (and any malformed byte) is left out.
  for (size_t i = 0; i < s.size(); ++i) {
    auto c = uint8_t(s[i]);
    unsigned code;
    if (c < 0x80) {
      code = c;
    } else if ((c == 0xc2 || c == 0xc3) && i + 1 < s.size() && (uint8_t(s[i + 1]) & 0xc0) == 0x80) {
      // For "ñ", bytes c3 b1, 3 << 6 gives 0xc0 and 0x31 makes it 0xf1. The ++i consumes the
      // second byte.
      code = unsigned(c & 0x1f) << 6 | (uint8_t(s[++i]) & 0x3f);
    } else {
      while (i + 1 < s.size() && (uint8_t(s[i + 1]) & 0xc0) == 0x80) ++i;  // skip the sequence
      continue;
    }
    if (code < 0x20 || code == 0x7f || (code >= 0x80 && code < 0xa0)) continue;
    if (typing_.size() >= kMaxLine) return;
    typing_.push_back(char(code));
    put(uint8_t(code), Ink::Typed);
    ++version_;
  }
  back_ = 0;
}

void ConsolePane::backspace() {
  back_ = 0;
  if (typing_.empty()) return;
  typing_.pop_back();
  auto unwrap = [this] {  // back onto the full line this one continued
    if (col_ != 0 || lines_.size() < 2 || !wrapped_.back()) return;
    lines_.pop_back();
    wrapped_.pop_back();
    col_ = columns_;
  };
  unwrap();
  if (col_ > 0) lines_.back()[--col_] = Cell{};
  // When the erased character was the first of a continued line, the cursor goes back up at once:
  // with 80 columns, taking back the 81st character leaves col_ at 80.
  unwrap();
  ++version_;
}

std::string ConsolePane::enter() {
  std::string line = typing_ + '\n';
  typing_.clear();
  new_line(false);
  back_ = 0;
  ++version_;
  return line;
}

std::string ConsolePane::text(size_t i) const {
  std::string t;
  for (const Cell& c : lines_[i]) t.push_back(char(c.ch));
  // On a blank line find_last_not_of() gives npos, and npos + 1 is 0, so everything is erased.
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}

void ConsolePane::scroll(int n) {
  long b = long(back_) + n;
  b = std::clamp(b, 0L, long(lines_.size()) - 1);
  if (size_t(b) != back_) ++version_;
  back_ = size_t(b);
}

size_t ConsolePane::first_shown(size_t rows) const {
  // With 100 lines, back_ at 10 and 24 rows, last is 89 and the view starts at 66.
  size_t last = lines_.size() - 1 - std::min(back_, lines_.size() - 1);  // the bottom row shown
  return last + 1 >= rows ? last + 1 - rows : 0;
}

}  // namespace emu
