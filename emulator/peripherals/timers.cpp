/*
 * Computes the count of each timer on demand instead of stepping it: a running timer keeps its
 * starting count, the cycle it started from (`anchor`) and the cycles per count, plus one
 * scheduler event for its underflow. TCON writes load, freeze or resume a timer, and TCFG writes
 * freeze and resume those whose period changed. The underflow raises the interrupt and then either
 * reloads from the buffer registers and plans the next one, or stops. A running timer must have a
 * nonzero per_count, because the count is found by dividing by it.
 */
#include "peripherals/timers.h"

namespace emu {

namespace {

constexpr uint32_t kTcfg1DmaShift = 24, kTcfg1DmaMask = 0xf;
constexpr uint32_t kMuxExternal = 0x4;  // 01xx: /32 for timers 0-3, external clock for 4-5
constexpr uint32_t kMuxReserved = 0x8;

}  // namespace

using enum Access;

// TCNTOn reads the count of timer n (its row's unit), which changes with time
// alone.
// clang-format off
const Timers::Row Timers::TCFG0 = {"TCFG0", 0x00, 0, 0xffffffff, RW, nullptr, &Timers::write_tcfg0};
const Timers::Row Timers::TCFG1 = {"TCFG1", 0x04, 0, 0x0fffffff, RW, nullptr, &Timers::write_tcfg1};
const Timers::Row Timers::TCON = {"TCON", 0x08, 0, 0x07ffff1f, RW, nullptr, &Timers::write_tcon};
// Buffer writes are just stored; a timer takes them up at its next load, by a TCON update or a
// reload.
const Timers::Row Timers::TCNTB0 = {"TCNTB0", 0x0c, 0, 0xffff, RW};
const Timers::Row Timers::TCMPB0 = {"TCMPB0", 0x10, 0, 0xffff, RW};
const Timers::Row Timers::TCNTO0 = {
    "TCNTO0", 0x14, 0, 0, RO, &Timers::read_tcnto, nullptr, 0, &Timers::always};
const Timers::Row Timers::TCNTB1 = {"TCNTB1", 0x18, 0, 0xffff, RW};
const Timers::Row Timers::TCMPB1 = {"TCMPB1", 0x1c, 0, 0xffff, RW};
const Timers::Row Timers::TCNTO1 = {
    "TCNTO1", 0x20, 0, 0, RO, &Timers::read_tcnto, nullptr, 1, &Timers::always};
const Timers::Row Timers::TCNTB2 = {"TCNTB2", 0x24, 0, 0xffff, RW};
const Timers::Row Timers::TCMPB2 = {"TCMPB2", 0x28, 0, 0xffff, RW};
const Timers::Row Timers::TCNTO2 = {
    "TCNTO2", 0x2c, 0, 0, RO, &Timers::read_tcnto, nullptr, 2, &Timers::always};
const Timers::Row Timers::TCNTB3 = {"TCNTB3", 0x30, 0, 0xffff, RW};
const Timers::Row Timers::TCMPB3 = {"TCMPB3", 0x34, 0, 0xffff, RW};
const Timers::Row Timers::TCNTO3 = {
    "TCNTO3", 0x38, 0, 0, RO, &Timers::read_tcnto, nullptr, 3, &Timers::always};
const Timers::Row Timers::TCNTB4 = {"TCNTB4", 0x3c, 0, 0xffff, RW};
const Timers::Row Timers::TCMPB4 = {"TCMPB4", 0x40, 0, 0xffff, RW};
const Timers::Row Timers::TCNTO4 = {
    "TCNTO4", 0x44, 0, 0, RO, &Timers::read_tcnto, nullptr, 4, &Timers::always};
const Timers::Row Timers::TCNTB5 = {"TCNTB5", 0x48, 0, 0xffff, RW};
const Timers::Row Timers::TCNTO5 = {
    "TCNTO5", 0x4c, 0, 0, RO, &Timers::read_tcnto, nullptr, 5, &Timers::always};
// clang-format on
const Timers::Row* const Timers::kTable[] = {&TCFG0,  &TCFG1,  &TCON,   &TCNTB0, &TCMPB0, &TCNTO0, &TCNTB1,
                                             &TCMPB1, &TCNTO1, &TCNTB2, &TCMPB2, &TCNTO2, &TCNTB3, &TCMPB3,
                                             &TCNTO3, &TCNTB4, &TCMPB4, &TCNTO4, &TCNTB5, &TCNTO5};
// Timer 5 has no compare register, hence the null that load() checks for.
const Timers::Buffers Timers::kBuffers[kTimers] = {{&TCNTB0, &TCMPB0}, {&TCNTB1, &TCMPB1},
                                                   {&TCNTB2, &TCMPB2}, {&TCNTB3, &TCMPB3},
                                                   {&TCNTB4, &TCMPB4}, {&TCNTB5, nullptr}};

Timers::Timers(Context& ctx) : RegisterModel(ctx, "timers", kBase, kSize, kTable) {}

void Timers::reset() {
  for (auto& t : t_) {
    // Cancel before the Timer is wiped: the id would be lost and the old event would still reach
    // underflow().
    if (t.event) ctx_.scheduler().cancel(t.event);
    t = Timer{};
  }
  reset_registers();
}

void Timers::load(unsigned n) {
  t_[n].count = reg(*kBuffers[n].cntb);
  t_[n].tcmp = kBuffers[n].cmpb ? reg(*kBuffers[n].cmpb) : 0;
}

// Gives MCLK cycles per count, or 0 when the timer has no clock. Each prescaler byte of TCFG0
// serves two timers. With prescaler 15 and mux 1, a count lasts (15 + 1) * 4 = 64 cycles.
uint64_t Timers::cycles_per_count(unsigned n) const {
  uint32_t prescaler = (reg(TCFG0) >> (8 * (n / 2))) & 0xff;
  uint32_t mux = (reg(TCFG1) >> (4 * n)) & 0xf;
  uint32_t divider;
  if (mux & kMuxExternal) {
    if (n >= 4) return 0;  // TCLK is not connected on this board
    divider = 32;
  } else {
    // Codes 0 to 3 divide by 2, 4, 8 and 16. Bit 3 of the code is ignored here; write_tcfg1
    // reports it.
    divider = 2u << (mux & 0x3);
  }
  return uint64_t(prescaler + 1) * divider;
}

// TCNTOn holds until the timer's next count (its underflow is an event).
uint64_t Timers::mmio_stable_until(uint32_t addr, uint64_t now) const {
  for (const Row* r : {&TCNTO0, &TCNTO1, &TCNTO2, &TCNTO3, &TCNTO4, &TCNTO5}) {
    if (addr - kBase != r->offset) continue;
    const Timer& t = t_[r->unit];
    if (!t.running || t.per_count == 0 || now < t.anchor) return now;
    const uint64_t done = (now - t.anchor) / t.per_count;
    if (done >= t.count) return now;
    // With anchor 1000 and 64 cycles per count, one count is done at cycle 1100, and the value
    // next changes at 1000 + 2 * 64 = 1128.
    return t.anchor + (done + 1) * t.per_count;
  }
  return now;
}

uint32_t Timers::count(unsigned n) const {
  const Timer& t = t_[n];
  if (!t.running) return t.count;
  // Counting from 100 at 64 cycles per count, 640 cycles after the anchor the result is 100 - 10 =
  // 90.
  uint64_t done = (ctx_.now() - t.anchor) / t.per_count;
  // The underflow event reloads; until it has run the count rests at 0.
  return done >= t.count ? 0 : t.count - uint32_t(done);
}

void Timers::freeze(unsigned n) {
  Timer& t = t_[n];
  if (!t.running) return;
  // Must come before `running` is cleared, since count() returns the stored value for a stopped
  // timer. The cycles of an unfinished count are dropped.
  t.count = count(n);
  t.running = false;
  if (t.event) ctx_.scheduler().cancel(t.event);
  t.event = 0;
}

// Counts on from the stored count, so a stopped timer continues where freeze left it. Without a
// clock it stays stopped and has no event.
void Timers::resume(unsigned n) {
  Timer& t = t_[n];
  t.per_count = cycles_per_count(n);
  if (t.per_count == 0) {
    if (!ext_reported_) {
      ext_reported_ = true;
      ctx_.unimplemented(name(), "external clock of timers 4 and 5 (TCFG1 MUX 01xx)");
    }
    return;
  }
  t.anchor = ctx_.now();
  t.running = true;
  schedule_underflow(n);
}

void Timers::schedule_underflow(unsigned n) {
  Timer& t = t_[n];
  // The count of 0 lasts a full period too, hence the + 1: from 3 at 64 cycles per count, 3, 2, 1
  // and 0 take 256 cycles.
  uint64_t when = t.anchor + (uint64_t(t.count) + 1) * t.per_count;
  static const char* const kNames[kTimers] = {"timer0.underflow", "timer1.underflow", "timer2.underflow",
                                              "timer3.underflow", "timer4.underflow", "timer5.underflow"};
  t.event = ctx_.scheduler().schedule_at(when, kNames[n], underflow_callback(n));
}

void Timers::underflow(unsigned n, uint64_t when) {
  Timer& t = t_[n];
  t.event = 0;
  uint32_t dma = (reg(TCFG1) >> kTcfg1DmaShift) & kTcfg1DmaMask;
  // The field holds the timer number plus one, so 0 selects none. The selected timer raises no
  // interrupt.
  if (dma == n + 1) {
    if (!dma_reported_) {
      dma_reported_ = true;
      ctx_.unimplemented(name(), "timer DMA requests (TCFG1[27:24])");
    }
  } else {
    ctx_.irq_pulse(irq_bit(n));
  }
  if (reg(TCON) & (1u << reload_bit(n))) {
    load(n);
    // Starts from the cycle the underflow was due, so the periods join without drift.
    t.anchor = when;
    schedule_underflow(n);
  } else {
    // A one-shot rests at 0, while its start bit in TCON stays set.
    t.count = 0;
    t.running = false;
  }
}

void Timers::clocks_changed() {
  for (unsigned n = 0; n < kTimers; ++n) {
    // A timer whose period is unchanged is left alone, as freezing it would drop its unfinished
    // count.
    if (!t_[n].running || t_[n].per_count == cycles_per_count(n)) continue;
    // The registers already hold the new clock, but freeze still counts with the old per_count in
    // the Timer. resume then replaces it, so the order matters.
    freeze(n);
    resume(n);
  }
}

uint32_t Timers::read_tcnto(const Row& r) { return count(r.unit); }

void Timers::write_tcfg0(const Row& r, uint32_t v) {
  reg(r) = v;
  clocks_changed();
}

void Timers::write_tcfg1(const Row& r, uint32_t v) {
  reg(r) = v;
  for (unsigned n = 0; n < kTimers; ++n)
    if (((v >> (4 * n)) & kMuxReserved) && !mux_reported_) {
      mux_reported_ = true;
      ctx_.guest_error(name(), "TCFG1 MUX code 1xxx is reserved");
    }
  clocks_changed();
}

void Timers::write_tcon(const Row& r, uint32_t v) {
  uint32_t old = reg(r);
  reg(r) = v;
  for (unsigned n = 0; n < kTimers; ++n) {
    uint32_t start = 1u << start_bit(n), update = start << 1;
    // Judged from the old TCON bits, not from `running`, so writing the same start bit again does
    // not restart an expired one-shot.
    bool was_counting = (old & start) && !(old & update);
    // Update wins over start: the timer is loaded and held. Clearing update with start set then
    // lets it run from the loaded count.
    if (v & update) {
      freeze(n);
      load(n);
    } else if (!(v & start)) {
      freeze(n);
    } else if (!was_counting) {
      resume(n);
    }
  }
}

void Timers::save_model(StateWriter& w) const {
  for (const Timer& t : t_) {
    w.u32(t.tcmp);
    w.u32(t.count);
    w.u64(t.anchor);
    w.u64(t.per_count);
    w.boolean(t.running);
    w.u64(t.event);
  }
  w.boolean(ext_reported_);
  w.boolean(dma_reported_);
  w.boolean(mux_reported_);
}

void Timers::load_model(StateReader& r) {
  for (unsigned n = 0; n < kTimers; ++n) {
    Timer& t = t_[n];
    t.tcmp = r.u32();
    t.count = r.u32();
    t.anchor = r.u64();
    t.per_count = r.u64();
    t.running = r.boolean();
    t.event = r.u64();
    // count() would divide by this zero.
    if (t.running && t.per_count == 0) r.fail("holds a running timer without a clock");
    if (t.event) ctx_.scheduler().rebind(t.event, underflow_callback(n));
  }
  ext_reported_ = r.boolean();
  dma_reported_ = r.boolean();
  mux_reported_ = r.boolean();
}

}  // namespace emu
