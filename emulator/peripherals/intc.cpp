/*
 * Turns interrupt requests into the core's two interrupt lines. request() and set_level() latch
 * bits in INTPND, ready() drops the masked ones, and INTMOD divides the rest between IRQ and FIQ.
 * Code here that changes one of these registers or INTCON finishes with update_irq(), because the
 * lines are computed there and would otherwise go stale. highest() arbitrates both for the IRQ
 * entry and for a read of I_ISPR, so the two agree while nothing is in service. Taking an IRQ does
 * not clear its pending bit; the guest does that through I_ISPC.
 */
#include "peripherals/intc.h"

#include <array>

#include "core/cpu.h"

namespace emu {

namespace {

// Bits 0-25, 0x03ffffff. Bit 26 of INTMSK is the global mask and must not be taken for a source.
constexpr uint32_t kSourceMask = (1u << Intc::kSources) - 1;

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

// Indexed by INTPND bit. Each group spans 0x20 bytes but uses only six words, so the address is
// not linear in the bit: bit 20 is at 0x34, bit 19 at 0x40.
constexpr uint32_t kVectors[Intc::kSources] = {0xc0, 0xa0, 0x94, 0x90, 0x8c, 0x88, 0x84, 0x80, 0x74,
                                               0x70, 0x6c, 0x68, 0x64, 0x60, 0x54, 0x50, 0x4c, 0x48,
                                               0x44, 0x40, 0x34, 0x30, 0x2c, 0x28, 0x24, 0x20};

}  // namespace

using enum Access;

// clang-format off
const Intc::Row Intc::INTCON = {"INTCON", 0x00, 0x7, 0x7, RW, nullptr, &Intc::write_line};
const Intc::Row Intc::INTPND = {"INTPND", 0x04, 0x0, 0x0, RO};
const Intc::Row Intc::INTMOD = {"INTMOD", 0x08, 0x0, kSourceMask, RW, nullptr, &Intc::write_line};
const Intc::Row Intc::INTMSK = {"INTMSK", 0x0c, 0x07ffffff, 0x07ffffff, RW, nullptr, &Intc::write_line};
const Intc::Row Intc::I_PSLV = {"I_PSLV", 0x10, 0x1b1b1b1b, 0xffffffff, RW, nullptr, &Intc::write_line};
const Intc::Row Intc::I_PMST = {"I_PMST", 0x14, 0x1f1b, 0x1fff, RW, nullptr, &Intc::write_pmst};
const Intc::Row Intc::I_CSLV = {"I_CSLV", 0x18, 0x1b1b1b1b, 0x0, RO, &Intc::read_cslv};
const Intc::Row Intc::I_CMST = {"I_CMST", 0x1c, 0x1b, 0x0, RO, &Intc::read_cmst};
const Intc::Row Intc::I_ISPR = {"I_ISPR", 0x20, 0x0, 0x0, RO, &Intc::read_ispr};
const Intc::Row Intc::I_ISPC = {"I_ISPC", 0x24, 0x0, kSourceMask, WO, nullptr, &Intc::write_ispc};
const Intc::Row Intc::F_ISPR = {"F_ISPR", 0x38, 0x0, 0x0, RO, &Intc::read_fispr};
const Intc::Row Intc::F_ISPC = {"F_ISPC", 0x3c, 0x0, kSourceMask, WO, nullptr, &Intc::write_fispc};
// clang-format on
const Intc::Row* const Intc::kTable[] = {&INTCON, &INTPND, &INTMOD, &INTMSK, &I_PSLV, &I_PMST,
                                         &I_CSLV, &I_CMST, &I_ISPR, &I_ISPC, &F_ISPR, &F_ISPC};

// cpu_ has to be set before reset() runs, since reset() ends by driving the core's lines.
Intc::Intc(Context& ctx, Cpu* cpu) : RegisterModel(ctx, "intc", kBase, kSize, kTable), cpu_(cpu) { reset(); }

// Held levels are forgotten too, so a device whose line is still active must call set_level()
// again to be seen.
void Intc::reset() {
  reset_registers();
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
  // Group 0 has the top two bits of the low byte. The reset value 0x1b is 00 01 10 11, which gives
  // groups 0-3 the priorities 0-3; a smaller number is served first.
  auto gprio = [&](unsigned g) { return (reg(I_PMST) >> (6 - 2 * g)) & 3; };
  // Insertion sort with a strict comparison, so groups with equal fields keep their letter order.
  for (unsigned i = 1; i < 4; ++i)
    for (unsigned j = i; j > 0 && gprio(order[j]) < gprio(order[j - 1]); --j)
      std::swap(order[j], order[j - 1]);
  for (unsigned g : order) {
    const Group& grp = kGroups[g];
    uint32_t byte = (reg(I_PSLV) >> grp.pslv_shift) & 0xff;
    // Looks for a requesting slot at level 0 first, then 1 to 3. If the guest gives two slots the
    // same level, the lower slot index wins. With byte 0xe4 (11 10 01 00) the slots are tried in
    // the order 3, 2, 1, 0.
    for (unsigned level = 0; level < 4; ++level)
      for (unsigned s = 0; s < 4; ++s)
        if (((byte >> (6 - 2 * s)) & 3) == level && (candidates >> grp.slot[s] & 1)) return int(grp.slot[s]);
    for (unsigned f : grp.fixed)
      if (candidates >> f & 1) return int(f);
  }
  for (unsigned f : kMasterFixed)
    if (candidates >> f & 1) return int(f);
  // The groups and kMasterFixed together cover all 26 bits, so a non-empty set has already
  // returned by this point.
  return -1;
}

void Intc::request(unsigned bit) {
  if (bit >= kSources) return;
  reg(INTPND) |= 1u << bit;
  update_irq();
}

void Intc::set_level(unsigned bit, bool active) {
  if (bit >= kSources) return;
  if (active) {
    levels_ |= 1u << bit;
    reg(INTPND) |= 1u << bit;
  } else {
    // Only the level is dropped. The INTPND bit stays latched until the guest clears it.
    levels_ &= ~(1u << bit);
  }
  update_irq();
}

uint32_t Intc::ready() const {
  if (reg(INTMSK) >> kGlobalBit & 1) return 0;
  return reg(INTPND) & ~reg(INTMSK) & kSourceMask;
}

uint32_t Intc::acknowledge_irq() {
  // FIQ sources are left out: they have no part in vector selection or I_ISPR.
  int bit = highest(ready() & ~reg(INTMOD));
  if (bit < 0) return 0x18;  // the line dropped: the ordinary vector
  // An entry taken while another source is in service returns its own vector, but the first source
  // stays latched.
  if (!in_service_) in_service_ = 1u << bit;
  ctx_.trace_event("irq", {{"source", kNames[bit]}, {"bit", unsigned(bit)}});
  if (reg(INTCON) & kIntconV) return 0x18;
  return kVectors[bit];
}

uint32_t Intc::read_cslv(const Row&) { return reg(I_PSLV); }
uint32_t Intc::read_cmst(const Row&) { return reg(I_PMST) & 0xff; }

// Reading does not latch anything: with nothing in service the answer is worked out afresh and may
// change as requests arrive.
uint32_t Intc::read_ispr(const Row&) {
  if (in_service_) return in_service_;
  int bit = highest(ready() & ~reg(INTMOD));
  return bit < 0 ? 0 : 1u << bit;
}

uint32_t Intc::read_fispr(const Row&) { return ready() & reg(INTMOD); }

void Intc::write_line(const Row& r, uint32_t v) {
  reg(r) = v;
  update_irq();
}

void Intc::write_pmst(const Row& r, uint32_t v) {
  reg(r) = v;
  if ((v & 0x1f00) != 0x1f00 && !rotate_reported_) {
    rotate_reported_ = true;
    ctx_.unimplemented(name(), "rotating priority (I_PMST fixed bits cleared)");
  }
  update_irq();
}

// Clears the written IRQ bits, then puts back those whose level is still active. With INTMOD 0,
// INTPND 0x2001 and levels_ 0x2000, writing 0x2001 leaves 0x2000: TIMER0 is pending again, ADC is
// gone. Bits in FIQ mode keep their pending state here.
void Intc::write_ispc(const Row&, uint32_t v) {
  uint32_t irq = v & ~reg(INTMOD);
  reg(INTPND) = (reg(INTPND) & ~irq) | (levels_ & irq);
  in_service_ &= ~v;
  update_irq();
}

void Intc::write_fispc(const Row&, uint32_t v) {
  uint32_t fiq = v & reg(INTMOD);
  reg(INTPND) = (reg(INTPND) & ~fiq) | (levels_ & fiq);
  update_irq();
}

// Recomputes both lines from scratch, so calling it more than once does no harm. INTCON gates only
// the lines, not ready(), so I_ISPR still shows a pending source while the IRQ line is disabled.
// cpu_ may be null; irq_ and fiq_ are kept up to date regardless.
void Intc::update_irq() {
  uint32_t now = ready();
  irq_ = !(reg(INTCON) & kIntconI) && (now & ~reg(INTMOD)) != 0;
  fiq_ = !(reg(INTCON) & kIntconF) && (now & reg(INTMOD)) != 0;
  if (cpu_) {
    cpu_->set_irq_line(irq_);
    cpu_->set_fiq_line(fiq_);
  }
}

// irq_ and fiq_ are not saved because load_model() derives them again. The field order must match
// load_model().
void Intc::save_model(StateWriter& w) const {
  w.u32(levels_);
  w.u32(in_service_);
  w.boolean(rotate_reported_);
}

void Intc::load_model(StateReader& r) {
  levels_ = r.u32();
  in_service_ = r.u32();
  rotate_reported_ = r.boolean();
  update_irq();  // the core's lines follow the restored registers
}

}  // namespace emu
