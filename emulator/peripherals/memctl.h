// Memory controller of the S3C44B0X (window 0x01C80000-0x01C80033): BWSCON,
// BANKCON0-7, REFRESH, BANKSIZE, MRSRB6, MRSRB7. No interrupt lines.
//
// The registers accept writes and read back whole (field widths are not
// checked); the bus timing of the emulator does not follow them. BWSCON bit 0
// (ENDIAN) is read-only and reads 0: the board is little-endian.
#pragma once

#include <cstdint>

#include "peripherals/regs.h"

namespace emu {

class MemCtl : public RegisterModel<MemCtl> {
 public:
  static constexpr uint32_t kBase = 0x01c80000, kSize = 0x34;
  explicit MemCtl(Context& ctx);
  void reset() override { reset_registers(); }

 private:
  // The register table (memctl.cpp).
  static const Row BWSCON, BANKCON0, BANKCON1, BANKCON2, BANKCON3, BANKCON4, BANKCON5, BANKCON6, BANKCON7,
      REFRESH, BANKSIZE, MRSRB6, MRSRB7;
  static const Row* const kTable[];
  // The registers are all there is (kept, not acted on).
  void save_model(StateWriter&) const override {}
  void load_model(StateReader&) override {}
};

}  // namespace emu
