/*
 * Moves bytes between the register window and a simulated serial line, with at most one scheduled
 * event per direction. A UTXH write queues a byte in tx_, start_tx moves it to the shifter, and
 * tx_done hands it to the sink and starts the next. Incoming bytes wait in host_rx_ until plan_rx
 * schedules rx_arrive, which moves one into rx_ for URXH to read. Nothing polls, so code that
 * makes room or switches a direction on must call plan_rx or start_tx itself. After a change to a
 * queue or a setting, update_irq works out the interrupt lines afresh.
 */
#include "peripherals/uart.h"

#include <cmath>
#include <cstdio>

namespace emu {

namespace {

// The rates a terminal offers, and how far the line may be from the nearest
// one before it is a board risk.
constexpr double kStandardRates[] = {300,   600,   1200,  2400,   4800,   9600,   14400, 19200,
                                     28800, 38400, 57600, 115200, 230400, 460800, 921600};
constexpr double kRateTolerance = 0.015;

constexpr uint32_t kFifoEnable = 1u << 0, kRxFifoReset = 1u << 1, kTxFifoReset = 1u << 2;
constexpr uint32_t kRxLevelType = 1u << 8, kTxLevelType = 1u << 9;
// Byte counts, indexed by UFCON bits 5:4 here and bits 7:6 for transmit. Receive requests at or
// above its entry, transmit at or below, so transmit code 0 requests only once the FIFO is empty.
constexpr unsigned kRxTrigger[4] = {4, 8, 12, 16};
constexpr unsigned kTxTrigger[4] = {0, 4, 8, 12};

}  // namespace

using enum Access;

// Every write ends with the interrupt lines recomputed. UFCON b1 and b2 reset
// the FIFOs and read 0. UMSTAT reads CTS active.
// clang-format off
const Uart::Row Uart::ULCON = {"ULCON", 0x00, 0x00, 0x7f, RW, nullptr, &Uart::write_ulcon};
const Uart::Row Uart::UCON = {"UCON", 0x04, 0x00, 0x3ff, RW, nullptr, &Uart::write_ucon};
const Uart::Row Uart::UFCON = {"UFCON", 0x08, 0x00, 0xf7, RW, nullptr, &Uart::write_ufcon};
const Uart::Row Uart::UMCON = {"UMCON", 0x0c, 0x00, 0x11, RW, nullptr, &Uart::write_setting};
// The reset value 0x6 agrees with what read_utrstat computes for empty queues and an idle shifter.
const Uart::Row Uart::UTRSTAT = {"UTRSTAT", 0x10, 0x6, 0x0, RO, &Uart::read_utrstat};
const Uart::Row Uart::UERSTAT = {"UERSTAT", 0x14, 0x0, 0x0, RO, &Uart::read_uerstat};
const Uart::Row Uart::UFSTAT = {"UFSTAT", 0x18, 0x0, 0x0, RO, &Uart::read_ufstat};
const Uart::Row Uart::UMSTAT = {"UMSTAT", 0x1c, 0x1, 0x0, RO};
const Uart::Row Uart::UTXH = {"UTXH", 0x20, 0x0, 0xff, WO, nullptr, &Uart::write_utxh};
const Uart::Row Uart::URXH = {"URXH", 0x24, 0x0, 0x0, RO, &Uart::read_urxh};
const Uart::Row Uart::UBRDIV = {"UBRDIV", 0x28, 0x0, 0xffff, RW, nullptr, &Uart::write_setting};
// clang-format on
const Uart::Row* const Uart::kTable[] = {&ULCON,  &UCON,   &UFCON, &UMCON, &UTRSTAT, &UERSTAT,
                                         &UFSTAT, &UMSTAT, &UTXH,  &URXH,  &UBRDIV};

Uart::Uart(Context& ctx, unsigned index, uint32_t base)
    : RegisterModel(ctx, index == 0 ? "uart0" : "uart1", base, kSize, kTable), index_(index) {
  reset();
}

void Uart::reset() {
  // A character still on the line must not complete after the reset, when its byte and the queues
  // are gone.
  if (tx_event_) ctx_.scheduler().cancel(tx_event_);
  if (rx_event_) ctx_.scheduler().cancel(rx_event_);
  tx_event_ = rx_event_ = 0;
  reset_registers();
  tx_.clear();
  rx_.clear();
  tx_busy_ = false;
  rx_req_ = tx_req_ = false;
  rate_checked_ = false;
  // The terminal's pending bytes (host_rx_) belong to the other end of the line.
  update_irq();
}

bool Uart::fifo_mode() const { return (reg(UFCON) & kFifoEnable) != 0; }

// With ULCON 3 (8 data bits, no parity, one stop bit) and UBRDIV 34 a character is 10 bits, so 10
// * 16 * 35 = 5600 cycles.
uint64_t Uart::char_cycles() const {
  uint32_t ulcon = reg(ULCON);
  unsigned data = 5 + (ulcon & 3);
  unsigned stop = (ulcon >> 2 & 1) ? 2 : 1;
  unsigned parity = (ulcon >> 5 & 1) ? 1 : 0;  // parity codes 1xx
  uint64_t bits = 1 + data + parity + stop;
  return bits * 16 * (uint64_t(reg(UBRDIV)) + 1);
}

// Three bytes received and sixteen waiting to be sent read as 0x203: count 3 in the low bits, bit
// 9 for the full transmit side.
uint32_t Uart::read_ufstat(const Row&) {
  uint32_t v = 0;
  if (rx_.size() >= kFifoDepth)
    v |= 1u << 8;
  else
    v |= uint32_t(rx_.size());
  if (tx_.size() >= kFifoDepth)
    v |= 1u << 9;
  else
    v |= uint32_t(tx_.size()) << 4;
  return v;
}

uint32_t Uart::read_utrstat(const Row&) {
  uint32_t v = 0;
  if (!rx_.empty()) v |= 1u << 0;
  if (tx_.empty()) v |= 1u << 1;
  // The byte in the shifter has already left tx_, so after the last byte bit 2 comes on one
  // character time later than bit 1.
  if (tx_.empty() && !tx_busy_) v |= 1u << 2;
  return v;
}

void Uart::receive(uint8_t byte) {
  host_rx_.push_back(byte);
  plan_rx();
}

// May be called at any time: it does nothing while a character is under way, and the byte stays in
// host_rx_ until it arrives. The duration is fixed when scheduled, so a later divisor or format
// write affects only the next character.
void Uart::plan_rx() {
  if (rx_event_ || host_rx_.empty()) return;
  if ((reg(UCON) & 3) == 0) return;  // receiver off: the byte waits at the terminal
  if (rx_.size() >= rx_capacity()) return;
  rx_event_ = ctx_.scheduler().schedule_in(char_cycles(), name() + ".rx", rx_callback());
}

void Uart::rx_arrive(uint64_t) {
  rx_event_ = 0;
  // Checked again because UFCON may have changed during the character: with the FIFO switched off
  // the capacity drops from 16 to 1. A byte that does not fit stays at the head of host_rx_.
  if (!host_rx_.empty() && rx_.size() < rx_capacity()) {
    rx_.push_back(host_rx_.front());
    host_rx_.pop_front();
  }
  update_irq();
  plan_rx();
}

void Uart::start_tx() {
  // With transmit mode 0 the byte stays in tx_ until write_ucon enables the transmitter and calls
  // here again.
  if (tx_busy_ || tx_.empty() || (reg(UCON) >> 2 & 3) == 0) return;
  shifter_ = tx_.front();
  tx_.pop_front();
  tx_busy_ = true;
  tx_event_ = ctx_.scheduler().schedule_in(char_cycles(), name() + ".tx", tx_callback());
}

void Uart::tx_done(uint64_t) {
  tx_event_ = 0;
  tx_busy_ = false;
  if (sink_) sink_(shifter_);
  // Runs after the sink has taken shifter_, which it overwrites, and before update_irq, so that
  // the trigger check sees the count with the next byte removed.
  start_tx();
  update_irq();
}

void Uart::update_irq() {
  uint32_t ucon = reg(UCON), ufcon = reg(UFCON);
  bool rx_cond = false, tx_cond = false;
  if ((ucon & 3) == 1) rx_cond = fifo_mode() ? rx_.size() >= kRxTrigger[(ufcon >> 4) & 3] : !rx_.empty();
  if ((ucon >> 2 & 3) == 1) tx_cond = fifo_mode() ? tx_.size() <= kTxTrigger[(ufcon >> 6) & 3] : tx_.empty();
  // Pulse type requests once when the condition arises; level type keeps
  // requesting while it holds.
  auto drive = [&](unsigned bit, bool cond, bool level_type, bool& before) {
    ctx_.irq_level(bit, level_type && cond);
    if (!level_type && cond && !before) ctx_.irq_pulse(bit);
    before = cond;
  };
  drive(index_ == 0 ? 7 : 6, rx_cond, (ucon & kRxLevelType) != 0, rx_req_);
  drive(index_ == 0 ? 3 : 2, tx_cond, (ucon & kTxLevelType) != 0, tx_req_);
}

uint32_t Uart::read_uerstat(const Row& r) {
  uint32_t v = reg(r);
  reg(r) = 0;
  return v;
}

uint32_t Uart::read_urxh(const Row&) {
  if (rx_.empty()) return 0;
  check_rate();
  uint8_t b = rx_.front();
  rx_.pop_front();
  // Lets rx_req_ fall if the count dropped below the trigger; the plan_rx after it uses the freed
  // place for a byte the terminal holds back.
  update_irq();
  plan_rx();
  return b;
}

void Uart::write_setting(const Row& r, uint32_t v) {
  reg(r) = v;
  update_irq();
}

void Uart::write_ulcon(const Row& r, uint32_t v) {
  if (v & (1u << 6)) ctx_.unimplemented(name(), "infrared mode");
  write_setting(r, v);
}

void Uart::write_ucon(const Row& r, uint32_t v) {
  if ((v & 3) >= 2 || (v >> 2 & 3) >= 2) ctx_.unimplemented(name(), "DMA transfer modes");
  if (v & (3u << 4)) ctx_.unimplemented(name(), "send break and loopback");
  // Stored first because start_tx, plan_rx and update_irq all read UCON. Modes 2 and 3 still move
  // bytes, but update_irq requests interrupts for mode 1 only.
  reg(r) = v;
  start_tx();
  plan_rx();
  update_irq();
}

void Uart::write_ufcon(const Row& r, uint32_t v) {
  if (v & kRxFifoReset) rx_.clear();
  // Drops the waiting bytes only; one already in the shifter is still sent.
  if (v & kTxFifoReset) tx_.clear();
  reg(r) = v & ~(kRxFifoReset | kTxFifoReset);
  plan_rx();
  update_irq();
}

// The line's rate against the nearest standard rate, once per divisor and
// MCLK, when the firmware sends or takes a byte: the divisor may be written
// before the PLL is set.
void Uart::check_rate() {
  const uint32_t mclk = ctx_.mclk(), div = reg(UBRDIV);
  if (rate_checked_ && mclk == checked_mclk_ && div == checked_div_) return;
  rate_checked_ = true;
  checked_mclk_ = mclk;
  checked_div_ = div;
  const double baud = double(mclk) / 16.0 / (double(div) + 1.0);
  double nearest = kStandardRates[0];
  // Logarithms compare ratios, so a rate twice too high is as far off as one half too low. UBRDIV
  // 34 at 64 MHz gives about 114286 baud, 0.8 % below 115200 and within tolerance.
  for (double r : kStandardRates)
    if (std::fabs(std::log(baud / r)) < std::fabs(std::log(baud / nearest))) nearest = r;
  const double off = baud / nearest - 1.0;
  if (std::fabs(off) <= kRateTolerance) return;
  char what[128];
  std::snprintf(what, sizeof what, "UBRDIV %u at %.6g MHz: %.0f baud, %+.1f %% from %.0f (more than 1.5 %%)",
                div, mclk / 1e6, baud, off * 100, nearest);
  ctx_.board_risk(name(), BoardRisk::UartBaud, what);
}

void Uart::write_utxh(const Row&, uint32_t v) {
  check_rate();
  if (tx_.size() >= tx_capacity()) {
    ctx_.guest_error(name(), "UTXH written while the transmit buffer is full");
  } else {
    tx_.push_back(uint8_t(v));
    // With an idle transmitter and no FIFO, tx_ goes from 1 back to 0 inside this call. This
    // update clears tx_req_, so the last one can pulse for the register emptying again.
    update_irq();  // the count rose above the trigger level, if only for a moment
    start_tx();
  }
  update_irq();
}

// host_rx_ is the console input the terminal has not yet sent.
void Uart::save_model(StateWriter& w) const {
  w.byte_queue(tx_);
  w.byte_queue(rx_);
  w.byte_queue(host_rx_);
  w.boolean(tx_busy_);
  w.u8(shifter_);
  w.u64(tx_event_);
  w.u64(rx_event_);
  w.boolean(rx_req_);
  w.boolean(tx_req_);
  w.boolean(rate_checked_);
  w.u32(checked_mclk_);
  w.u32(checked_div_);
}

// Reads the fields in exactly the order save_model writes them; change both together.
void Uart::load_model(StateReader& r) {
  tx_ = r.byte_queue();
  rx_ = r.byte_queue();
  host_rx_ = r.byte_queue();
  tx_busy_ = r.boolean();
  shifter_ = r.u8();
  tx_event_ = r.u64();
  rx_event_ = r.u64();
  rx_req_ = r.boolean();
  tx_req_ = r.boolean();
  rate_checked_ = r.boolean();
  checked_mclk_ = r.u32();
  checked_div_ = r.u32();
  // A callback cannot be saved, only its event id, so pending events are bound to this object
  // again; id 0 means none was pending.
  if (tx_event_) ctx_.scheduler().rebind(tx_event_, tx_callback());
  if (rx_event_) ctx_.scheduler().rebind(rx_event_, rx_callback());
}

}  // namespace emu
