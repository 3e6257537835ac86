#include "peripherals/bdma.h"

#include <string>

#include "peripherals/regs.h"

namespace emu {

namespace {

// Every register resets to 0.
constexpr RegDef kRegs[] = {
    {"BDCON", Bdma::BDCON, 0, 0x0F, Access::RW},         {"BDISRC", Bdma::BDISRC, 0, 0xFFFFFFFF, Access::RW},
    {"BDIDES", Bdma::BDIDES, 0, 0xFFFFFFFF, Access::RW}, {"BDICNT", Bdma::BDICNT, 0, 0xFFFFFFFF, Access::RW},
    {"BDCSRC", Bdma::BDCSRC, 0, 0, Access::RO},          {"BDCDES", Bdma::BDCDES, 0, 0, Access::RO},
    {"BDCCNT", Bdma::BDCCNT, 0, 0, Access::RO},
};

constexpr uint32_t kAddrMask = 0x0FFFFFFF;
constexpr uint32_t kCountMask = 0xFFFFF;
constexpr unsigned kSteReady = 0, kSteRunning = 1, kSteTerminal = 2;
constexpr unsigned kDirInc = 1, kDirDec = 2, kDirFixed = 3;
constexpr unsigned kIntsEveryUnit = 2, kIntsTerminal = 3;

}  // namespace

Bdma::Bdma(Context& ctx, unsigned channel)
    : Peripheral(ctx, channel == 0 ? "bdma0" : "bdma1", channel == 0 ? kBase0 : kBase1, kSize),
      channel_(channel) {
  reset();
}

void Bdma::reset() {
  con_ = isrc_ = ides_ = icnt_ = 0;
  csrc_ = cdes_ = ccnt_ = 0;
  ste_ = kSteReady;
}

uint32_t Bdma::mmio_read(uint32_t addr, unsigned) {
  switch (addr - base()) {
    case BDCON:
      return (con_ & 0x0C) | (ste_ << 4);
    case BDISRC:
      return isrc_;
    case BDIDES:
      return ides_;
    case BDICNT:
      return icnt_;
    case BDCSRC:
      return (isrc_ & ~kAddrMask) | csrc_;
    case BDCDES:
      return (ides_ & ~kAddrMask) | cdes_;
    case BDCCNT:
      return ccnt_;
  }
  ctx_.guest_error(name(), "read of unknown offset 0x" + std::to_string(addr - base()));
  return 0;
}

void Bdma::mmio_write(uint32_t addr, uint32_t value, unsigned) {
  uint32_t off = addr - base();
  const RegDef* reg = find_reg(kRegs, off);
  if (!reg) {
    ctx_.guest_error(name(), "write of unknown offset 0x" + std::to_string(off));
    return;
  }
  if (reg->access == Access::RO) {
    ctx_.guest_error(name(), "write to read-only " + std::string(reg->name));
    return;
  }
  value &= reg->writable;
  switch (off) {
    case BDCON:
      con_ = value & 0x0C;  // CMD clears itself
      if ((value & 3) == 3) {
        icnt_ &= ~CNT_EN;
        ste_ = kSteReady;
      } else if (value & 3) {
        ctx_.unimplemented(name(), "BDCON CMD " + std::to_string(value & 3));
      }
      break;
    case BDISRC:
      isrc_ = value;
      break;
    case BDIDES:
      ides_ = value;
      break;
    case BDICNT: {
      bool was = enabled();
      icnt_ = value;
      if (enabled() && !was) start();
      break;
    }
  }
}

void Bdma::start() {
  csrc_ = isrc_ & kAddrMask;
  cdes_ = ides_ & kAddrMask;
  ccnt_ = icnt_ & kCountMask;
  ste_ = kSteRunning;
  unsigned qsc = icnt_ >> 30;
  if (!(channel_ == 0 && qsc == kIis))
    ctx_.unimplemented(name(), "request source QSC " + std::to_string(qsc));
  if (ccnt_ == 0) {
    terminal_count();
    return;
  }
  if (on_enable) on_enable();
}

uint32_t Bdma::step(uint32_t addr, unsigned dir, unsigned unit) {
  if (dir == kDirInc) return (addr + unit) & kAddrMask;
  if (dir == kDirDec) return (addr - unit) & kAddrMask;
  return addr;
}

bool Bdma::request(unsigned src) {
  if (!enabled() || (icnt_ >> 30) != src || ccnt_ == 0) return false;
  unsigned dst = isrc_ >> 30;
  if (dst == 3) {
    ctx_.guest_error(name(), "BDISRC data size 11");
    return false;
  }
  unsigned unit = 1u << dst;
  unsigned dal = (isrc_ >> 28) & 3, das = (ides_ >> 28) & 3;
  if (dal == 0 || das == 0) ctx_.guest_error(name(), "address direction 00");
  Bus& bus = ctx_.bus();
  uint32_t v = unit == 1 ? bus.read8(csrc_) : unit == 2 ? bus.read16(csrc_) : bus.read32(csrc_);
  if (unit == 1)
    bus.write8(cdes_, uint8_t(v));
  else if (unit == 2)
    bus.write16(cdes_, uint16_t(v));
  else
    bus.write32(cdes_, v);
  bus.notify_external_write(cdes_, unit);
  csrc_ = step(csrc_, dal, unit);
  cdes_ = step(cdes_, das, unit);
  ccnt_ = ccnt_ > unit ? ccnt_ - unit : 0;
  unsigned ints = (icnt_ >> 22) & 3;
  if (ccnt_ == 0)
    terminal_count();
  else if (ints == kIntsEveryUnit)
    signal();
  return true;
}

void Bdma::terminal_count() {
  unsigned ints = (icnt_ >> 22) & 3;
  ste_ = kSteTerminal;
  if (ints == kIntsTerminal || ints == kIntsEveryUnit) signal();
  if (icnt_ & CNT_AR) {
    csrc_ = isrc_ & kAddrMask;
    cdes_ = ides_ & kAddrMask;
    ccnt_ = icnt_ & kCountMask;
    if (ccnt_ != 0) ste_ = kSteRunning;
  } else {
    icnt_ &= ~CNT_EN;
  }
}

void Bdma::signal() { ctx_.irq_pulse(irq_bit()); }

}  // namespace emu
