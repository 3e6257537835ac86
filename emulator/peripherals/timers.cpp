#include "peripherals/timers.h"

namespace emu {

namespace {

constexpr uint32_t kTcfg0 = 0x00, kTcfg1 = 0x04, kTcon = 0x08;
constexpr uint32_t kTcntb5 = 0x48, kTcnto5 = 0x4c;
constexpr uint32_t kTcfg1DmaShift = 24, kTcfg1DmaMask = 0xf;
constexpr uint32_t kMuxExternal = 0x4;  // 01xx: /32 for timers 0-3, external clock for 4-5
constexpr uint32_t kMuxReserved = 0x8;

// Offsets in the window; TCNTBn/TCMPBn/TCNTOn of timers 0-4 at 0x0C + 0xC * n.
constexpr RegDef kRegs[] = {
    {"TCFG0", 0x00, 0, 0xffffffff, Access::RW}, {"TCFG1", 0x04, 0, 0x0fffffff, Access::RW},
    {"TCON", 0x08, 0, 0x07ffff1f, Access::RW},  {"TCNTB0", 0x0c, 0, 0xffff, Access::RW},
    {"TCMPB0", 0x10, 0, 0xffff, Access::RW},    {"TCNTO0", 0x14, 0, 0, Access::RO},
    {"TCNTB1", 0x18, 0, 0xffff, Access::RW},    {"TCMPB1", 0x1c, 0, 0xffff, Access::RW},
    {"TCNTO1", 0x20, 0, 0, Access::RO},         {"TCNTB2", 0x24, 0, 0xffff, Access::RW},
    {"TCMPB2", 0x28, 0, 0xffff, Access::RW},    {"TCNTO2", 0x2c, 0, 0, Access::RO},
    {"TCNTB3", 0x30, 0, 0xffff, Access::RW},    {"TCMPB3", 0x34, 0, 0xffff, Access::RW},
    {"TCNTO3", 0x38, 0, 0, Access::RO},         {"TCNTB4", 0x3c, 0, 0xffff, Access::RW},
    {"TCMPB4", 0x40, 0, 0xffff, Access::RW},    {"TCNTO4", 0x44, 0, 0, Access::RO},
    {"TCNTB5", 0x48, 0, 0xffff, Access::RW},    {"TCNTO5", 0x4c, 0, 0, Access::RO},
};

enum class Kind { Cntb, Cmpb, Cnto };
struct Slot {
  unsigned timer;
  Kind kind;
};
// Which timer register lives at a per-timer offset (from 0x0C).
bool per_timer_slot(uint32_t off, Slot& s) {
  if (off == kTcntb5) {
    s = {5, Kind::Cntb};
    return true;
  }
  if (off == kTcnto5) {
    s = {5, Kind::Cnto};
    return true;
  }
  if (off < 0x0c || off >= 0x48 || off % 4) return false;
  uint32_t rel = off - 0x0c;
  s.timer = rel / 0xc;
  s.kind = Kind(rel % 0xc / 4);
  return true;
}

}  // namespace

Timers::Timers(Context& ctx) : Peripheral(ctx, "timers", kBase, kSize) {}

void Timers::reset() {
  for (auto& t : t_) {
    if (t.event) ctx_.scheduler().cancel(t.event);
    t = Timer{};
  }
  tcfg0_ = kRegs[0].reset;
  tcfg1_ = kRegs[1].reset;
  tcon_ = kRegs[2].reset;
}

uint64_t Timers::cycles_per_count(unsigned n) const {
  uint32_t prescaler = (tcfg0_ >> (8 * (n / 2))) & 0xff;
  uint32_t mux = (tcfg1_ >> (4 * n)) & 0xf;
  uint32_t divider;
  if (mux & kMuxExternal) {
    if (n >= 4) return 0;  // TCLK is not connected on this board
    divider = 32;
  } else {
    divider = 2u << (mux & 0x3);
  }
  return uint64_t(prescaler + 1) * divider;
}

uint32_t Timers::count(unsigned n) const {
  const Timer& t = t_[n];
  if (!t.running) return t.count;
  uint64_t done = (ctx_.now() - t.anchor) / t.per_count;
  // The underflow event reloads; until it has run the count rests at 0.
  return done >= t.count ? 0 : t.count - uint32_t(done);
}

void Timers::freeze(unsigned n) {
  Timer& t = t_[n];
  if (!t.running) return;
  t.count = count(n);
  t.running = false;
  if (t.event) ctx_.scheduler().cancel(t.event);
  t.event = 0;
}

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
  uint64_t when = t.anchor + (uint64_t(t.count) + 1) * t.per_count;
  static const char* const kNames[kTimers] = {"timer0.underflow", "timer1.underflow", "timer2.underflow",
                                              "timer3.underflow", "timer4.underflow", "timer5.underflow"};
  t.event = ctx_.scheduler().schedule_at(when, kNames[n], [this, n](uint64_t w) { underflow(n, w); });
}

void Timers::underflow(unsigned n, uint64_t when) {
  Timer& t = t_[n];
  t.event = 0;
  uint32_t dma = (tcfg1_ >> kTcfg1DmaShift) & kTcfg1DmaMask;
  if (dma == n + 1) {
    if (!dma_reported_) {
      dma_reported_ = true;
      ctx_.unimplemented(name(), "timer DMA requests (TCFG1[27:24])");
    }
  } else {
    ctx_.irq_pulse(irq_bit(n));
  }
  if (tcon_ & (1u << reload_bit(n))) {
    t.count = t.tcntb;
    t.tcmp = t.tcmpb;
    t.anchor = when;
    schedule_underflow(n);
  } else {
    t.count = 0;
    t.running = false;
  }
}

void Timers::clocks_changed() {
  for (unsigned n = 0; n < kTimers; ++n) {
    if (!t_[n].running || t_[n].per_count == cycles_per_count(n)) continue;
    freeze(n);
    resume(n);
  }
}

bool Timers::mmio_time_dependent(uint32_t addr) const {
  Slot s;
  return per_timer_slot(addr - kBase, s) && s.kind == Kind::Cnto;
}

uint32_t Timers::mmio_read(uint32_t addr, unsigned) {
  uint32_t off = addr - kBase;
  switch (off) {
    case kTcfg0:
      return tcfg0_;
    case kTcfg1:
      return tcfg1_;
    case kTcon:
      return tcon_;
    default:
      break;
  }
  Slot s;
  if (!per_timer_slot(off, s) || (s.timer == 5 && s.kind == Kind::Cmpb)) {
    unknown_address(ctx_, name(), "read of", addr);
    return 0;
  }
  switch (s.kind) {
    case Kind::Cntb:
      return t_[s.timer].tcntb;
    case Kind::Cmpb:
      return t_[s.timer].tcmpb;
    case Kind::Cnto:
      return count(s.timer);
  }
  return 0;
}

void Timers::mmio_write(uint32_t addr, uint32_t value, unsigned) {
  uint32_t off = addr - kBase;
  const RegDef* def = write_at(ctx_, name(), kRegs, kBase, addr);
  if (!def) return;
  uint32_t v = value & def->writable;
  switch (off) {
    case kTcfg0:
      tcfg0_ = v;
      clocks_changed();
      return;
    case kTcfg1:
      tcfg1_ = v;
      for (unsigned n = 0; n < kTimers; ++n)
        if (((v >> (4 * n)) & kMuxReserved) && !mux_reported_) {
          mux_reported_ = true;
          ctx_.guest_error(name(), "TCFG1 MUX code 1xxx is reserved");
        }
      clocks_changed();
      return;
    case kTcon: {
      uint32_t old = tcon_;
      tcon_ = v;
      for (unsigned n = 0; n < kTimers; ++n) {
        uint32_t start = 1u << start_bit(n), update = start << 1;
        bool was_counting = (old & start) && !(old & update);
        if (v & update) {
          freeze(n);
          t_[n].count = t_[n].tcntb;
          t_[n].tcmp = t_[n].tcmpb;
        } else if (!(v & start)) {
          freeze(n);
        } else if (!was_counting) {
          resume(n);
        }
      }
      return;
    }
    default:
      break;
  }
  Slot s;
  per_timer_slot(off, s);
  if (s.kind == Kind::Cntb) t_[s.timer].tcntb = v;
  if (s.kind == Kind::Cmpb) t_[s.timer].tcmpb = v;
}

}  // namespace emu
