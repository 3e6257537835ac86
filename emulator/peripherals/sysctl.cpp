#include "peripherals/sysctl.h"

namespace emu {

using enum Access;

// SYSCFG: SE b0, CM [2:1], WE b3, RSE b4, DA b5.
// clang-format off
const SysCfg::Row SysCfg::SYSCFG = {"SYSCFG", 0x0, 0x01, 0x3f, RW};
const SysCfg::Row SysCfg::NCACHBE0 = {"NCACHBE0", 0x4, 0x0, 0xffffffff, RW};
const SysCfg::Row SysCfg::NCACHBE1 = {"NCACHBE1", 0x8, 0x0, 0xffffffff, RW};
const SysCfg::Row* const SysCfg::kTable[] = {&SYSCFG, &NCACHBE0, &NCACHBE1};

// SBUSCON: FIX b31, the programmed priorities [7:0].
const SbusCon::Row SbusCon::SBUSCON = {"SBUSCON", 0x0, 0x80001b1b, 0x800000ff, RW, &SbusCon::read_sbuscon};
// clang-format on
const SbusCon::Row* const SbusCon::kTable[] = {&SBUSCON};

SysCfg::SysCfg(Context& ctx) : RegisterModel(ctx, "syscfg", kBase, kSize, kTable) {}

SbusCon::SbusCon(Context& ctx) : RegisterModel(ctx, "sbuscon", kBase, kSize, kTable) {}

// The current-order field [15:8] follows the programmed priorities.
uint32_t SbusCon::read_sbuscon(const Row& r) { return reg(r) | (reg(r) & 0xff) << 8; }

}  // namespace emu
