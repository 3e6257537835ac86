/*
 * Serves each access from a word array indexed by offset / 4, after looking the offset up in the
 * block's table.
 */
#include "peripherals/register_file.h"

namespace emu {

RegisterFile::RegisterFile(Context& ctx, std::string name, uint32_t base, uint32_t size,
                           std::span<const RegDef> table)
    : Peripheral(ctx, std::move(name), base, size), table_(table), regs_(size / 4) {
  reset();
}

void RegisterFile::reset() {
  // Offsets in the table must lie below the window size, because regs_ has only size / 4 words.
  for (const RegDef& r : table_) regs_[r.offset / 4] = r.reset;
}

uint32_t RegisterFile::mmio_read(uint32_t addr, unsigned) {
  const RegDef* r = find_reg(table_, addr - base());
  if (!r) {
    ctx_.guest_error(name(), "read of unknown offset");
    return 0;
  }
  return regs_[r->offset / 4];
}

void RegisterFile::mmio_write(uint32_t addr, uint32_t value, unsigned) {
  if (const RegDef* r = write_target(ctx_, name(), table_, addr - base()))
    regs_[r->offset / 4] = value & r->writable;
}

}  // namespace emu
