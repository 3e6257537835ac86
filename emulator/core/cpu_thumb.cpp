// The Thumb instruction set: one handler per format and the table that maps
// instruction bits 15:6 to them. LDMIA/STMIA run as their ARM equivalents.
#include <bit>

#include "core/cpu_impl.h"

namespace emu {

namespace {

using Impl = Cpu::Impl;
using Handler = Impl::Handler;

// Shift type 3 never arrives here, because decode_thumb gives 0x1800 to t_addsub first. sc goes in
// as the current C flag, and whatever it holds after the shift becomes the new C.
void t_shift(Impl& c, uint32_t i) {  // LSL/LSR/ASR Rd, Rs, #imm
  const unsigned rd = i & 7, rs = (i >> 3) & 7;
  uint32_t sc = c.carry();
  const uint32_t res = shift_imm(c.r[rs], (i >> 11) & 3, (i >> 6) & 31, sc);
  c.set_nzc(res, sc);
  c.r[rd] = res;
}
void t_addsub(Impl& c, uint32_t i) {
  const unsigned rd = i & 7, rs = (i >> 3) & 7, rn = (i >> 6) & 7;
  // Bit 10 makes the rn field a 3-bit immediate instead of a register number: 0x1C48 has rs 1, rd
  // 0 and field 1, so it is ADD r0, r1, #1.
  const uint32_t b = (i & (1u << 10)) ? rn : c.r[rn];
  c.r[rd] = (i & (1u << 9)) ? c.alu<0x2, true>(c.r[rs], b, 0, 0) : c.alu<0x4, true>(c.r[rs], b, 0, 0);
}
void t_imm(Impl& c, uint32_t i) {  // MOV/CMP/ADD/SUB Rd, #imm8
  const unsigned rd = (i >> 8) & 7;
  const uint32_t imm = i & 0xFF;
  switch ((i >> 11) & 3) {
    case 0:
      c.r[rd] = imm;
      c.set_nz(imm);
      break;
    case 1:
      c.alu<0xA, true>(c.r[rd], imm, 0, 0);
      break;
    case 2:
      c.r[rd] = c.alu<0x4, true>(c.r[rd], imm, 0, 0);
      break;
    default:
      c.r[rd] = c.alu<0x2, true>(c.r[rd], imm, 0, 0);
      break;
  }
}
void t_alu(Impl& c, uint32_t i) {
  const unsigned rd = i & 7, rs = (i >> 3) & 7;
  // Both operands and the carry are read before anything is written, so the handler also works
  // when Rd and Rs are the same register.
  const uint32_t a = c.r[rd], b = c.r[rs], cin = c.carry();
  switch ((i >> 6) & 15) {
    case 0x0:
      c.r[rd] = c.alu<0x0, true>(a, b, cin, cin);
      break;
    case 0x1:
      c.r[rd] = c.alu<0x1, true>(a, b, cin, cin);
      break;
    case 0x2:
    case 0x3:
    case 0x4:
    case 0x7: {
      // Indexed by the low three bits of the opcode: 2 is LSL, 3 LSR, 4 ASR and 7 ROR. The other
      // four entries are padding that these cases never reach.
      static constexpr unsigned kType[8] = {0, 0, 0, 1, 2, 0, 0, 3};
      uint32_t sc = cin;
      // Only the low byte of Rs is the shift amount, so 0x101 shifts by 1.
      const uint32_t res = shift_reg(a, kType[(i >> 6) & 7], b & 0xFF, sc);
      c.set_nzc(res, sc);
      c.r[rd] = res;
      c.cyc += 1;
      break;
    }
    case 0x5:
      c.r[rd] = c.alu<0x5, true>(a, b, cin, cin);
      break;
    case 0x6:
      c.r[rd] = c.alu<0x6, true>(a, b, cin, cin);
      break;
    case 0x8:
      c.alu<0x8, true>(a, b, cin, cin);
      break;
    case 0x9:
      c.r[rd] = c.alu<0x3, true>(b, 0, cin, cin);
      break;  // NEG: 0 - Rs
    case 0xA:
      c.alu<0xA, true>(a, b, cin, cin);
      break;
    case 0xB:
      c.alu<0xB, true>(a, b, cin, cin);
      break;
    case 0xC:
      c.r[rd] = c.alu<0xC, true>(a, b, cin, cin);
      break;
    case 0xD: {
      const uint32_t res = a * b;
      c.cyc += mul_cycles(a, true);  // MUL Rd, Rs multiplies by Rd
      // Only N and Z are passed on, so a multiply does not hand a carry to the flags as the shifts
      // above do.
      c.set_nz(res);
      c.r[rd] = res;
      break;
    }
    case 0xE:
      c.r[rd] = c.alu<0xE, true>(a, b, cin, cin);
      break;
    default:
      c.r[rd] = c.alu<0xF, true>(a, b, cin, cin);
      break;
  }
}
void t_hireg(Impl& c, uint32_t i) {
  // Bit 7 is the top bit of rd: 0x4687 gives 7 | 8 = 15 and rs 0, which is MOV pc, r0.
  const unsigned rd = (i & 7) | ((i >> 4) & 8), rs = (i >> 3) & 15;
  const uint32_t b = c.r[rs];
  switch ((i >> 8) & 3) {
    case 0: {
      // A plain addition instead of alu, because ADD in this format leaves the flags alone; CMP is
      // the one operation here that sets them.
      const uint32_t res = c.r[rd] + b;
      if (rd == 15)
        c.take_branch(res & ~1u);
      else
        c.r[rd] = res;
      break;
    }
    case 1:
      c.alu<0xA, true>(c.r[rd], b, 0, 0);
      break;
    case 2:
      if (rd == 15)
        c.take_branch(b & ~1u);
      else
        c.r[rd] = b;
      break;
    default:
      // BX takes the new state from bit 0 of the target: 0x1235 stays in Thumb at 0x1234, while
      // 0x1234 clears T and continues in ARM. T is cleared before take_branch, so the branch
      // already runs in the new state.
      if (b & 1) {
        c.take_branch(b & ~1u);
      } else {
        c.write_cpsr(c.cpsr & ~kT);
        c.take_branch(b & ~3u);
      }
      break;
  }
}
void t_ldr_pc(Impl& c, uint32_t i) {
  // The base is rounded down to a word because r[15] may be only halfword aligned: with r[15] at
  // 0x1006 and an immediate of 1, the address is 0x1004 + 4 = 0x1008.
  const uint32_t addr = (c.r[15] & ~3u) + (i & 0xFF) * 4;
  const uint32_t v = c.load<uint32_t>(addr, false);
  c.cyc += 1;
  if (!c.aborted) c.r[(i >> 8) & 7] = v;
}
// Thumb loads and stores by kind: 0 STR, 1 STRH, 2 STRB, 3 LDRSB, 4 LDR, 5 LDRH, 6 LDRB, 7 LDRSH.
void transfer(Impl& c, unsigned kind, uint32_t addr, unsigned rd) {
  if (kind < 3) {
    c.prefetch_n();
    if (kind == 0)
      c.store<uint32_t>(addr & ~3u, c.r[rd], false);
    else if (kind == 1)
      c.store<uint16_t>(addr & ~1u, c.r[rd], false);
    else
      c.store<uint8_t>(addr, c.r[rd], false);
    return;
  }
  uint32_t v;
  switch (kind) {
    case 3:
      // The casts through int8_t and int32_t extend the sign, so 0x80 becomes 0xFFFFFF80.
      v = uint32_t(int32_t(int8_t(c.load<uint8_t>(addr, false))));
      break;
    case 4:
      v = c.load_word(addr);
      break;
    case 5:
      v = c.load_half(addr);
      break;
    case 6:
      v = c.load<uint8_t>(addr, false);
      break;
    default:
      v = c.load_shalf(addr);
      break;
  }
  c.cyc += 1;
  // An aborted load must leave Rd as it was, so that the instruction can be run again with its
  // registers intact.
  if (!c.aborted) c.r[rd] = v;
}
void t_ldst_reg(Impl& c, uint32_t i) {
  // Bits 11:9 of this format already are transfer's kind: 0x5E88 has kind 7, LDRSH r0, [r1, r2].
  transfer(c, (i >> 9) & 7, c.r[(i >> 3) & 7] + c.r[(i >> 6) & 7], i & 7);
}
void t_ldst_imm(Impl& c, uint32_t i) {
  const bool byte = i & (1u << 12), l = i & (1u << 11);
  // The 5-bit offset counts units of the access size, so 31 reaches 124 bytes for words but 31 for
  // bytes.
  const uint32_t off = ((i >> 6) & 31) * (byte ? 1 : 4);
  transfer(c, byte ? (l ? 6 : 2) : (l ? 4 : 0), c.r[(i >> 3) & 7] + off, i & 7);
}
void t_ldst_half(Impl& c, uint32_t i) {
  transfer(c, (i & (1u << 11)) ? 5 : 1, c.r[(i >> 3) & 7] + ((i >> 6) & 31) * 2, i & 7);
}
void t_ldst_sp(Impl& c, uint32_t i) {
  transfer(c, (i & (1u << 11)) ? 4 : 0, c.r[13] + (i & 0xFF) * 4, (i >> 8) & 7);
}
void t_addr(Impl& c, uint32_t i) {
  const uint32_t base = (i & (1u << 11)) ? c.r[13] : (c.r[15] & ~3u);
  c.r[(i >> 8) & 7] = base + (i & 0xFF) * 4;
}
void t_sp(Impl& c, uint32_t i) {
  // Each 0xBxxx opcode that is not PUSH or POP lands here, and only 0xB0xx adjusts SP.
  if ((i & 0xFF00) != 0xB000) return c.undefined();
  const uint32_t off = (i & 0x7F) * 4;
  c.r[13] = (i & 0x80) ? c.r[13] - off : c.r[13] + off;
}
// PUSH is STMDB sp!, POP is LDMIA sp!: their ARM equivalents (POP {pc} stays
// in Thumb state on ARMv4T, as the ARM LDM does).
void t_pushpop(Impl& c, uint32_t i) {
  const bool l = i & (1u << 11), extra = i & (1u << 8);
  // Bit 8 adds LR to a PUSH and PC to a POP: 0xB510 gives the list 0x4010 and runs as 0xE92D4010.
  const uint32_t list = (i & 0xFF) | (extra ? (l ? 0x8000u : 0x4000u) : 0);
  if (list == 0) return;
  Impl::run_arm(c, (l ? 0xE8BD0000u : 0xE92D0000u) | list);
}
void t_block(Impl& c, uint32_t i) {
  const unsigned rb = (i >> 8) & 7;
  const uint32_t insn = (i & (1u << 11)) ? 0xE8B00000u : 0xE8A00000u;  // LDMIA/STMIA rb!, {list}
  const uint32_t list = i & 0xFF;
  if (list == 0) {
    // As the ARM7TDMI: the PC is transferred and the base moves by 64.
    const uint32_t base = c.r[rb];
    if (i & (1u << 11)) {
      const uint32_t v = c.load<uint32_t>(base & ~3u, false);
      c.cyc += 1;
      c.r[rb] = base + 64;
      if (!c.aborted) c.take_branch(v & ~1u);
    } else {
      c.prefetch_n();
      c.store<uint32_t>(base & ~3u, c.r[15] + 2, false);
      c.r[rb] = base + 64;
    }
    return;
  }
  // When LDMIA also loads its base, the loaded value has to win, so write-back (bit 21) is
  // cleared: 0xC903 runs as 0xE8910003.
  if ((i & (1u << 11)) && (list & (1u << rb))) {
    Impl::run_arm(c, (insn & ~(1u << 21)) | (rb << 16) | list);  // no write-back
    return;
  }
  Impl::run_arm(c, insn | (rb << 16) | list);
}
void t_bcond(Impl& c, uint32_t i) {
  const unsigned cond = (i >> 8) & 15;
  if (cond == 15) return c.enter(Exception::Swi, c.cur + 2);
  if (cond == 14) return c.undefined();
  // kCond holds one bit for each of the 16 NZCV combinations, and the top four bits of cpsr pick
  // the bit.
  if ((kCond[cond] >> (c.cpsr >> 28)) & 1) c.take_branch(c.r[15] + uint32_t(int32_t(int8_t(i & 0xFF)) * 2));
}
// Shifting left by 21 puts bit 10 in the sign position, and the arithmetic shift back by 20 leaves
// the offset doubled: 0xE7FE gives -4.
void t_b(Impl& c, uint32_t i) { c.take_branch(c.r[15] + (uint32_t(int32_t(i << 21) >> 20))); }
// First half of BL: LR temporarily holds the PC plus the signed upper offset times 4096, which
// t_bl_lo completes.
void t_bl_hi(Impl& c, uint32_t i) { c.r[14] = c.r[15] + (uint32_t(int32_t(i << 21) >> 9)); }
void t_bl_lo(Impl& c, uint32_t i) {
  const uint32_t target = c.r[14] + (i & 0x7FF) * 2;
  // The target must be computed before this line overwrites LR. Bit 0 is set so that a BX to LR
  // returns in Thumb state.
  c.r[14] = (c.cur + 2) | 1;
  c.take_branch(target & ~1u);
}

// The order of the tests matters: 0x1800 also matches the shift mask and 0xB400 also matches
// t_sp's, so the narrower test comes first. No mask looks at bits 5:0, which are zero here.
Handler decode_thumb(unsigned idx) {
  const uint32_t i = idx << 6;
  if ((i & 0xF800) == 0x1800) return t_addsub;
  if ((i & 0xE000) == 0x0000) return t_shift;
  if ((i & 0xE000) == 0x2000) return t_imm;
  if ((i & 0xFC00) == 0x4000) return t_alu;
  if ((i & 0xFC00) == 0x4400) return t_hireg;
  if ((i & 0xF800) == 0x4800) return t_ldr_pc;
  if ((i & 0xF000) == 0x5000) return t_ldst_reg;
  if ((i & 0xE000) == 0x6000) return t_ldst_imm;
  if ((i & 0xF000) == 0x8000) return t_ldst_half;
  if ((i & 0xF000) == 0x9000) return t_ldst_sp;
  if ((i & 0xF000) == 0xA000) return t_addr;
  if ((i & 0xF600) == 0xB400) return t_pushpop;
  if ((i & 0xF000) == 0xB000) return t_sp;
  if ((i & 0xF000) == 0xC000) return t_block;
  if ((i & 0xF000) == 0xD000) return t_bcond;
  if ((i & 0xF800) == 0xE000) return t_b;
  if ((i & 0xF800) == 0xF000) return t_bl_hi;
  if ((i & 0xF800) == 0xF800) return t_bl_lo;
  return [](Impl& c, uint32_t) { c.undefined(); };  // 0xE800: not in ARMv4T
}

}  // namespace

std::array<Handler, 1024> Cpu::Impl::thumb_table;

void Cpu::Impl::build_thumb_table() {
  for (unsigned k = 0; k < 1024; ++k) thumb_table[k] = decode_thumb(k);
}

// The first value tells whether the instruction can redirect execution, by a branch or an
// exception; the second counts its data transfers. It must agree with the handlers above.
Cpu::Impl::OpInfo Cpu::Impl::thumb_info(uint32_t i) {
  if ((i & 0xE000) == 0xE000) return {(i & 0xF800) != 0xF000, 0};  // B, BL suffix, BLX suffix; not BL prefix
  if ((i & 0xF000) == 0xD000) return {true, 0};                    // conditional branches, SWI, undefined
  if ((i & 0xFC00) == 0x4400) {                                    // hi-register operations, BX
    const unsigned op = (i >> 8) & 3, rd = (i & 7) | ((i >> 4) & 8);
    // CMP (op 1) with rd 15 only reads the PC, so it does not count as a branch.
    return {op == 3 || (op != 1 && rd == 15), 0};
  }
  if ((i & 0xF600) == 0xB400) {  // PUSH/POP
    // The mask includes bit 8, so LR or PC counts as a register: 0xB510 makes two transfers.
    const unsigned n = count_regs(i & 0x1FF);
    return {(i & 0x800) && (i & 0x100), n};
  }
  if ((i & 0xF000) == 0xB000) return {(i & 0xFF00) != 0xB000, 0};  // ADD SP, or undefined
  if ((i & 0xF000) == 0xC000) {                                    // LDMIA/STMIA
    const unsigned n = count_regs(i & 0xFF);
    // An empty list still transfers one word, the PC, and for a load that is a branch, as in
    // t_block.
    return {(i & 0x800) && n == 0, n ? n : 1};
  }
  // The last mask covers both 0x8xxx and 0x9xxx, the halfword and the SP-relative forms.
  if ((i & 0xF800) == 0x4800 || (i & 0xF000) == 0x5000 || (i & 0xE000) == 0x6000 || (i & 0xE000) == 0x8000)
    return {false, 1};  // loads and stores
  return {false, 0};
}

}  // namespace emu
