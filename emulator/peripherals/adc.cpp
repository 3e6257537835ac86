#include "peripherals/adc.h"

namespace emu {

namespace {

constexpr uint32_t kFlag = 1u << 6;
constexpr uint32_t kSleep = 1u << 5;
constexpr uint32_t kInputShift = 2, kInputMask = 0x7;
constexpr uint32_t kReadStart = 1u << 1;
constexpr uint32_t kEnableStart = 1u << 0;
constexpr uint32_t kResultMask = 0x3ff;
constexpr uint32_t kClocksPerConversion = 16;

constexpr RegDef kRegs[] = {
    {"ADCCON", 0x00, 0x20, 0x3f, Access::RW},  // FLAG is read-only
    {"ADCPSR", 0x04, 0x00, 0xff, Access::RW},
    {"ADCDAT", 0x08, 0x00, 0x00, Access::RO},
};

}  // namespace

Adc::Adc(Context& ctx) : Peripheral(ctx, "adc", kBase, kSize) {}

void Adc::reset() {
  if (event_) ctx_.scheduler().cancel(event_);
  event_ = 0;
  adccon_ = kRegs[0].reset;
  adcpsr_ = kRegs[1].reset;
  adcdat_ = kRegs[2].reset;
}

void Adc::set_input(unsigned channel, uint16_t value) {
  if (channel < kInputs) inputs_[channel] = uint16_t(value & kResultMask);
}

uint64_t Adc::conversion_cycles() const { return uint64_t(kClocksPerConversion) * 2 * (adcpsr_ + 1); }

void Adc::start() {
  if (adccon_ & kSleep) return;  // standby: the request stays pending in bit 0
  unsigned channel = (adccon_ >> kInputShift) & kInputMask;
  sample_ = (source ? source(channel) : inputs_[channel]) & kResultMask;
  adccon_ &= ~(kEnableStart | kFlag);
  if (event_) ctx_.scheduler().cancel(event_);
  event_ =
      ctx_.scheduler().schedule_in(conversion_cycles(), "adc.conversion", [this](uint64_t) { finish(); });
}

void Adc::finish() {
  event_ = 0;
  adcdat_ = sample_;
  adccon_ |= kFlag;
  ctx_.irq_pulse(kIrqBit);
}

bool Adc::mmio_time_dependent(uint32_t addr) const {
  return addr - kBase == kRegs[2].offset && (adccon_ & kReadStart);
}

uint32_t Adc::mmio_read(uint32_t addr, unsigned) {
  const RegDef* def = read_at(ctx_, name(), kRegs, kBase, addr);
  if (!def) return 0;
  switch (def->offset) {
    case 0x00:
      return adccon_;
    case 0x04:
      return adcpsr_;
    default: {
      uint32_t v = adcdat_;
      if (adccon_ & kReadStart) start();
      return v;
    }
  }
}

void Adc::mmio_write(uint32_t addr, uint32_t value, unsigned) {
  const RegDef* def = write_at(ctx_, name(), kRegs, kBase, addr);
  if (!def) return;
  if (def->offset == 0x04) {
    adcpsr_ = value & def->writable;
    return;
  }
  adccon_ = (adccon_ & kFlag) | (value & def->writable);
  if (adccon_ & kEnableStart) start();
}

}  // namespace emu
