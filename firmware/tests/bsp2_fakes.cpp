#include "bsp2_fakes.h"

#include <gtest/gtest.h>

#include "adc.h"
#include "leds.h"
#include "power.h"
#include "s3c44b0x.h"
#include "system.h"
#include "testbus.h"
#include "timers.h"

namespace {

constexpr uint32_t kPenUp = 1u << 2;   // PDATG bit 2 is 1 while the panel is free
constexpr uint32_t kPcongGpg2 = 0x30;  // PG2's field: 00 input, 11 EINT2

struct State {
  uint64_t now = 0;
  std::vector<fake::PowerCall> power;
  std::vector<uint16_t> timeouts;
  bool left_lit = false, right_lit = false;
  uint64_t t3_start = 0, t3_deadline = 0;
  std::deque<fake::Touch> touches;
  bool started = false;  // the front touch has a start time
  uint64_t press_at = 0;
  unsigned index = 0, bad = 0;
  fake::SampleHook hook = nullptr;
  unsigned function_reads = 0;
};
State s;

bool pressed() {
  if (s.touches.empty()) return false;
  if (!s.started) {
    s.started = true;
    s.press_at = s.now + s.touches.front().gap_us;
  }
  if (s.now < s.press_at) return false;
  if (s.now < s.press_at + s.touches.front().hold_us) return true;
  s.touches.pop_front();  // released
  s.started = false;
  ++s.index;
  return false;
}

// PDATG bit 2: the pen's level. Read while PG2 is not a plain input it is
// undefined on the chip: the first such read fails the test at once (the pen's
// level is still returned, so that the driver's waits end).
uint32_t read_pdatg() {
  if ((testbus::get(PCONG.address) & kPcongGpg2) != 0 && s.function_reads++ == 0)
    ADD_FAILURE() << "PDATG read while PG2 is in a function (PCONG 0x" << std::hex
                  << testbus::get(PCONG.address) << "): the pen's level is undefined there";
  return pressed() ? 0u : kPenUp;
}

}  // namespace

namespace fake {

uint64_t now_us() { return s.now; }
const std::vector<PowerCall>& power_calls() { return s.power; }
const std::vector<uint16_t>& timeout_starts() { return s.timeouts; }
void set_leds(bool left_lit, bool right_lit) {
  s.left_lit = left_lit;
  s.right_lit = right_lit;
}
void queue_touch(const Touch& t) { s.touches.push_back(t); }
size_t touches_left() { return s.touches.size(); }
unsigned bad_samples() { return s.bad; }
unsigned pen_reads_in_function_mode() { return s.function_reads; }
void on_sample(SampleHook h) { s.hook = h; }

void reset() {
  testbus::reset();
  s = State{};
  testbus::on_relax([] { s.now += kPollUs; });
  testbus::on_read(PDATG.address, read_pdatg);
}

}  // namespace fake

// ---- the other modules' interfaces -------------------------------------------------
void power_on(uint8 device) { s.power.push_back({true, device}); }
void power_off(uint8 device) { s.power.push_back({false, device}); }

void sw_delay_ms(uint16 n) { s.now += uint64_t(n) * 1000; }
void timer3_start(void) { s.t3_start = s.now; }
uint16 timer3_stop(void) {
  const uint64_t ticks = (s.now - s.t3_start) / 100;  // 0.1 ms
  return static_cast<uint16>(ticks > 0xffff ? 0xffff : ticks);
}
void timer3_start_timeout(uint16 n) {
  s.timeouts.push_back(n);
  s.t3_deadline = s.now + uint64_t(n) * 100;
}
uint16 timer3_timeout(void) { return s.now >= s.t3_deadline ? 1 : 0; }

void adc_init(void) {}
void adc_on(void) {}
void adc_off(void) {}
uint16 adc_getSample(uint8 ch) {
  s.now += 10000;  // the settling wait before the conversions
  const uint32_t pattern = testbus::get(PDATE.address);
  if (s.touches.empty() || !pressed()) {
    ++s.bad;
    return 0;
  }
  if (s.hook) s.hook(s.index);
  const fake::Touch& t = s.touches.front();
  if (ch == ADC_AIN1 && pattern == 0x60) return t.vx;
  if (ch == ADC_AIN0 && pattern == 0x90) return t.vy;
  ++s.bad;
  return 0;
}

uint8 led_status(uint8 led) {
  bool lit = true;
  if (led & LEFT_LED) lit = lit && s.left_lit;
  if (led & RIGHT_LED) lit = lit && s.right_lit;
  return lit ? 1 : 0;
}

void isr_TS_dummy(void) {}
void isr_BDMA0_dummy(void) {}
