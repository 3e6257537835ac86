#include "frontend/window.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "board/leds.h"
#include "board/s3cev40.h"
#include "board/segs.h"
#include "board/touchpanel.h"
#include "board/uda1341ts.h"
#include "frontend/png.h"
#include "frontend/signals.h"
#include "frontend/wav.h"
#include "peripherals/lcdc.h"
#include "peripherals/uart.h"

namespace emu {

namespace {

constexpr int kMargin = 8;       // unscaled pixels around the LCD
constexpr int kPanelWidth = 64;  // unscaled width of the indicator column
// Audio queued ahead of the speaker beyond which new samples are dropped (the
// host fell behind): small, so a touch's answer is heard at once.
constexpr double kAudioMaxLeadSeconds = 0.25;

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

}  // namespace

// The panel's 16 greys as the window shows them: 0 white (a slightly green STN
// white) to 15 black.
Rgb panel_colour(unsigned level) {
  auto v = uint8_t(std::lround(232.0 - level * (232.0 - 24.0) / 15.0));
  return Rgb{uint8_t(v - 6), v, uint8_t(v - 12)};
}

WindowLayout WindowLayout::for_scale(int scale) {
  WindowLayout l;
  l.scale = scale;
  l.lcd_x = kMargin * scale;
  l.lcd_y = kMargin * scale;
  l.width = (kMargin * 3 + int(Lcdc::kWidth) + kPanelWidth) * scale;
  l.height = (kMargin * 2 + int(Lcdc::kHeight)) * scale;
  return l;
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

bool run_window(Board& m, const WindowOptions& opt, std::string* err) {
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    *err = std::string("cannot open a window: ") + SDL_GetError();
    return false;
  }
  // Sound is a bonus: a machine without an audio device still gets a window.
  bool sound = with_stderr_quiet([] { return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; });
  const WindowLayout lay = WindowLayout::for_scale(opt.scale < 1 ? 1 : opt.scale);
  SDL_Window* win =
      SDL_CreateWindow("S3CEV40", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, lay.width, lay.height, 0);
  if (!win) {
    *err = std::string("cannot open a window: ") + SDL_GetError();
    SDL_Quit();
    return false;
  }
  SDL_Renderer* ren = SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED);
  if (!ren) ren = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE);
  SDL_Texture* tex =
      SDL_CreateTexture(ren, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING, Lcdc::kWidth, Lcdc::kHeight);

  // Sound: what the speaker plays (the codec after the board's amplifier),
  // queued as the machine produces it.
  SDL_AudioDeviceID audio = 0;
  auto pending = std::make_shared<std::vector<int16_t>>();
  if (sound) {
    SDL_AudioSpec want{}, have{};
    want.freq = int(kAudioRate);
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 512;
    audio = with_stderr_quiet([&] { return SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0); });
    if (audio) SDL_PauseAudioDevice(audio, 0);
  }
  if (!audio) std::fprintf(stderr, "s3cev40: no sound device here; the board plays silently\n");
  m.codec().add_speaker_output([pending](int16_t l, int16_t r) {
    pending->push_back(l);
    pending->push_back(r);
  });

  Lcdc* lcdc = &m.lcdc();
  // The mouse moves the stylus through the panel, which traces each press and
  // release as a scenario's touch does.
  TouchPanel* touch = &m.touch();
  auto& uart = m.uart0();

  using clk = std::chrono::steady_clock;
  auto wall0 = clk::now();
  double virt0 = m.now_seconds();
  double start_virtual = virt0;
  bool paused = false, quit = false, pen = false;
  int shot = 0;
  double shown_speed = opt.speed;
  auto last_title = clk::now();
  double title_virt = virt0;

  auto lcd_point = [&](int wx, int wy, unsigned* x, unsigned* y) {
    int lx = (wx - lay.lcd_x) / lay.scale, ly = (wy - lay.lcd_y) / lay.scale;
    if (lx < 0 || ly < 0 || lx >= int(Lcdc::kWidth) || ly >= int(Lcdc::kHeight)) return false;
    *x = unsigned(lx);
    *y = unsigned(ly);
    return true;
  };

  while (!quit) {
    if (interrupt_requested()) quit = true;  // Ctrl-C or SIGTERM (frontend/signals.h)
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
      switch (ev.type) {
        case SDL_QUIT:
          quit = true;
          break;
        case SDL_KEYDOWN:
          if (ev.key.keysym.sym == SDLK_ESCAPE) quit = true;
          if (ev.key.keysym.sym == SDLK_p) {
            paused = !paused;
            wall0 = clk::now();
            virt0 = m.now_seconds();
          }
          if (ev.key.keysym.sym == SDLK_r) m.reset();
          if (ev.key.keysym.sym == SDLK_F12 && lcdc) {
            auto grey8 = Lcdc::to_grey8(lcdc->frame());
            char name[64];
            std::snprintf(name, sizeof name, "/lcd-%03d.png", shot++);
            std::string path = opt.screenshot_dir + name;
            if (write_grey_png(path, Lcdc::kWidth, Lcdc::kHeight, grey8.data(), nullptr))
              std::fprintf(stderr, "s3cev40: saved %s\n", path.c_str());
          }
          break;
        case SDL_MOUSEBUTTONDOWN:
          if (ev.button.button == SDL_BUTTON_LEFT && touch) {
            unsigned x, y;
            if (lcd_point(ev.button.x, ev.button.y, &x, &y)) {
              touch->press(x, y);
              pen = true;
            }
          }
          break;
        case SDL_MOUSEMOTION:
          if (pen && touch) {
            unsigned x, y;
            if (lcd_point(ev.motion.x, ev.motion.y, &x, &y)) touch->press(x, y);
          }
          break;
        case SDL_MOUSEBUTTONUP:
          if (ev.button.button == SDL_BUTTON_LEFT && pen && touch) {
            touch->release();
            pen = false;
          }
          break;
      }
    }

    // The console's input: what the terminal has typed, as it arrives.
    pollfd p{0, POLLIN, 0};
    while (::poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      char buf[256];
      ssize_t n = ::read(0, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) uart.receive(uint8_t(buf[i]));
    }

    if (!paused) {
      double wall = std::chrono::duration<double>(clk::now() - wall0).count();
      double target = virt0 + wall * opt.speed;
      // Never more than a fifth of a second of virtual time per frame, so a
      // slow host falls behind gracefully instead of freezing.
      double ahead = target - m.now_seconds();
      if (ahead > 0.2) {
        virt0 += ahead - 0.2;
        ahead = 0.2;
      }
      if (ahead > 0 && !m.run_for_seconds(ahead)) quit = true;
      if (opt.for_seconds > 0 && m.now_seconds() - start_virtual >= opt.for_seconds) quit = true;
    }

    if (!pending->empty()) {
      if (audio && SDL_GetQueuedAudioSize(audio) < uint32_t(kAudioMaxLeadSeconds * kAudioRate * 4))
        SDL_QueueAudio(audio, pending->data(), uint32_t(pending->size() * sizeof(int16_t)));
      pending->clear();
    }

    // The screen.
    SDL_SetRenderDrawColor(ren, 40, 44, 52, 255);
    SDL_RenderClear(ren);
    if (lcdc) {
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
    SDL_RenderPresent(ren);

    auto now = clk::now();
    double since = std::chrono::duration<double>(now - last_title).count();
    if (since >= 0.5) {
      shown_speed = (m.now_seconds() - title_virt) / since;
      last_title = now;
      title_virt = m.now_seconds();
      char title[128];
      std::snprintf(title, sizeof title, "S3CEV40 - %s virtual - %.2fx%s",
                    format_time(m.now_seconds()).c_str(), paused ? 0.0 : shown_speed,
                    paused ? " (paused)" : "");
      SDL_SetWindowTitle(win, title);
    }
    SDL_Delay(paused ? 30 : 8);
  }

  if (audio) SDL_CloseAudioDevice(audio);
  SDL_DestroyTexture(tex);
  SDL_DestroyRenderer(ren);
  SDL_DestroyWindow(win);
  SDL_Quit();
  return true;
}

}  // namespace emu
