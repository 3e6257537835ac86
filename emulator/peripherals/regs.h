// The register table every model opens with: mnemonic, offset in the window,
// reset value, writable bits and access kind. It drives reset(), write masking
// and the names used in traces and diagnostics.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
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

// Accesses no register takes, logged by offset in the window (most models)
// or by bus address (the time models: ADC, RTC, timers).

// The entry a write at `offset` of the model `dev` may change; nullptr after a
// guest error where no register lives there or the register is read-only.
inline const RegDef* write_target(Context& ctx, std::string_view dev, std::span<const RegDef> table,
                                  uint32_t offset) {
  const RegDef* r = find_reg(table, offset);
  if (!r || r->access == Access::RO) {
    ctx.guest_error(dev, r ? "write to read-only " + std::string(r->name) : "write to unknown offset");
    return nullptr;
  }
  return r;
}

// The guest error of a read at `offset` that no register answers: a
// write-only one, or none at all.
inline void unreadable(Context& ctx, std::string_view dev, std::span<const RegDef> table, uint32_t offset) {
  const RegDef* r = find_reg(table, offset);
  ctx.guest_error(dev, r ? "read of write-only " + std::string(r->name) : "read of unknown offset");
}

// A guest error of `dev` for an access no register answers, naming the bus
// address: "read of unknown offset 0x01d70000".
inline void unknown_address(Context& ctx, std::string_view dev, const char* access, uint32_t addr) {
  char what[48];
  std::snprintf(what, sizeof what, "%s unknown offset 0x%08x", access, addr);
  ctx.guest_error(dev, what);
}

// The entry a read at bus address `addr` reaches; nullptr after a guest error
// naming the address where no register lives there.
inline const RegDef* read_at(Context& ctx, std::string_view dev, std::span<const RegDef> table, uint32_t base,
                             uint32_t addr) {
  const RegDef* r = find_reg(table, addr - base);
  if (!r) unknown_address(ctx, dev, "read of", addr);
  return r;
}

// The entry a write at bus address `addr` may change; nullptr after a guest
// error where no register lives there or the register is read-only.
inline const RegDef* write_at(Context& ctx, std::string_view dev, std::span<const RegDef> table,
                              uint32_t base, uint32_t addr) {
  const RegDef* r = find_reg(table, addr - base);
  if (!r) {
    unknown_address(ctx, dev, "write of", addr);
  } else if (r->access == Access::RO) {
    ctx.guest_error(dev, "write to read-only " + std::string(r->name));
    return nullptr;
  }
  return r;
}

}  // namespace emu
