// The register table every on-chip model opens with, and the base that serves
// the bus from it.
//
// A row is one register: its mnemonic, offset in the window, reset value,
// writable bits, access kind, and the handlers that give it behaviour. A null
// read handler reads back the stored value; a null write handler stores the
// written value masked to the writable bits (on a write-1-to-clear register it
// clears the bits written as 1). A write handler receives the value already
// masked and stores what the register keeps. `live` marks a register whose
// value changes with virtual time alone (MmioDevice::mmio_time_dependent);
// `unit` tells a handler shared by several rows which port, timer or channel a
// row belongs to; `widths` lists the access widths the register answers.
//
// RegisterModel<M> does the rest for every model M: the offset→row lookup
// (an index built once, at construction), the access-kind and width checks,
// one wording for every access the table refuses, the stored values (one per
// row, by offset) and their reset values. A model names a register only by its
// row: `reg(UCON)` is the stored value of the row UCON.
//
// A model declares its rows as static members and defines them, with the list
// of them all, at the top of its source:
//   static const Row ULCON, UCON, ...;            (uart.h)
//   static const Row* const kTable[];
//   const Uart::Row Uart::UCON = {"UCON", 0x04, 0x00, 0x3ff, RW, nullptr, &Uart::write_ucon};
//   const Uart::Row* const Uart::kTable[] = {&ULCON, &UCON, ...};
// The rows are laid out one per line, outside clang-format, so the table
// reads as a table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "peripherals/device.h"

namespace emu {

enum class Access { RW, RO, WO, W1C };

// Access widths, bytes, as a set.
inline constexpr uint8_t kByte = 1, kHalf = 2, kWord = 4, kAnyWidth = kByte | kHalf | kWord;

template <class M>
struct Reg {
  std::string_view name;
  uint32_t offset;
  uint32_t reset;
  uint32_t writable;  // bits a write can change; stored values keep only these
  Access access;
  uint32_t (M::*read)(const Reg&) = nullptr;
  void (M::*write)(const Reg&, uint32_t value) = nullptr;
  unsigned unit = 0;
  bool (M::*live)(const Reg&) const = nullptr;
  uint8_t widths = kAnyWidth;
};

// What every register model shares whatever its type: the stored values and
// the guest errors of refused accesses.
class RegisterWindow : public Peripheral {
 protected:
  RegisterWindow(Context& ctx, std::string name, uint32_t base, uint32_t size);

  // The one wording of a refused access, e.g. "read of unknown offset 0x2c",
  // "write to read-only INTPND", "read of write-only UTXH", "byte write to IISFIF".
  [[gnu::cold]] void refuse_unknown(bool write, uint32_t off);
  [[gnu::cold]] void refuse_kind(bool write, std::string_view reg);
  [[gnu::cold]] void refuse_width(bool write, unsigned width, std::string_view reg);
  // A table that does not fit its window (a row outside it, unaligned or
  // twice at one offset) is a fault of the model: the program stops.
  [[noreturn]] void bad_table(std::string_view reg, const char* why) const;

 public:
  // Save states: the stored value of every register, then the rest of the
  // model's state, which every register model writes and reads itself (its
  // registers alone when it has nothing else: it says so).
  void save(StateWriter& w) const final;
  void load(StateReader& r) final;

 protected:
  virtual void save_model(StateWriter& w) const = 0;
  virtual void load_model(StateReader& r) = 0;

  std::vector<uint32_t> values_;  // by offset / 4
};

template <class M>
class RegisterModel : public RegisterWindow {
 public:
  using Row = Reg<M>;

  uint32_t mmio_read(uint32_t addr, unsigned width) final {
    uint32_t off = addr - base();
    if (off >= size() || !(slots_[off].read_widths & width)) [[unlikely]] {
      refuse(false, off, width);
      return 0;
    }
    const Row& r = *slots_[off].row;
    return r.read ? (self().*r.read)(r) : values_[off >> 2];
  }

  void mmio_write(uint32_t addr, uint32_t value, unsigned width) final {
    uint32_t off = addr - base();
    if (off >= size() || !(slots_[off].write_widths & width)) [[unlikely]] {
      refuse(true, off, width);
      return;
    }
    const Row& r = *slots_[off].row;
    value &= r.writable;
    if (r.write)
      (self().*r.write)(r, value);
    else if (r.access == Access::W1C)
      values_[off >> 2] &= ~value;
    else
      values_[off >> 2] = value;
  }

 protected:
  // `table` lists the model's rows (static data of the model). Every register
  // starts at its reset value.
  RegisterModel(Context& ctx, std::string name, uint32_t base, uint32_t size,
                std::span<const Row* const> table)
      : RegisterWindow(ctx, std::move(name), base, size), table_(table), slots_(size) {
    constexpr bool kAnswersTime =
        !std::is_same_v<decltype(&M::mmio_time_dependent), bool (MmioDevice::*)(uint32_t) const>;
    for (const Row* r : table_) {
      if (r->offset >= size || (r->offset & 3)) bad_table(r->name, "is outside the window or unaligned");
      Slot& s = slots_[r->offset];
      if (s.row) bad_table(r->name, "shares its offset with another row");
      s.row = r;
      s.read_widths = r->access == Access::WO ? 0 : r->widths;
      s.write_widths = r->access == Access::RO ? 0 : r->widths;
      if (r->live && !kAnswersTime) bad_table(r->name, "is time-dependent but the model does not say so");
    }
    reset_registers();
  }

  // A model with time-dependent rows answers the bus from them:
  //   bool mmio_time_dependent(uint32_t addr) const override { return live_at(addr); }
  // The others keep the bus's default (nothing is), which the core's accesses
  // can call without an indirect call.
  bool live_at(uint32_t addr) const {
    uint32_t off = addr - base();
    const Row* r = off < size() ? slots_[off].row : nullptr;
    return r && r->live && (static_cast<const M&>(*this).*r->live)(*r);
  }

  uint32_t& reg(const Row& r) { return values_[r.offset >> 2]; }
  uint32_t reg(const Row& r) const { return values_[r.offset >> 2]; }
  void reset_register(const Row& r) { values_[r.offset >> 2] = r.reset; }
  void reset_registers() {
    for (const Row* r : table_) reset_register(*r);
  }
  // `live` of a register that changes with time whatever the model's state.
  bool always(const Row&) const { return true; }

 private:
  // What an access needs of one byte offset in the window: the row of the
  // register that begins there, and the widths a read or a write may use
  // (none where no register begins, or where the access kind forbids it).
  struct Slot {
    const Row* row = nullptr;
    uint8_t read_widths = 0, write_widths = 0;
  };

  M& self() { return static_cast<M&>(*this); }
  // The guest error of an access the table refuses.
  [[gnu::cold]] void refuse(bool write, uint32_t off, unsigned width) {
    const Row* r = off < size() ? slots_[off].row : nullptr;
    if (!r)
      refuse_unknown(write, off);
    else if (r->access == (write ? Access::RO : Access::WO))
      refuse_kind(write, r->name);
    else
      refuse_width(write, width, r->name);
  }

  std::span<const Row* const> table_;
  std::vector<Slot> slots_;  // by offset in the window
};

}  // namespace emu
