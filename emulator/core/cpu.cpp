// The ARMv4T core's public face, its banked state and its exceptions. The
// instruction sets are in cpu_arm.cpp and cpu_thumb.cpp, the run loop in
// cpu_exec.cpp; what they share is in cpu_impl.h.
#include "core/cpu.h"

#include <algorithm>

#include "core/cpu_impl.h"

namespace emu {

using Impl = Cpu::Impl;

// ---- Data accesses off the fast path -----------------------------------------------------

uint32_t Impl::slow_access(uint32_t a, unsigned size, bool write, uint32_t v, bool seq) {
  // Charges the cycles, makes the access, then checks the watchpoints, so a watched access has
  // already taken effect when the stop is raised.
  const Bus::Page& p = pages[a >> Bus::kPageShift];
  if (!(p.flags & (Bus::kPageRead | Bus::kPageWrite))) {
    // A device register: one region search serves the wait states and the
    // access, which then goes straight to the device as the bus would send it.
    const Bus::Region* reg = bus.find(a);
    // An access that runs past the end of the device window falls through to the bus calls below,
    // which hand it to the unmapped handler.
    if (reg && reg->dev && a - reg->base + size <= reg->size) {
      const WaitStates w = (p.flags & Bus::kPageWaits) ? WaitStates{p.wn, p.ws} : reg->ws;
      // Charged before the device is called. A region with wait states {1, 0} costs 2 cycles for a
      // nonsequential access and 1 for a sequential one.
      cyc += 1 + (seq ? w.s : w.n);
      uint32_t res = 0;
      if (write) {
        // This path bypasses the bus's write calls, so it has to count the store itself.
        ++bus.stores_;
        reg->dev->mmio_write(a, size == 4 ? v : size == 2 ? uint16_t(v) : uint8_t(v), size);
      } else {
        const bool td = reg->dev->mmio_time_dependent(a);
        res = reg->dev->mmio_read(a, size);
        if (td) {
          const uint64_t until = reg->dev->mmio_stable_until(a, cyc);
          // At cycle 1000, an answer of 1000 means the device cannot say, and the read is counted;
          // an answer of 1500 lowers a horizon of 1800 to 1500.
          if (until <= cyc)
            ++bus.td_reads_;
          else
            bus.td_horizon_ = std::min(bus.td_horizon_, until);
        }
        res = size == 4 ? res : size == 2 ? uint16_t(res) : uint8_t(res);
      }
      if (!watches.empty()) check_watch(a, size, write);
      return res;
    }
  }
  const WaitStates w = waits(a);
  cyc += 1 + (seq ? w.s : w.n);
  uint32_t res = 0;
  if (write) {
    if (size == 4)
      bus.write32(a, v);
    else if (size == 2)
      bus.write16(a, uint16_t(v));
    else
      bus.write8(a, uint8_t(v));
  } else {
    res = size == 4 ? bus.read32(a) : size == 2 ? bus.read16(a) : bus.read8(a);
  }
  if (!watches.empty()) check_watch(a, size, write);
  return res;
}
void Impl::check_watch(uint32_t a, unsigned size, bool write) {
  for (const Watch& w : watches) {
    // Bit 0 of the kind selects reads and bit 1 writes. The ranges need only overlap: a word
    // access at 0x100 hits a one-byte watch at 0x102. The 64-bit sums keep a range at the top of
    // memory from wrapping. The first match is the one reported.
    const bool kind_ok = (unsigned(w.kind) & (write ? 2u : 1u)) != 0;
    if (kind_ok && uint64_t(a) < uint64_t(w.addr) + w.len && uint64_t(w.addr) < uint64_t(a) + size) {
      cpu.watch_hit_ = WatchHit{a, write};
      stop_reason = StopReason::Watchpoint;
      attn.fetch_or(kAttnStop, std::memory_order_relaxed);
      return;
    }
  }
}

// ---- Exceptions ----------------------------------------------------------------------

void Impl::enter(Exception e, uint32_t lr) {
  uint32_t vec = 0, mode = kModeSvc, extra = 0;
  switch (e) {
    case Exception::Reset:
      vec = 0x00, mode = kModeSvc, extra = kF;
      break;
    case Exception::Undefined:
      vec = 0x04, mode = kModeUnd;
      break;
    case Exception::Swi:
      vec = 0x08, mode = kModeSvc;
      break;
    case Exception::PrefetchAbort:
      vec = 0x0C, mode = kModeAbt;
      break;
    case Exception::DataAbort:
      vec = 0x10, mode = kModeAbt;
      break;
    case Exception::Irq:
      vec = 0x18, mode = kModeIrq;
      break;
    case Exception::Fiq:
      vec = 0x1C, mode = kModeFiq, extra = kF;
      break;
  }
  // The old value is kept because write_cpsr replaces it and it must end up in the new mode's
  // SPSR.
  const uint32_t old = cpsr;
  // Switches to the new mode first, so that r[14] below is that mode's link register. The
  // condition flags stay, Thumb state is left and IRQs are masked; FIQs are masked as well for
  // reset and FIQ. An IRQ taken with CPSR 0x60000030 leaves 0x60000092.
  write_cpsr((old & ~(0x1Fu | kT)) | mode | kI | extra);
  spsr_bank[bank_of(mode)] = old;
  r[14] = lr;
  // When set, irq_vector supplies the address to branch to in place of 0x18; the other exceptions
  // keep their fixed vectors.
  if (e == Exception::Irq && cpu.irq_vector) vec = cpu.irq_vector();
  branch(vec);
  snap.valid = false;
}

void Impl::interrupt(Exception e) {
  cyc += 1 + waits(pc).s;
  // The handler returns with SUBS PC, LR, #4, so pc + 4 brings it back to the instruction that was
  // about to run.
  enter(e, pc + 4);
}

void Impl::take_pending_abort() {
  // raise_data_abort may be called from a device callback in the middle of an instruction, so it
  // only leaves a request, which is turned into the exception here. The bit is cleared first so
  // that one request is taken once.
  if (!(attn.load(std::memory_order_relaxed) & kAttnAbort)) return;
  attn.fetch_and(~uint32_t(kAttnAbort), std::memory_order_relaxed);
  aborted = false;
  enter(Exception::DataAbort, abort_pc + 8);
}

// ---- Public interface ------------------------------------------------------------------

Cpu::Cpu(Bus& bus)
    : impl_(std::make_unique<Impl>(*this, bus)),
      bus_(bus),
      cycles_(&impl_->cyc),
      instructions_(&impl_->icount) {
  // cycles_ and instructions_ point at the counters inside impl_, so clearing them in place leaves
  // the pointers valid.
  reset(true);
}
Cpu::~Cpu() = default;

void Cpu::reset(bool clear_counters) {
  Impl& c = *impl_;
  // Supervisor mode, ARM state, with IRQ and FIQ masked. The general registers are not cleared
  // here.
  c.write_cpsr(0xD3);
  c.pc = 0;
  c.cur = 0;
  c.aborted = false;
  c.snap.valid = false;
  // Only these three requests are dropped; other attention bits stay as they are.
  c.attn.fetch_and(~uint32_t(kAttnStop | kAttnAbort | kAttnCode), std::memory_order_relaxed);
  c.code_page = ~0u;
  if (clear_counters) {
    c.cyc = 0;
    c.icount = 0;
  }
}

StopReason Cpu::run(uint64_t until_cycle) { return impl_->run(until_cycle); }
StopReason Cpu::step() { return impl_->step(); }

void Cpu::set_irq_line(bool asserted) {
  impl_->irq_line = asserted;
  impl_->update_lines();
}
void Cpu::set_fiq_line(bool asserted) {
  impl_->fiq_line = asserted;
  impl_->update_lines();
}

// Between instructions, `pc` is the next instruction; the one last executed is
// `cur`. Each exception's return address follows the architecture's table.
void Cpu::raise_exception(Exception e) {
  Impl& c = *impl_;
  const bool t = c.is_thumb();
  switch (e) {
    case Exception::Reset:
      // Goes through reset instead of enter, so no return address or SPSR is saved, and the cycle
      // and instruction counts run on.
      reset(false);
      return;
    case Exception::Undefined:
    case Exception::Swi:
      c.enter(e, c.pc);
      return;  // the next instruction (instruction + 4, or + 2 in Thumb)
    case Exception::PrefetchAbort:
      c.enter(e, c.pc + 4);
      return;
    case Exception::DataAbort:
      // The faulting instruction is `cur`, not `pc`; a handler that returns with SUBS PC, LR, #8
      // runs it again.
      c.enter(e, c.cur + 8);
      return;
    case Exception::Irq:
    case Exception::Fiq:
      // Enters at once: neither the mask bits in the CPSR nor the cycle cost that interrupt()
      // charges is applied.
      c.enter(e, c.pc + 4);
      return;
  }
  (void)t;
}

void Cpu::raise_data_abort() {
  Impl& c = *impl_;
  c.aborted = true;
  // Saves the address of the instruction at fault, from which take_pending_abort later works out
  // the link register.
  c.abort_pc = c.cur;
  c.attn.fetch_or(kAttnAbort, std::memory_order_relaxed);
}

void Cpu::request_stop() {
  impl_->stop_reason = StopReason::Requested;
  impl_->attn.fetch_or(kAttnStop, std::memory_order_relaxed);
}

// Number 15 and above give the address of the next instruction, without the offset that ARM code
// sees when it reads R15.
uint32_t Cpu::reg(unsigned n) const { return n >= 15 ? impl_->pc : impl_->r[n]; }
void Cpu::set_reg(unsigned n, uint32_t v) {
  if (n >= 15) {
    // Stored as given: the address is not aligned and the Thumb bit is not touched.
    impl_->pc = v;
    impl_->snap.valid = false;
  } else {
    impl_->r[n] = v;
  }
}

uint32_t Cpu::banked_reg(unsigned n, uint32_t mode) const {
  const Impl& c = *impl_;
  // r[] holds the registers of the current mode, and the bank arrays hold those switched out. r8
  // to r12 have one set for FIQ (bank 1) and one shared by the other modes, while r13 and r14 are
  // banked by mode. In FIQ mode, the user's r9 is usr_hi[1]. A mode without a bank reads the
  // current registers.
  const int want = bank_of(mode), have = bank_of(c.cpsr);
  if (n < 8 || n >= 15 || want < 0) return reg(n);
  if (n <= 12) {
    if ((want == 1) == (have == 1)) return c.r[n];
    return want == 1 ? c.fiq_hi[n - 8] : c.usr_hi[n - 8];
  }
  return want == have ? c.r[n] : c.sp_lr[want][n - 13];
}
void Cpu::set_banked_reg(unsigned n, uint32_t mode, uint32_t v) {
  Impl& c = *impl_;
  const int want = bank_of(mode), have = bank_of(c.cpsr);
  if (n < 8 || n >= 15 || want < 0) return set_reg(n, v);
  if (n <= 12) {
    // Same choice as in banked_reg: the live register is written when both modes share it, else
    // the saved copy that the next mode switch brings back.
    if ((want == 1) == (have == 1))
      c.r[n] = v;
    else
      (want == 1 ? c.fiq_hi : c.usr_hi)[n - 8] = v;
    return;
  }
  if (want == have)
    c.r[n] = v;
  else
    c.sp_lr[want][n - 13] = v;
}

uint32_t Cpu::cpsr() const { return impl_->cpsr; }
void Cpu::set_cpsr(uint32_t v) { impl_->write_cpsr(v); }
uint32_t Cpu::spsr() const { return impl_->get_spsr(); }
void Cpu::set_spsr(uint32_t v) {
  // User and System mode have no SPSR, so a write there is ignored.
  if (impl_->has_spsr()) impl_->spsr_bank[bank_of(impl_->cpsr)] = v & kPsrMask;
}
bool Cpu::thumb() const { return impl_->is_thumb(); }

// A hooked address always starts a block, so a change of hooks drops the
// blocks that hold the address.
void Cpu::add_breakpoint(uint32_t addr) {
  impl_->breakpoints.insert(addr);
  impl_->hooks_changed(addr);
}
void Cpu::remove_breakpoint(uint32_t addr) {
  impl_->breakpoints.erase(addr);
  impl_->hooks_changed(addr);
}
void Cpu::clear_breakpoints() {
  const auto old = std::move(impl_->breakpoints);
  // A moved-from container may hold anything, so it is emptied explicitly, before hooks_changed
  // runs for each old address.
  impl_->breakpoints.clear();
  for (uint32_t a : old) impl_->hooks_changed(a);
  // Worked out from both containers, as entry hooks may remain after the breakpoints are gone.
  impl_->any_hooks = !impl_->entry_hooks.empty() || !impl_->breakpoints.empty();
}

void Cpu::add_watchpoint(uint32_t addr, uint32_t len, WatchKind kind) {
  impl_->watches.push_back({addr, len, kind});
  // With both masks zero, data accesses leave the fast path for slow_access, which checks the
  // watchpoints.
  impl_->fast_read = impl_->fast_write = 0;
}
void Cpu::remove_watchpoint(uint32_t addr, uint32_t len, WatchKind kind) {
  auto& w = impl_->watches;
  w.erase(
      std::remove_if(w.begin(), w.end(),
                     [&](const Impl::Watch& x) { return x.addr == addr && x.len == len && x.kind == kind; }),
      w.end());
  // The fast path returns only when the last watchpoint is gone. Removal needs address, length and
  // kind to match, and drops every entry that does.
  if (w.empty()) {
    impl_->fast_read = Bus::kPageRead;
    impl_->fast_write = Bus::kPageWrite;
  }
}

void Cpu::add_entry_hook(uint32_t addr, std::function<void(Cpu&)> fn) {
  impl_->entry_hooks.emplace(addr, std::move(fn));
  impl_->hooks_changed(addr);
}
void Cpu::clear_entry_hooks() {
  const auto old = std::move(impl_->entry_hooks);
  // Emptied before hooks_changed runs, as in clear_breakpoints; breakpoints still set keep
  // any_hooks true.
  impl_->entry_hooks.clear();
  for (const auto& h : old) impl_->hooks_changed(h.first);
  impl_->any_hooks = !impl_->entry_hooks.empty() || !impl_->breakpoints.empty();
}

}  // namespace emu
