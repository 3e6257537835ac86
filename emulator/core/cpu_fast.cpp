// The fast path of decoded blocks: each instruction decoded once into its
// operands and a handler specialised on its form (data processing by operation,
// flag setting and operand form; loads and stores by size, addressing mode and
// offset form; branches with their targets computed), for both instruction
// sets (a Thumb instruction takes the form of its ARM equivalent). Anything
// else, and every access that is not to plain memory, runs through the
// instruction set's own handler with the state made exact first (op_generic),
// so the two paths never differ: the fast handlers do only what those
// handlers do, in the same order, where nothing but the core can look.
#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>
#include <utility>

#include "core/cpu_impl.h"

namespace emu {

using Impl = Cpu::Impl;
using Op = Impl::Op;
using FastFn = Impl::FastFn;

namespace {

// The next instruction of the block, entered directly (the block's end hands
// back to run_fast, so a block's handlers never nest deeper than the block).
[[gnu::always_inline]] inline const Op* next(Impl& c, const Op* op) { return op[1].fn(c, op + 1); }

// A condition, from the fast path's flags.
template <unsigned Cond>
[[gnu::always_inline]] inline bool passes(const Impl& c) {
  const bool n = int32_t(c.fl_n) < 0, z = c.fl_z == 0, cy = c.fl_c != 0, v = int32_t(c.fl_v) < 0;
  switch (Cond) {
    case 0x0:
      return z;
    case 0x1:
      return !z;
    case 0x2:
      return cy;
    case 0x3:
      return !cy;
    case 0x4:
      return n;
    case 0x5:
      return !n;
    case 0x6:
      return v;
    case 0x7:
      return !v;
    case 0x8:
      return cy && !z;
    case 0x9:
      return !cy || z;
    case 0xA:
      return int32_t(c.fl_n ^ c.fl_v) >= 0;
    case 0xB:
      return int32_t(c.fl_n ^ c.fl_v) < 0;
    case 0xC:
      return !z && int32_t(c.fl_n ^ c.fl_v) >= 0;
    case 0xD:
      return z || int32_t(c.fl_n ^ c.fl_v) < 0;
    case 0xE:
      return true;
    default:
      return false;
  }
}
template <template <unsigned> class F, size_t... K>
constexpr std::array<FastFn, 16> by_cond(std::index_sequence<K...>) {
  return {F<K>::fn...};
}

// The instruction set's handler, the state exact around it. The block is left
// when the instruction moved the PC elsewhere or asked for attention (an
// interrupt line, a stop, a data abort, a write into decoded code).
const Op* op_generic(Impl& c, const Op* op) {
  c.sync_in(op);
  c.flags_out();
  const uint32_t after = c.pc;
  op->generic(c, op->insn);
  c.flags_in();
  if (c.attn.load(std::memory_order_relaxed)) {
    ++c.icount;
    return nullptr;
  }
  if (c.pc != after) {
    ++c.icount;
    return c.chain();
  }
  c.sync_out(op);
  return next(c, op);
}

template <unsigned Cond>
struct OpCond {
  static const Op* fn(Impl& c, const Op* op) {
    if (passes<Cond>(c)) return op->body(c, op);
    return next(c, op);
  }
};
constexpr std::array<FastFn, 16> kOpCond = by_cond<OpCond>(std::make_index_sequence<16>{});

// ---- Data processing --------------------------------------------------------------------
// Forms: 0 immediate (no rotation: the shifter's carry is C), 1 rotated
// immediate, 2 register, 3-6 register shifted by an immediate 1-31 (LSL, LSR,
// ASR, ROR), 7 register shifted by a register (shift type in `extra`; one
// internal cycle).
template <unsigned Opc, bool S, int Form>
[[gnu::always_inline]] inline void dp_exec(Impl& c, const Op* op) {
  const uint32_t cin = c.fl_c;
  uint32_t b, sc = cin;
  if constexpr (Form == 0) {
    b = op->imm;
  } else if constexpr (Form == 1) {
    b = op->imm;
    sc = b >> 31;
  } else if constexpr (Form == 2) {
    b = c.r[op->rm];
  } else if constexpr (Form == 3) {
    const uint32_t v = c.r[op->rm];
    sc = (v >> (32 - op->amt)) & 1;
    b = v << op->amt;
  } else if constexpr (Form == 4) {
    const uint32_t v = c.r[op->rm];
    sc = (v >> (op->amt - 1)) & 1;
    b = v >> op->amt;
  } else if constexpr (Form == 5) {
    const uint32_t v = c.r[op->rm];
    sc = (v >> (op->amt - 1)) & 1;
    b = uint32_t(int32_t(v) >> op->amt);
  } else if constexpr (Form == 6) {
    const uint32_t v = c.r[op->rm];
    sc = (v >> (op->amt - 1)) & 1;
    b = ror32(v, op->amt);
  } else {
    c.cyc += 1;
    b = shift_reg(c.r[op->rm], op->extra, c.r[op->rs] & 0xFF, sc);
  }
  constexpr bool uses_a = Opc != 0xD && Opc != 0xF;
  const uint32_t a = uses_a ? c.r[op->rn] : 0;
  uint32_t cy = sc, v = 0;
  const uint32_t res = Impl::alu_eval<Opc>(a, b, cin, cy, v);
  if constexpr (S) {
    c.fl_n = c.fl_z = res;
    c.fl_c = cy;
    if constexpr (Impl::alu_arith(Opc)) c.fl_v = v;
  }
  if constexpr (!(Opc >= 8 && Opc <= 11)) c.r[op->rd] = res;
}
template <unsigned Opc, bool S, int Form>
const Op* op_dp(Impl& c, const Op* op) {
  dp_exec<Opc, S, Form>(c, op);
  return next(c, op);
}

template <size_t... K>
FastFn dp_pick(unsigned key, std::index_sequence<K...>) {
  static constexpr FastFn fns[] = {&op_dp<(K >> 4) & 15, ((K >> 3) & 1) != 0, int(K & 7)>...};
  return fns[key];
}
FastFn dp_fn(unsigned opc, bool s, int form) {
  return dp_pick((opc << 4) | (unsigned(s) << 3) | unsigned(form), std::make_index_sequence<256>{});
}

template <bool A, bool S>
const Op* op_mul(Impl& c, const Op* op) {
  const uint32_t m = c.r[op->rs];
  uint32_t res = c.r[op->rm] * m;
  if (A) res += c.r[op->rn];
  c.cyc += mul_cycles(m, true) + (A ? 1 : 0);
  if (S) c.fl_n = c.fl_z = res;
  c.r[op->rd] = res;
  return next(c, op);
}

// ---- Loads and stores -------------------------------------------------------------------
// Mode: 0 offset, 1 pre-indexed with write-back, 2 post-indexed. Offset
// forms: 0 immediate (its sign applied), 1 register, 2 register shifted by an
// immediate (type in `extra`). A page that is not plain memory (a device, a
// watchpoint, decoded code under a store) sends the instruction to its
// handler.
template <int OffForm, bool U>
[[gnu::always_inline]] inline uint32_t moved(Impl& c, const Op* op, uint32_t base) {
  if constexpr (OffForm == 0) {
    return base + op->imm;
  } else {
    uint32_t off = c.r[op->rm];
    if constexpr (OffForm == 2) {
      uint32_t sc = c.fl_c;
      off = shift_imm(off, op->extra, op->amt, sc);
    }
    return U ? base + off : base - off;
  }
}

// What a load of kind Kind (0 word, 1 byte, 2 halfword, 3 signed byte, 4
// signed halfword) reads at `a` from plain memory at `host`, with the ARM7's
// rotation of a misaligned word or halfword (and a signed halfword at an odd
// address read as its byte).
// A store of `size` bytes at an address already aligned to it, in plain memory.
template <unsigned size>
[[gnu::always_inline]] inline void plain_store(uintptr_t host, uint32_t at, uint32_t v) {
  if constexpr (size == 4) {
    std::memcpy(reinterpret_cast<void*>(host + at), &v, 4);
  } else if constexpr (size == 2) {
    const uint16_t h = uint16_t(v);
    std::memcpy(reinterpret_cast<void*>(host + at), &h, 2);
  } else {
    *reinterpret_cast<uint8_t*>(host + at) = uint8_t(v);
  }
}

template <int Kind>
[[gnu::always_inline]] inline uint32_t plain_load(uintptr_t host, uint32_t a) {
  if constexpr (Kind == 0) {
    uint32_t w;
    std::memcpy(&w, reinterpret_cast<const void*>(host + (a & ~3u)), 4);
    return ror32(w, (a & 3) * 8);
  } else if constexpr (Kind == 1) {
    return *reinterpret_cast<const uint8_t*>(host + a);
  } else if constexpr (Kind == 2) {
    uint16_t h;
    std::memcpy(&h, reinterpret_cast<const void*>(host + (a & ~1u)), 2);
    return (a & 1) ? ror32(h, 8) : h;
  } else if constexpr (Kind == 3) {
    return uint32_t(int32_t(*reinterpret_cast<const int8_t*>(host + a)));
  } else {
    if (a & 1) return uint32_t(int32_t(*reinterpret_cast<const int8_t*>(host + a)));
    int16_t h;
    std::memcpy(&h, reinterpret_cast<const void*>(host + a), 2);
    return uint32_t(int32_t(h));
  }
}

// Kind: 0 word, 1 byte, 2 halfword, 3 signed byte, 4 signed halfword.
template <bool L, int Kind, int Mode, int OffForm, bool U>
const Op* op_mem(Impl& c, const Op* op) {
  const uint32_t base = c.r[op->rn];
  const uint32_t m = moved<OffForm, U>(c, op, base);
  const uint32_t a = Mode == 2 ? base : m;
  if constexpr (L) {
    Impl::Plain p;
    if (!c.plain_read(a, p)) return op_generic(c, op);
    const uint32_t v = plain_load<Kind>(p.host, a);
    c.cyc += 2u + p.wn;
    if (Mode != 0) c.r[op->rn] = m;
    c.r[op->rd] = v;
  } else {
    constexpr unsigned size = Kind == 0 ? 4 : Kind == 1 ? 1 : 2;
    const uint32_t at = a & ~(size - 1);
    Impl::Plain p;
    if (!c.plain_write(at, p)) return op_generic(c, op);
    const uint32_t v = c.r[op->rd];
    c.cyc += c.code_n1 - c.code_s1 + 1u + p.wn;
    plain_store<size>(p.host, at, v);
    if (Mode != 0) c.r[op->rn] = m;
  }
  return next(c, op);
}

template <size_t... K>
FastFn mem_pick(unsigned key, std::index_sequence<K...>) {
  // key: L, Kind (3 bits), Mode (2 bits), OffForm (2 bits), U
  static constexpr FastFn fns[] = {&op_mem<((K >> 8) & 1) != 0, int((K >> 5) & 7) % 5, int((K >> 3) & 3) % 3,
                                           int((K >> 1) & 3) % 3, (K & 1) != 0>...};
  return fns[key];
}
FastFn mem_fn(bool l, int kind, int mode, int off_form, bool u) {
  return mem_pick((unsigned(l) << 8) | (unsigned(kind) << 5) | (unsigned(mode) << 3) |
                      (unsigned(off_form) << 1) | unsigned(u),
                  std::make_index_sequence<512>{});
}

// N stores of one kind in a row, each through the same base register at an
// immediate offset with no write-back (so none changes the base or any other
// register): when all go to one page of plain memory, the page is checked once
// and the instructions dispatched as one. Otherwise the first runs on its own
// and the others as the run of the rest.
template <int Kind, unsigned N>
const Op* op_store_run(Impl& c, const Op* op) {
  constexpr unsigned size = Kind == 0 ? 4 : Kind == 1 ? 1 : 2;
  const uint32_t base = c.r[op->rn];
  const uint32_t lo = base + uint32_t(int32_t(int16_t(op->taken)));
  const uint32_t hi = base + uint32_t(int32_t(int16_t(op->taken >> 16)));
  Impl::Plain p;
  if (!c.plain_write_span(lo & ~(size - 1), hi, N, p)) return op_mem<false, Kind, 0, 0, true>(c, op);
  c.cyc += N * uint64_t(c.code_n1 - c.code_s1 + 1u + p.wn);
  [&]<size_t... K>(std::index_sequence<K...>) {
    (
        [&] {
          const uint32_t at = (base + op[K].imm) & ~(size - 1);
          plain_store<size>(p.host, at, c.r[op[K].rd]);
        }(),
        ...);
  }
  (std::make_index_sequence<N>{});
  return op[N].fn(c, op + N);
}
constexpr unsigned kMaxStoreRun = 8;
template <int Kind, size_t... K>
constexpr std::array<FastFn, sizeof...(K)> store_runs(std::index_sequence<K...>) {
  return {&op_store_run<Kind, unsigned(K) + 2>...};
}
// By kind (word, byte, halfword) and length less 2.
constexpr std::array<FastFn, kMaxStoreRun - 1> kOpStoreRun[3] = {
    store_runs<0>(std::make_index_sequence<kMaxStoreRun - 1>{}),
    store_runs<1>(std::make_index_sequence<kMaxStoreRun - 1>{}),
    store_runs<2>(std::make_index_sequence<kMaxStoreRun - 1>{})};

// A load from an address fixed at decode time (PC-relative: a literal).
template <int Kind>
const Op* op_literal(Impl& c, const Op* op) {
  const uint32_t a = op->imm;
  Impl::Plain p;
  if (!c.plain_read(a, p)) return op_generic(c, op);
  const uint32_t v = plain_load<Kind>(p.host, a);
  c.cyc += 2u + p.wn;
  c.r[op->rd] = v;
  return next(c, op);
}

// ---- Branches -----------------------------------------------------------------------------
// A taken backward branch at op, the PC and the cycles set: the loop
// detector, with the state exact. Out of line, so that the branches' own
// path needs no stack frame.
template <bool Fixed>
[[gnu::noinline]] const Op* to_detector(Impl& c, const Op* op, uint32_t target) {
  c.icount += op->idx;
  c.cur = op->addr;
  c.r[15] = op->addr + (c.is_thumb() ? 4 : 8);
  c.flags_out();
  c.backward_branch(op->addr, target);
  c.flags_in();
  ++c.icount;
  // A loop skipped leaves the PC at the loop's head, where the branch goes:
  // its link still serves.
  if (Fixed && c.pc == target) return c.chain_to(op);
  return c.chain();
}

// The target fixed at decode time, with the refill's cycles (`extra`). A
// backward branch goes to the loop detector with the state exact, unless the
// detector only counts this loop's arrivals down (loop_passes).
// Self: the target is the start of the branch's own block, which runs again
// from its first instruction while nothing asks for attention (a block that
// is dropped does) and the budget is far.
template <bool Fixed, bool Back, bool Self = false>
[[gnu::always_inline]] inline const Op* branch_to(Impl& c, const Op* op, uint32_t target, unsigned refill) {
  c.cyc += Fixed ? op->taken : op->fetch + refill;
  if (Back && c.idle_watch && !c.loop_passes()) {
    c.pc = target;
    return to_detector<Fixed>(c, op, target);
  }
  c.icount += op->idx + 1u;
  if (Self && c.cyc < c.safe_until_ && !c.attn.load(std::memory_order_relaxed)) {
    // The state stays lazy (the PC too). The block's handlers enter one
    // another directly; a few rounds of it, then back to run_fast, so that
    // the stack stays bounded whether or not the compiler makes these calls
    // jumps.
    const Op* first = op - op->idx;
    if (--c.rounds_left_) return first->fn(c, first);
    c.rounds_left_ = Impl::kRounds;
    return first;
  }
  c.pc = target;
  return Fixed ? c.chain_to(op) : c.chain();
}

// LDR PC (a jump table, a return from the stack): the word loaded is the
// target. PcBase: the base is the PC, fixed at decode (`imm`), the offset a
// register; else the base a register and the offset as for op_mem.
template <int Mode, int OffForm, bool U, bool PcBase>
const Op* op_ldr_pc(Impl& c, const Op* op) {
  const uint32_t base = PcBase ? op->imm : c.r[op->rn];
  uint32_t m;
  if constexpr (PcBase) {
    uint32_t off = c.r[op->rm];
    if constexpr (OffForm == 2) {
      uint32_t sc = c.fl_c;
      off = shift_imm(off, op->extra, op->amt, sc);
    }
    m = U ? base + off : base - off;
  } else {
    m = moved<OffForm, U>(c, op, base);
  }
  const uint32_t a = Mode == 2 ? base : m;
  Impl::Plain p;
  if (!c.plain_read(a, p)) return op_generic(c, op);
  uint32_t w;
  std::memcpy(&w, reinterpret_cast<const void*>(p.host + (a & ~3u)), 4);
  const uint32_t target = ror32(w, (a & 3) * 8) & ~3u;
  c.cyc += 2u + p.wn;
  if (Mode != 0) c.r[op->rn] = m;
  const WaitStates ws = c.waits(target);
  return target <= op->addr ? branch_to<false, true>(c, op, target, 2 + ws.n + ws.s)
                            : branch_to<false, false>(c, op, target, 2 + ws.n + ws.s);
}

// LDM and STM without the S bit, the list (`imm`, `amt` registers) not
// empty, the base not the PC, no PC stored: the words in one page of plain
// memory (for a store, holding no decoded code), else the handler. A load of
// the PC branches (in Thumb state, a POP of the PC, bit 0 dropped).
template <bool P, bool U, bool W, bool L>
const Op* op_block(Impl& c, const Op* op) {
  const uint32_t list = op->imm;
  const uint32_t span = op->amt * 4u;
  const uint32_t base = c.r[op->rn];
  const uint32_t addr = U ? base + (P ? 4 : 0) : base - span + (P ? 0 : 4);
  const uint32_t wbv = U ? base + span : base - span;
  uint8_t* h = c.block_memory(addr & ~3u, op->amt, !L);
  if (!h) return op_generic(c, op);
  uint32_t rest = list;
  if constexpr (!L) {
    c.cyc += c.code_n1 - c.code_s1;
    // The first register goes before the write-back (the original base).
    std::memcpy(h, &c.r[__builtin_ctz(rest)], 4);
    h += 4;
    rest &= rest - 1;
    if (W) c.r[op->rn] = wbv;
    for (; rest; rest &= rest - 1, h += 4) std::memcpy(h, &c.r[__builtin_ctz(rest)], 4);
    return next(c, op);
  } else {
    c.cyc += 1;
    if (W) c.r[op->rn] = wbv;
    if (!(list & 0x8000)) {
      for (; rest; rest &= rest - 1, h += 4) std::memcpy(&c.r[__builtin_ctz(rest)], h, 4);
      return next(c, op);
    }
    uint32_t pcv = 0;
    for (; rest; rest &= rest - 1, h += 4) {
      const unsigned k = unsigned(__builtin_ctz(rest));
      std::memcpy(k == 15 ? &pcv : &c.r[k], h, 4);
    }
    const uint32_t target = pcv & (c.is_thumb() ? ~1u : ~3u);
    const WaitStates ws = c.waits(target);
    return target <= op->addr ? branch_to<false, true>(c, op, target, 2 + ws.n + ws.s)
                              : branch_to<false, false>(c, op, target, 2 + ws.n + ws.s);
  }
}

template <size_t... K>
FastFn block_pick(unsigned key, std::index_sequence<K...>) {
  static constexpr FastFn fns[] = {&op_block<(K & 8) != 0, (K & 4) != 0, (K & 2) != 0, (K & 1) != 0>...};
  return fns[key];
}
// The fast form of an ARM block transfer (the Thumb ones as their ARM
// equivalents), or nullptr for its handler.
FastFn block_fn(Op& op, uint32_t i) {
  const uint32_t list = i & 0xFFFF;
  const unsigned rn = (i >> 16) & 15;
  const bool p = i & (1u << 24), u = i & (1u << 23), s = i & (1u << 22), w = i & (1u << 21),
             l = i & (1u << 20);
  if (s || rn == 15 || list == 0 || (!l && (list & 0x8000))) return nullptr;
  op.rn = uint8_t(rn);
  op.imm = list;
  op.amt = uint8_t(count_regs(list));
  return block_pick((unsigned(p) << 3) | (unsigned(u) << 2) | (unsigned(w) << 1) | unsigned(l),
                    std::make_index_sequence<16>{});
}

// B and BL, and (Cond below 14) a conditional B of either instruction set,
// its condition checked here. Back: the target is at or before the branch.
// Self: back to the start of its own block.
template <bool Link, bool Back, unsigned Cond, bool Self = false>
struct OpB {
  static const Op* fn(Impl& c, const Op* op) {
    if (Cond < 14 && !passes<Cond>(c)) return next(c, op);
    if (Link) c.r[14] = op->addr + 4;
    return branch_to<true, Back, Self>(c, op, op->imm, op->extra);
  }
};
template <bool Back, bool Self, size_t... K>
constexpr std::array<FastFn, 16> bcond_fns(std::index_sequence<K...>) {
  return {OpB<false, Back, K, Self>::fn...};
}
// By direction (0 forward, 1 back, 2 back to the block's start), then condition.
constexpr std::array<FastFn, 16> kOpBcond[3] = {bcond_fns<false, false>(std::make_index_sequence<16>{}),
                                                bcond_fns<true, false>(std::make_index_sequence<16>{}),
                                                bcond_fns<true, true>(std::make_index_sequence<16>{})};

// A test (TST, CMP, CMN, with an immediate or a register) and the
// conditional branch after it, in one handler: the flags are set as the test
// sets them and the condition read from them at once. The branch keeps its
// own op (op + 1: its target, cycles and link), which is not dispatched.
template <unsigned Opc, int Form, unsigned Cond, int Dir>
const Op* op_test_b(Impl& c, const Op* op) {
  dp_exec<Opc, true, Form>(c, op);
  const Op* b = op + 1;
  if (!passes<Cond>(c)) return next(c, b);
  return branch_to<true, Dir != 0, Dir == 2>(c, b, b->imm, b->extra);
}
template <size_t... K>
FastFn test_b_pick(unsigned key, std::index_sequence<K...>) {
  // key: test (0 TST, 1 CMP, 2 CMN), register form, condition, direction
  static constexpr unsigned kOpc[4] = {0x8, 0xA, 0xB, 0xB};
  static constexpr FastFn fns[] = {&op_test_b < kOpc[(K / 96) & 3], ((K / 48) & 1) ? 2 : 0,
                                   unsigned((K / 3) % 16), int(K % 3) > ...};
  return fns[key];
}

// Thumb: MOV PC, Rs and BX Rs to Thumb code (the target from a register);
// BX to ARM code changes the state and goes to its handler.
template <bool Bx>
const Op* op_t_jump(Impl& c, const Op* op) {
  const uint32_t v = c.r[op->rm];
  if (Bx && !(v & 1)) return op_generic(c, op);
  const uint32_t target = v & ~1u;
  const WaitStates w = c.waits(target);
  return target <= op->addr ? branch_to<false, true>(c, op, target, 2 + w.n + w.s)
                            : branch_to<false, false>(c, op, target, 2 + w.n + w.s);
}

// Thumb: the second half of BL.
const Op* op_t_bl_lo(Impl& c, const Op* op) {
  const uint32_t target = (c.r[14] + op->imm) & ~1u;
  c.r[14] = (op->addr + 2) | 1;
  const WaitStates w = c.waits(target);
  return target <= op->addr ? branch_to<false, true>(c, op, target, 2 + w.n + w.s)
                            : branch_to<false, false>(c, op, target, 2 + w.n + w.s);
}

}  // namespace

// A branch back to the start of its own block repeats the block without
// looking for it; a test followed by a conditional branch runs as one.
void Impl::fuse(Op* ops, unsigned n, uint32_t start) {
  for (unsigned k = 0; k < n; ++k) {
    Op& op = ops[k];
    for (unsigned dir = 0; dir < 2; ++dir)
      for (unsigned cond = 0; cond < 15; ++cond)
        if (op.fn == kOpBcond[dir][cond] && dir == 1 && op.imm == start) op.fn = kOpBcond[2][cond];
  }
  for (unsigned k = 0; k + 1 < n; ++k) {
    Op& t = ops[k];
    const Op& b = ops[k + 1];
    if (t.cond != 0xE || b.cond >= 14) continue;
    int dir = -1;
    for (unsigned d = 0; d < 3; ++d)
      if (b.fn == kOpBcond[d][b.cond]) dir = int(d);
    if (dir < 0) continue;
    for (unsigned test = 0; test < 3; ++test)
      for (unsigned reg = 0; reg < 2; ++reg) {
        static constexpr unsigned kOpc[3] = {0x8, 0xA, 0xB};
        if (t.fn != dp_fn(kOpc[test], true, reg ? 2 : 0)) continue;
        t.fn =
            test_b_pick((test * 2 + reg) * 48 + b.cond * 3 + unsigned(dir), std::make_index_sequence<288>{});
      }
  }
  // Runs of stores: each store of a run heads the run of the stores from it on.
  const auto store_kind = [](const Op& op) {
    for (int kind = 0; kind < 3; ++kind)
      if (op.fn == mem_fn(false, kind, 0, 0, false) || op.fn == mem_fn(false, kind, 0, 0, true)) return kind;
    return -1;
  };
  for (unsigned k = 0; k < n; ++k) {
    const int kind = store_kind(ops[k]);
    if (kind < 0) continue;
    unsigned len = 1;
    while (len < kMaxStoreRun && k + len < n && store_kind(ops[k + len]) == kind &&
           ops[k + len].rn == ops[k].rn)
      ++len;
    if (len < 2) continue;
    int32_t lo = int32_t(ops[k].imm), hi = lo;
    for (unsigned j = 1; j < len; ++j) {
      lo = std::min(lo, int32_t(ops[k + j].imm));
      hi = std::max(hi, int32_t(ops[k + j].imm));
    }
    if (lo < INT16_MIN || hi > INT16_MAX) continue;
    ops[k].fn = kOpStoreRun[kind][len - 2];
    ops[k].taken = uint32_t(uint16_t(int16_t(lo))) | (uint32_t(uint16_t(int16_t(hi))) << 16);
  }
}

const Op* Impl::chain_to_slow(const Op* op) {
  Block* nb = op->link;
  if (nb && op->link_epoch == epoch) {
    if (cyc + nb->bound >= until_ || attn.load(std::memory_order_relaxed)) return nullptr;
    cur_block = nb;
    return nb->ops.get();
  }
  const Op* next = chain();
  if (next) {
    op->link = cur_block;
    op->link_epoch = epoch;
  }
  return next;
}

const Op* Impl::op_end(Impl& c, const Op* op) {
  c.cyc += op->fetch;
  c.icount += op->idx;
  c.pc = op->addr;
  return c.chain_to(op);
}

// ---- Flags nobody reads ---------------------------------------------------------------------
// Within a block, a flag an instruction sets that a later one sets again
// before anything can read it need not be set: Thumb code sets the flags on
// nearly every operation and reads them seldom. Anything that may read the
// flags or let another part of the core see them (a condition, ADC and its
// kind, an access that may leave plain memory, an instruction set's handler,
// every way out of the block) counts as reading all four.

namespace {

constexpr uint8_t kFlN = 8, kFlZ = 4, kFlC = 2, kFlV = 1, kFlAll = 15;

struct FlagUse {
  uint8_t writes, reads;
  FastFn quiet;  // the same without setting any flag
};

const std::unordered_map<FastFn, FlagUse>& flag_uses() {
  static const std::unordered_map<FastFn, FlagUse> uses = [] {
    std::unordered_map<FastFn, FlagUse> m;
    for (unsigned opc = 0; opc < 16; ++opc) {
      for (int form = 0; form < 8; ++form) {
        const bool arith = Impl::alu_arith(opc);
        // Immediate and plain register operands leave C as it was in the
        // logical operations; the shift by a register may too (an amount of 0).
        const uint8_t reads = uint8_t(((opc >= 5 && opc <= 7) || form == 7) ? kFlC : 0);
        const uint8_t writes = arith                      ? kFlN | kFlZ | kFlC | kFlV
                               : (form == 0 || form == 2) ? kFlN | kFlZ
                                                          : kFlN | kFlZ | kFlC;
        const FastFn quiet = dp_fn(opc, false, form);
        m[dp_fn(opc, true, form)] = FlagUse{writes, reads, quiet};
        m.emplace(quiet, FlagUse{0, reads, quiet});
      }
    }
    m[op_mul<false, true>] = FlagUse{kFlN | kFlZ, 0, op_mul<false, false>};
    m[op_mul<true, true>] = FlagUse{kFlN | kFlZ, 0, op_mul<true, false>};
    m[op_mul<false, false>] = FlagUse{0, 0, op_mul<false, false>};
    m[op_mul<true, false>] = FlagUse{0, 0, op_mul<true, false>};
    return m;
  }();
  return uses;
}

}  // namespace

void Impl::drop_dead_flags(Op* ops, unsigned n) {
  const auto& uses = flag_uses();
  uint8_t live = kFlAll;  // the block's end
  for (unsigned k = n; k-- > 0;) {
    Op& op = ops[k];
    const bool conditional = op.cond != 0xE;
    FastFn& fn = conditional && op.body ? op.body : op.fn;
    if (conditional && !op.body) {
      live = kFlAll;  // a conditional branch
      continue;
    }
    const auto it = uses.find(fn);
    if (it == uses.end()) {
      live = kFlAll;
      continue;
    }
    const FlagUse& u = it->second;
    uint8_t writes = u.writes;
    if (writes && !(writes & live)) {
      fn = u.quiet;
      writes = 0;
    }
    // A condition reads every flag; what a conditional instruction sets, it
    // may not set.
    live = conditional ? kFlAll : uint8_t((live & ~writes) | u.reads);
  }
}

// ---- Decoding -------------------------------------------------------------------------------

namespace {

void finish(Op& op, FastFn f) {
  if (!f) f = op_generic;
  if (op.cond == 0xE) {
    op.fn = f;
  } else {
    op.fn = kOpCond[op.cond];
    op.body = f;
  }
}

// The form of a data-processing instruction's register operand (op_dp), or
// -1 for the handler's: the PC as an operand, LSR/ASR #32 and RRX.
int dp_reg_form(Op& op, uint32_t i, bool uses_rn) {
  const unsigned rm = i & 15, type = (i >> 5) & 3, amt = (i >> 7) & 31;
  op.rm = uint8_t(rm);
  if (rm == 15 || (uses_rn && op.rn == 15)) return -1;
  if (i & 0x10) {
    const unsigned rs = (i >> 8) & 15;
    if (rs == 15) return -1;
    op.rs = uint8_t(rs);
    op.extra = uint8_t(type);
    return 7;
  }
  if (amt == 0) return type == 0 ? 2 : -1;
  op.amt = uint8_t(amt);
  return int(3 + type);
}

// A branch's target and refill cycles; false when the refill does not fit.
bool set_branch(Impl& c, Op& op, uint32_t target) {
  const WaitStates w = c.waits(target);
  const unsigned refill = 2 + w.n + w.s;
  op.imm = target;
  op.extra = uint8_t(refill);
  op.taken = op.fetch + refill;
  return refill <= 255;
}

}  // namespace

bool Impl::decode_fast_arm(Op& op) {
  const uint32_t i = op.insn;
  const uint32_t pc8 = op.addr + 8;
  FastFn f = nullptr;
  const unsigned rd = (i >> 12) & 15, rn = (i >> 16) & 15;
  op.rd = uint8_t(rd);
  op.rn = uint8_t(rn);
  switch ((i >> 25) & 7) {
    case 0:
    case 1: {
      const bool imm = (i >> 25) & 1;
      if (!imm && (i & 0x90) == 0x90) {
        // Multiplies (MUL, MLA); the long forms, swaps and halfword transfers.
        if ((i & 0x0FC000F0) == 0x00000090) {
          const unsigned mrd = (i >> 16) & 15, mrn = (i >> 12) & 15, rs = (i >> 8) & 15, rm = i & 15;
          const bool a = i & (1u << 21), s = i & (1u << 20);
          if (mrd == 15 || rs == 15 || rm == 15 || (a && mrn == 15)) break;
          op.rd = uint8_t(mrd);
          op.rn = uint8_t(mrn);
          op.rs = uint8_t(rs);
          op.rm = uint8_t(rm);
          constexpr FastFn fns[] = {op_mul<false, false>, op_mul<false, true>, op_mul<true, false>,
                                    op_mul<true, true>};
          f = fns[(a ? 2 : 0) | (s ? 1 : 0)];
          break;
        }
        if ((i & 0x60) == 0) break;
        const bool p = i & (1u << 24), u = i & (1u << 23), iform = i & (1u << 22), w = i & (1u << 21),
                   l = i & (1u << 20);
        const unsigned sh = (i >> 5) & 3;
        if (!l && sh != 1) break;  // undefined in ARMv4
        if (rd == 15 || rn == 15 || (!p && w)) break;
        const int kind = sh == 1 ? 2 : sh == 2 ? 3 : 4;
        const int mode = p ? (w ? 1 : 0) : 2;
        if (iform) {
          const uint32_t off = ((i >> 4) & 0xF0) | (i & 0xF);
          op.imm = u ? off : 0u - off;
          f = mem_fn(l, kind, mode, 0, true);
        } else {
          op.rm = uint8_t(i & 15);
          if (op.rm == 15) break;
          f = mem_fn(l, kind, mode, 1, u);
        }
        break;
      }
      const unsigned opc = (i >> 21) & 15;
      const bool s = (i >> 20) & 1;
      if (opc >= 8 && opc <= 11 && !s) break;  // PSR transfers, BX
      const bool test = opc >= 8 && opc <= 11;
      if (rd == 15 && !test) break;
      const bool uses_rn = opc != 0xD && opc != 0xF;
      int form;
      if (imm) {
        const unsigned rot = (i >> 7) & 0x1E;
        op.imm = ror32(i & 0xFF, rot);
        form = rot ? 1 : 0;
        if (uses_rn && rn == 15) {
          // ADR: the PC plus or minus a constant is a constant.
          if (s || (opc != 0x4 && opc != 0x2)) break;
          op.imm = opc == 0x4 ? pc8 + op.imm : pc8 - op.imm;
          f = dp_fn(0xD, false, 0);
          break;
        }
      } else {
        form = dp_reg_form(op, i, uses_rn);
        if (form < 0) break;
      }
      f = dp_fn(opc, s, form);
      break;
    }
    case 2:
    case 3: {
      const bool reg = (i >> 25) & 1;
      if (reg && (i & 0x10)) break;  // undefined
      const bool p = i & (1u << 24), u = i & (1u << 23), b = i & (1u << 22), w = i & (1u << 21),
                 l = i & (1u << 20);
      if (!p && w) break;  // the user-mode forms (LDRT, STRT)
      const int mode = p ? (w ? 1 : 0) : 2;
      if (rd == 15) {
        // A load into the PC; a store of the PC goes to its handler.
        if (!l || b) break;
        const unsigned rm = i & 15, type = (i >> 5) & 3, amt = (i >> 7) & 31;
        const int off_form = !reg ? 0 : type == 0 && amt == 0 ? 1 : 2;
        if (reg && rm == 15) break;
        op.rm = uint8_t(rm);
        op.extra = uint8_t(type);
        op.amt = uint8_t(amt);
        if (rn == 15) {
          if (!reg || mode != 0) break;
          op.imm = pc8;
          f = off_form == 1 ? (u ? op_ldr_pc<0, 1, true, true> : op_ldr_pc<0, 1, false, true>)
                            : (u ? op_ldr_pc<0, 2, true, true> : op_ldr_pc<0, 2, false, true>);
          break;
        }
        if (!reg) {
          const uint32_t off = i & 0xFFF;
          op.imm = u ? off : 0u - off;
          constexpr FastFn fns[] = {op_ldr_pc<0, 0, true, false>, op_ldr_pc<1, 0, true, false>,
                                    op_ldr_pc<2, 0, true, false>};
          f = fns[mode];
          break;
        }
        if (off_form != 1) break;
        constexpr FastFn fns[2][3] = {
            {op_ldr_pc<0, 1, false, false>, op_ldr_pc<1, 1, false, false>, op_ldr_pc<2, 1, false, false>},
            {op_ldr_pc<0, 1, true, false>, op_ldr_pc<1, 1, true, false>, op_ldr_pc<2, 1, true, false>}};
        f = fns[u][mode];
        break;
      }
      if (rn == 15) {
        if (reg || !l || mode != 0) break;
        const uint32_t off = i & 0xFFF;
        op.imm = u ? pc8 + off : pc8 - off;
        f = b ? op_literal<1> : op_literal<0>;
        break;
      }
      if (!reg) {
        const uint32_t off = i & 0xFFF;
        op.imm = u ? off : 0u - off;
        f = mem_fn(l, b ? 1 : 0, mode, 0, true);
      } else {
        const unsigned rm = i & 15, type = (i >> 5) & 3, amt = (i >> 7) & 31;
        if (rm == 15) break;
        op.rm = uint8_t(rm);
        op.extra = uint8_t(type);
        op.amt = uint8_t(amt);
        f = mem_fn(l, b ? 1 : 0, mode, type == 0 && amt == 0 ? 1 : 2, u);
      }
      break;
    }
    case 5: {
      if (!set_branch(*this, op, pc8 + uint32_t(int32_t(i << 8) >> 6))) break;
      const bool back = op.imm <= op.addr;
      if (!(i & (1u << 24))) {
        // The condition is the branch's own (none for NV: its handler).
        if (op.cond == 0xF) break;
        op.fn = kOpBcond[back ? 1 : 0][op.cond];
        return !back && op.cond != 0xE;
      }
      f = back ? OpB<true, true, 14>::fn : OpB<true, false, 14>::fn;
      break;
    }
    case 4:
      f = block_fn(op, i);
      break;
    default:
      break;  // SWI, coprocessor instructions: their handlers
  }
  finish(op, f);
  return false;
}

bool Impl::decode_fast_thumb(Op& op) {
  const uint32_t i = op.insn;
  const uint32_t pc4 = op.addr + 4;
  FastFn f = nullptr;
  const unsigned lo0 = i & 7, lo3 = (i >> 3) & 7, lo6 = (i >> 6) & 7, hi8 = (i >> 8) & 7;
  auto dp = [&](unsigned opc, bool s, int form, unsigned rd, unsigned rn) {
    op.rd = uint8_t(rd);
    op.rn = uint8_t(rn);
    return dp_fn(opc, s, form);
  };
  if ((i & 0xF800) == 0x1800) {  // ADD/SUB Rd, Rs, Rn or #imm3
    const unsigned opc = (i & (1u << 9)) ? 0x2 : 0x4;
    if (i & (1u << 10)) {
      op.imm = lo6;
      f = dp(opc, true, 0, lo0, lo3);
    } else {
      op.rm = uint8_t(lo6);
      f = dp(opc, true, 2, lo0, lo3);
    }
  } else if ((i & 0xE000) == 0x0000) {  // LSL/LSR/ASR Rd, Rs, #imm5: MOVS Rd, Rs, <shift>
    const unsigned type = (i >> 11) & 3, amt = (i >> 6) & 31;
    op.rm = uint8_t(lo3);
    if (amt == 0 && type == 0) {
      f = dp(0xD, true, 2, lo0, 0);
    } else if (amt != 0) {
      op.amt = uint8_t(amt);
      f = dp(0xD, true, int(3 + type), lo0, 0);
    }
  } else if ((i & 0xE000) == 0x2000) {  // MOV/CMP/ADD/SUB Rd, #imm8
    constexpr unsigned kOpc[] = {0xD, 0xA, 0x4, 0x2};
    op.imm = i & 0xFF;
    f = dp(kOpc[(i >> 11) & 3], true, 0, hi8, hi8);
  } else if ((i & 0xFC00) == 0x4000) {  // ALU operations
    const unsigned alu = (i >> 6) & 15;
    op.rm = uint8_t(lo3);
    switch (alu) {
      case 0x2:
      case 0x3:
      case 0x4:
      case 0x7: {  // shifts by a register: MOVS Rd, Rd, <shift> Rs
        constexpr unsigned kType[8] = {0, 0, 0, 1, 2, 0, 0, 3};
        op.rm = uint8_t(lo0);
        op.rs = uint8_t(lo3);
        op.extra = uint8_t(kType[alu & 7]);
        f = dp(0xD, true, 7, lo0, 0);
        break;
      }
      case 0x9:  // NEG: RSBS Rd, Rs, #0
        op.imm = 0;
        f = dp(0x3, true, 0, lo0, lo3);
        break;
      case 0xD:  // MULS Rd, Rs, Rd
        op.rd = uint8_t(lo0);
        op.rm = uint8_t(lo3);
        op.rs = uint8_t(lo0);
        f = op_mul<false, true>;
        break;
      default: {
        constexpr unsigned kOpc[16] = {0x0, 0x1, 0, 0, 0, 0x5, 0x6, 0, 0x8, 0, 0xA, 0xB, 0xC, 0, 0xE, 0xF};
        f = dp(kOpc[alu], true, 2, lo0, lo0);
        break;
      }
    }
  } else if ((i & 0xFC00) == 0x4400) {  // hi-register ADD, CMP, MOV; BX
    const unsigned rd = (i & 7) | ((i >> 4) & 8), rs = (i >> 3) & 15, o = (i >> 8) & 3;
    if (o != 3 && rd != 15 && rs != 15) {
      op.rm = uint8_t(rs);
      f = o == 0 ? dp(0x4, false, 2, rd, rd) : o == 1 ? dp(0xA, true, 2, rd, rd) : dp(0xD, false, 2, rd, 0);
    } else if (rs != 15 && (o == 3 || (o == 2 && rd == 15))) {
      op.rm = uint8_t(rs);
      f = o == 3 ? op_t_jump<true> : op_t_jump<false>;
    }
  } else if ((i & 0xF800) == 0x4800) {  // LDR Rd, [PC, #imm8 * 4]
    op.rd = uint8_t(hi8);
    op.imm = (pc4 & ~3u) + (i & 0xFF) * 4;
    f = op_literal<0>;
  } else if ((i & 0xF000) == 0x5000) {  // loads and stores, register offset
    // STR STRH STRB LDRSB LDR LDRH LDRB LDRSH
    constexpr int kKind[8] = {0, 2, 1, 3, 0, 2, 1, 4};
    const unsigned o = (i >> 9) & 7;
    op.rd = uint8_t(lo0);
    op.rn = uint8_t(lo3);
    op.rm = uint8_t(lo6);
    f = mem_fn(o == 3 || o >= 4, kKind[o], 0, 1, true);
  } else if ((i & 0xE000) == 0x6000) {  // LDR/STR/LDRB/STRB Rd, [Rb, #imm5]
    const bool byte = i & (1u << 12), l = i & (1u << 11);
    op.rd = uint8_t(lo0);
    op.rn = uint8_t(lo3);
    op.imm = ((i >> 6) & 31) * (byte ? 1 : 4);
    f = mem_fn(l, byte ? 1 : 0, 0, 0, true);
  } else if ((i & 0xF000) == 0x8000) {  // LDRH/STRH Rd, [Rb, #imm5 * 2]
    op.rd = uint8_t(lo0);
    op.rn = uint8_t(lo3);
    op.imm = ((i >> 6) & 31) * 2;
    f = mem_fn(i & (1u << 11), 2, 0, 0, true);
  } else if ((i & 0xF000) == 0x9000) {  // LDR/STR Rd, [SP, #imm8 * 4]
    op.rd = uint8_t(hi8);
    op.rn = 13;
    op.imm = (i & 0xFF) * 4;
    f = mem_fn(i & (1u << 11), 0, 0, 0, true);
  } else if ((i & 0xF000) == 0xA000) {  // ADD Rd, PC or SP, #imm8 * 4
    op.imm = (i & 0xFF) * 4;
    if (i & (1u << 11)) {
      f = dp(0x4, false, 0, hi8, 13);
    } else {
      op.imm += pc4 & ~3u;
      f = dp(0xD, false, 0, hi8, 0);
    }
  } else if ((i & 0xFF00) == 0xB000) {  // ADD SP, #+-imm7 * 4
    op.imm = (i & 0x7F) * 4;
    f = dp((i & 0x80) ? 0x2 : 0x4, false, 0, 13, 13);
  } else if ((i & 0xF600) == 0xB400) {  // PUSH, POP: STMDB SP!, LDMIA SP!
    const bool l = i & (1u << 11), extra = i & (1u << 8);
    const uint32_t list = (i & 0xFF) | (extra ? (l ? 0x8000u : 0x4000u) : 0);
    f = block_fn(op, (l ? 0xE8BD0000u : 0xE92D0000u) | list);
  } else if ((i & 0xF000) == 0xC000) {  // LDMIA, STMIA Rb!
    f = block_fn(op, ((i & (1u << 11)) ? 0xE8B00000u : 0xE8A00000u) | (((i >> 8) & 7) << 16) | (i & 0xFF));
  } else if ((i & 0xF000) == 0xD000) {  // B<cond>
    const unsigned cond = (i >> 8) & 15;
    if (cond < 14 && set_branch(*this, op, pc4 + uint32_t(int32_t(int8_t(i & 0xFF)) * 2))) {
      op.cond = uint8_t(cond);
      op.fn = kOpBcond[op.imm <= op.addr ? 1 : 0][cond];
      return op.imm > op.addr;
    }
  } else if ((i & 0xF800) == 0xE000) {  // B
    if (set_branch(*this, op, pc4 + uint32_t(int32_t(i << 21) >> 20)))
      f = op.imm <= op.addr ? OpB<false, true, 14>::fn : OpB<false, false, 14>::fn;
  } else if ((i & 0xF800) == 0xF000) {  // BL, first half: LR = PC + offset << 12
    op.imm = pc4 + uint32_t(int32_t(i << 21) >> 9);
    f = dp(0xD, false, 0, 14, 0);
  } else if ((i & 0xF800) == 0xF800) {  // BL, second half
    op.imm = (i & 0x7FF) * 2;
    f = op_t_bl_lo;
  }
  finish(op, f);
  return false;
}

}  // namespace emu
