/*
 * Translates SDL key presses into window controls and claims numbered files for screenshots and
 * save states. The key mapping keeps no state: the caller passes key and modifiers and acts on the
 * Control it gets back. Both file functions go through one helper, which scans the folder for the
 * highest number in use and then creates the next file, so the returned path already exists and is
 * empty.
 */
#include "frontend/window_input.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace emu {

Control control_for_key(int32_t key, uint16_t mod) {
  // Caps Lock and Num Lock are left out of the test, so they do not disturb the mapping. Alt or
  // GUI rules out a control altogether, and Ctrl counts only without Shift.
  const bool ctrl = mod & KMOD_CTRL, shift = mod & KMOD_SHIFT, alt = mod & (KMOD_ALT | KMOD_GUI);
  if (alt) return Control::None;
  if (ctrl) {
    if (shift) return Control::None;
    if (key == SDLK_r) return Control::Reset;
    if (key == SDLK_q) return Control::Quit;
    return Control::None;
  }
  switch (key) {
    case SDLK_F1:
      return Control::Pause;
    case SDLK_F2:
      return Control::Speed1;
    case SDLK_F3:
      return Control::Speed2;
    case SDLK_F4:
      return Control::Speed10;
    case SDLK_F5:
      return shift ? Control::FastToggle : Control::FastHold;
    case SDLK_F7:
      return Control::Mute;
    case SDLK_F8:
      return Control::VolumeDown;
    case SDLK_F9:
      return Control::VolumeUp;
    case SDLK_F6:
      return Control::SaveState;
    case SDLK_F12:
      return Control::Screenshot;
    case SDLK_PAGEUP:
      return shift ? Control::ScrollUp : Control::None;
    case SDLK_PAGEDOWN:
      return shift ? Control::ScrollDown : Control::None;
    default:
      return Control::None;
  }
}

std::string help_line() {
  return "F1 pause  F2 1x  F3 2x  F4 10x  F5 fast (hold/Shift)  F6 save  F7 mute  F8/F9 vol  F12 shot  "
         "^R reset  ^Q quit";
}

namespace {

// DIR/PREFIXNNNEXT numbered after the highest one there, claimed by creating it.
std::string next_numbered(const std::string& dir, const std::string& prefix, const std::string& ext,
                          std::string* err) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    *err = "cannot make " + dir + ": " + ec.message();
    return "";
  }
  // Starting at -1 makes the first file in an empty folder number 000.
  long highest = -1;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string n = e.path().filename().string();
    // The length test must come first: it keeps the substr lengths below from wrapping and drops
    // names with nothing between prefix and extension.
    if (n.size() <= prefix.size() + ext.size() || n.rfind(prefix, 0) != 0 ||
        n.substr(n.size() - ext.size()) != ext)
      continue;
    std::string digits = n.substr(prefix.size(), n.size() - prefix.size() - ext.size());
    // Nine digits at most, so stol cannot overflow even a 32-bit long.
    if (digits.empty() || digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), ::isdigit))
      continue;
    highest = std::max(highest, std::stol(digits));
  }
  for (long n = highest + 1;; ++n) {
    char number[32];
    // Three digits is a minimum width: 7 gives 007, while 1000 gives 1000 and is still found by
    // the scan above.
    std::snprintf(number, sizeof number, "%03ld", n);
    std::string path = (fs::path(dir) / (prefix + number + ext)).string();
    // O_EXCL makes the check and the creation one step. If another process takes the number after
    // the scan, the open fails with EEXIST and the loop tries the next one; other errors end the
    // search.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) {
      *err = "cannot write " + path + ": " + std::strerror(errno);
      return "";
    }
  }
}

}  // namespace

std::string next_screenshot(const std::string& dir, std::string* err) {
  return next_numbered(dir, "lcd-", ".png", err);
}

std::string next_state_file(const std::string& dir, std::string* err) {
  return next_numbered(dir, "state-", ".s3state", err);
}

}  // namespace emu
