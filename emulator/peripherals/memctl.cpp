/*
 * Describes the memory controller purely as a table of offsets, reset values and writable bits. No
 * row has a read or write handler, so a write has no effect beyond the stored value.
 */
#include "peripherals/memctl.h"

namespace emu {

using enum Access;

// clang-format off
const MemCtl::Row MemCtl::BWSCON = {"BWSCON", 0x00, 0x0, 0xfffffffe, RW};
// Banks 0-5 share one reset value, while BANKCON6 and BANKCON7 start from a different one.
const MemCtl::Row MemCtl::BANKCON0 = {"BANKCON0", 0x04, 0x700, 0xffffffff, RW};
const MemCtl::Row MemCtl::BANKCON1 = {"BANKCON1", 0x08, 0x700, 0xffffffff, RW};
const MemCtl::Row MemCtl::BANKCON2 = {"BANKCON2", 0x0c, 0x700, 0xffffffff, RW};
const MemCtl::Row MemCtl::BANKCON3 = {"BANKCON3", 0x10, 0x700, 0xffffffff, RW};
const MemCtl::Row MemCtl::BANKCON4 = {"BANKCON4", 0x14, 0x700, 0xffffffff, RW};
const MemCtl::Row MemCtl::BANKCON5 = {"BANKCON5", 0x18, 0x700, 0xffffffff, RW};
const MemCtl::Row MemCtl::BANKCON6 = {"BANKCON6", 0x1c, 0x18008, 0xffffffff, RW};
const MemCtl::Row MemCtl::BANKCON7 = {"BANKCON7", 0x20, 0x18008, 0xffffffff, RW};
const MemCtl::Row MemCtl::REFRESH = {"REFRESH", 0x24, 0xac0000, 0xffffffff, RW};
const MemCtl::Row MemCtl::BANKSIZE = {"BANKSIZE", 0x28, 0x0, 0xffffffff, RW};
const MemCtl::Row MemCtl::MRSRB6 = {"MRSRB6", 0x2c, 0x0, 0xffffffff, RW};
// This row ends at 0x34, exactly kSize, so a register added after it needs a larger window.
const MemCtl::Row MemCtl::MRSRB7 = {"MRSRB7", 0x30, 0x0, 0xffffffff, RW};
// clang-format on
const MemCtl::Row* const MemCtl::kTable[] = {&BWSCON,   &BANKCON0, &BANKCON1, &BANKCON2, &BANKCON3,
                                             &BANKCON4, &BANKCON5, &BANKCON6, &BANKCON7, &REFRESH,
                                             &BANKSIZE, &MRSRB6,   &MRSRB7};

// The body is empty because the model has no state besides its registers.
MemCtl::MemCtl(Context& ctx) : RegisterModel(ctx, "memctl", kBase, kSize, kTable) {}

}  // namespace emu
