// The model of a block whose registers only keep what is written: reset values
// and writable bits from the block's register table, every register read back
// whole, a guest error at any offset the table does not name. No interrupt
// lines. The memory controller and the system configuration registers are such
// blocks (memctl.h, sysctl.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "peripherals/device.h"
#include "peripherals/regs.h"

namespace emu {

class RegisterFile : public Peripheral {
 public:
  // `table` outlives the model (a block's constexpr table).
  RegisterFile(Context& ctx, std::string name, uint32_t base, uint32_t size, std::span<const RegDef> table);
  void reset() override;
  uint32_t mmio_read(uint32_t addr, unsigned size) override;
  void mmio_write(uint32_t addr, uint32_t value, unsigned size) override;

 private:
  std::span<const RegDef> table_;
  std::vector<uint32_t> regs_;  // by offset / 4
};

}  // namespace emu
