// The ARM instruction set: one handler per instruction class, specialised by
// template on the encoding bits that select its behaviour, and the table that
// maps instruction bits 27:20 and 7:4 to them.
#include <bit>
#include <utility>

#include "core/cpu_impl.h"

namespace emu {

namespace {

using Impl = Cpu::Impl;
using Handler = Impl::Handler;

// Data processing. Kind 0: rotated immediate, 1: register shifted by an
// immediate, 2: register shifted by a register (one internal cycle; the PC
// then reads 12 ahead).
template <unsigned Op, bool S, int Kind>
void dp(Impl& c, uint32_t i) {
  const unsigned rn = (i >> 16) & 15, rd = (i >> 12) & 15;
  const uint32_t cin = c.carry();
  uint32_t sc = cin, op2, a;
  if (Kind == 0) {
    const unsigned rot = (i >> 7) & 0x1E;
    op2 = ror32(i & 0xFF, rot);
    if (rot) sc = op2 >> 31;
    a = c.r[rn];
  } else if (Kind == 1) {
    op2 = shift_imm(c.r[i & 15], (i >> 5) & 3, (i >> 7) & 31, sc);
    a = c.r[rn];
  } else {
    c.cyc += 1;
    const unsigned rm = i & 15, rs = (i >> 8) & 15;
    const uint32_t amt = (c.r[rs] + (rs == 15 ? 4 : 0)) & 0xFF;
    op2 = shift_reg(c.r[rm] + (rm == 15 ? 4 : 0), (i >> 5) & 3, amt, sc);
    a = c.r[rn] + (rn == 15 ? 4 : 0);
  }
  constexpr bool test = Op >= 8 && Op <= 11;
  if (S && rd == 15 && !test) {
    // The exception return: CPSR from SPSR, flags untouched by the result.
    const uint32_t res = c.alu<Op, false>(a, op2, cin, sc);
    if (c.has_spsr()) c.write_cpsr(c.spsr_bank[bank_of(c.cpsr)]);
    c.branch(res & (c.is_thumb() ? ~1u : ~3u));
    return;
  }
  const uint32_t res = c.alu<Op, S>(a, op2, cin, sc);
  if (!test) {
    if (rd == 15)
      c.take_branch(res & ~3u);
    else
      c.r[rd] = res;
  }
}

template <bool Spsr>
void mrs(Impl& c, uint32_t i) {
  const unsigned rd = (i >> 12) & 15;
  const uint32_t v = Spsr ? c.get_spsr() : c.cpsr;
  if (rd != 15) c.r[rd] = v;
}
template <bool Spsr, bool Imm>
void msr(Impl& c, uint32_t i) {
  const uint32_t v = Imm ? ror32(i & 0xFF, (i >> 7) & 0x1E) : c.r[i & 15];
  uint32_t mask = 0;
  if (i & (1u << 16)) mask |= 0x000000FF;
  if (i & (1u << 17)) mask |= 0x0000FF00;
  if (i & (1u << 18)) mask |= 0x00FF0000;
  if (i & (1u << 19)) mask |= 0xFF000000;
  mask &= kPsrMask;
  if (Spsr) {
    if (c.has_spsr()) {
      uint32_t& s = c.spsr_bank[bank_of(c.cpsr)];
      s = (s & ~mask) | (v & mask);
    }
    return;
  }
  // User mode writes the flags only; the T bit is never written by MSR.
  if (bank_of(c.cpsr) == 0 && (c.cpsr & 0x1F) == kModeUsr) mask &= 0xFF000000;
  mask &= ~kT;
  c.write_cpsr((c.cpsr & ~mask) | (v & mask));
}

template <bool A, bool S>
void mul(Impl& c, uint32_t i) {
  const unsigned rd = (i >> 16) & 15, rn = (i >> 12) & 15, rs = (i >> 8) & 15, rm = i & 15;
  const uint32_t m = c.r[rs];
  uint32_t res = c.r[rm] * m;
  if (A) res += c.r[rn];
  c.cyc += mul_cycles(m, true) + (A ? 1 : 0);
  if (S) c.set_nz(res);
  if (rd != 15) c.r[rd] = res;
}
template <bool Signed, bool A, bool S>
void mull(Impl& c, uint32_t i) {
  const unsigned hi = (i >> 16) & 15, lo = (i >> 12) & 15, rs = (i >> 8) & 15, rm = i & 15;
  const uint32_t m = c.r[rs];
  uint64_t res = Signed ? uint64_t(int64_t(int32_t(c.r[rm])) * int64_t(int32_t(m))) : uint64_t(c.r[rm]) * m;
  if (A) res += (uint64_t(c.r[hi]) << 32) | c.r[lo];
  c.cyc += mul_cycles(m, Signed) + 1 + (A ? 1 : 0);
  if (S) {
    c.cpsr = (c.cpsr & ~(kN | kZ)) | (uint32_t(res >> 32) & kN) | (res == 0 ? kZ : 0);
  }
  if (lo != 15) c.r[lo] = uint32_t(res);
  if (hi != 15) c.r[hi] = uint32_t(res >> 32);
}

template <bool B>
void swp(Impl& c, uint32_t i) {
  const unsigned rn = (i >> 16) & 15, rd = (i >> 12) & 15, rm = i & 15;
  const uint32_t addr = c.r[rn], src = c.r[rm];
  uint32_t v;
  if (B) {
    v = c.load<uint8_t>(addr, false);
    c.store<uint8_t>(addr, src, false);
  } else {
    v = c.load_word(addr);
    c.store<uint32_t>(addr & ~3u, src, false);
  }
  c.cyc += 1;
  if (rd != 15 && !c.aborted) c.r[rd] = v;
}

void bx(Impl& c, uint32_t i) {
  const uint32_t v = c.r[i & 15];
  if (v & 1) {
    c.write_cpsr(c.cpsr | kT);
    c.take_branch(v & ~1u);
  } else {
    c.write_cpsr(c.cpsr & ~kT);
    c.take_branch(v & ~3u);
  }
}

// LDR/STR word and byte. I: register offset.
template <bool I, bool P, bool U, bool B, bool W, bool L>
void sdt(Impl& c, uint32_t i) {
  const unsigned rn = (i >> 16) & 15, rd = (i >> 12) & 15;
  uint32_t off;
  if (I) {
    uint32_t sc = c.carry();
    off = shift_imm(c.r[i & 15], (i >> 5) & 3, (i >> 7) & 31, sc);
  } else {
    off = i & 0xFFF;
  }
  const uint32_t base = c.r[rn];
  const uint32_t moved = U ? base + off : base - off;
  const uint32_t addr = P ? moved : base;
  const bool wb = (!P || W) && rn != 15;
  if (L) {
    const uint32_t v = B ? c.load<uint8_t>(addr, false) : c.load_word(addr);
    c.cyc += 1;
    if (wb) c.r[rn] = moved;
    if (c.aborted) return;
    if (rd == 15)
      c.take_branch(v & ~3u);
    else
      c.r[rd] = v;
  } else {
    c.prefetch_n();
    const uint32_t v = c.r[rd] + (rd == 15 ? 4 : 0);
    if (B)
      c.store<uint8_t>(addr, v, false);
    else
      c.store<uint32_t>(addr & ~3u, v, false);
    if (wb) c.r[rn] = moved;
  }
}

// LDRH/STRH/LDRSB/LDRSH. I: immediate offset.
template <bool P, bool U, bool I, bool W, bool L>
void hdt(Impl& c, uint32_t i) {
  const unsigned rn = (i >> 16) & 15, rd = (i >> 12) & 15, sh = (i >> 5) & 3;
  const uint32_t off = I ? (((i >> 4) & 0xF0) | (i & 0xF)) : c.r[i & 15];
  const uint32_t base = c.r[rn];
  const uint32_t moved = U ? base + off : base - off;
  const uint32_t addr = P ? moved : base;
  const bool wb = (!P || W) && rn != 15;
  if (L) {
    uint32_t v;
    if (sh == 1)
      v = c.load_half(addr);
    else if (sh == 2)
      v = uint32_t(int32_t(int8_t(c.load<uint8_t>(addr, false))));
    else
      v = c.load_shalf(addr);
    c.cyc += 1;
    if (wb) c.r[rn] = moved;
    if (c.aborted) return;
    if (rd == 15)
      c.take_branch(v & ~3u);
    else
      c.r[rd] = v;
  } else {
    c.prefetch_n();
    c.store<uint16_t>(addr & ~1u, c.r[rd] + (rd == 15 ? 4 : 0), false);
    if (wb) c.r[rn] = moved;
  }
}

// LDM/STM. An empty list transfers the PC and moves the base by 64 bytes, as
// the ARM7TDMI does. STM with the base in the list stores the original base
// when it is the first register, the written-back one otherwise; LDM with
// the base in the list keeps the loaded value.
template <bool P, bool U, bool S, bool W, bool L>
void block(Impl& c, uint32_t i) {
  const unsigned rn = (i >> 16) & 15;
  uint32_t list = i & 0xFFFF;
  unsigned n = count_regs(list);
  uint32_t span = n * 4;
  if (list == 0) {
    list = 0x8000;
    n = 1;
    span = 64;
  }
  const uint32_t base = c.r[rn];
  uint32_t addr = U ? base + (P ? 4 : 0) : base - span + (P ? 0 : 4);
  const uint32_t wbv = U ? base + span : base - span;
  // A loaded word's place (the user bank's registers for an S transfer
  // without the PC), and a loaded PC taken last, with the SPSR for S.
  const bool user = S && !(list & 0x8000);
  uint32_t pcv = 0;
  auto put = [&](unsigned k, uint32_t v) {
    if (k == 15)
      pcv = v;
    else if (user)
      c.set_user_reg(k, v);
    else
      c.r[k] = v;
  };
  auto load_pc = [&] {
    if (S && c.has_spsr()) c.write_cpsr(c.spsr_bank[bank_of(c.cpsr)]);
    c.take_branch(pcv & (c.is_thumb() ? ~1u : ~3u));
  };
  // Every word in one page of plain memory (not holding decoded code, for a
  // store): the page is looked up once, the cycles (1N + (n - 1)S) added once.
  if (!L) c.prefetch_n();
  if (uint8_t* h = c.block_memory(addr & ~3u, n, !L)) {
    const bool plain = !S && !(list & 0x8000);  // r0-r14 of the current bank
    if (!L) {
      uint32_t rest = list;
      auto value = [&](unsigned k) { return k == 15 ? c.r[15] + 4 : S ? c.user_reg(k) : c.r[k]; };
      // The first register goes before the write-back (the original base).
      const uint32_t v0 = value(unsigned(__builtin_ctz(rest)));
      std::memcpy(h, &v0, 4);
      h += 4;
      rest &= rest - 1;
      if (W && rn != 15) c.r[rn] = wbv;
      if (plain) {
        for (; rest; rest &= rest - 1, h += 4) std::memcpy(h, &c.r[__builtin_ctz(rest)], 4);
      } else {
        for (; rest; rest &= rest - 1, h += 4) {
          const uint32_t v = value(unsigned(__builtin_ctz(rest)));
          std::memcpy(h, &v, 4);
        }
      }
      return;
    }
    c.cyc += 1;
    if (W && rn != 15) c.r[rn] = wbv;
    if (plain) {
      for (uint32_t rest = list; rest; rest &= rest - 1, h += 4) std::memcpy(&c.r[__builtin_ctz(rest)], h, 4);
      return;
    }
    for (uint32_t rest = list; rest; rest &= rest - 1, h += 4) {
      uint32_t v;
      std::memcpy(&v, h, 4);
      put(unsigned(__builtin_ctz(rest)), v);
    }
    if (list & 0x8000) load_pc();
    return;
  }
  if (!L) {
    bool first = true;
    for (unsigned k = 0; k < 16; ++k) {
      if (!(list & (1u << k))) continue;
      uint32_t v = S ? c.user_reg(k) : c.r[k];
      if (k == 15) v = c.r[15] + 4;
      c.store<uint32_t>(addr & ~3u, v, !first);
      addr += 4;
      if (first && W && rn != 15) c.r[rn] = wbv;
      first = false;
    }
    return;
  }
  if (W && rn != 15) c.r[rn] = wbv;
  bool first = true;
  for (unsigned k = 0; k < 16; ++k) {
    if (!(list & (1u << k))) continue;
    const uint32_t v = c.load<uint32_t>(addr & ~3u, !first);
    addr += 4;
    first = false;
    if (!c.aborted) put(k, v);
  }
  c.cyc += 1;
  if ((list & 0x8000) && !c.aborted) load_pc();
}

template <bool Link>
void b(Impl& c, uint32_t i) {
  const uint32_t off = uint32_t(int32_t(i << 8) >> 6);
  if (Link) c.r[14] = c.cur + 4;
  c.take_branch(c.r[15] + off);
}
void swi(Impl& c, uint32_t) { c.enter(Exception::Swi, c.cur + 4); }
void und(Impl& c, uint32_t) { c.undefined(); }

template <size_t... K>
Handler dp_pick(unsigned key, std::index_sequence<K...>) {
  constexpr Handler fns[] = {&dp<(K >> 3) & 15, ((K >> 2) & 1) != 0, int(K & 3)>...};
  return fns[key];
}
Handler dp_fn(unsigned op, bool s, int kind) {
  return dp_pick((op << 3) | (unsigned(s) << 2) | unsigned(kind), std::make_index_sequence<128>{});
}
Handler mul_fn(uint32_t hi) {
  constexpr Handler f[] = {mul<false, false>, mul<false, true>, mul<true, false>, mul<true, true>};
  return f[hi & 3];
}
Handler mull_fn(uint32_t hi) {
  constexpr Handler f[] = {mull<false, false, false>, mull<false, false, true>, mull<false, true, false>,
                           mull<false, true, true>,   mull<true, false, false>, mull<true, false, true>,
                           mull<true, true, false>,   mull<true, true, true>};
  return f[hi & 7];  // bit 22 signed, 21 accumulate, 20 S
}
template <size_t... K>
Handler sdt_pick(unsigned key, std::index_sequence<K...>) {
  constexpr Handler fns[] = {&sdt<((K >> 5) & 1) != 0, ((K >> 4) & 1) != 0, ((K >> 3) & 1) != 0,
                                  ((K >> 2) & 1) != 0, ((K >> 1) & 1) != 0, (K & 1) != 0>...};
  return fns[key];
}
Handler sdt_fn(bool reg, uint32_t hi) {  // hi bits 4:0 = P U B W L
  return sdt_pick((unsigned(reg) << 5) | (hi & 0x1F), std::make_index_sequence<64>{});
}
template <size_t... K>
Handler hdt_pick(unsigned key, std::index_sequence<K...>) {
  constexpr Handler fns[] = {&hdt<((K >> 4) & 1) != 0, ((K >> 3) & 1) != 0, ((K >> 2) & 1) != 0,
                                  ((K >> 1) & 1) != 0, (K & 1) != 0>...};
  return fns[key];
}
Handler hdt_fn(uint32_t hi) { return hdt_pick(hi & 0x1F, std::make_index_sequence<32>{}); }
template <size_t... K>
Handler block_pick(unsigned key, std::index_sequence<K...>) {
  constexpr Handler fns[] = {&block<((K >> 4) & 1) != 0, ((K >> 3) & 1) != 0, ((K >> 2) & 1) != 0,
                                    ((K >> 1) & 1) != 0, (K & 1) != 0>...};
  return fns[key];
}
Handler block_fn(uint32_t hi) { return block_pick(hi & 0x1F, std::make_index_sequence<32>{}); }

Handler decode_arm(unsigned idx) {
  const uint32_t hi = idx >> 4, lo = idx & 0xF;  // bits 27:20, 7:4
  const uint32_t op = (hi >> 1) & 0xF;
  const bool s = hi & 1;
  switch (hi >> 5) {
    case 0: {
      if (lo == 0x9) {
        if ((hi & 0xFC) == 0x00) return mul_fn(hi);
        if ((hi & 0xF8) == 0x08) return mull_fn(hi);
        if (hi == 0x10) return swp<false>;
        if (hi == 0x14) return swp<true>;
        return und;
      }
      if ((lo & 0x9) == 0x9) {  // bit 7 and bit 4: halfword transfers
        const unsigned sh = (lo >> 1) & 3;
        const bool l = hi & 1;
        if (!l && sh != 1) return und;  // doubleword forms do not exist in ARMv4
        return hdt_fn(hi);
      }
      if (op >= 8 && op <= 11 && !s) {
        if (lo == 0 && (hi == 0x10 || hi == 0x14)) return hi == 0x10 ? mrs<false> : mrs<true>;
        if (lo == 0 && (hi == 0x12 || hi == 0x16)) return hi == 0x12 ? msr<false, false> : msr<true, false>;
        if (lo == 1 && hi == 0x12) return bx;
        return und;
      }
      return dp_fn(op, s, (lo & 1) ? 2 : 1);
    }
    case 1:
      if (op >= 8 && op <= 11 && !s) {
        if (hi == 0x32) return msr<false, true>;
        if (hi == 0x36) return msr<true, true>;
        return und;
      }
      return dp_fn(op, s, 0);
    case 2:
      return sdt_fn(false, hi);
    case 3:
      if (lo & 1) return und;
      return sdt_fn(true, hi);
    case 4:
      return block_fn(hi);
    case 5:
      return (hi & 0x10) ? b<true> : b<false>;
    case 6:
      return und;  // LDC/STC
    default:
      return (hi & 0x10) ? swi : und;  // SWI; CDP/MCR/MRC
  }
}

}  // namespace

std::array<Handler, 4096> Cpu::Impl::arm_table;

void Cpu::Impl::build_arm_table() {
  for (unsigned k = 0; k < 4096; ++k) arm_table[k] = decode_arm(k);
}

Cpu::Impl::OpInfo Cpu::Impl::arm_info(uint32_t i) {
  const Handler h = arm_table[arm_index(i)];
  const bool load = i & (1u << 20), to_pc = ((i >> 12) & 15) == 15;
  switch ((i >> 25) & 7) {
    case 0:
    case 1: {
      if (h == und || h == bx) return {true, 0};
      if (((i >> 25) & 7) == 0 && (i & 0x90) == 0x90) {
        if ((i & 0x60) == 0) return {false, 2};  // multiplies (no data access) and swaps
        return {load && to_pc, 1};               // halfword and signed transfers
      }
      const unsigned op = (i >> 21) & 15;
      if (op >= 8 && op <= 11) return {false, 0};  // tests and PSR transfers write no register of the PC
      return {to_pc, 0};
    }
    case 2:
    case 3:
      if (h == und) return {true, 0};
      return {load && to_pc, 1};
    case 4: {
      const uint32_t list = i & 0xFFFF;
      const unsigned n = count_regs(list);
      return {load && (list == 0 || (list & 0x8000)), n ? n : 1};
    }
    default:
      return {true, 0};  // branches, SWI, coprocessor instructions
  }
}

}  // namespace emu
