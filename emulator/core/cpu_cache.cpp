// The decoded-instruction cache: blocks of straight-line code decoded once,
// found by address, dropped exactly where code is written.
#include <algorithm>

#include "core/cpu_impl.h"

namespace emu {

using Impl = Cpu::Impl;

Impl::Block* Impl::lookup(uint32_t key) {
  Block*& slot = table[slot_of(key)];
  if (slot && slot->key == key) return slot;
  Block* b = decode_block(key);
  if (b) table[slot_of(key)] = b;  // decode_block may have flushed the table
  return b;
}

// The target of a branch B (of either set, with or without a condition), or
// 0 for any other instruction.
uint32_t Impl::loop_head(bool thumb, uint32_t i, uint32_t addr) {
  if (thumb) {
    if ((i & 0xF000) == 0xD000 && ((i >> 8) & 15) < 14)
      return addr + 4 + uint32_t(int32_t(int8_t(i & 0xFF)) * 2);
    if ((i & 0xF800) == 0xE000) return addr + 4 + uint32_t(int32_t(i << 21) >> 20);
    return 0;
  }
  if ((i & 0x0F000000) == 0x0A000000 && (i >> 28) != 0xF) return addr + 8 + uint32_t(int32_t(i << 8) >> 6);
  return 0;
}

Impl::Block* Impl::decode_block(uint32_t key) {
  const bool thumb = key & 1;
  const uint32_t start = key & ~1u;
  const uint32_t size = thumb ? 2 : 4;
  if (start & (size - 1)) return nullptr;
  const Bus::Page& page = pages[start >> Bus::kPageShift];
  if (!(page.flags & Bus::kPageRead)) return nullptr;
  if (blocks.size() >= kMaxBlocks) flush_cache();

  const uint64_t chunk_end = (uint64_t(start) | ((1u << Bus::kCodeChunkShift) - 1)) + 1;
  const uint32_t s1 = 1 + page.ws;
  Op ops[kMaxBlock + 1];
  uint64_t cost[kMaxBlock];
  uint32_t n = 0;
  uint64_t a = start;
  for (;;) {
    uint32_t insn;
    OpInfo info;
    bool goes_on;
    Op& op = ops[n];
    op = Op{};
    op.addr = uint32_t(a);
    op.idx = uint8_t(n);
    op.fetch = (n + 1) * s1;
    ++n;
    if (thumb) {
      uint16_t h;
      std::memcpy(&h, reinterpret_cast<const void*>(page.host + uint32_t(a)), 2);
      insn = h;
      info = thumb_info(insn);
      op.generic = thumb_table[insn >> 6];
      op.insn = insn;
      goes_on = decode_fast_thumb(op);
    } else {
      std::memcpy(&insn, reinterpret_cast<const void*>(page.host + uint32_t(a)), 4);
      info = arm_info(insn);
      op.generic = arm_table[arm_index(insn)];
      op.insn = insn;
      op.cond = uint8_t(insn >> 28);
      goes_on = decode_fast_arm(op);
    }
    // The fetch, the internal cycles (at most 6: a long multiply-accumulate;
    // 8 to be safe) and every data access with the slowest region's waits.
    cost[n - 1] = s1 + 8 + uint64_t(info.transfers + 1) * (1 + max_wait);
    a += size;
    if ((info.ends && !goes_on) || n == kMaxBlock || a >= chunk_end) break;
    if (any_hooks && hooked(uint32_t(a))) break;
  }
  // A block that falls into a loop of its own (code before the loop's head,
  // then the loop, closed by a branch back to its head) ends before the
  // head: the loop is then always the same block, whose arrivals at the
  // branch the loop detector learns to let pass, rather than two blocks of
  // which the first never learns.
  if (idle_watch) {
    const uint32_t head = loop_head(thumb, ops[n - 1].insn, ops[n - 1].addr);
    if (head > start && head < ops[n - 1].addr && (head - start) % size == 0) {
      n = (head - start) / size;
      a = head;
    }
  }
  // The most cycles the instructions before the last can take.
  uint64_t bound = 0;
  for (uint32_t k = 0; k + 1 < n; ++k) bound += cost[k];
  drop_dead_flags(ops, n);
  fuse(ops, n, start);
  // The block's end: where the PC goes when no instruction branched.
  Op& end = ops[n];
  end = Op{};
  end.fn = op_end;
  end.addr = uint32_t(a);
  end.idx = uint8_t(n);
  end.fetch = n * s1;
  auto b = std::make_unique<Block>();
  b->key = key;
  b->start = start;
  b->n = n;
  b->hooked = any_hooks && hooked(start);
  b->bound = bound;
  if (b->bound > max_bound) {
    max_bound = b->bound;
    set_budget(until_);
  }
  b->epoch = epoch;
  b->ops = std::make_unique<Op[]>(n + 1);
  std::copy(ops, ops + n + 1, b->ops.get());
  Block* raw = b.get();
  blocks.push_back(std::move(b));
  chunk_blocks[start >> Bus::kCodeChunkShift].push_back(raw);
  bus.mark_code(start);
  return raw;
}

void Impl::invalidate_chunk(uint32_t chunk) {
  auto it = chunk_blocks.find(chunk);
  if (it == chunk_blocks.end()) return;
  for (Block* b : it->second) {
    b->valid = false;
    Block*& slot = table[slot_of(b->key)];
    if (slot == b) slot = nullptr;
  }
  chunk_blocks.erase(it);
  bus.unmark_code(chunk << Bus::kCodeChunkShift);
  ++epoch;
  // The block being run may be one of them: it is left (a block that
  // repeats itself does not look for itself again).
  attn.fetch_or(kAttnCode, std::memory_order_relaxed);
}

void Impl::invalidate_at(uint32_t addr) { invalidate_chunk(addr >> Bus::kCodeChunkShift); }

// A write into decoded code: the blocks of every chunk it touches are dropped,
// and the block being run is left after the instruction that wrote (the next
// instruction is decoded again from what memory now holds).
void Impl::code_written(uint32_t addr, uint32_t len) {
  if (len == 0) return;
  const uint64_t last = uint64_t(addr) + len - 1;
  for (uint64_t c = addr >> Bus::kCodeChunkShift; c <= (last >> Bus::kCodeChunkShift); ++c)
    invalidate_chunk(uint32_t(c));
  attn.fetch_or(kAttnCode, std::memory_order_relaxed);
}

void Impl::flush_cache() {
  std::fill(table.begin(), table.end(), nullptr);
  chunk_blocks.clear();
  blocks.clear();
  bus.clear_code();
  ++epoch;
  ++flushes;
  max_wait = 0;
  for (const Bus::Region& r : bus.regions()) max_wait = std::max({max_wait, r.ws.n, r.ws.s});
}

void Impl::hooks_changed(uint32_t addr) {
  any_hooks = !entry_hooks.empty() || !breakpoints.empty();
  invalidate_at(addr);
}

}  // namespace emu
