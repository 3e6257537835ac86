// The run loop: blocks of decoded instructions, chained, with interrupts,
// aborts, hooks and stops served between instructions (the loop detector on
// every taken backward branch is in cpu_loops.cpp).
#include <cstring>

#include "core/cpu_impl.h"

namespace emu {

using Impl = Cpu::Impl;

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

// Aborts, stops and interrupts between instructions. Returns true when run()
// must return with stop_reason.
bool Impl::service() {
  const uint32_t a = attn.load(std::memory_order_relaxed);
  if (a & kAttnCode) attn.fetch_and(~uint32_t(kAttnCode), std::memory_order_relaxed);
  if (a & kAttnAbort) take_pending_abort();
  if (a & kAttnStop) {
    attn.fetch_and(~uint32_t(kAttnStop), std::memory_order_relaxed);
    return true;
  }
  if ((a & kAttnFiq) && !(cpsr & kF))
    interrupt(Exception::Fiq);
  else if ((a & kAttnIrq) && !(cpsr & kI))
    interrupt(Exception::Irq);
  return false;
}

void Impl::sync_map() {
  if (map_gen != bus.map_generation_) {
    map_gen = bus.map_generation_;
    code_page = ~0u;
    flush_cache();
  }
}

// One block. Every instruction but the last is known not to write the PC, yet
// a device may still raise an exception or ask for attention: the block is
// left after any instruction that moved the PC elsewhere or set `attn`. With
// Budget, also at the first instruction boundary at or past `until`.
template <bool Thumb, bool Budget>
void Impl::exec_block(const Block& b, uint64_t until) {
  constexpr uint32_t size = Thumb ? 2 : 4;
  const Op* op = b.ops.get();
  const Op* const last = op + b.n - 1;
  uint32_t a = b.start;
  const uint32_t s1 = code_s1;
  for (;;) {
    cur = a;
    pc = a + size;
    r[15] = a + 2 * size;
    cyc += s1;
    if (Thumb || op->cond == 0xE || ((kCond[op->cond] >> (cpsr >> 28)) & 1)) op->generic(*this, op->insn);
    ++icount;
    if (op == last || pc != a + size || attn.load(std::memory_order_relaxed)) return;
    if (Budget && cyc >= until) return;
    ++op;
    a += size;
  }
}

bool Impl::run_blocks(uint64_t until, bool resuming) {
  Block* b = nullptr;
  set_budget(until);
  for (;;) {
    const uint32_t key = pc | ((cpsr >> 5) & 1);
    if (b) {
      // Chaining: the successor this block went to before, while no block has
      // been dropped since.
      if (b->epoch != epoch) {
        b->epoch = epoch;
        b->link[0] = b->link[1] = nullptr;
        b->link_key[0] = b->link_key[1] = ~0u;
      }
      Block* next = b->link_key[0] == key ? b->link[0] : b->link_key[1] == key ? b->link[1] : nullptr;
      if (!next) {
        const size_t before = flushes;
        next = lookup(key);
        if (next && flushes == before && b->epoch == epoch) {
          const unsigned k = b->link[0] ? 1 : 0;
          b->link_key[k] = key;
          b->link[k] = next;
        }
      }
      b = next;
    } else {
      b = lookup(key);
    }
    if (!b) {
      // Code the block builder cannot read: one instruction at a time.
      if (any_hooks && hooked(pc)) {
        run_entry_hooks();
        if (!resuming && breakpoints.count(pc)) {
          stop_reason = StopReason::Breakpoint;
          return true;
        }
      }
      resuming = false;
      cur_block = nullptr;
      exec_one();
      if (cyc >= until || attn.load(std::memory_order_relaxed)) return false;
      continue;
    }
    if (b->hooked) {
      run_entry_hooks();
      if (!resuming && breakpoints.count(pc)) {
        stop_reason = StopReason::Breakpoint;
        return true;
      }
      // A hook may have changed the PC or the state, or dropped this block.
      if (!b->valid || (pc | ((cpsr >> 5) & 1)) != b->key) {
        b = nullptr;
        continue;
      }
    }
    resuming = false;
    if ((b->start >> Bus::kPageShift) != code_page) code_refill(b->start);
    cur_block = b;
    // A block that ends before the budget runs on the fast path; one that may
    // reach it, an instruction at a time with the budget checked after each.
    if (cyc + b->bound < until) {
      run_fast(*b);
      b = cur_block;  // the last block run (chaining)
    } else if (b->key & 1)
      exec_block<true, true>(*b, until);
    else
      exec_block<false, true>(*b, until);
    if (cyc >= until || attn.load(std::memory_order_relaxed)) return false;
  }
}

StopReason Impl::run(uint64_t until) {
  sync_map();
  idle_watch = bool(cpu.on_idle);
  playback_watch = bool(cpu.on_playback);
  // Events ran since the last slice: an iteration that spans them proves nothing.
  snap.valid = false;
  bool resuming = true;
  while (cyc < until) {
    if (attn.load(std::memory_order_relaxed) && service()) return stop_reason;
    if (cyc >= until) break;
    if (run_blocks(until, resuming)) return stop_reason;
    resuming = false;
  }
  // A data abort raised by the last instruction is taken before returning.
  take_pending_abort();
  // A stop asked for by the last instruction of the slice is reported now,
  // not carried into the next run().
  if (attn.load(std::memory_order_relaxed) & kAttnStop) {
    attn.fetch_and(~uint32_t(kAttnStop), std::memory_order_relaxed);
    return stop_reason;
  }
  attn.fetch_and(~uint32_t(kAttnCode), std::memory_order_relaxed);
  return StopReason::Budget;
}

StopReason Impl::step() {
  sync_map();
  snap.valid = false;
  const uint32_t a = attn.load(std::memory_order_relaxed);
  if ((a & kAttnFiq) && !(cpsr & kF)) {
    interrupt(Exception::Fiq);
    return StopReason::Step;
  }
  if ((a & kAttnIrq) && !(cpsr & kI)) {
    interrupt(Exception::Irq);
    return StopReason::Step;
  }
  run_entry_hooks();
  cur_block = nullptr;
  exec_one();
  take_pending_abort();
  attn.fetch_and(~uint32_t(kAttnStop | kAttnCode), std::memory_order_relaxed);
  return StopReason::Step;
}

}  // namespace emu
