#include "peripherals/sysctl.h"

#include "peripherals/regs.h"

namespace emu {

namespace {

constexpr RegDef kSysRegs[] = {
    {"SYSCFG", 0x0, 0x01, 0x3f, Access::RW},  // SE b0, CM[2:1], WE b3, RSE b4, DA b5
    {"NCACHBE0", 0x4, 0x0, 0xffffffff, Access::RW},
    {"NCACHBE1", 0x8, 0x0, 0xffffffff, Access::RW},
};
constexpr RegDef kSbusRegs[] = {
    {"SBUSCON", 0x0, 0x80001b1b, 0x800000ff, Access::RW},  // FIX b31, priorities [7:0]
};

}  // namespace

SysCfg::SysCfg(Context& ctx) : RegisterFile(ctx, "syscfg", kBase, kSize, kSysRegs) {}

SbusCon::SbusCon(Context& ctx) : Peripheral(ctx, "sbuscon", kBase, kSize) { reset(); }

void SbusCon::reset() { value_ = kSbusRegs[0].reset; }

uint32_t SbusCon::mmio_read(uint32_t addr, unsigned) {
  if (addr != kBase) {
    ctx_.guest_error(name(), "read of unknown offset");
    return 0;
  }
  // The current-order field [15:8] follows the programmed priorities.
  return value_ | (value_ & 0xff) << 8;
}

void SbusCon::mmio_write(uint32_t addr, uint32_t value, unsigned) {
  if (addr != kBase) {
    ctx_.guest_error(name(), "write to unknown offset");
    return;
  }
  value_ = value & kSbusRegs[0].writable;
}

}  // namespace emu
