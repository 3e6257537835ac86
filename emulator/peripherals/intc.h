// Interrupt controller of the S3C44B0X (window 0x01E00000-0x01E0003F).
//
// Registers: INTCON, INTPND, INTMOD, INTMSK (bit 26 the global mask), I_PSLV,
// I_PMST, I_CSLV, I_CMST, I_ISPR, I_ISPC, F_ISPR, F_ISPC. Drives the core's
// nIRQ and nFIQ lines and, in vectored mode, supplies the source's vector
// address on the IRQ entry (Cpu::irq_vector).
//
// Behaviour:
// - A request latches its INTPND bit whether or not the source is masked; only
//   I_ISPC / F_ISPC (write 1 to clear) clear it. A level source (set_level)
//   latches again after a clear for as long as it stays active.
// - nIRQ is asserted while (INTPND & ~INTMSK & ~INTMOD) != 0, the global mask
//   is clear and INTCON.I is 0; nFIQ likewise with INTMOD and INTCON.F.
// - Priority: four slave units (groups A-D, four programmable slots ordered by
//   I_PSLV plus two fixed inputs, lowest in their group) under a master unit
//   that orders the groups by I_PMST and then takes RTC alarm and ADC last.
//   With the reset values EINT0 is the highest source and ADC the lowest.
// - I_ISPR: the source chosen when the core takes the IRQ (latched until
//   I_ISPC clears it); while nothing is in service it reads as the
//   highest-priority pending unmasked IRQ source, the one that would be
//   served next. F_ISPR reads the pending unmasked FIQ sources.
//
// Not modelled: the rotating priority modes (reported once as unimplemented;
// arbitration stays fixed). I_CSLV and I_CMST read the programmed priorities.
#pragma once

#include <cstdint>

#include "peripherals/regs.h"

namespace emu {

class Cpu;

class Intc : public RegisterModel<Intc> {
 public:
  static constexpr uint32_t kBase = 0x01e00000, kSize = 0x40;
  static constexpr unsigned kSources = 26;
  static constexpr unsigned kGlobalBit = 26;

  Intc(Context& ctx, Cpu* cpu);
  void reset() override;

  // Requests by INTPND bit number (0 ADC ... 25 EINT0).
  void request(unsigned bit);                 // latch once (pulse or edge)
  void set_level(unsigned bit, bool active);  // re-latches while active

  // The IRQ entry of the core: latches I_ISPR and returns the vector address
  // (0x20 + ... per source in vectored mode, 0x18 in non-vectored mode).
  uint32_t acknowledge_irq();

  // The highest-priority bit among `candidates`, or -1 when none is set.
  int highest(uint32_t candidates) const;
  static uint32_t vector_of(unsigned bit);  // vectored-mode address of a source
  static const char* source_name(unsigned bit);

  uint32_t pending() const { return reg(INTPND); }
  uint32_t mask() const { return reg(INTMSK); }
  uint32_t mode() const { return reg(INTMOD); }
  bool irq_line() const { return irq_; }
  bool fiq_line() const { return fiq_; }

 private:
  // The register table (intc.cpp).
  static const Row INTCON, INTPND, INTMOD, INTMSK, I_PSLV, I_PMST, I_CSLV, I_CMST, I_ISPR, I_ISPC, F_ISPR,
      F_ISPC;
  static const Row* const kTable[];

  void write_line(const Row& r, uint32_t v);  // a register the lines depend on
  void write_pmst(const Row& r, uint32_t v);
  uint32_t read_cslv(const Row& r);
  uint32_t read_cmst(const Row& r);
  uint32_t read_ispr(const Row& r);
  uint32_t read_fispr(const Row& r);
  void write_ispc(const Row& r, uint32_t v);
  void write_fispc(const Row& r, uint32_t v);
  uint32_t ready() const;  // pending unmasked sources, none while the global mask is set
  void update_irq();
  void save_model(StateWriter& w) const override;
  void load_model(StateReader& r) override;

  Cpu* cpu_;
  uint32_t levels_ = 0;      // sources whose request line is held active
  uint32_t in_service_ = 0;  // I_ISPR latched at the IRQ entry
  bool irq_ = false, fiq_ = false;
  bool rotate_reported_ = false;
};

}  // namespace emu
