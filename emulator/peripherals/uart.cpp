#include "peripherals/uart.h"

#include "peripherals/regs.h"

namespace emu {

namespace {

enum : uint32_t {
  ULCON = 0x00,
  UCON = 0x04,
  UFCON = 0x08,
  UMCON = 0x0c,
  UTRSTAT = 0x10,
  UERSTAT = 0x14,
  UFSTAT = 0x18,
  UMSTAT = 0x1c,
  UTXH = 0x20,
  URXH = 0x24,
  UBRDIV = 0x28,
};

constexpr RegDef kRegs[] = {
    {"ULCON", ULCON, 0x00, 0x7f, Access::RW},   {"UCON", UCON, 0x00, 0x3ff, Access::RW},
    {"UFCON", UFCON, 0x00, 0xf1, Access::RW},  // b1, b2 reset the FIFOs and read 0
    {"UMCON", UMCON, 0x00, 0x11, Access::RW},   {"UTRSTAT", UTRSTAT, 0x6, 0x0, Access::RO},
    {"UERSTAT", UERSTAT, 0x0, 0x0, Access::RO}, {"UFSTAT", UFSTAT, 0x0, 0x0, Access::RO},
    {"UMSTAT", UMSTAT, 0x1, 0x0, Access::RO},   {"UTXH", UTXH, 0x0, 0xff, Access::WO},
    {"URXH", URXH, 0x0, 0x0, Access::RO},       {"UBRDIV", UBRDIV, 0x0, 0xffff, Access::RW},
};

constexpr uint32_t kFifoEnable = 1u << 0, kRxFifoReset = 1u << 1, kTxFifoReset = 1u << 2;
constexpr uint32_t kRxLevelType = 1u << 8, kTxLevelType = 1u << 9;
constexpr unsigned kRxTrigger[4] = {4, 8, 12, 16};
constexpr unsigned kTxTrigger[4] = {0, 4, 8, 12};

}  // namespace

Uart::Uart(Context& ctx, unsigned index, uint32_t base)
    : Peripheral(ctx, index == 0 ? "uart0" : "uart1", base, kSize), index_(index) {
  reset();
}

void Uart::reset() {
  if (tx_event_) ctx_.scheduler().cancel(tx_event_);
  if (rx_event_) ctx_.scheduler().cancel(rx_event_);
  tx_event_ = rx_event_ = 0;
  ulcon_ = ucon_ = ufcon_ = umcon_ = ubrdiv_ = 0;
  uerstat_ = 0;
  tx_.clear();
  rx_.clear();
  tx_busy_ = false;
  rx_req_ = tx_req_ = false;
  // The terminal's pending bytes (host_rx_) belong to the other end of the line.
  update_irq();
}

bool Uart::fifo_mode() const { return (ufcon_ & kFifoEnable) != 0; }

uint64_t Uart::char_cycles() const {
  unsigned data = 5 + (ulcon_ & 3);
  unsigned stop = (ulcon_ >> 2 & 1) ? 2 : 1;
  unsigned parity = (ulcon_ >> 5 & 1) ? 1 : 0;  // parity codes 1xx
  uint64_t bits = 1 + data + parity + stop;
  return bits * 16 * (uint64_t(ubrdiv_) + 1);
}

uint32_t Uart::ufstat() const {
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

uint32_t Uart::utrstat() const {
  uint32_t v = 0;
  if (!rx_.empty()) v |= 1u << 0;
  if (tx_.empty()) v |= 1u << 1;
  if (tx_.empty() && !tx_busy_) v |= 1u << 2;
  return v;
}

void Uart::receive(uint8_t byte) {
  host_rx_.push_back(byte);
  plan_rx();
}

void Uart::plan_rx() {
  if (rx_event_ || host_rx_.empty()) return;
  if ((ucon_ & 3) == 0) return;  // receiver off: the byte waits at the terminal
  if (rx_.size() >= rx_capacity()) return;
  rx_event_ =
      ctx_.scheduler().schedule_in(char_cycles(), name() + ".rx", [this](uint64_t when) { rx_arrive(when); });
}

void Uart::rx_arrive(uint64_t) {
  rx_event_ = 0;
  if (!host_rx_.empty() && rx_.size() < rx_capacity()) {
    rx_.push_back(host_rx_.front());
    host_rx_.pop_front();
  }
  update_irq();
  plan_rx();
}

void Uart::start_tx() {
  if (tx_busy_ || tx_.empty() || (ucon_ >> 2 & 3) == 0) return;
  shifter_ = tx_.front();
  tx_.pop_front();
  tx_busy_ = true;
  tx_event_ =
      ctx_.scheduler().schedule_in(char_cycles(), name() + ".tx", [this](uint64_t when) { tx_done(when); });
}

void Uart::tx_done(uint64_t) {
  tx_event_ = 0;
  tx_busy_ = false;
  if (sink_) sink_(shifter_);
  start_tx();
  update_irq();
}

void Uart::update_irq() {
  bool rx_cond = false, tx_cond = false;
  if ((ucon_ & 3) == 1) rx_cond = fifo_mode() ? rx_.size() >= kRxTrigger[(ufcon_ >> 4) & 3] : !rx_.empty();
  if ((ucon_ >> 2 & 3) == 1)
    tx_cond = fifo_mode() ? tx_.size() <= kTxTrigger[(ufcon_ >> 6) & 3] : tx_.empty();
  // Pulse type requests once when the condition arises; level type keeps
  // requesting while it holds.
  auto drive = [&](unsigned bit, bool cond, bool level_type, bool& before) {
    ctx_.irq_level(bit, level_type && cond);
    if (!level_type && cond && !before) ctx_.irq_pulse(bit);
    before = cond;
  };
  drive(index_ == 0 ? 7 : 6, rx_cond, (ucon_ & kRxLevelType) != 0, rx_req_);
  drive(index_ == 0 ? 3 : 2, tx_cond, (ucon_ & kTxLevelType) != 0, tx_req_);
}

uint32_t Uart::mmio_read(uint32_t addr, unsigned) {
  uint32_t off = addr - base();
  switch (off) {
    case ULCON:
      return ulcon_;
    case UCON:
      return ucon_;
    case UFCON:
      return ufcon_;
    case UMCON:
      return umcon_;
    case UTRSTAT:
      return utrstat();
    case UERSTAT: {
      uint32_t v = uerstat_;
      uerstat_ = 0;
      return v;
    }
    case UFSTAT:
      return ufstat();
    case UMSTAT:
      return 1;  // CTS active
    case URXH: {
      if (rx_.empty()) return 0;
      uint8_t b = rx_.front();
      rx_.pop_front();
      update_irq();
      plan_rx();
      return b;
    }
    case UBRDIV:
      return ubrdiv_;
    default:
      break;
  }
  unreadable(ctx_, name(), kRegs, off);
  return 0;
}

void Uart::mmio_write(uint32_t addr, uint32_t value, unsigned) {
  uint32_t off = addr - base();
  const RegDef* r = write_target(ctx_, name(), kRegs, off);
  if (!r) return;
  value &= r->writable | (off == UFCON ? kRxFifoReset | kTxFifoReset : 0);
  switch (off) {
    case ULCON:
      if (value & (1u << 6)) ctx_.unimplemented(name(), "infrared mode");
      ulcon_ = value;
      break;
    case UCON:
      if ((value & 3) >= 2 || (value >> 2 & 3) >= 2) ctx_.unimplemented(name(), "DMA transfer modes");
      if (value & (3u << 4)) ctx_.unimplemented(name(), "send break and loopback");
      ucon_ = value;
      start_tx();
      plan_rx();
      break;
    case UFCON:
      if (value & kRxFifoReset) rx_.clear();
      if (value & kTxFifoReset) tx_.clear();
      ufcon_ = value & r->writable;
      plan_rx();
      break;
    case UMCON:
      umcon_ = value;
      break;
    case UTXH:
      if (tx_.size() >= tx_capacity()) {
        ctx_.guest_error(name(), "UTXH written while the transmit buffer is full");
        break;
      }
      tx_.push_back(uint8_t(value));
      update_irq();  // the count rose above the trigger level, if only for a moment
      start_tx();
      break;
    case UBRDIV:
      ubrdiv_ = value;
      break;
  }
  update_irq();
}

}  // namespace emu
