// LCD controller of the S3C44B0X driving the board's 320x240 grey panel,
// window 0x01F00000..0x01F00047. No interrupt line.
//
// Registers: LCDCON1 (ENVID b0, DISMODE [6:5], CLKVAL [21:12], LINECNT [31:22]
// read-only), LCDCON2 (LINEVAL [9:0], HOZVAL [20:10], LINEBLANK [31:21]),
// LCDSADDR1 (MODESEL [28:27], LCDBANK [26:21], LCDBASEU [20:0]), LCDSADDR2
// (BSWP b29, MVAL [28:21], LCDBASEL [20:0]), LCDSADDR3 (OFFSIZE [19:9],
// PAGEWIDTH [8:0]), REDLUT, GREENLUT, BLUELUT, DP1_2..DP6_7, LCDCON3, DITHMODE.
//
// The panel shows the frame the controller would fetch, computed when asked
// (frame()): rows from the start address A[27:22] = LCDBANK, A[21:1] =
// LCDBASEU, each row PAGEWIDTH + OFFSIZE half-words after the previous one; the
// fetch wraps to the start at LCDBASEL. BSWP = 1 shows bytes in address order,
// BSWP = 0 each word from its byte +3; in every byte the high nibble (or high
// bits) come first. 16-grey data (MODESEL 10) is shown as written; 4-grey
// values index BLUELUT; mono 1 is black. Levels are 0 white .. 15 black, the
// board's polarity. While ENVID is 0 the panel is dark (frame().lit = false).
// Rows past LINEVAL + 1 and columns past the line's pixels (HOZVAL) are dark.
//
// Not modelled: timing (VCLK, frame rate, LINECNT reads 0), dithering and FRC
// (the 16 levels are shown exactly), signal inversion, dual scan and 8-bit
// panels (drawn as 4-bit single scan), 256-colour mode (reported once, dark).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "peripherals/regs.h"

namespace emu {

class Lcdc : public RegisterModel<Lcdc> {
 public:
  static constexpr uint32_t kBase = 0x01F00000, kSize = 0x48;
  static constexpr unsigned kWidth = 320, kHeight = 240;

  struct Frame {
    bool lit = false;                               // false: ENVID off, the panel is dark
    std::array<uint8_t, kWidth * kHeight> level{};  // row-major, 0 white .. 15 black
    uint8_t at(unsigned x, unsigned y) const { return level[y * kWidth + x]; }
  };

  explicit Lcdc(Context& ctx);
  void reset() override;

  bool envid() const { return reg(LCDCON1) & 1; }
  // How often ENVID has gone from 1 to 0 (a switch-off between two looks at the panel).
  uint64_t envid_offs() const { return envid_offs_; }
  Frame frame();
  // One pixel as the panel shows it; nullopt while the panel is dark.
  std::optional<uint8_t> pixel(unsigned x, unsigned y);
  // An 8-bit grey picture of the panel (255 white, 0 black; all 0 when dark).
  static std::array<uint8_t, kWidth * kHeight> to_grey8(const Frame& f);

 private:
  // The register table (lcdc.cpp).
  static const Row LCDCON1, LCDCON2, LCDSADDR1, LCDSADDR2, LCDSADDR3, REDLUT, GREENLUT, BLUELUT, DP1_2, DP4_7,
      DP3_5, DP2_3, DP5_7, DP3_4, DP4_5, DP6_7, LCDCON3, DITHMODE;
  static const Row* const kTable[];

  void write_lcdcon1(const Row& r, uint32_t v);
  void write_lcdsaddr1(const Row& r, uint32_t v);
  uint8_t fetch(uint32_t addr);
  bool row_pixel(unsigned x, unsigned y, uint8_t* level);
  void save_model(StateWriter& w) const override;
  void load_model(StateReader& r) override;

  uint64_t envid_offs_ = 0;
};

}  // namespace emu
