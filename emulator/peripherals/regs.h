// The register table every model opens with: mnemonic, offset in the window,
// reset value, writable bits and access kind. It drives reset(), write masking
// and the names used in traces and diagnostics.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "peripherals/device.h"

namespace emu {

enum class Access { RW, RO, WO, W1C };

struct RegDef {
  std::string_view name;
  uint32_t offset;
  uint32_t reset;
  uint32_t writable;  // bits a write can change; stored values keep only these
  Access access;
};

// The entry at `offset`, or nullptr when no register lives there.
inline const RegDef* find_reg(std::span<const RegDef> table, uint32_t offset) {
  for (const RegDef& r : table)
    if (r.offset == offset) return &r;
  return nullptr;
}

// The entry a write at `offset` of the model `dev` reaches; where no register
// lives there, nullptr after a guest error.
inline const RegDef* write_target(Context& ctx, std::string_view dev, std::span<const RegDef> table,
                                  uint32_t offset) {
  const RegDef* r = find_reg(table, offset);
  if (!r) ctx.guest_error(dev, "write to unknown offset");
  return r;
}

}  // namespace emu
