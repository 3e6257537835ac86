#include "peripherals/intc.h"

#include <array>

#include "core/cpu.h"
#include "peripherals/regs.h"

namespace emu {

namespace {

enum : uint32_t {
  INTCON = 0x00,
  INTPND = 0x04,
  INTMOD = 0x08,
  INTMSK = 0x0c,
  I_PSLV = 0x10,
  I_PMST = 0x14,
  I_CSLV = 0x18,
  I_CMST = 0x1c,
  I_ISPR = 0x20,
  I_ISPC = 0x24,
  F_ISPR = 0x38,
  F_ISPC = 0x3c,
};

constexpr uint32_t kSourceMask = (1u << Intc::kSources) - 1;

constexpr RegDef kRegs[] = {
    {"INTCON", INTCON, 0x7, 0x7, Access::RW},
    {"INTPND", INTPND, 0x0, 0x0, Access::RO},
    {"INTMOD", INTMOD, 0x0, kSourceMask, Access::RW},
    {"INTMSK", INTMSK, 0x07ffffff, 0x07ffffff, Access::RW},
    {"I_PSLV", I_PSLV, 0x1b1b1b1b, 0xffffffff, Access::RW},
    {"I_PMST", I_PMST, 0x1f1b, 0x1fff, Access::RW},
    {"I_CSLV", I_CSLV, 0x1b1b1b1b, 0x0, Access::RO},
    {"I_CMST", I_CMST, 0x1b, 0x0, Access::RO},
    {"I_ISPR", I_ISPR, 0x0, 0x0, Access::RO},
    {"I_ISPC", I_ISPC, 0x0, kSourceMask, Access::W1C},
    {"F_ISPR", F_ISPR, 0x0, 0x0, Access::RO},
    {"F_ISPC", F_ISPC, 0x0, kSourceMask, Access::W1C},
};

constexpr uint32_t kIntconV = 1u << 2;  // 1 = non-vectored
constexpr uint32_t kIntconI = 1u << 1;  // 1 = IRQ line disabled
constexpr uint32_t kIntconF = 1u << 0;  // 1 = FIQ line disabled

// The slave units: four programmable slots (priority from one byte of I_PSLV,
// MSB pair first) and two fixed inputs below them.
struct Group {
  std::array<unsigned, 4> slot;
  std::array<unsigned, 2> fixed;
  unsigned pslv_shift;
  unsigned fixed_bit;  // I_PMST FxSy: 1 = fixed priority
};
constexpr Group kGroups[4] = {
    {{25, 24, 23, 22}, {21, 20}, 24, 11},  // mGA: EINT0-3, EINT4567, TICK
    {{19, 18, 17, 16}, {15, 14}, 16, 10},  // mGB: ZDMA0/1, BDMA0/1, WDT, UERR01
    {{13, 12, 11, 10}, {9, 8}, 8, 9},      // mGC: TIMER0-3, TIMER4, TIMER5
    {{7, 6, 5, 4}, {3, 2}, 0, 8},          // mGD: URXD0/1, IIC, SIO, UTXD0/1
};
constexpr unsigned kMasterFixed[2] = {1, 0};  // RTC alarm, then ADC, lowest of all

constexpr const char* kNames[Intc::kSources] = {
    "ADC",    "RTC",    "UTXD1",  "UTXD0",    "SIO",    "IIC",    "URXD1", "URXD0", "TIMER5",
    "TIMER4", "TIMER3", "TIMER2", "TIMER1",   "TIMER0", "UERR01", "WDT",   "BDMA1", "BDMA0",
    "ZDMA1",  "ZDMA0",  "TICK",   "EINT4567", "EINT3",  "EINT2",  "EINT1", "EINT0"};

constexpr uint32_t kVectors[Intc::kSources] = {0xc0, 0xa0, 0x94, 0x90, 0x8c, 0x88, 0x84, 0x80, 0x74,
                                               0x70, 0x6c, 0x68, 0x64, 0x60, 0x54, 0x50, 0x4c, 0x48,
                                               0x44, 0x40, 0x34, 0x30, 0x2c, 0x28, 0x24, 0x20};

}  // namespace

Intc::Intc(Context& ctx, Cpu* cpu) : Peripheral(ctx, "intc", kBase, kSize), cpu_(cpu) { reset(); }

void Intc::reset() {
  intcon_ = find_reg(kRegs, INTCON)->reset;
  intpnd_ = 0;
  intmod_ = 0;
  intmsk_ = find_reg(kRegs, INTMSK)->reset;
  pslv_ = find_reg(kRegs, I_PSLV)->reset;
  pmst_ = find_reg(kRegs, I_PMST)->reset;
  levels_ = 0;
  in_service_ = 0;
  rotate_reported_ = false;
  update_irq();
}

uint32_t Intc::vector_of(unsigned bit) { return bit < kSources ? kVectors[bit] : 0x18; }
const char* Intc::source_name(unsigned bit) { return bit < kSources ? kNames[bit] : "?"; }

int Intc::highest(uint32_t candidates) const {
  candidates &= kSourceMask;
  if (!candidates) return -1;
  // Groups in master order: by their I_PMST field, ties by group letter.
  std::array<unsigned, 4> order{0, 1, 2, 3};
  auto gprio = [&](unsigned g) { return (pmst_ >> (6 - 2 * g)) & 3; };
  for (unsigned i = 1; i < 4; ++i)
    for (unsigned j = i; j > 0 && gprio(order[j]) < gprio(order[j - 1]); --j)
      std::swap(order[j], order[j - 1]);
  for (unsigned g : order) {
    const Group& grp = kGroups[g];
    uint32_t byte = (pslv_ >> grp.pslv_shift) & 0xff;
    for (unsigned level = 0; level < 4; ++level)
      for (unsigned s = 0; s < 4; ++s)
        if (((byte >> (6 - 2 * s)) & 3) == level && (candidates >> grp.slot[s] & 1)) return int(grp.slot[s]);
    for (unsigned f : grp.fixed)
      if (candidates >> f & 1) return int(f);
  }
  for (unsigned f : kMasterFixed)
    if (candidates >> f & 1) return int(f);
  return -1;
}

void Intc::request(unsigned bit) {
  if (bit >= kSources) return;
  intpnd_ |= 1u << bit;
  update_irq();
}

void Intc::set_level(unsigned bit, bool active) {
  if (bit >= kSources) return;
  if (active) {
    levels_ |= 1u << bit;
    intpnd_ |= 1u << bit;
  } else {
    levels_ &= ~(1u << bit);
  }
  update_irq();
}

uint32_t Intc::acknowledge_irq() {
  bool global_masked = intmsk_ >> kGlobalBit & 1;
  uint32_t ready = global_masked ? 0 : intpnd_ & ~intmsk_ & ~intmod_ & kSourceMask;
  int bit = highest(ready);
  if (bit < 0) return 0x18;  // the line dropped: the ordinary vector
  if (!in_service_) in_service_ = 1u << bit;
  ctx_.trace().event(ctx_.seconds(ctx_.now()), "irq", {{"source", kNames[bit]}, {"bit", unsigned(bit)}});
  if (intcon_ & kIntconV) return 0x18;
  return kVectors[bit];
}

uint32_t Intc::mmio_read(uint32_t addr, unsigned) {
  uint32_t off = addr - kBase;
  switch (off) {
    case INTCON:
      return intcon_;
    case INTPND:
      return intpnd_;
    case INTMOD:
      return intmod_;
    case INTMSK:
      return intmsk_;
    case I_PSLV:
    case I_CSLV:
      return pslv_;
    case I_PMST:
      return pmst_;
    case I_CMST:
      return pmst_ & 0xff;
    case I_ISPR: {
      if (in_service_) return in_service_;
      bool global_masked = intmsk_ >> kGlobalBit & 1;
      int bit = global_masked ? -1 : highest(intpnd_ & ~intmsk_ & ~intmod_);
      return bit < 0 ? 0 : 1u << bit;
    }
    case F_ISPR: {
      bool global_masked = intmsk_ >> kGlobalBit & 1;
      return global_masked ? 0 : intpnd_ & ~intmsk_ & intmod_ & kSourceMask;
    }
    default:
      break;
  }
  unreadable(ctx_, name(), kRegs, off);
  return 0;
}

void Intc::mmio_write(uint32_t addr, uint32_t value, unsigned) {
  uint32_t off = addr - kBase;
  const RegDef* r = write_target(ctx_, name(), kRegs, off);
  if (!r) return;
  value &= r->writable;
  switch (off) {
    case INTCON:
      intcon_ = value;
      break;
    case INTMOD:
      intmod_ = value;
      break;
    case INTMSK:
      intmsk_ = value;
      break;
    case I_PSLV:
      pslv_ = value;
      break;
    case I_PMST:
      pmst_ = value;
      if ((pmst_ & 0x1f00) != 0x1f00 && !rotate_reported_) {
        rotate_reported_ = true;
        ctx_.unimplemented(name(), "rotating priority (I_PMST fixed bits cleared)");
      }
      break;
    case I_ISPC:
      intpnd_ &= ~(value & ~intmod_);
      in_service_ &= ~value;
      intpnd_ |= levels_ & value & ~intmod_;
      break;
    case F_ISPC:
      intpnd_ &= ~(value & intmod_);
      intpnd_ |= levels_ & value & intmod_;
      break;
    default:
      break;
  }
  update_irq();
}

void Intc::update_irq() {
  bool global_masked = intmsk_ >> kGlobalBit & 1;
  uint32_t ready = global_masked ? 0 : intpnd_ & ~intmsk_ & kSourceMask;
  irq_ = !(intcon_ & kIntconI) && (ready & ~intmod_) != 0;
  fiq_ = !(intcon_ & kIntconF) && (ready & intmod_) != 0;
  if (cpu_) {
    cpu_->set_irq_line(irq_);
    cpu_->set_fiq_line(fiq_);
  }
}

}  // namespace emu
