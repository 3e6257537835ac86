/*
 * Models a conversion as one scheduled event between start() and finish(). Starting samples the
 * input and clears the start bit and FLAG; finishing publishes the sample, sets FLAG and pulses
 * the interrupt. Control writes and data reads can both start one, and event_ is nonzero just
 * while a conversion is pending.
 */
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

}  // namespace

using enum Access;

// ADCCON's FLAG (b6) is read-only.
// clang-format off
const Adc::Row Adc::ADCCON = {"ADCCON", 0x00, 0x20, 0x3f, RW, nullptr, &Adc::write_adccon};
const Adc::Row Adc::ADCPSR = {"ADCPSR", 0x04, 0x00, 0xff, RW};
const Adc::Row Adc::ADCDAT = {
    "ADCDAT", 0x08, 0x00, 0x00, RO, &Adc::read_adcdat, nullptr, 0, &Adc::read_starts};
// clang-format on
const Adc::Row* const Adc::kTable[] = {&ADCCON, &ADCPSR, &ADCDAT};

Adc::Adc(Context& ctx) : RegisterModel(ctx, "adc", kBase, kSize, kTable) {}

void Adc::reset() {
  // Without the cancel, a conversion begun before the reset would still finish after it. The
  // values given to set_input are kept.
  if (event_) ctx_.scheduler().cancel(event_);
  event_ = 0;
  reset_registers();
}

void Adc::set_input(unsigned channel, uint16_t value) {
  if (channel < kInputs) inputs_[channel] = uint16_t(value & kResultMask);
}

// ADCPSR 0 gives 32 cycles, 255 gives 8192.
uint64_t Adc::conversion_cycles() const { return uint64_t(kClocksPerConversion) * 2 * (reg(ADCPSR) + 1); }

void Adc::start() {
  if (reg(ADCCON) & kSleep) return;  // standby: the request stays pending in bit 0
  unsigned channel = (reg(ADCCON) >> kInputShift) & kInputMask;
  // The sample waits in sample_, so ADCDAT keeps showing the previous result until finish().
  sample_ = (source ? source(channel) : inputs_[channel]) & kResultMask;
  reg(ADCCON) &= ~(kEnableStart | kFlag);
  // A restart drops the old event, so just one finish() follows.
  if (event_) ctx_.scheduler().cancel(event_);
  event_ = ctx_.scheduler().schedule_in(conversion_cycles(), "adc.conversion", finish_callback());
}

void Adc::finish() {
  event_ = 0;
  reg(ADCDAT) = sample_;
  reg(ADCCON) |= kFlag;
  ctx_.irq_pulse(kIrqBit);
}

bool Adc::read_starts(const Row&) const { return reg(ADCCON) & kReadStart; }

uint32_t Adc::read_adcdat(const Row& r) {
  // The read returns the last finished result; the conversion it starts shows up in a later read.
  uint32_t v = reg(r);
  if (reg(ADCCON) & kReadStart) start();
  return v;
}

void Adc::write_adccon(const Row& r, uint32_t v) {
  // Carrying the old FLAG over lets a write without a start leave it alone. A request held back by
  // SLEEP begins once a write clears SLEEP with bit 0 set.
  reg(r) = (reg(r) & kFlag) | v;
  if (reg(r) & kEnableStart) start();
}

void Adc::save_model(StateWriter& w) const {
  w.u32(sample_);
  for (uint16_t v : inputs_) w.u16(v);
  w.u64(event_);
}

void Adc::load_model(StateReader& r) {
  sample_ = r.u32();
  for (uint16_t& v : inputs_) v = r.u16();
  event_ = r.u64();
  // A callback cannot be stored in a save state, so the restored event id is tied to a new one.
  if (event_) ctx_.scheduler().rebind(event_, finish_callback());
}

}  // namespace emu
