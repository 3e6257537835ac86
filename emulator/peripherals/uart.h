// UART0 of the S3C44B0X (window 0x01D00000-0x01D0002B; UART1 is the same block
// at +0x4000).
//
// Registers: ULCON, UCON, UFCON, UMCON, UTRSTAT, UERSTAT, UFSTAT, UMSTAT, UTXH,
// URXH, UBRDIV. Interrupt lines URXD0 (bit 7), UTXD0 (bit 3), UERR01 (bit 14)
// (URXD1 6, UTXD1 2 for UART1).
//
// Behaviour:
// - 16-byte transmit and receive FIFOs when UFCON.0 is set, a single holding
//   register each otherwise. UFSTAT: Rx count [3:0], Tx count [7:4], Rx full
//   b8, Tx full b9; a full FIFO reads a count of 0 with its full bit set.
// - A character takes (1 start + data + parity + stop bits) * 16 * (UBRDIV + 1)
//   MCLK cycles on the line in either direction. Transmitted bytes leave the
//   Tx FIFO one character time apart and reach the console sink when their
//   last bit has been sent.
// - receive(byte): the terminal on the other end of the line sends a byte. The
//   terminal waits while the receive FIFO is full, so no byte of a script or a
//   console-in file is lost to an overrun.
// - Interrupts (UCON modes 01): Rx when a byte arrives (non-FIFO) or the count
//   reaches the trigger level; Tx when the holding register empties (non-FIFO)
//   or the count falls to the trigger level; pulse or level type per UCON b8/b9.
// - A rate (MCLK / 16 / (UBRDIV + 1)) more than 1.5 % off the nearest standard
//   rate is a board risk (uart-baud), looked at when the firmware writes UTXH
//   or reads a byte from URXH.
//
// Not modelled: infrared mode, break, loopback, modem lines (CTS reads
// active), the Rx time-out interrupt, DMA modes (reported as unimplemented).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "peripherals/regs.h"

namespace emu {

class Uart : public RegisterModel<Uart> {
 public:
  static constexpr uint32_t kBase0 = 0x01d00000, kSize = 0x2c;
  static constexpr unsigned kFifoDepth = 16;

  // `index` 0 or 1 selects the interrupt bits.
  Uart(Context& ctx, unsigned index, uint32_t base);
  void reset() override;

  // The terminal sends a byte (queued behind earlier ones, one character time each).
  void receive(uint8_t byte);
  size_t receive_backlog() const { return host_rx_.size(); }
  // Every byte as it leaves the transmitter.
  void set_sink(std::function<void(uint8_t)> fn) { sink_ = std::move(fn); }

  uint64_t char_cycles() const;  // one character on the line, MCLK cycles
  unsigned tx_count() const { return unsigned(tx_.size()); }
  unsigned rx_count() const { return unsigned(rx_.size()); }
  bool tx_idle() const { return tx_.empty() && !tx_busy_; }

 private:
  // The register table (uart.cpp).
  static const Row ULCON, UCON, UFCON, UMCON, UTRSTAT, UERSTAT, UFSTAT, UMSTAT, UTXH, URXH, UBRDIV;
  static const Row* const kTable[];

  void write_setting(const Row& r, uint32_t v);  // kept, then the lines follow
  void write_ulcon(const Row& r, uint32_t v);
  void write_ucon(const Row& r, uint32_t v);
  void write_ufcon(const Row& r, uint32_t v);
  void write_utxh(const Row& r, uint32_t v);
  uint32_t read_utrstat(const Row& r);
  uint32_t read_uerstat(const Row& r);
  uint32_t read_ufstat(const Row& r);
  uint32_t read_urxh(const Row& r);
  bool fifo_mode() const;
  unsigned rx_capacity() const { return fifo_mode() ? kFifoDepth : 1; }
  unsigned tx_capacity() const { return fifo_mode() ? kFifoDepth : 1; }
  void start_tx();
  void tx_done(uint64_t when);
  void plan_rx();
  void rx_arrive(uint64_t when);
  void update_irq();
  Scheduler::Callback tx_callback() {
    return [this](uint64_t when) { tx_done(when); };
  }
  Scheduler::Callback rx_callback() {
    return [this](uint64_t when) { rx_arrive(when); };
  }
  void save_model(StateWriter& w) const override;
  void load_model(StateReader& r) override;
  void check_rate();

  unsigned index_;
  std::deque<uint8_t> tx_, rx_, host_rx_;
  bool tx_busy_ = false;  // a byte is in the shifter
  uint8_t shifter_ = 0;
  Scheduler::EventId tx_event_ = 0, rx_event_ = 0;
  bool rx_req_ = false, tx_req_ = false;  // request conditions last seen (pulse edges)
  std::function<void(uint8_t)> sink_;
  bool rate_checked_ = false;  // the rate at checked_mclk_, checked_div_ is known
  uint32_t checked_mclk_ = 0, checked_div_ = 0;
};

}  // namespace emu
