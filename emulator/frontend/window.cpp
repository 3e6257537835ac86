#include "frontend/window.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "board/leds.h"
#include "board/s3cev40.h"
#include "board/segs.h"
#include "frontend/console_font.h"
#include "frontend/png.h"
#include "frontend/signals.h"
#include "frontend/wav.h"
#include "frontend/window_core.h"
#include "peripherals/lcdc.h"
#include "peripherals/uart.h"

namespace emu {

namespace {

constexpr int kMargin = 8;         // unscaled pixels around the LCD
constexpr int kPanelWidth = 64;    // unscaled width of the indicator column
constexpr int kConsoleRows = 8;    // lines of the console pane
constexpr int kHelpColumns = 112;  // the window is at least this many cells wide
constexpr int kPad = 4;            // inside the pane, in font pixels

// How long a frame lets the board run before it draws, and a frame's length
// when the board keeps up.
constexpr auto kRunBudget = std::chrono::milliseconds(12);
constexpr auto kFrame = std::chrono::milliseconds(16);
// Behind the wall clock by more than this, the run lets the debt go: a slow
// host falls behind gracefully instead of freezing to catch up.
constexpr double kMaxLagSeconds = 0.05;

constexpr Rgb kWindowBg{40, 44, 52}, kPaneBg{14, 16, 20}, kOutputInk{214, 214, 204}, kTypedInk{120, 200, 255},
    kNoteInk{240, 190, 90}, kStatusInk{214, 214, 214}, kHelpInk{150, 160, 172}, kCursorInk{200, 200, 200};

// The seven segments as the latch bits drive them (a segment lit when its bit
// is 0): bit 7 top, 6 upper right, 5 lower right, 3 bottom, 2 lower left,
// 1 middle, 0 upper left.
void draw_digit(SDL_Renderer* r, int x, int y, int s, uint8_t latch) {
  int w = 20 * s, h = 36 * s, t = 4 * s;
  struct Seg {
    int bit;
    SDL_Rect rect;
  };
  const Seg segs[] = {
      {7, {x + t, y, w - 2 * t, t}},                  // top
      {6, {x + w - t, y + t, t, h / 2 - t}},          // upper right
      {5, {x + w - t, y + h / 2, t, h / 2 - t}},      // lower right
      {3, {x + t, y + h - t, w - 2 * t, t}},          // bottom
      {2, {x, y + h / 2, t, h / 2 - t}},              // lower left
      {1, {x + t, y + h / 2 - t / 2, w - 2 * t, t}},  // middle
      {0, {x, y + t, t, h / 2 - t}},                  // upper left
  };
  for (const Seg& sg : segs) {
    bool lit = !(latch & (1u << sg.bit));
    if (lit)
      SDL_SetRenderDrawColor(r, 255, 40, 30, 255);
    else
      SDL_SetRenderDrawColor(r, 60, 20, 20, 255);
    SDL_RenderFillRect(r, &sg.rect);
  }
}

void draw_led(SDL_Renderer* r, int cx, int cy, int rad, bool lit) {
  if (lit)
    SDL_SetRenderDrawColor(r, 40, 255, 60, 255);
  else
    SDL_SetRenderDrawColor(r, 20, 60, 25, 255);
  for (int dy = -rad; dy <= rad; ++dy) {
    int dx = int(std::sqrt(double(rad * rad - dy * dy)));
    SDL_RenderDrawLine(r, cx - dx, cy + dy, cx + dx, cy + dy);
  }
}

std::string format_time(double s) {
  auto t = uint64_t(s);
  char b[64];
  std::snprintf(b, sizeof b, "%02llu:%02llu:%02llu", (unsigned long long)(t / 3600),
                (unsigned long long)(t / 60 % 60), (unsigned long long)(t % 60));
  return b;
}

// An RGB picture the console, status and help lines are drawn into.
struct Canvas {
  int w, h;
  std::vector<uint8_t> px;
  Canvas(int w_, int h_) : w(w_), h(h_), px(size_t(w_) * size_t(h_) * 3) {}

  void fill(int x, int y, int fw, int fh, Rgb c) {
    for (int yy = std::max(y, 0); yy < std::min(y + fh, h); ++yy)
      for (int xx = std::max(x, 0); xx < std::min(x + fw, w); ++xx) {
        uint8_t* p = &px[(size_t(yy) * size_t(w) + size_t(xx)) * 3];
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
      }
  }
  // One cell of 8x16 font pixels, each `fs` screen pixels square; a code the
  // font has no drawing for shows as an empty box.
  void glyph(int x, int y, int fs, uint8_t code, Rgb ink) {
    const Glyph* g = console_glyph(code);
    if (!g) {
      fill(x + fs, y + 3 * fs, 6 * fs, fs, ink);
      fill(x + fs, y + 12 * fs, 6 * fs, fs, ink);
      fill(x + fs, y + 3 * fs, fs, 10 * fs, ink);
      fill(x + 6 * fs, y + 3 * fs, fs, 10 * fs, ink);
      return;
    }
    for (unsigned r = 0; r < kGlyphHeight; ++r)
      for (unsigned c = 0; c < kGlyphWidth; ++c)
        if ((*g)[r] & (0x80 >> c)) fill(x + int(c) * fs, y + int(r) * fs, fs, fs, ink);
  }
  void text(int x, int y, int fs, const std::string& s, Rgb ink) {
    for (char ch : s) {
      glyph(x, y, fs, uint8_t(ch), ink);
      x += int(kGlyphWidth) * fs;
    }
  }
};

Rgb ink_colour(ConsolePane::Ink k) {
  switch (k) {
    case ConsolePane::Ink::Typed:
      return kTypedInk;
    case ConsolePane::Ink::Note:
      return kNoteInk;
    default:
      return kOutputInk;
  }
}

// The console pane, status and help lines, from the top of the pane down.
void draw_lower(Canvas& cv, const WindowLayout& lay, const ConsolePane& con, bool focused,
                const std::string& status) {
  const int fs = lay.font, cw = int(kGlyphWidth) * fs, ch = int(kGlyphHeight) * fs;
  const int ox = lay.console_x, oy = 0;  // the canvas starts at the pane's top
  cv.fill(0, 0, cv.w, cv.h, kWindowBg);
  cv.fill(ox, oy, lay.console_w, lay.console_h, kPaneBg);
  const int tx = ox + kPad * fs, ty = oy + kPad * fs;
  size_t first = con.first_shown(size_t(lay.console_rows));
  for (int r = 0; r < lay.console_rows; ++r) {
    size_t i = first + size_t(r);
    if (i >= con.line_count()) break;
    const ConsolePane::Line& line = con.line(i);
    for (int c = 0; c < lay.console_columns && size_t(c) < line.size(); ++c)
      if (line[size_t(c)].ch != ' ')
        cv.glyph(tx + c * cw, ty + r * ch, fs, line[size_t(c)].ch, ink_colour(line[size_t(c)].ink));
  }
  if (con.scrolled_back() == 0) {
    int r = int(con.cursor_line() - first);
    int c = int(std::min<unsigned>(con.cursor_column(), unsigned(lay.console_columns) - 1));
    int x = tx + c * cw, y = ty + r * ch;
    if (focused) {
      cv.fill(x, y + 2 * fs, cw, ch - 3 * fs, kCursorInk);
    } else {  // the window does not have the keyboard: a hollow cursor
      cv.fill(x, y + 2 * fs, cw, fs, kCursorInk);
      cv.fill(x, y + ch - 2 * fs, cw, fs, kCursorInk);
      cv.fill(x, y + 2 * fs, fs, ch - 3 * fs, kCursorInk);
      cv.fill(x + cw - fs, y + 2 * fs, fs, ch - 3 * fs, kCursorInk);
    }
  } else {
    std::string mark = "history -" + std::to_string(con.scrolled_back());
    cv.text(ox + lay.console_w - int(mark.size() + 1) * cw, ty, fs, mark, kNoteInk);
  }
  cv.text(ox, lay.status_y - lay.console_y, fs, status, kStatusInk);
  cv.text(ox, lay.help_y - lay.console_y, fs, help_line(), kHelpInk);
}

// Runs fn with stderr sent to /dev/null: the sound libraries print pages of
// complaints on a machine without a sound card, which is not the user's concern.
template <typename F>
auto with_stderr_quiet(F fn) {
  std::fflush(stderr);
  int saved = ::dup(2), null = ::open("/dev/null", O_WRONLY);
  if (null >= 0) ::dup2(null, 2);
  auto r = fn();
  std::fflush(stderr);
  if (saved >= 0) ::dup2(saved, 2);
  if (saved >= 0) ::close(saved);
  if (null >= 0) ::close(null);
  return r;
}

std::time_t host_clock() { return std::time(nullptr); }

}  // namespace

WindowLayout WindowLayout::for_scale(int scale) {
  WindowLayout l;
  const int s = std::max(scale, 1), fs = std::max(1, s / 2);
  l.scale = s;
  l.font = fs;
  l.lcd_x = kMargin * s;
  l.lcd_y = kMargin * s;
  const int top_w = (kMargin * 3 + int(Lcdc::kWidth) + kPanelWidth) * s;
  l.console_x = kMargin * s;
  l.width = std::max(top_w, 2 * l.console_x + kHelpColumns * int(kGlyphWidth) * fs);
  l.console_y = (kMargin * 2 + int(Lcdc::kHeight)) * s;
  l.console_w = l.width - 2 * l.console_x;
  l.console_rows = kConsoleRows;
  l.console_h = kConsoleRows * int(kGlyphHeight) * fs + 2 * kPad * fs;
  l.console_columns = (l.console_w - 2 * kPad * fs) / (int(kGlyphWidth) * fs);
  l.status_y = l.console_y + l.console_h + kPad * fs;
  l.help_y = l.status_y + int(kGlyphHeight) * fs + 2 * fs;
  l.height = l.help_y + int(kGlyphHeight) * fs + kMargin * s;
  return l;
}

std::string default_screenshot_dir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "screenshots";
  return (exe.parent_path().parent_path() / "screenshots").string();
}

std::string default_state_dir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "states";
  return (exe.parent_path().parent_path() / "states").string();
}

bool run_window(Board& m, const WindowOptions& opt, std::string* err) {
  if (with_stderr_quiet([] { return SDL_Init(SDL_INIT_VIDEO); }) != 0) {
    *err = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  // With no display SDL falls back to drawing off screen, where nobody sees
  // the window: that is no window, unless asked for by name.
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if ((driver == "offscreen" || driver == "dummy") && !std::getenv("SDL_VIDEODRIVER")) {
    *err = "cannot open a window: no display here (DISPLAY is not set)";
    SDL_Quit();
    return false;
  }
  // Sound is a bonus: a machine without an audio device still gets a window.
  bool sound = with_stderr_quiet([] { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; });
  const WindowLayout lay = WindowLayout::for_scale(opt.scale);
  // Hidden until the renderer is made: SDL may re-create the window for it,
  // and only the final window is ever mapped.
  SDL_Window* win = SDL_CreateWindow("S3CEV40", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, lay.width,
                                     lay.height, SDL_WINDOW_HIDDEN);
  if (!win) {
    *err = std::string("cannot open a window: ") + SDL_GetError();
    SDL_Quit();
    return false;
  }
  SDL_Renderer* ren = SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED);
  if (!ren) ren = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
  SDL_Texture* tex =
      SDL_CreateTexture(ren, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, Lcdc::kWidth, Lcdc::kHeight);
  Canvas lower(lay.width, lay.height - lay.console_y);
  SDL_Texture* lower_tex =
      SDL_CreateTexture(ren, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, lower.w, lower.h);
  SDL_ShowWindow(win);
  SDL_StartTextInput();

  WindowCore core(m, unsigned(lay.console_columns),
                  opt.quick_start ? std::optional<QuickStart::Clock>(host_clock) : std::nullopt);

  // Sound: what the speaker plays, at the host volume and the run's speed.
  SDL_AudioDeviceID audio = 0;
  if (sound) {
    SDL_AudioSpec want{}, have{};
    want.freq = int(kAudioRate);
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 512;
    audio = with_stderr_quiet([&] { return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0); });
    if (audio) SDL_PauseAudioDevice(audio, 0);
  }
  if (!audio) core.note("s3cev40: no sound device here; the board plays silently");

  Lcdc* lcdc = &m.lcdc();
  auto& uart = m.uart0();
  SpeakerFeed& speaker = core.speaker();

  using clk = std::chrono::steady_clock;
  const double start_virtual = m.now_seconds();
  double choice = opt.speed > 0 ? opt.speed : 1.0;  // the chosen speed
  bool paused = false, fast_hold = false, fast_toggle = false, quit = false, focused = true;
  auto wall0 = clk::now();
  double virt0 = m.now_seconds();
  auto speed_now = [&] {
    if (paused) return 0.0;
    if (fast_hold || fast_toggle) return std::numeric_limits<double>::infinity();
    return choice;
  };
  // Pacing starts again from here whenever the speed changes.
  auto repace = [&] {
    wall0 = clk::now();
    virt0 = m.now_seconds();
    speaker.set_speed(speed_now());
    if (audio && !speaker.audible()) SDL_ClearQueuedAudio(audio);
  };
  repace();

  auto last_title = clk::now();
  double title_virt = m.now_seconds(), reached = 0;
  std::string last_status;
  uint64_t drawn_version = ~0ull;
  bool drawn_focus = !focused;

  auto lcd_point = [&](int wx, int wy, unsigned* x, unsigned* y) {
    int lx = (wx - lay.lcd_x) / lay.scale, ly = (wy - lay.lcd_y) / lay.scale;
    if (wx < lay.lcd_x || wy < lay.lcd_y || lx >= int(Lcdc::kWidth) || ly >= int(Lcdc::kHeight)) return false;
    *x = unsigned(lx);
    *y = unsigned(ly);
    return true;
  };
  auto screenshot = [&] {
    std::string e;
    std::string path = next_screenshot(opt.screenshot_dir, &e);
    auto grey8 = Lcdc::to_grey8(lcdc->frame());
    if (!path.empty() && write_grey_png(path, Lcdc::kWidth, Lcdc::kHeight, grey8.data(), &e))
      core.note("s3cev40: saved " + path);
    else
      core.note("s3cev40: screenshot: " + e);
  };
  // The whole board, for --restore (between two slices of the run).
  auto save_state = [&] {
    std::string e;
    std::string path = next_state_file(opt.state_dir, &e);
    if (!path.empty() && m.save_state_file(path, &e))
      core.note("s3cev40: saved the board in " + path + " (for --restore)");
    else
      core.note("s3cev40: save state: " + e);
  };
  auto control = [&](Control c, bool repeat) {
    switch (c) {
      case Control::Pause:
        paused = !paused;
        repace();
        break;
      case Control::Speed1:
      case Control::Speed2:
      case Control::Speed10:
        choice = c == Control::Speed1 ? 1.0 : c == Control::Speed2 ? 2.0 : 10.0;
        fast_toggle = false;
        repace();
        break;
      case Control::FastHold:
        if (!repeat && !fast_hold) {
          fast_hold = true;
          repace();
        }
        break;
      case Control::FastToggle:
        if (!repeat) {
          fast_toggle = !fast_toggle;
          repace();
        }
        break;
      case Control::Mute:
        speaker.toggle_mute();
        break;
      case Control::VolumeDown:
        speaker.volume_down();
        break;
      case Control::VolumeUp:
        speaker.volume_up();
        break;
      case Control::Screenshot:
        if (!repeat) screenshot();
        break;
      case Control::SaveState:
        if (!repeat) save_state();
        break;
      case Control::Reset:
        if (!repeat) {
          core.reset();
          if (audio) SDL_ClearQueuedAudio(audio);
          repace();
        }
        break;
      case Control::Quit:
        quit = true;
        break;
      case Control::ScrollUp:
        core.console().scroll(lay.console_rows - 1);
        break;
      case Control::ScrollDown:
        core.console().scroll(-(lay.console_rows - 1));
        break;
      case Control::None:
        break;
    }
  };

  while (!quit) {
    if (interrupt_requested()) quit = true;  // Ctrl-C or SIGTERM (frontend/signals.h)
    auto frame_start = clk::now();
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
      switch (ev.type) {
        case SDL_QUIT:
          quit = true;
          break;
        case SDL_WINDOWEVENT:
          if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) focused = true;
          if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            focused = false;
            if (fast_hold) {  // its key-up goes to another window
              fast_hold = false;
              repace();
            }
          }
          break;
        case SDL_KEYDOWN: {
          SDL_Keycode k = ev.key.keysym.sym;
          Control c = control_for_key(k, ev.key.keysym.mod);
          if (c != Control::None)
            control(c, ev.key.repeat != 0);
          else if (k == SDLK_RETURN || k == SDLK_KP_ENTER)
            core.enter();
          else if (k == SDLK_BACKSPACE)
            core.backspace();
          break;
        }
        case SDL_KEYUP:
          if (ev.key.keysym.sym == SDLK_F5 && fast_hold) {
            fast_hold = false;
            repace();
          }
          break;
        case SDL_TEXTINPUT:
          core.type(ev.text.text);
          break;
        case SDL_MOUSEBUTTONDOWN:
          if (ev.button.button == SDL_BUTTON_LEFT) {
            unsigned x, y;
            if (lcd_point(ev.button.x, ev.button.y, &x, &y)) core.mouse_down(x, y);
          }
          break;
        case SDL_MOUSEMOTION:
          if (core.stylus().held()) {
            unsigned x, y;
            if (lcd_point(ev.motion.x, ev.motion.y, &x, &y)) core.mouse_move(x, y);
          }
          break;
        case SDL_MOUSEBUTTONUP:
          if (ev.button.button == SDL_BUTTON_LEFT) core.mouse_up();
          break;
        case SDL_MOUSEWHEEL:
          core.console().scroll(ev.wheel.y * 3);
          break;
      }
    }

    // The terminal's typing, as it arrives, goes to the console too (up to a
    // backlog the line takes in a while: an endless stdin such as /dev/zero
    // never holds the window up).
    pollfd p{0, POLLIN, 0};
    while (uart.receive_backlog() < (64u << 10) && ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      char buf[256];
      ssize_t n = ::read(0, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) uart.receive(uint8_t(buf[i]));
    }

    const double speed = speed_now();
    if (speed > 0) {
      double wall = std::chrono::duration<double>(clk::now() - wall0).count();
      double target = std::isinf(speed) ? std::numeric_limits<double>::infinity() : virt0 + wall * speed;
      if (opt.for_seconds > 0) target = std::min(target, start_virtual + opt.for_seconds);
      double want = target - m.now_seconds();
      auto budget_end = frame_start + kRunBudget;
      if (want > 0 && !core.advance(want, [&] { return clk::now() < budget_end; })) quit = true;
      if (!std::isinf(speed) && m.now_seconds() < target - kMaxLagSeconds)
        virt0 = m.now_seconds() - std::chrono::duration<double>(clk::now() - wall0).count() * speed;
      // The board stops up to a tenth of a microsecond short of a time it is
      // run to (WindowCore's slack): --for has passed then too.
      if (opt.for_seconds > 0 && m.now_seconds() - start_virtual >= opt.for_seconds - 1e-6) quit = true;
    }

    if (audio) {
      std::vector<int16_t> s = speaker.take(SDL_GetQueuedAudioSize(audio));
      if (!s.empty()) SDL_QueueAudio(audio, s.data(), uint32_t(s.size() * sizeof(int16_t)));
    } else {
      speaker.take(0);
    }

    // The title and the status line: virtual time, speed chosen and reached, volume.
    auto now = clk::now();
    double since = std::chrono::duration<double>(now - last_title).count();
    if (since >= 0.5) {
      reached = (m.now_seconds() - title_virt) / since;
      last_title = now;
      title_virt = m.now_seconds();
    }
    char speed_text[64];
    if (paused)
      std::snprintf(speed_text, sizeof speed_text, "paused");
    else if (std::isinf(speed))
      std::snprintf(speed_text, sizeof speed_text, "fast (%.0fx)", reached);
    else
      std::snprintf(speed_text, sizeof speed_text, "%gx (%.2fx)", speed, reached);
    std::string volume = speaker.muted() ? "muted" : "vol " + std::to_string(speaker.volume()) + "%";
    if (!speaker.audible() && !paused) volume += " (silent above 2x)";
    std::string status = format_time(m.now_seconds()) + " virtual   " + speed_text + "   " + volume;
    if (status != last_status) {
      std::string title =
          "S3CEV40 - " + format_time(m.now_seconds()) + " virtual - " + speed_text + " - " + volume;
      SDL_SetWindowTitle(win, title.c_str());
    }

    // The screen.
    SDL_SetRenderDrawColor(ren, kWindowBg.r, kWindowBg.g, kWindowBg.b, 255);
    SDL_RenderClear(ren);
    {
      Lcdc::Frame f = lcdc->frame();
      void* pix;
      int pitch;
      if (SDL_LockTexture(tex, nullptr, &pix, &pitch) == 0) {
        for (unsigned y = 0; y < Lcdc::kHeight; ++y) {
          auto* row = static_cast<uint8_t*>(pix) + y * unsigned(pitch);
          for (unsigned x = 0; x < Lcdc::kWidth; ++x) {
            Rgb c = f.lit ? panel_colour(f.at(x, y)) : kDarkPanel;
            row[3 * x] = c.r;
            row[3 * x + 1] = c.g;
            row[3 * x + 2] = c.b;
          }
        }
        SDL_UnlockTexture(tex);
      }
      SDL_Rect dst{lay.lcd_x, lay.lcd_y, int(Lcdc::kWidth) * lay.scale, int(Lcdc::kHeight) * lay.scale};
      SDL_RenderCopy(ren, tex, nullptr, &dst);
    }
    int px = (kMargin * 2 + int(Lcdc::kWidth)) * lay.scale;
    int s = lay.scale;
    draw_led(ren, px + 16 * s, lay.lcd_y + 16 * s, 6 * s, m.leds().left());
    draw_led(ren, px + 44 * s, lay.lcd_y + 16 * s, 6 * s, m.leds().right());
    draw_digit(ren, px + 20 * s, lay.lcd_y + 44 * s, s, m.segs().latch());
    if (core.console().version() != drawn_version || status != last_status || focused != drawn_focus) {
      draw_lower(lower, lay, core.console(), focused, status);
      SDL_UpdateTexture(lower_tex, nullptr, lower.px.data(), lower.w * 3);
      drawn_version = core.console().version();
      drawn_focus = focused;
      last_status = status;
    }
    SDL_Rect low{0, lay.console_y, lower.w, lower.h};
    SDL_RenderCopy(ren, lower_tex, nullptr, &low);
    SDL_RenderPresent(ren);

    // A frame's rest: the board keeps up at its speed, or runs flat out.
    auto used = clk::now() - frame_start;
    if (paused)
      SDL_Delay(30);
    else if (!std::isinf(speed) && used < kFrame)
      SDL_Delay(uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(kFrame - used).count()));
  }

  if (audio) SDL_CloseAudioDevice(audio);
  SDL_DestroyTexture(lower_tex);
  SDL_DestroyTexture(tex);
  SDL_DestroyRenderer(ren);
  SDL_DestroyWindow(win);
  SDL_Quit();
  return true;
}

}  // namespace emu
