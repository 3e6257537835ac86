/*
 * Works out the panel's picture from guest memory whenever it is asked for, with no cached frame
 * to invalidate. row_pixel() turns a coordinate into a byte address using the LCD registers, reads
 * the byte through fetch() and converts it to a level from 0 to 15. pixel() and frame() share it
 * and add the ENVID check and the dark default, so both give the same picture. to_grey8() then
 * maps a finished frame to 8-bit grey.
 */
#include "peripherals/lcdc.h"

namespace emu {

namespace {

constexpr uint8_t kDark = 15;

}  // namespace

using enum Access;

// LCDCON1's LINECNT [31:22] is read-only (and reads 0).
// clang-format off
const Lcdc::Row Lcdc::LCDCON1 = {"LCDCON1", 0x00, 0, 0x003FFFFF, RW, nullptr, &Lcdc::write_lcdcon1};
const Lcdc::Row Lcdc::LCDCON2 = {"LCDCON2", 0x04, 0, 0xFFFFFFFF, RW};
const Lcdc::Row Lcdc::LCDSADDR1 = {"LCDSADDR1", 0x08, 0, 0x1FFFFFFF, RW, nullptr, &Lcdc::write_lcdsaddr1};
const Lcdc::Row Lcdc::LCDSADDR2 = {"LCDSADDR2", 0x0C, 0, 0x3FFFFFFF, RW};
const Lcdc::Row Lcdc::LCDSADDR3 = {"LCDSADDR3", 0x10, 0, 0x000FFFFF, RW};
const Lcdc::Row Lcdc::REDLUT = {"REDLUT", 0x14, 0, 0xFFFFFFFF, RW};
const Lcdc::Row Lcdc::GREENLUT = {"GREENLUT", 0x18, 0, 0xFFFFFFFF, RW};
const Lcdc::Row Lcdc::BLUELUT = {"BLUELUT", 0x1C, 0, 0x0000FFFF, RW};
const Lcdc::Row Lcdc::DP1_2 = {"DP1_2", 0x20, 0xA5A5, 0x0000FFFF, RW};
const Lcdc::Row Lcdc::DP4_7 = {"DP4_7", 0x24, 0xBA5DA65, 0x0FFFFFFF, RW};
const Lcdc::Row Lcdc::DP3_5 = {"DP3_5", 0x28, 0xA5A5F, 0x000FFFFF, RW};
const Lcdc::Row Lcdc::DP2_3 = {"DP2_3", 0x2C, 0xD6B, 0x00000FFF, RW};
const Lcdc::Row Lcdc::DP5_7 = {"DP5_7", 0x30, 0xEB7B5ED, 0x0FFFFFFF, RW};
const Lcdc::Row Lcdc::DP3_4 = {"DP3_4", 0x34, 0x7DBE, 0x0000FFFF, RW};
const Lcdc::Row Lcdc::DP4_5 = {"DP4_5", 0x38, 0x7EBDF, 0x000FFFFF, RW};
const Lcdc::Row Lcdc::DP6_7 = {"DP6_7", 0x3C, 0x7FDFBFE, 0x0FFFFFFF, RW};
const Lcdc::Row Lcdc::LCDCON3 = {"LCDCON3", 0x40, 0, 0x00000001, RW};
const Lcdc::Row Lcdc::DITHMODE = {"DITHMODE", 0x44, 0, 0x0007FFFF, RW};
// clang-format on
const Lcdc::Row* const Lcdc::kTable[] = {&LCDCON1,  &LCDCON2, &LCDSADDR1, &LCDSADDR2, &LCDSADDR3, &REDLUT,
                                         &GREENLUT, &BLUELUT, &DP1_2,     &DP4_7,     &DP3_5,     &DP2_3,
                                         &DP5_7,    &DP3_4,   &DP4_5,     &DP6_7,     &LCDCON3,   &DITHMODE};

Lcdc::Lcdc(Context& ctx) : RegisterModel(ctx, "lcdc", kBase, kSize, kTable) { reset(); }

void Lcdc::reset() {
  reset_registers();
  envid_offs_ = 0;
}

void Lcdc::write_lcdcon1(const Row& r, uint32_t v) {
  // The old state must be read before the store, or neither edge could be detected.
  bool was_on = envid();
  reg(r) = v;
  if (was_on && !envid()) envid_offs_++;
  if (envid() != was_on) ctx_.trace_event("lcd.envid", {{"on", envid()}});
}

void Lcdc::write_lcdsaddr1(const Row& r, uint32_t v) {
  reg(r) = v;
  if (((v >> 27) & 3) == 3) ctx_.unimplemented(name(), "256-colour mode");
}

// An address with no host memory behind it reads as 0, which shows as white in mono and 16-grey
// modes.
uint8_t Lcdc::fetch(uint32_t addr) {
  const uint8_t* p = ctx_.bus().host_ptr(addr, 1);
  return p ? *p : 0;
}

// Returns false and leaves *level untouched when the pixel is outside the programmed size or the
// mode is 256-colour; the callers fill in kDark.
bool Lcdc::row_pixel(unsigned x, unsigned y, uint8_t* level) {
  uint32_t con1 = reg(LCDCON1), con2 = reg(LCDCON2), sa1 = reg(LCDSADDR1), sa2 = reg(LCDSADDR2),
           sa3 = reg(LCDSADDR3);
  unsigned mode = (sa1 >> 27) & 3;
  if (mode == 3) return false;
  unsigned bpp = 1u << mode;  // mono 1, 4-grey 2, 16-grey 4
  unsigned lines = (con2 & 0x3FF) + 1;
  unsigned dismode = (con1 >> 5) & 3;
  // HOZVAL counts groups of 4 pixels, or 8 when DISMODE is 2: 79 gives 320 pixels in the first
  // case, 39 in the second.
  unsigned width = (((con2 >> 10) & 0x7FF) + 1) * (dismode == 2 ? 8 : 4);
  if (y >= lines || x >= width) return false;
  uint32_t start = (sa1 & 0x07FFFFFF) << 1;
  // LCDSADDR2 holds only the low 21 bits of the end, so the bank comes from LCDSADDR1. Both are
  // half-word addresses, hence the shift to bytes.
  uint32_t end = (sa1 & 0x07E00000) << 1 | (sa2 & 0x1FFFFF) << 1;
  uint32_t stride = ((sa3 & 0x1FF) + ((sa3 >> 9) & 0x7FF)) * 2;
  uint32_t bit = x * bpp;
  uint32_t a = start + y * stride + bit / 8;
  // With start 0x1000 and end 0x2000, 0x2010 wraps to 0x1010. The end > start test also keeps the
  // modulus from being zero or underflowing.
  if (end > start && a >= end) a = start + (a - start) % (end - start);
  if (!(sa2 & (1u << 29))) a = (a & ~3u) | (3 - (a & 3));  // BSWP = 0: each word from its top byte
  uint8_t byte = fetch(a);
  // The leftmost pixel sits in the highest bits: at 4 bpp, x = 0 shifts by 4 and x = 1 by 0. A
  // pixel never straddles two bytes, as 1, 2 and 4 all divide 8.
  unsigned v = (byte >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
  if (mode == 2)
    *level = uint8_t(v);
  else if (mode == 1)
    *level = uint8_t((reg(BLUELUT) >> (4 * v)) & 0xF);
  else
    *level = v ? 15 : 0;
  return true;
}

std::optional<uint8_t> Lcdc::pixel(unsigned x, unsigned y) {
  if (!envid() || x >= kWidth || y >= kHeight) return std::nullopt;
  uint8_t l = kDark;
  if (!row_pixel(x, y, &l)) l = kDark;
  return l;
}

Lcdc::Frame Lcdc::frame() {
  Frame f;
  f.lit = envid();
  for (unsigned y = 0; y < kHeight; y++)
    for (unsigned x = 0; x < kWidth; x++) {
      uint8_t l = kDark;
      // An unlit frame is filled with kDark without reading guest memory.
      if (!f.lit || !row_pixel(x, y, &l)) l = kDark;
      f.level[y * kWidth + x] = l;
    }
  return f;
}

std::array<uint8_t, Lcdc::kWidth * Lcdc::kHeight> Lcdc::to_grey8(const Frame& f) {
  std::array<uint8_t, kWidth * kHeight> g{};
  // 17 spreads 0-15 over the full range: level 0 gives 255, 5 gives 170, 15 gives 0. A level above
  // 15 would wrap.
  for (size_t i = 0; i < g.size(); i++) g[i] = f.lit ? uint8_t(255 - 17 * f.level[i]) : 0;
  return g;
}

// The picture is computed from memory when looked at: nothing else to keep.
void Lcdc::save_model(StateWriter& w) const { w.u64(envid_offs_); }
void Lcdc::load_model(StateReader& r) { envid_offs_ = r.u64(); }

}  // namespace emu
