// System configuration and bus priority of the S3C44B0X: SYSCFG, NCACHBE0 and
// NCACHBE1 (window 0x01C00000-0x01C0000B), SBUSCON (window 0x01C40000-0x01C40003).
// No interrupt lines.
//
// The registers keep what is written (SBUSCON's current-order field [15:8] is
// read-only and reads the programmed order). Caching, the write buffer and bus
// arbitration are not modelled: the internal 8 KiB at 0x10000000 are plain
// memory whatever SYSCFG.CM says, and memory timing never changes.
#pragma once

#include <cstdint>

#include "peripherals/regs.h"

namespace emu {

class SysCfg : public RegisterModel<SysCfg> {
 public:
  static constexpr uint32_t kBase = 0x01c00000, kSize = 0x0c;
  explicit SysCfg(Context& ctx);
  void reset() override { reset_registers(); }

 private:
  // The register table (sysctl.cpp).
  static const Row SYSCFG, NCACHBE0, NCACHBE1;
  static const Row* const kTable[];
  // The registers are all there is (kept, not acted on).
  void save_model(StateWriter&) const override {}
  void load_model(StateReader&) override {}
};

class SbusCon : public RegisterModel<SbusCon> {
 public:
  static constexpr uint32_t kBase = 0x01c40000, kSize = 0x04;
  explicit SbusCon(Context& ctx);
  void reset() override { reset_registers(); }

 private:
  static const Row SBUSCON;
  static const Row* const kTable[];

  uint32_t read_sbuscon(const Row& r);
  void save_model(StateWriter&) const override {}
  void load_model(StateReader&) override {}
};

}  // namespace emu
