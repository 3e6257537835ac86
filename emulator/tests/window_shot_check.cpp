// Compares a screenshot of the emulator's window with the emulator's own PNG of
// the LCD: every LCD pixel, read at the centre of its scaled block in the
// window, must show the grey level the PNG holds.
//
//   window_shot_check SHOT.png LCD.png SCALE
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/png.h"
#include "frontend/window.h"

namespace {

bool read_rgb(const char* path, unsigned* w, unsigned* h, std::vector<uint8_t>* px) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path)) return false;
  // The format must be set before PNG_IMAGE_SIZE is used, since the buffer size follows from it:
  // three bytes a pixel, rows packed without padding.
  img.format = PNG_FORMAT_RGB;
  px->resize(PNG_IMAGE_SIZE(img));
  if (!png_image_finish_read(&img, nullptr, px->data(), 0, nullptr)) return false;
  *w = img.width;
  *h = img.height;
  return true;
}

// Takes the panel colour at the smallest squared RGB distance, so a slightly shifted colour in the
// shot still gives a level. The strict < lets the lower level win a tie, and 1 << 30 exceeds the
// largest possible distance, 3 * 255 * 255 = 195075.
int nearest_level(const uint8_t* rgb) {
  int best = -1, best_d = 1 << 30;
  for (unsigned l = 0; l < 16; ++l) {
    emu::Rgb c = emu::panel_colour(l);
    int d =
        (rgb[0] - c.r) * (rgb[0] - c.r) + (rgb[1] - c.g) * (rgb[1] - c.g) + (rgb[2] - c.b) * (rgb[2] - c.b);
    if (d < best_d) {
      best_d = d;
      best = int(l);
    }
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: window_shot_check SHOT.png LCD.png SCALE\n");
    return 2;
  }
  int scale = std::atoi(argv[3]);
  unsigned sw, sh, lw, lh;
  std::vector<uint8_t> shot, lcd;
  std::string err;
  if (!read_rgb(argv[1], &sw, &sh, &shot)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  if (!emu::read_grey_png(argv[2], &lw, &lh, &lcd, &err)) {
    std::fprintf(stderr, "cannot read %s: %s\n", argv[2], err.c_str());
    return 2;
  }
  emu::WindowLayout lay = emu::WindowLayout::for_scale(scale);
  // The shot may be larger than the layout, with the window at its top left corner; the LCD
  // picture must be exactly 320x240, because the loops below index it by those numbers.
  if (int(sw) < lay.width || int(sh) < lay.height || lw != 320 || lh != 240) {
    std::fprintf(stderr, "sizes: shot %ux%u (want %dx%d), lcd %ux%u\n", sw, sh, lay.width, lay.height, lw,
                 lh);
    return 1;
  }
  unsigned bad = 0, dark = 0;
  for (unsigned y = 0; y < 240; ++y)
    for (unsigned x = 0; x < 320; ++x) {
      // At scale 3, LCD column 10 covers window columns 30 to 32 past lcd_x, and 30 + 3 / 2 = 31
      // is the middle one.
      unsigned wx = unsigned(lay.lcd_x) + x * unsigned(scale) + unsigned(scale) / 2;
      unsigned wy = unsigned(lay.lcd_y) + y * unsigned(scale) + unsigned(scale) / 2;
      int got = nearest_level(&shot[(wy * sw + wx) * 3]);
      // Adding 8 rounds to the nearest level: 247 gives 16 / 17 = 0, 246 gives 17 / 17 = 1.
      int want = (255 - lcd[y * 320 + x] + 8) / 17;  // the PNG writes level L as 255 - 17 L
      if (lcd[y * 320 + x] == 0) ++dark;
      if (got != want) {
        if (bad < 5) std::fprintf(stderr, "pixel (%u,%u): window level %d, PNG level %d\n", x, y, got, want);
        ++bad;
      }
    }
  // Byte 0 is level 15, so an all-black picture fails even when the window agrees with it.
  if (dark == 320 * 240) {
    std::fprintf(stderr, "the emulator's PNG is all black: the panel was off\n");
    return 1;
  }
  if (bad) {
    std::fprintf(stderr, "%u of 76800 pixels differ\n", bad);
    return 1;
  }
  std::printf("window and PNG agree on all 76800 pixels\n");
  return 0;
}
