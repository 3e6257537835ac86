#include "peripherals/memctl.h"

#include "peripherals/regs.h"

namespace emu {

namespace {

constexpr RegDef kRegs[] = {
    {"BWSCON", 0x00, 0x0, 0xfffffffe, Access::RW},  // ENDIAN b0 read-only, 0 = little-endian
    {"BANKCON0", 0x04, 0x700, 0xffffffff, Access::RW},   {"BANKCON1", 0x08, 0x700, 0xffffffff, Access::RW},
    {"BANKCON2", 0x0c, 0x700, 0xffffffff, Access::RW},   {"BANKCON3", 0x10, 0x700, 0xffffffff, Access::RW},
    {"BANKCON4", 0x14, 0x700, 0xffffffff, Access::RW},   {"BANKCON5", 0x18, 0x700, 0xffffffff, Access::RW},
    {"BANKCON6", 0x1c, 0x18008, 0xffffffff, Access::RW}, {"BANKCON7", 0x20, 0x18008, 0xffffffff, Access::RW},
    {"REFRESH", 0x24, 0xac0000, 0xffffffff, Access::RW}, {"BANKSIZE", 0x28, 0x0, 0xffffffff, Access::RW},
    {"MRSRB6", 0x2c, 0x0, 0xffffffff, Access::RW},       {"MRSRB7", 0x30, 0x0, 0xffffffff, Access::RW},
};

}  // namespace

MemCtl::MemCtl(Context& ctx) : RegisterFile(ctx, "memctl", kBase, kSize, kRegs) {}

}  // namespace emu
