// The interpreter's insides, shared by the core's own files: cpu.cpp (the
// public interface, banked state, exceptions), cpu_arm.cpp and cpu_thumb.cpp
// (the two instruction sets' handlers and decode tables), cpu_exec.cpp (the
// run loop, hooks and the idle-loop detector). Nothing outside core/ includes it.
//
// During an instruction r[15] holds the pipeline value an operand reads (the
// instruction + 8 in ARM state, + 4 in Thumb state); `pc` is the address of
// the next instruction. Cycles follow the ARM7TDMI's S/N/I model: every
// instruction pays the sequential fetch of its successor (code region's S wait
// states), data accesses pay the data region's N or S wait states, a write to
// the PC pays the refill (N + S at the target).
#pragma once

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/cpu.h"

namespace emu {

namespace isa {

constexpr uint32_t kN = 1u << 31, kZ = 1u << 30, kC = 1u << 29, kV = 1u << 28;
constexpr uint32_t kI = 1u << 7, kF = 1u << 6, kT = 1u << 5;
// CPSR/SPSR bits an ARMv4T implements: flags, I, F, T, mode.
constexpr uint32_t kPsrMask = 0xF00000FFu;

inline uint32_t ror32(uint32_t v, unsigned s) {
  s &= 31;
  return s ? (v >> s) | (v << (32 - s)) : v;
}

// Condition passed, indexed by condition then NZCV.
constexpr std::array<uint16_t, 16> make_cond_table() {
  std::array<uint16_t, 16> t{};
  for (unsigned c = 0; c < 16; ++c) {
    uint16_t bits = 0;
    for (unsigned f = 0; f < 16; ++f) {
      const bool n = f & 8, z = f & 4, cy = f & 2, v = f & 1;
      bool ok = false;
      switch (c) {
        case 0:
          ok = z;
          break;
        case 1:
          ok = !z;
          break;
        case 2:
          ok = cy;
          break;
        case 3:
          ok = !cy;
          break;
        case 4:
          ok = n;
          break;
        case 5:
          ok = !n;
          break;
        case 6:
          ok = v;
          break;
        case 7:
          ok = !v;
          break;
        case 8:
          ok = cy && !z;
          break;
        case 9:
          ok = !cy || z;
          break;
        case 10:
          ok = n == v;
          break;
        case 11:
          ok = n != v;
          break;
        case 12:
          ok = !z && n == v;
          break;
        case 13:
          ok = z || n != v;
          break;
        case 14:
          ok = true;
          break;
        default:
          ok = false;
          break;  // NV: never, as ARMv4 defines it
      }
      if (ok) bits |= uint16_t(1u << f);
    }
    t[c] = bits;
  }
  return t;
}
constexpr std::array<uint16_t, 16> kCond = make_cond_table();

// Bank index of a mode: 0 user/system, 1 FIQ, 2 IRQ, 3 SVC, 4 abort, 5 undefined; -1 invalid.
constexpr int bank_of(uint32_t mode) {
  switch (mode & 0x1f) {
    case kModeUsr:
    case kModeSys:
      return 0;
    case kModeFiq:
      return 1;
    case kModeIrq:
      return 2;
    case kModeSvc:
      return 3;
    case kModeAbt:
      return 4;
    case kModeUnd:
      return 5;
    default:
      return -1;
  }
}

// The registers of a transfer's list (16 bits), without a library call.
constexpr unsigned count_regs(uint32_t list) {
  list = list - ((list >> 1) & 0x5555u);
  list = (list & 0x3333u) + ((list >> 2) & 0x3333u);
  list = (list + (list >> 4)) & 0x0F0Fu;
  return (list + (list >> 8)) & 0x1Fu;
}

// Internal cycles the ARM7TDMI's multiplier takes: one per significant byte of
// the multiplier operand (early termination on all-zero, or for signed forms
// all-one, upper bytes).
inline unsigned mul_cycles(uint32_t rs, bool signed_form) {
  if ((rs >> 8) == 0 || (signed_form && (rs >> 8) == 0xFFFFFF)) return 1;
  if ((rs >> 16) == 0 || (signed_form && (rs >> 16) == 0xFFFF)) return 2;
  if ((rs >> 24) == 0 || (signed_form && (rs >> 24) == 0xFF)) return 3;
  return 4;
}

enum Attn : uint32_t {
  kAttnStop = 1,    // request_stop or a watch hit
  kAttnIrq = 2,     // IRQ line asserted
  kAttnFiq = 4,     // FIQ line asserted
  kAttnCode = 8,    // decoded code was written: leave the block being run
  kAttnAbort = 32,  // data abort pending
};

// The barrel shifter: an immediate amount, and an amount from a register
// (its bottom byte). `c` carries the C flag in and the shifter carry out.
inline uint32_t shift_imm(uint32_t v, unsigned type, unsigned amt, uint32_t& c) {
  switch (type) {
    case 0:
      if (amt) {
        c = (v >> (32 - amt)) & 1;
        v <<= amt;
      }
      return v;
    case 1:
      if (amt) {
        c = (v >> (amt - 1)) & 1;
        return v >> amt;
      }
      c = v >> 31;
      return 0;
    case 2:
      if (amt) {
        c = (v >> (amt - 1)) & 1;
        return uint32_t(int32_t(v) >> amt);
      }
      c = v >> 31;
      return uint32_t(int32_t(v) >> 31);
    default:
      if (amt) {
        c = (v >> (amt - 1)) & 1;
        return ror32(v, amt);
      } else {
        const uint32_t res = (c << 31) | (v >> 1);  // RRX
        c = v & 1;
        return res;
      }
  }
}
inline uint32_t shift_reg(uint32_t v, unsigned type, uint32_t amt, uint32_t& c) {
  if (amt == 0) return v;
  switch (type) {
    case 0:
      if (amt < 32) {
        c = (v >> (32 - amt)) & 1;
        return v << amt;
      }
      c = amt == 32 ? (v & 1) : 0;
      return 0;
    case 1:
      if (amt < 32) {
        c = (v >> (amt - 1)) & 1;
        return v >> amt;
      }
      c = amt == 32 ? (v >> 31) : 0;
      return 0;
    case 2:
      if (amt < 32) {
        c = (v >> (amt - 1)) & 1;
        return uint32_t(int32_t(v) >> amt);
      }
      c = v >> 31;
      return uint32_t(int32_t(v) >> 31);
    default: {
      const unsigned s = amt & 31;
      if (s == 0) {
        c = v >> 31;
        return v;
      }
      c = (v >> (s - 1)) & 1;
      return ror32(v, s);
    }
  }
}

}  // namespace isa

using namespace isa;

struct Cpu::Impl {
  // An instruction's handler, given the instruction word (a Thumb one in the
  // low half).
  using Handler = void (*)(Impl&, uint32_t);

  Cpu& cpu;
  Bus& bus;
  const Bus::Page* pages;  // the bus's page table (fixed size, never reallocated)
  uint32_t r[16]{};
  uint32_t pc = 0;   // next instruction
  uint32_t cur = 0;  // the instruction executing (or last executed)
  uint32_t cpsr = 0xD3;
  uint32_t usr_hi[5]{}, fiq_hi[5]{};  // r8-r12 of the user bank and of FIQ
  uint32_t sp_lr[6][2]{};             // r13-r14 of each bank, stored while another bank is live
  uint32_t spsr_bank[6]{};
  uint64_t cyc = 0;
  // The fast path's flags (see flags_in), kept between the two counters so
  // that the compiler updates each counter on its own, not as a pair.
  uint32_t fl_n = 0, fl_z = 1, fl_c = 0, fl_v = 0;
  uint64_t icount = 0;

  std::atomic<uint32_t> attn{0};
  bool irq_line = false, fiq_line = false;
  bool aborted = false;  // the access in progress was aborted by a device
  uint32_t abort_pc = 0;
  StopReason stop_reason = StopReason::Requested;

  // Code-fetch cache of the current 64 KiB page.
  uint32_t code_page = ~0u;
  uintptr_t code_host = 0;
  uint32_t code_s1 = 1;  // cycles of a sequential fetch there
  uint32_t code_n1 = 1;
  uint64_t map_gen = ~0ull;

  // Data accesses take the fast path only through pages with these flags
  // (cleared while watchpoints exist, so every access is checked).
  uint8_t fast_read = Bus::kPageRead, fast_write = Bus::kPageWrite;

  struct Watch {
    uint32_t addr, len;
    WatchKind kind;
  };
  std::vector<Watch> watches;
  std::unordered_set<uint32_t> breakpoints;
  std::multimap<uint32_t, std::function<void(Cpu&)>> entry_hooks;

  // Idle-loop detector: state at the last taken backward branch.
  struct Snapshot {
    bool valid = false;
    uint32_t branch = 0, target = 0, cpsr = 0, spsr = 0;
    uint32_t r[15]{};
    uint64_t stores = 0, td = 0, cyc = 0, icount = 0;
  } snap;

  // ARM handlers by instruction bits 27:20 and 7:4 (cpu_arm.cpp), Thumb ones
  // by bits 15:6 (cpu_thumb.cpp).
  static std::array<Handler, 4096> arm_table;
  // What the block builder needs of an instruction: whether it may write the
  // PC or enter an exception (it then ends its block), and how many data
  // accesses it makes at most.
  struct OpInfo {
    bool ends;
    unsigned transfers;
  };
  static OpInfo arm_info(uint32_t i);
  static OpInfo thumb_info(uint32_t i);
  static std::array<Handler, 1024> thumb_table;
  static void build_arm_table();
  static void build_thumb_table();
  static unsigned arm_index(uint32_t i) { return ((i >> 16) & 0xFF0) | ((i >> 4) & 0xF); }
  // Executes an ARM encoding whose condition has passed (Thumb forms that are
  // their ARM equivalents).
  static void run_arm(Impl& c, uint32_t i) { arm_table[arm_index(i)](c, i); }

  // ---- Decoded-instruction cache (cpu_cache.cpp) ---------------------------------------
  // Straight-line code is decoded once into a block: each instruction's
  // handler, word and condition. A block ends after an instruction that may
  // write the PC or enter an exception, before an address with a hook, at the
  // end of its 1 KiB chunk of memory, or after kMaxBlock instructions. Blocks
  // are found by their start address and state (the address | 1 in Thumb
  // state), in a direct-mapped table, and remember up to two successors
  // (chaining) while no block has been dropped since (`epoch`). A write into a
  // chunk holding decoded code drops every block of that chunk (the bus calls
  // code_written); the blocks' memory is freed only by flush_cache, between
  // blocks.
  //
  // Each instruction is also decoded for the fast path (cpu_fast.cpp): its
  // operands extracted (register numbers, the rotated immediate, the offset,
  // the branch target), a handler specialised on its form, the condition
  // checked only where there is one. A fast handler returns the next op, or
  // nullptr when the block is left (the PC then says where to). While a block
  // runs on the fast path the state is lazy: `cyc` lacks the fetches of the
  // block's instructions so far and `icount` the instructions, `cur`, `pc`
  // and r[15] are stale. An op makes them exact (sync_in: its `fetch`, the
  // cycles of the fetches up to and including its own, and its index) before
  // anything that may look: a device, an exception, the loop detector, an
  // instruction set's handler. Instructions the fast path does not know, and
  // accesses that are not to plain memory, run through their instruction
  // set's handler (`generic`) that way.
  struct Op;
  struct Block;
  using FastFn = const Op* (*)(Impl&, const Op*);
  struct Op {
    FastFn fn = nullptr;
    Handler generic = nullptr;  // the instruction set's handler (given `insn`)
    FastFn body = nullptr;      // with a condition: the handler once it passes
    uint32_t insn = 0;
    uint32_t addr = 0;   // of the instruction
    uint32_t imm = 0;    // immediate, offset, literal address or branch target
    uint32_t fetch = 0;  // cycles of the block's fetches up to this one's
    uint8_t cond = 0xE;  // 14 (always) in Thumb state but for conditional branches
    uint8_t idx = 0;     // place in the block
    uint8_t rd = 0, rn = 0, rm = 0, rs = 0;
    uint8_t amt = 0;    // shift amount
    uint8_t extra = 0;  // shift type; a branch's refill cycles
    // A branch to a fixed target and the block's end: the block they went to
    // last, while no block has been dropped since (`link_epoch`).
    mutable Block* link = nullptr;
    mutable uint32_t link_epoch = 0;
    // A branch to a fixed target: its fetch and refill cycles (fetch + extra).
    // The first store of a run (op_store_run): the lowest offset of the run's
    // stores in its low half, the highest in its high half (signed).
    uint32_t taken = 0;
  };
  struct Block {
    uint32_t key = 0;    // start address | 1 in Thumb state
    uint32_t start = 0;  // address of the first instruction
    uint32_t n = 0;      // instructions
    bool valid = true;
    bool hooked = false;  // the first instruction has an entry hook or a breakpoint
    // The most cycles the instructions before the last can take: the block
    // runs without a budget check when it ends before the budget anyway.
    uint64_t bound = 0;
    uint32_t epoch = 0;
    // The loop detector's memory of the backward branch that ends the block:
    // arrivals to let pass before it looks again (counted down by
    // backward_branch, or on the fast path by loop_passes), and how often it found
    // nothing (cpu_loops.cpp).
    uint16_t loop_wait = 0;
    uint8_t loop_backoff = 0;
    // Whether its backward branch closes the playback loop: not looked at
    // yet, not the loop, the loop in `playback` (cpu_loops.cpp).
    uint8_t playback = 0;
    uint32_t link_key[2] = {~0u, ~0u};
    Block* link[2] = {nullptr, nullptr};
    std::unique_ptr<Op[]> ops;  // n instructions and the block's end (op_end)
  };
  static constexpr unsigned kTableBits = 16;
  static constexpr uint32_t kMaxBlock = 64;
  static constexpr size_t kMaxBlocks = 1u << 15;  // then everything is dropped and decoded afresh
  std::vector<Block*> table = std::vector<Block*>(size_t{1} << kTableBits, nullptr);
  std::vector<std::unique_ptr<Block>> blocks;
  std::unordered_map<uint32_t, std::vector<Block*>> chunk_blocks;  // by chunk number
  uint32_t epoch = 0;     // bumped whenever a block is dropped: links made before are void
  unsigned max_wait = 0;  // the most wait states of any region (the blocks' bounds)
  bool any_hooks = false;
  size_t flushes = 0;
  Block* cur_block = nullptr;  // the block being run (none: one instruction at a time)

  static uint32_t slot_of(uint32_t key) { return ((key >> 1) ^ (key >> 17)) & ((1u << kTableBits) - 1); }
  // The block starting at key, decoded now if need be; nullptr when the code is
  // not in memory the block builder can read (a device, a page shared by regions).
  Block* lookup(uint32_t key);
  Block* decode_block(uint32_t key);
  static uint32_t loop_head(bool thumb, uint32_t insn, uint32_t addr);
  void code_written(uint32_t addr, uint32_t len);
  void invalidate_chunk(uint32_t chunk);
  void invalidate_at(uint32_t addr);  // the blocks holding addr (a hook came or went)
  void flush_cache();
  bool hooked(uint32_t addr) const { return entry_hooks.count(addr) || breakpoints.count(addr); }

  Impl(Cpu& c, Bus& b) : cpu(c), bus(b), pages(b.pages_.data()) {
    static bool built = (build_arm_table(), build_thumb_table(), true);
    (void)built;
    bus.on_code_write = [this](uint32_t addr, uint32_t len) { code_written(addr, len); };
  }
  ~Impl() { bus.on_code_write = nullptr; }

  // ---- The fast path (cpu_fast.cpp) ---------------------------------------------------
  // Fills op's fast form (fn, body, operands) from its instruction; `generic`,
  // `insn`, `addr`, `idx`, `fetch` and `thumb` are set already. True for a
  // conditional branch forward to a fixed target: the block goes on after it
  // (the branch, when taken, leaves the block as its end would).
  bool decode_fast_arm(Op& op);
  bool decode_fast_thumb(Op& op);
  // Gives the instructions of a decoded block whose flags are all set again
  // before anything reads them the forms that do not set them.
  static void drop_dead_flags(Op* ops, unsigned n);
  // Rewrites a decoded block's handlers where two instructions run as one
  // (a test and the branch on its result) or a branch returns to the block's
  // own start, or stores through one base register follow each other.
  static void fuse(Op* ops, unsigned n, uint32_t start);
  static const Op* op_end(Impl& c, const Op* op);
  // On the fast path the flags live apart from the CPSR, each where its
  // setter leaves it cheapest: N is bit 31 of fl_n, Z is set when fl_z is 0,
  // C is fl_c (0 or 1), V is bit 31 of fl_v. The CPSR's own flag bits are
  // stale there; flags_out() makes them exact before anything else looks
  // (an instruction set's handler, the loop detector, the end of the run).
  [[gnu::always_inline]] void flags_in() {
    fl_n = cpsr;
    fl_z = ~cpsr & kZ;
    fl_c = (cpsr >> 29) & 1;
    fl_v = cpsr << 3;
  }
  [[gnu::always_inline]] void flags_out() {
    cpsr = (cpsr & 0x0FFFFFFFu) | (fl_n & kN) | (fl_z ? 0 : kZ) | (fl_c << 29) | ((fl_v >> 31) << 28);
  }
  // Runs a block on the fast path (it ends before the budget), and the blocks
  // it chains to.
  void run_fast(const Block& b) {
    flags_in();
    const Op* op = b.ops.get();
    do op = op->fn(*this, op);
    while (op);
    flags_out();
  }
  // The exact state at op (before it executes), and back to the lazy one.
  [[gnu::always_inline]] void sync_in(const Op* op) {
    cyc += op->fetch;
    icount += op->idx;
    // The state (ARM or Thumb) is the block's: only an instruction that ends
    // its block changes it.
    const uint32_t size = is_thumb() ? 2 : 4;
    cur = op->addr;
    pc = op->addr + size;
    r[15] = op->addr + 2 * size;
  }
  [[gnu::always_inline]] void sync_out(const Op* op) {
    cyc -= op->fetch;
    icount -= op->idx;
  }
  // A fast-path access: the host offset of the page and its nonsequential
  // wait states when `a` is in plain memory the fast path may read (or, for a
  // store, write: no decoded code there; the store counted), else false.
  struct Plain {
    uintptr_t host;
    unsigned wn;
  };
  [[gnu::always_inline]] bool plain_read(uint32_t a, Plain& out) const {
    const Bus::Page& p = pages[a >> Bus::kPageShift];
    if (!(p.flags & fast_read)) return false;
    out = Plain{p.host, p.wn};
    return true;
  }
  [[gnu::always_inline]] bool plain_write(uint32_t a, Plain& out) {
    const Bus::Page& p = pages[a >> Bus::kPageShift];
    if (!(p.flags & fast_write)) return false;
    if ((p.flags & Bus::kPageCode) && bus.is_code(a)) return false;
    out = Plain{p.host, p.wn};
    ++bus.stores_;
    return true;
  }
  // The same for a run of stores between `lo` and `hi` (inclusive): when
  // both lie in one page of plain memory the fast path may write and no
  // decoded code lies between them, the n stores counted; else false.
  [[gnu::always_inline]] bool plain_write_span(uint32_t lo, uint32_t hi, unsigned n, Plain& out) {
    const Bus::Page& p = pages[lo >> Bus::kPageShift];
    if (!(p.flags & fast_write) || ((lo ^ hi) >> Bus::kPageShift)) return false;
    if (p.flags & Bus::kPageCode) {
      const unsigned first = (lo >> Bus::kCodeChunkShift) & 63, last = (hi >> Bus::kCodeChunkShift) & 63;
      const uint64_t chunks = ((uint64_t{2} << last) - 1) & ~((uint64_t{1} << first) - 1);
      if (bus.code_chunks_[lo >> Bus::kPageShift] & chunks) return false;
    }
    out = Plain{p.host, p.wn};
    bus.stores_ += n;
    return true;
  }
  // After a block left on the fast path with the state exact: the block it
  // went to before (chaining), when that one too runs on the fast path (no
  // hook, before the budget, in the same code page, nothing asking for
  // attention); nullptr sends the core back to run_blocks.
  uint64_t until_ = 0;  // the budget of the run_blocks in progress
  [[gnu::always_inline]] const Op* chain() {
    const uint32_t key = pc | ((cpsr >> 5) & 1);
    const Block* b = cur_block;
    Block* nb = b->link_key[0] == key ? b->link[0] : b->link_key[1] == key ? b->link[1] : nullptr;
    if (!nb || b->epoch != epoch) {
      // A jump with more successors than the links hold (a jump table, a
      // return): the block table has every block that is still valid.
      nb = table[slot_of(key)];
      if (!nb || nb->key != key) return nullptr;
    }
    if (nb->hooked || cyc + nb->bound >= until_ || (nb->start >> Bus::kPageShift) != code_page ||
        attn.load(std::memory_order_relaxed))
      return nullptr;
    cur_block = nb;
    return nb->ops.get();
  }
  // The same from op, a branch to a fixed target or a block's end: it
  // remembers its successor itself, saving the search of the block's links.
  // A link is made only to a block of the same code page (chain() checks),
  // and the fast path never leaves its page, so the page needs no check here;
  // before `safe_until_` no block can reach the budget.
  [[gnu::always_inline]] const Op* chain_to(const Op* op) {
    Block* nb = op->link;
    if (nb && op->link_epoch == epoch && cyc < safe_until_ && !attn.load(std::memory_order_relaxed)) {
      cur_block = nb;
      return nb->ops.get();
    }
    return chain_to_slow(op);
  }
  [[gnu::noinline]] const Op* chain_to_slow(const Op* op);
  // Rounds a block that repeats itself runs before its handlers return to
  // run_fast (see branch_to).
  static constexpr uint32_t kRounds = 32;
  uint32_t rounds_left_ = kRounds;
  // The most any block's `bound` is, and the budget less that.
  uint64_t max_bound = 0, safe_until_ = 0;
  void set_budget(uint64_t until) {
    until_ = until;
    safe_until_ = until > max_bound ? until - max_bound : 0;
  }
  // Whether taken backward branches go to the loop detector (on_idle is set),
  // read when run() starts.
  bool idle_watch = false;
  bool playback_watch = false;  // on_playback is set, read with idle_watch
  // Leaves the block after op ran on the fast path, the PC set.
  [[gnu::always_inline]] void leave_after(const Op* op) {
    cyc += op->fetch;
    icount += op->idx + 1u;
  }

  // ---- State -------------------------------------------------------------------------
  bool is_thumb() const { return cpsr & kT; }
  uint32_t carry() const { return (cpsr >> 29) & 1; }
  void set_nz(uint32_t v) { cpsr = (cpsr & ~(kN | kZ)) | (v & kN) | (v == 0 ? kZ : 0); }
  void set_nzc(uint32_t v, uint32_t c) {
    cpsr = (cpsr & ~(kN | kZ | kC)) | (v & kN) | (v == 0 ? kZ : 0) | (c ? kC : 0);
  }
  void set_nzcv(uint32_t v, uint32_t c, uint32_t ov) {
    cpsr = (cpsr & 0x0FFFFFFFu) | (v & kN) | (v == 0 ? kZ : 0) | (c ? kC : 0) | (ov ? kV : 0);
  }

  void switch_bank(uint32_t new_mode) {
    const int ob = bank_of(cpsr), nb = bank_of(new_mode);
    if (ob == nb || nb < 0) return;
    snap.valid = false;  // the idle detector compares the live bank only
    sp_lr[ob][0] = r[13];
    sp_lr[ob][1] = r[14];
    if ((ob == 1) != (nb == 1)) {
      uint32_t* save = ob == 1 ? fiq_hi : usr_hi;
      const uint32_t* load = nb == 1 ? fiq_hi : usr_hi;
      for (int k = 0; k < 5; ++k) {
        save[k] = r[8 + k];
        r[8 + k] = load[k];
      }
    }
    r[13] = sp_lr[nb][0];
    r[14] = sp_lr[nb][1];
  }

  // Every CPSR write goes through here: banks follow the mode, an invalid mode
  // field keeps the current mode, and a change of state re-selects the loop.
  void write_cpsr(uint32_t v) {
    v &= kPsrMask;
    if (bank_of(v) < 0) v = (v & ~0x1Fu) | (cpsr & 0x1F);
    switch_bank(v & 0x1F);
    cpsr = v;
    if (irq_line || fiq_line) update_lines();
  }
  // An asserted line asks for attention only while its mask bit is clear, so
  // a masked interrupt costs nothing per instruction.
  void update_lines() {
    uint32_t want = 0;
    if (irq_line && !(cpsr & kI)) want |= kAttnIrq;
    if (fiq_line && !(cpsr & kF)) want |= kAttnFiq;
    const uint32_t have = attn.load(std::memory_order_relaxed) & (kAttnIrq | kAttnFiq);
    if (have == want) return;
    attn.fetch_and(~uint32_t(kAttnIrq | kAttnFiq) | want, std::memory_order_relaxed);
    attn.fetch_or(want, std::memory_order_relaxed);
  }
  bool has_spsr() const { return bank_of(cpsr) > 0; }
  uint32_t get_spsr() const { return has_spsr() ? spsr_bank[bank_of(cpsr)] : cpsr; }

  // r8-r14 as user mode sees them (the S-bit forms of LDM/STM).
  uint32_t user_reg(unsigned k) const {
    const int b = bank_of(cpsr);
    if (k >= 8 && k <= 12 && b == 1) return usr_hi[k - 8];
    if ((k == 13 || k == 14) && b != 0) return sp_lr[0][k - 13];
    return r[k];
  }
  void set_user_reg(unsigned k, uint32_t v) {
    const int b = bank_of(cpsr);
    snap.valid = false;
    if (k >= 8 && k <= 12 && b == 1)
      usr_hi[k - 8] = v;
    else if ((k == 13 || k == 14) && b != 0)
      sp_lr[0][k - 13] = v;
    else
      r[k] = v;
  }

  // ---- Code fetch ----------------------------------------------------------------------
  [[gnu::always_inline]] WaitStates waits(uint32_t addr) const {
    const Bus::Page& p = pages[addr >> Bus::kPageShift];
    if (p.flags & Bus::kPageWaits) return WaitStates{p.wn, p.ws};
    return bus.wait_states(addr);
  }
  [[gnu::noinline]] void code_refill(uint32_t addr) {
    const Bus::Page& p = pages[addr >> Bus::kPageShift];
    const WaitStates w = waits(addr);
    code_s1 = 1 + w.s;
    code_n1 = 1 + w.n;
    if (p.flags & Bus::kPageRead) {
      code_page = addr >> Bus::kPageShift;
      code_host = p.host;
    } else {
      code_page = ~0u;
    }
  }
  [[gnu::always_inline]] uint32_t fetch32(uint32_t addr) {
    if ((addr >> Bus::kPageShift) != code_page) {
      code_refill(addr);
      if (code_page == ~0u) return bus.read32(addr);
    }
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const void*>(code_host + addr), 4);
    return v;
  }
  [[gnu::always_inline]] uint32_t fetch16(uint32_t addr) {
    if ((addr >> Bus::kPageShift) != code_page) {
      code_refill(addr);
      if (code_page == ~0u) return bus.read16(addr);
    }
    uint16_t v;
    std::memcpy(&v, reinterpret_cast<const void*>(code_host + addr), 2);
    return v;
  }

  // A write to the PC: the pipeline refills at the target (1N + 1S there).
  [[gnu::always_inline]] void branch(uint32_t target) {
    pc = target;
    const WaitStates w = waits(target);
    cyc += 2 + w.n + w.s;
  }
  // The prefetch of a store is nonsequential (STR 2N rather than 1S + 1N).
  [[gnu::always_inline]] void prefetch_n() { cyc += code_n1 - code_s1; }

  // ---- Data accesses -------------------------------------------------------------------
  uint32_t slow_access(uint32_t a, unsigned size, bool write, uint32_t v, bool seq);
  void check_watch(uint32_t a, unsigned size, bool write);
  template <typename T>
  [[gnu::always_inline]] T load(uint32_t a, bool seq) {
    const Bus::Page& p = pages[a >> Bus::kPageShift];
    if (p.flags & fast_read) {
      cyc += 1u + (seq ? p.ws : p.wn);
      T v;
      std::memcpy(&v, reinterpret_cast<const void*>(p.host + a), sizeof(T));
      return v;
    }
    return T(slow_access(a, sizeof(T), false, 0, seq));
  }
  template <typename T>
  [[gnu::always_inline]] void store(uint32_t a, uint32_t v, bool seq) {
    const Bus::Page& p = pages[a >> Bus::kPageShift];
    if (p.flags & fast_write) {
      cyc += 1u + (seq ? p.ws : p.wn);
      ++bus.stores_;
      const T t = T(v);
      std::memcpy(reinterpret_cast<void*>(p.host + a), &t, sizeof(T));
      if (p.flags & Bus::kPageCode) [[unlikely]]
        bus.code_store(a, sizeof(T));
      return;
    }
    slow_access(a, sizeof(T), true, v, seq);
  }
  // The host bytes of the n words from `a` (word-aligned) when they all lie in
  // one page of plain memory (for a store: writable, holding no decoded
  // code), with the cycles of transferring them (1N + (n - 1)S) added and a
  // store counted; nullptr otherwise, with nothing done.
  [[gnu::always_inline]] uint8_t* block_memory(uint32_t a, unsigned n, bool store) {
    const uint32_t last = a + 4 * (n - 1);
    const Bus::Page& p = pages[a >> Bus::kPageShift];
    if ((a >> Bus::kPageShift) != (last >> Bus::kPageShift) || last < a) return nullptr;
    if (store ? !(p.flags & fast_write) || (p.flags & Bus::kPageCode) : !(p.flags & fast_read))
      return nullptr;
    cyc += n + p.wn + (n - 1) * uint64_t(p.ws);
    if (store) bus.stores_ += n;
    return reinterpret_cast<uint8_t*>(p.host + a);
  }
  // ARMv4 loads: a word load from an unaligned address rotates the aligned
  // word; the ARM7TDMI rotates a halfword load from an odd address by 8 and
  // turns a signed halfword load from an odd address into a signed byte load.
  [[gnu::always_inline]] uint32_t load_word(uint32_t a) {
    return ror32(load<uint32_t>(a & ~3u, false), (a & 3) * 8);
  }
  [[gnu::always_inline]] uint32_t load_half(uint32_t a) {
    const uint32_t h = load<uint16_t>(a & ~1u, false);
    return (a & 1) ? ror32(h, 8) : h;
  }
  [[gnu::always_inline]] uint32_t load_shalf(uint32_t a) {
    if (a & 1) return uint32_t(int32_t(int8_t(load<uint8_t>(a, false))));
    return uint32_t(int32_t(int16_t(load<uint16_t>(a, false))));
  }

  // ---- Exceptions (cpu.cpp) ----------------------------------------------------------
  void enter(Exception e, uint32_t lr);
  // An interrupt between instructions: the fetch of the next instruction is
  // discarded (1S), then the vector is fetched (1N + 1S): 2S + 1N in all.
  void interrupt(Exception e);
  // The instruction at `cur` is undefined (or a coprocessor instruction: there
  // is no coprocessor). It already paid its fetch; entry adds the refill.
  void undefined() { enter(Exception::Undefined, cur + (is_thumb() ? 2 : 4)); }
  // The data abort a device raised during the last instruction, taken now.
  void take_pending_abort();

  // ---- Loop detector (cpu_loops.cpp) -------------------------------------------------
  void backward_branch(uint32_t from, uint32_t to);
  void measure_arrival(uint32_t from, uint32_t to);  // the detector's slow part
  void take_snapshot(uint32_t from, uint32_t to);
  struct LoopPass;
  bool interpret_iteration(uint32_t from, uint32_t to, LoopPass& p);
  bool skip_counting_loop(uint32_t from, uint32_t to, uint64_t ic, uint64_t ii);
  // What backward_branch does on the block it ends once the playback loop is
  // ruled out there: a loop that found nothing to skip lately counts its
  // arrivals down and is looked at again when the count reaches 0. An
  // arrival that only counts needs no exact state, so the fast path counts it
  // here (true) and goes on without the detector.
  [[gnu::always_inline]] bool loop_passes() {
    Block* b = cur_block;
    if (b->loop_wait <= 1 || (playback_watch && b->playback != 1)) return false;
    --b->loop_wait;
    return true;
  }
  // The playback loop, recognised once per block: the code words it was
  // recognised from (checked again before every batch of frames), the last
  // arrival at its head (the frame the core ran from there is checked against
  // its plan before frames are run in one step), and the frames so run.
  struct PlaybackCache {
    const Block* block = nullptr;
    PlaybackLoop loop;
    static constexpr unsigned kMaxWords = 32;
    uint32_t addr[kMaxWords]{}, word[kMaxWords]{};
    unsigned nwords = 0;
    bool last_valid = false;
    uint64_t last_cyc = 0, last_icount = 0, last_due = 0;
    bool broken = false;  // the device answered otherwise than planned: no more batches
    uint64_t frames = 0;
    // The samples' shifts leave the low halfword as loaded (the FIFO gets
    // the samples as they lie in memory).
    bool plain_samples = false;
    std::vector<uint64_t> heads;  // the batch being run: each frame's arrival, its samples
    std::vector<uint16_t> samples;
  } playback;
  bool playback_batch(Block* b, uint32_t from, uint32_t to);
  bool recognise_playback(uint32_t from, uint32_t to);
  bool playback_code_kept() const;
  [[gnu::always_inline]] void take_branch(uint32_t target) {
    branch(target);
    if (target <= cur && cpu.on_idle) backward_branch(cur, target);
  }

  // ---- Execution (cpu_exec.cpp) --------------------------------------------------------
  void exec_arm();
  void exec_thumb();
  void exec_one() { is_thumb() ? exec_thumb() : exec_arm(); }
  // Between instructions: aborts, interrupts, stops. Returns true when run()
  // must return with stop_reason.
  bool service();
  // The entry hooks of the instruction about to execute at `pc`.
  void run_entry_hooks();
  void sync_map();
  // Runs blocks, chained, until the budget, an attention or a breakpoint (true).
  bool run_blocks(uint64_t until, bool resuming);
  template <bool Thumb, bool Budget>
  void exec_block(const Block& b, uint64_t until);
  StopReason run(uint64_t until);
  StopReason step();
  void hooks_changed(uint32_t addr);

  // ---- The ALU (both instruction sets) -------------------------------------------------
  // The result of operation Op on a and b; `c` (in: the shifter's carry-out)
  // and `v` (bit 31) receive the carry and overflow an arithmetic operation
  // sets. `cin` is the C flag before the instruction.
  template <unsigned Op>
  [[gnu::always_inline]] static uint32_t alu_eval(uint32_t a, uint32_t b, uint32_t cin, uint32_t& c,
                                                  uint32_t& v) {
    switch (Op) {
      case 0x0:
      case 0x8:
        return a & b;
      case 0x1:
      case 0x9:
        return a ^ b;
      case 0x2:
      case 0xA: {
        const uint32_t res = a - b;
        c = a >= b;
        v = (a ^ b) & (a ^ res);
        return res;
      }
      case 0x3: {
        const uint32_t res = b - a;
        c = b >= a;
        v = (b ^ a) & (b ^ res);
        return res;
      }
      case 0x4:
      case 0xB: {
        const uint32_t res = a + b;
        c = res < a;
        v = ~(a ^ b) & (a ^ res);
        return res;
      }
      case 0x5: {
        const uint64_t s = uint64_t(a) + b + cin;
        const uint32_t res = uint32_t(s);
        c = uint32_t(s >> 32);
        v = ~(a ^ b) & (a ^ res);
        return res;
      }
      case 0x6: {
        const uint32_t res = a - b - (1 - cin);
        c = uint64_t(a) >= uint64_t(b) + (1 - cin);
        v = (a ^ b) & (a ^ res);
        return res;
      }
      case 0x7: {
        const uint32_t res = b - a - (1 - cin);
        c = uint64_t(b) >= uint64_t(a) + (1 - cin);
        v = (b ^ a) & (b ^ res);
        return res;
      }
      case 0xC:
        return a | b;
      case 0xD:
        return b;
      case 0xE:
        return a & ~b;
      default:
        return ~b;
    }
  }
  static constexpr bool alu_arith(unsigned op) { return (op >= 0x2 && op <= 0x7) || op == 0xA || op == 0xB; }
  // Returns the result; sets flags when S. `cin` is the C flag before the
  // instruction, `sc` the shifter's carry-out.
  template <unsigned Op, bool S>
  uint32_t alu(uint32_t a, uint32_t b, uint32_t cin, uint32_t sc) {
    uint32_t c = sc, v = 0;
    const uint32_t res = alu_eval<Op>(a, b, cin, c, v);
    if (S) {
      if (alu_arith(Op))
        set_nzcv(res, c, v >> 31);
      else
        set_nzc(res, c);
    }
    return res;
  }
};

}  // namespace emu
