// The run loop: one instruction after another from the handler tables, with
// interrupts, aborts, hooks and stops served between instructions, and the
// idle-loop detector on every taken backward branch.
#include <cstring>

#include "core/cpu_impl.h"

namespace emu {

using Impl = Cpu::Impl;

// ---- Idle-loop detector ---------------------------------------------------------------

void Impl::backward_branch(uint32_t from, uint32_t to) {
  Snapshot& s = snap;
  if (s.valid && s.branch == from && s.target == to && s.cpsr == cpsr && s.spsr == get_spsr() &&
      s.stores == bus.stores_ && s.td == bus.td_reads_ && std::memcmp(s.r, r, sizeof s.r) == 0) {
    const uint64_t ic = cyc - s.cyc, ii = icount - s.icount;
    uint64_t k = cpu.on_idle(ic, ii);
    if (ic && k > (UINT64_MAX - cyc) / ic) k = (UINT64_MAX - cyc) / ic;  // the clock never wraps
    if (k) {
      cyc += k * ic;
      icount += k * ii;
    }
  }
  s.valid = true;
  s.branch = from;
  s.target = to;
  s.cpsr = cpsr;
  s.spsr = get_spsr();
  s.stores = bus.stores_;
  s.td = bus.td_reads_;
  s.cyc = cyc;
  s.icount = icount;
  std::memcpy(s.r, r, sizeof s.r);
}

// ---- Execution ------------------------------------------------------------------------

void Impl::exec_arm() {
  cur = pc;
  const uint32_t i = fetch32(cur);
  pc = cur + 4;
  r[15] = cur + 8;
  cyc += code_s1;
  // Most instructions are unconditional: they skip reading the flags the
  // previous instruction may just have written.
  if ((i >> 28) == 0xE || ((kCond[i >> 28] >> (cpsr >> 28)) & 1)) arm_table[arm_index(i)](*this, i);
  ++icount;
}

void Impl::exec_thumb() {
  cur = pc;
  const uint32_t i = fetch16(cur);
  pc = cur + 2;
  r[15] = cur + 4;
  cyc += code_s1;
  thumb_table[i >> 6](*this, i);
  ++icount;
}

void Impl::run_entry_hooks() {
  if (entry_hooks.empty()) return;
  auto [lo, hi] = entry_hooks.equal_range(pc);
  for (auto it = lo; it != hi; ++it) it->second(cpu);
}

bool Impl::service(bool resuming) {
  uint32_t a = attn.load(std::memory_order_relaxed);
  if (a & kAttnState) attn.fetch_and(~uint32_t(kAttnState), std::memory_order_relaxed);
  if (a & kAttnAbort) take_pending_abort();
  if (a & kAttnStop) {
    attn.fetch_and(~uint32_t(kAttnStop), std::memory_order_relaxed);
    return true;
  }
  if ((a & kAttnFiq) && !(cpsr & kF))
    interrupt(Exception::Fiq);
  else if ((a & kAttnIrq) && !(cpsr & kI))
    interrupt(Exception::Irq);
  if (a & kAttnHooks) {
    run_entry_hooks();
    if (!resuming && breakpoints.count(pc)) {
      stop_reason = StopReason::Breakpoint;
      return true;
    }
  }
  return false;
}

void Impl::sync_map() {
  if (map_gen != bus.map_generation_) {
    map_gen = bus.map_generation_;
    code_page = ~0u;
  }
}

template <bool Thumb>
void Impl::inner(uint64_t until) {
  do {
    if (Thumb)
      exec_thumb();
    else
      exec_arm();
  } while (cyc < until && !attn.load(std::memory_order_relaxed));
}

StopReason Impl::run(uint64_t until) {
  sync_map();
  // Events ran since the last slice: an iteration that spans them proves nothing.
  snap.valid = false;
  bool resuming = true;
  while (cyc < until) {
    if (attn.load(std::memory_order_relaxed) && service(resuming)) return stop_reason;
    resuming = false;
    if (cyc >= until) break;
    if (is_thumb())
      inner<true>(until);
    else
      inner<false>(until);
  }
  // A data abort raised by the last instruction is taken before returning.
  take_pending_abort();
  // A stop asked for by the last instruction of the slice is reported now,
  // not carried into the next run().
  if (attn.load(std::memory_order_relaxed) & kAttnStop) {
    attn.fetch_and(~uint32_t(kAttnStop), std::memory_order_relaxed);
    return stop_reason;
  }
  return StopReason::Budget;
}

StopReason Impl::step() {
  sync_map();
  snap.valid = false;
  const uint32_t a = attn.load(std::memory_order_relaxed);
  if (a & kAttnState) attn.fetch_and(~uint32_t(kAttnState), std::memory_order_relaxed);
  if ((a & kAttnFiq) && !(cpsr & kF)) {
    interrupt(Exception::Fiq);
    return StopReason::Step;
  }
  if ((a & kAttnIrq) && !(cpsr & kI)) {
    interrupt(Exception::Irq);
    return StopReason::Step;
  }
  run_entry_hooks();
  exec_one();
  take_pending_abort();
  attn.fetch_and(~uint32_t(kAttnStop | kAttnState), std::memory_order_relaxed);
  return StopReason::Step;
}

void Impl::update_hooks_attn() {
  if (!breakpoints.empty() || !entry_hooks.empty())
    attn.fetch_or(kAttnHooks, std::memory_order_relaxed);
  else
    attn.fetch_and(~uint32_t(kAttnHooks), std::memory_order_relaxed);
}

}  // namespace emu
