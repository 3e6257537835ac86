// The window's console: UART0's output shown as a terminal shows it, and a
// line of typing sent to UART0 as a terminal in its usual line mode sends it.
//
// Output: printable ISO-8859-1 bytes (0x20..0x7e, 0xa0..0xff) are drawn as
// they are ("Año"); a line feed starts a new line at its left edge (the
// firmware ends its lines with a bare line feed), carriage return goes back to
// the left edge, backspace one cell left, tab to the next multiple of eight;
// other control codes are not shown. A full line wraps. The oldest lines
// leave the history beyond its length.
//
// Input: the firmware does not echo, so the pane does, as a terminal does:
// typed characters show at the cursor at once, Backspace takes back the last
// one, and Enter sends the whole line with a line feed. Characters outside
// ISO-8859-1 cannot reach the board and are not taken.
//
// Notes: the emulator's own messages, on lines of their own and in their own
// ink, so they are never mistaken for the firmware's text. They go in above
// the cursor's line, so a question waiting for its answer keeps its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace emu {

class ConsolePane {
 public:
  enum class Ink : uint8_t { Output, Typed, Note };
  struct Cell {
    uint8_t ch = ' ';
    Ink ink = Ink::Output;
  };
  using Line = std::vector<Cell>;

  // Typing longer than this is not taken (a terminal's line buffer).
  static constexpr size_t kMaxLine = 4095;

  explicit ConsolePane(unsigned columns, size_t history_lines = 2000);

  void output(uint8_t byte);
  void note(std::string_view text);

  // Typed text as the window delivers it (UTF-8).
  void type(std::string_view utf8);
  void backspace();
  // The line to send: the typed bytes and a line feed.
  std::string enter();
  const std::string& typing() const { return typing_; }

  unsigned columns() const { return columns_; }
  size_t line_count() const { return lines_.size(); }
  const Line& line(size_t i) const { return lines_[i]; }
  // The cursor: its line (an index into the history) and column.
  size_t cursor_line() const { return lines_.size() - 1; }
  unsigned cursor_column() const { return col_; }
  // The text of line i, as ISO-8859-1 bytes, trailing blanks dropped.
  std::string text(size_t i) const;

  // Looking back: how many lines the view is lifted above the newest; typing
  // brings it back down.
  void scroll(int lines);
  size_t scrolled_back() const { return back_; }
  // The index of the first history line shown in a view of `rows` lines.
  size_t first_shown(size_t rows) const;

  // Grows by one every time what the pane shows changes.
  uint64_t version() const { return version_; }

 private:
  void put(uint8_t ch, Ink ink);
  void new_line(bool wrapped);

  unsigned columns_;
  size_t history_;
  std::deque<Line> lines_;
  std::deque<bool> wrapped_;  // the line continues the one above it
  unsigned col_ = 0;
  std::string typing_;
  size_t back_ = 0;
  uint64_t version_ = 0;
};

}  // namespace emu
