#include "peripherals/lcdc.h"

#include <string>

#include "peripherals/regs.h"

namespace emu {

namespace {

constexpr RegDef kRegs[] = {
    {"LCDCON1", Lcdc::LCDCON1, 0, 0x003FFFFF, Access::RW},  // LINECNT [31:22] read-only
    {"LCDCON2", Lcdc::LCDCON2, 0, 0xFFFFFFFF, Access::RW},
    {"LCDSADDR1", Lcdc::LCDSADDR1, 0, 0x1FFFFFFF, Access::RW},
    {"LCDSADDR2", Lcdc::LCDSADDR2, 0, 0x3FFFFFFF, Access::RW},
    {"LCDSADDR3", Lcdc::LCDSADDR3, 0, 0x000FFFFF, Access::RW},
    {"REDLUT", Lcdc::REDLUT, 0, 0xFFFFFFFF, Access::RW},
    {"GREENLUT", Lcdc::GREENLUT, 0, 0xFFFFFFFF, Access::RW},
    {"BLUELUT", Lcdc::BLUELUT, 0, 0x0000FFFF, Access::RW},
    {"DP1_2", Lcdc::DP1_2, 0xA5A5, 0x0000FFFF, Access::RW},
    {"DP4_7", Lcdc::DP4_7, 0xBA5DA65, 0x0FFFFFFF, Access::RW},
    {"DP3_5", Lcdc::DP3_5, 0xA5A5F, 0x000FFFFF, Access::RW},
    {"DP2_3", Lcdc::DP2_3, 0xD6B, 0x00000FFF, Access::RW},
    {"DP5_7", Lcdc::DP5_7, 0xEB7B5ED, 0x0FFFFFFF, Access::RW},
    {"DP3_4", Lcdc::DP3_4, 0x7DBE, 0x0000FFFF, Access::RW},
    {"DP4_5", Lcdc::DP4_5, 0x7EBDF, 0x000FFFFF, Access::RW},
    {"DP6_7", Lcdc::DP6_7, 0x7FDFBFE, 0x0FFFFFFF, Access::RW},
    {"LCDCON3", Lcdc::LCDCON3, 0, 0x00000001, Access::RW},
    {"DITHMODE", Lcdc::DITHMODE, 0, 0x0007FFFF, Access::RW},
};

constexpr uint8_t kDark = 15;

}  // namespace

Lcdc::Lcdc(Context& ctx) : Peripheral(ctx, "lcdc", kBase, kSize) { reset(); }

void Lcdc::reset() {
  regs_.fill(0);
  envid_offs_ = 0;
  for (const RegDef& r : kRegs) regs_[r.offset / 4] = r.reset;
}

uint32_t Lcdc::mmio_read(uint32_t addr, unsigned) {
  uint32_t off = addr - kBase;
  if (find_reg(kRegs, off)) return regs_[off / 4];
  ctx_.guest_error(name(), "read of unknown offset 0x" + std::to_string(off));
  return 0;
}

void Lcdc::mmio_write(uint32_t addr, uint32_t value, unsigned) {
  uint32_t off = addr - kBase;
  const RegDef* r = find_reg(kRegs, off);
  if (!r) {
    ctx_.guest_error(name(), "write of unknown offset 0x" + std::to_string(off));
    return;
  }
  bool was_on = envid();
  regs_[off / 4] = value & r->writable;
  if (off == LCDCON1 && was_on && !envid()) envid_offs_++;
  if (off == LCDCON1 && envid() != was_on)
    ctx_.trace().event(ctx_.seconds(ctx_.now()), "lcd.envid", {{"on", envid()}});
  if (off == LCDSADDR1 && ((value >> 27) & 3) == 3) ctx_.unimplemented(name(), "256-colour mode");
}

uint8_t Lcdc::fetch(uint32_t addr) {
  const uint8_t* p = ctx_.bus().host_ptr(addr, 1);
  return p ? *p : 0;
}

bool Lcdc::row_pixel(unsigned x, unsigned y, uint8_t* level) {
  uint32_t con1 = reg(LCDCON1), con2 = reg(LCDCON2), sa1 = reg(LCDSADDR1), sa2 = reg(LCDSADDR2),
           sa3 = reg(LCDSADDR3);
  unsigned mode = (sa1 >> 27) & 3;
  if (mode == 3) return false;
  unsigned bpp = 1u << mode;  // mono 1, 4-grey 2, 16-grey 4
  unsigned lines = (con2 & 0x3FF) + 1;
  unsigned dismode = (con1 >> 5) & 3;
  unsigned width = (((con2 >> 10) & 0x7FF) + 1) * (dismode == 2 ? 8 : 4);
  if (y >= lines || x >= width) return false;
  uint32_t start = (sa1 & 0x07FFFFFF) << 1;
  uint32_t end = (sa1 & 0x07E00000) << 1 | (sa2 & 0x1FFFFF) << 1;
  uint32_t stride = ((sa3 & 0x1FF) + ((sa3 >> 9) & 0x7FF)) * 2;
  uint32_t bit = x * bpp;
  uint32_t a = start + y * stride + bit / 8;
  if (end > start && a >= end) a = start + (a - start) % (end - start);
  if (!(sa2 & (1u << 29))) a = (a & ~3u) | (3 - (a & 3));  // BSWP = 0: each word from its top byte
  uint8_t byte = fetch(a);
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
      if (!f.lit || !row_pixel(x, y, &l)) l = kDark;
      f.level[y * kWidth + x] = l;
    }
  return f;
}

std::array<uint8_t, Lcdc::kWidth * Lcdc::kHeight> Lcdc::to_grey8(const Frame& f) {
  std::array<uint8_t, kWidth * kHeight> g{};
  for (size_t i = 0; i < g.size(); i++) g[i] = f.lit ? uint8_t(255 - 17 * f.level[i]) : 0;
  return g;
}

}  // namespace emu
