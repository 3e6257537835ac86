// BDMA: one bridge DMA channel of the S3C44B0X. BDMA0 at 0x01F80000, BDMA1 at
// 0x01F80020, 0x20 bytes each; interrupt lines BDMA0 (INTPND bit 17) and BDMA1
// (bit 16).
//
// Registers: BDCON (INT [7:6], STE [5:4] read-only, QDS [3:2], CMD [1:0]),
// BDISRC (DST size [31:30], DAL direction [29:28], address [27:0]), BDIDES
// (TDM [31:30], DAS [29:28], address [27:0]), BDICNT (QSC [31:30], INTS
// [23:22], AR b21, EN b20, ICNT [19:0] bytes), and the read-only current
// registers BDCSRC, BDCDES, BDCCNT.
//
// Setting EN loads the current registers from the initial ones. Each request
// of the source QSC selects moves one unit (1, 2 or 4 bytes by DST) through
// Context::bus() and lowers the count by its size. At terminal count STE reads
// 10; INTS 11 raises the interrupt there, INTS 10 after every unit; without AR
// EN clears and the channel stops, with AR the current registers reload and
// the channel goes on (STE back to 01). CMD 11 cancels: EN clears, STE 00.
//
// Not modelled: the bus cycles a transfer takes (a unit moves at the instant of
// its request), external requests (QDS), and the request sources other than
// the IIS (UART, SIO, timer: reported once as unimplemented). Choices where the
// manual is ambiguous: BDCON INT [7:6] reads 0; a byte count of 0 at enable is
// terminal count at once; direction code 00 is a guest error and keeps the
// address fixed.
#pragma once

#include <cstdint>
#include <functional>

#include "peripherals/regs.h"

namespace emu {

class Bdma : public RegisterModel<Bdma> {
 public:
  static constexpr uint32_t kBase0 = 0x01F80000, kBase1 = 0x01F80020, kSize = 0x20;
  // Request sources (BDICNT QSC).
  enum Source : unsigned { kQsc01 = 1, kQsc10 = 2, kQsc11 = 3 };
  static constexpr unsigned kIis = kQsc01;  // on BDMA0

  static constexpr uint32_t CNT_EN = 1u << 20, CNT_AR = 1u << 21;

  // channel 0 or 1
  Bdma(Context& ctx, unsigned channel);

  void reset() override;

  // A request from source `src`: moves one unit when the channel is enabled
  // for that source. True when a unit moved.
  bool request(unsigned src);
  // Called when the channel is enabled, so a requester whose line is already
  // active can be served (the IIS's service_dma).
  std::function<void()> on_enable;

  bool enabled() const { return reg(BDICNT) & CNT_EN; }
  unsigned irq_bit() const { return channel_ == 0 ? 17 : 16; }
  uint32_t current_count() const { return reg(BDCCNT); }

 private:
  // The register table (bdma.cpp). The current registers keep the current
  // address and count.
  static const Row BDCON, BDISRC, BDIDES, BDICNT, BDCSRC, BDCDES, BDCCNT;
  static const Row* const kTable[];

  uint32_t read_bdcon(const Row& r);
  void write_bdcon(const Row& r, uint32_t v);
  void write_bdicnt(const Row& r, uint32_t v);
  uint32_t read_current(const Row& r);  // BDCSRC, BDCDES: with the initial register's top bits
  void load_current();                  // the current registers from the initial ones
  void start();
  void terminal_count();
  void signal();  // the channel's interrupt request (a pulse source)
  static uint32_t step(uint32_t addr, unsigned dir, unsigned unit);
  void save_model(StateWriter& w) const override;
  void load_model(StateReader& r) override;

  unsigned channel_;
  unsigned ste_ = 0;
};

}  // namespace emu
