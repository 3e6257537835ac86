/*
 * Runs random ARM and Thumb instructions in lockstep on the emulator's own CPU and on Unicorn, and
 * reports the first point where the two differ. The driver gives both sides the same registers and
 * data memory, then repeats a cycle: generate an instruction for the current state, write it at
 * the PC on both sides, execute it and compare registers, status and data. The generators do more
 * than encode: they load base, offset and branch registers on both sides, so transfers are aimed
 * at the data region and jumps at the code region. They also steer round operand combinations the
 * architecture leaves unpredictable, where a difference would prove nothing.
 */
#include "core_diff.h"

#include <cinttypes>
#include <cstdio>

namespace coretest {

namespace {

// Unicorn's register constants are not consecutive for r13 to r15, so the number has to go through
// a table.
constexpr int kUcReg[16] = {UC_ARM_REG_R0,  UC_ARM_REG_R1,  UC_ARM_REG_R2,  UC_ARM_REG_R3,
                            UC_ARM_REG_R4,  UC_ARM_REG_R5,  UC_ARM_REG_R6,  UC_ARM_REG_R7,
                            UC_ARM_REG_R8,  UC_ARM_REG_R9,  UC_ARM_REG_R10, UC_ARM_REG_R11,
                            UC_ARM_REG_R12, UC_ARM_REG_R13, UC_ARM_REG_R14, UC_ARM_REG_R15};
// Status bits that are compared: the four condition flags at the top, and I, F, T and the mode in
// the low byte. Differences in bits 8 to 27 are ignored.
constexpr uint32_t kPsr = 0xF00000FFu;
constexpr uint32_t kPrivModes[] = {emu::kModeFiq, emu::kModeIrq, emu::kModeSvc,
                                   emu::kModeAbt, emu::kModeUnd, emu::kModeSys};

// User and System mode have no SPSR. Reading, writing or comparing one there would be meaningless,
// so both the generators and the comparison ask here first.
bool has_spsr(uint32_t cpsr) {
  const uint32_t m = cpsr & 0x1F;
  return m != emu::kModeUsr && m != emu::kModeSys;
}

std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08x", v);
  return b;
}

}  // namespace

// The bus is given pointers into code_ and data_, so these vectors must keep their storage for as
// long as cpu_ runs. Unicorn maps memory of its own, which is why later writes are made twice. If
// Unicorn cannot be opened, uc_ stays null and run() returns an error text.
Diff::Diff(uint64_t seed) : rng_(seed), code_(kCodeSize), data_(kDataSize), cpu_(bus_) {
  bus_.map_memory(kCode, kCodeSize, code_.data(), true, "code");
  bus_.map_memory(kData, kDataSize, data_.data(), true, "data");
  if (uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_) != UC_ERR_OK) uc_ = nullptr;
  if (!uc_) return;
  // The model has to be chosen before the first call that initialises the engine, and uc_mem_map
  // is such a call.
  uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_TI925T);
  uc_mem_map(uc_, kCode, kCodeSize, UC_PROT_ALL);
  uc_mem_map(uc_, kData, kDataSize, UC_PROT_ALL);
}

Diff::~Diff() {
  if (uc_) uc_close(uc_);
}

// Half of the values are fully random, a quarter are small bytes and a quarter come from the edge
// table, since shift limits, sign changes and carries would rarely turn up by chance.
uint32_t Diff::value() {
  static constexpr uint32_t kEdges[] = {0,          1,          2,          31,         32,         33,
                                        0x7FFFFFFF, 0x80000000, 0x80000001, 0xFFFFFFFF, 0xFFFFFFFE, 0xFF,
                                        0x100,      0xFFFF,     0x10000,    0xFFFFFF00};
  switch (below(4)) {
    case 0:
      return kEdges[below(16)];
    case 1:
      return below(256);
    default:
      return rnd();
  }
}

// Keeps 0x1800 bytes clear at both ends of the code region, the same margin run() checks, so a
// fresh target is not at once replaced. The result is rounded down to a halfword or word boundary.
uint32_t Diff::code_addr(bool thumb) {
  const uint32_t a = kCode + 0x1800 + below(kCodeSize - 0x3000);
  return thumb ? (a & ~1u) : (a & ~3u);
}

// Register set-up has to pass through here: a value written to one core alone would show up as a
// false disagreement. Callers pass 0 to 14; the PC is handled by run().
void Diff::set_reg(unsigned n, uint32_t v) {
  cpu_.set_reg(n, v);
  uc_reg_write(uc_, kUcReg[n], &v);
}

// Writes the backing store directly and makes no range check, so the four bytes must lie inside
// the data region.
void Diff::write_data32(uint32_t addr, uint32_t v) {
  std::memcpy(&data_[addr - kData], &v, 4);
  uc_mem_write(uc_, addr, &v, 4);
}

// The same address can be executed again with a different instruction. The bus is told because
// code_ is changed behind its back, and Unicorn must drop its translation of these bytes or it
// could run the previous instruction.
void Diff::place(uint32_t pc, const uint8_t* bytes, unsigned len) {
  std::memcpy(&code_[pc - kCode], bytes, len);
  bus_.notify_external_write(pc, len);
  uc_mem_write(uc_, pc, bytes, len);
  uc_ctl_remove_cache(uc_, pc, pc + len);
}

std::string Diff::state_ours() const {
  std::string s;
  for (unsigned k = 0; k < 16; ++k) s += "r" + std::to_string(k) + "=" + hex(cpu_.reg(k)) + " ";
  s += "cpsr=" + hex(cpu_.cpsr()) + " spsr=" + hex(cpu_.spsr());
  return s;
}

std::string Diff::state_uc() const {
  std::string s;
  for (unsigned k = 0; k < 16; ++k) {
    uint32_t v = 0;
    uc_reg_read(uc_, kUcReg[k], &v);
    s += "r" + std::to_string(k) + "=" + hex(v) + " ";
  }
  uint32_t c = 0, sp = 0;
  uc_reg_read(uc_, UC_ARM_REG_CPSR, &c);
  uc_reg_read(uc_, UC_ARM_REG_SPSR, &sp);
  s += "cpsr=" + hex(c) + " spsr=" + hex(sp);
  return s;
}

// Returns an empty string when both sides agree. The earlier state comes in as a callback, so its
// text is built only when there is something to report.
std::string Diff::compare(const std::string& what, uint32_t insn,
                          const std::function<std::string()>& before) {
  std::string bad;
  for (unsigned k = 0; k < 16; ++k) {
    uint32_t v = 0;
    uc_reg_read(uc_, kUcReg[k], &v);
    if (v != cpu_.reg(k)) bad += " r" + std::to_string(k);
  }
  uint32_t c = 0;
  uc_reg_read(uc_, UC_ARM_REG_CPSR, &c);
  if ((c & kPsr) != (cpu_.cpsr() & kPsr)) bad += " cpsr";
  // If the modes themselves differ, the cpsr check above has already recorded it, so asking our
  // own mode is enough here.
  if (has_spsr(cpu_.cpsr())) {
    uint32_t sp = 0;
    uc_reg_read(uc_, UC_ARM_REG_SPSR, &sp);
    if ((sp & kPsr) != (cpu_.spsr() & kPsr)) bad += " spsr";
  }
  // The whole data region is compared, so a store to a wrong address is found as well as a wrong
  // value. The report stops at the first differing byte but prints the aligned word around it: a
  // difference at offset 0x102 shows the words at 0x100.
  std::vector<uint8_t> theirs(kDataSize);
  uc_mem_read(uc_, kData, theirs.data(), kDataSize);
  for (uint32_t k = 0; k < kDataSize; ++k)
    if (theirs[k] != data_[k]) {
      uint32_t ours = 0, uc = 0;
      std::memcpy(&ours, &data_[k & ~3u], 4);
      std::memcpy(&uc, &theirs[k & ~3u], 4);
      bad += " mem@" + hex(kData + k) + " (ours " + hex(ours) + ", theirs " + hex(uc) + ")";
      break;
    }
  if (bad.empty()) return "";
  return "disagreement on" + bad + " after " + what + " " + hex(insn) + "\n before: " + before() +
         "\n ours:   " + state_ours() + "\n theirs: " + state_uc();
}

// ---- ARM --------------------------------------------------------------------------------

uint32_t Diff::gen_arm(std::string& what) {
  // Condition 15 is left out because it is not an ordinary condition. An instruction whose
  // condition fails is still a useful test, as both cores must then skip its effects.
  const uint32_t cond = below(15) << 28;
  const uint32_t mode = cpu_.cpsr() & 0x1F;
  const bool priv = mode != emu::kModeUsr;
  const uint32_t pc = cpu_.pc();
  switch (below(16)) {
    case 0:
    case 1: {  // data processing, immediate operand
      const uint32_t op = below(16);
      // Operations 8 to 11 are TST, TEQ, CMP and CMN. They write no register, and with S clear
      // their encodings mean other instructions such as MRS and MSR, so S is forced on.
      const bool test = op >= 8 && op <= 11;
      const uint32_t s = test ? 1 : below(2);
      const uint32_t rn = (op == 13 || op == 15) ? 0 : below(16), rd = test ? 0 : reg_no_pc();
      what = "dp-imm";
      return cond | (1u << 25) | (op << 21) | (s << 20) | (rn << 16) | (rd << 12) | (below(16) << 8) |
             below(256);
    }
    case 2:
    case 3: {  // data processing, register shifted by an immediate
      const uint32_t op = below(16);
      const bool test = op >= 8 && op <= 11;
      const uint32_t s = test ? 1 : below(2);
      // Here rn and rm may be the PC, which reads as the instruction address plus 8. MOV and MVN
      // (13 and 15) take no first operand, so that field stays zero.
      const uint32_t rn = (op == 13 || op == 15) ? 0 : below(16), rd = test ? 0 : reg_no_pc(), rm = below(16);
      what = "dp-shift-imm";
      return cond | (op << 21) | (s << 20) | (rn << 16) | (rd << 12) | (below(32) << 7) | (below(4) << 5) |
             rm;
    }
    case 4: {  // data processing, register shifted by a register
      const uint32_t op = below(16);
      const bool test = op >= 8 && op <= 11;
      const uint32_t s = test ? 1 : below(2);
      // With a register-specified shift, the PC is unpredictable in every operand position, so all
      // four avoid it.
      const uint32_t rn = (op == 13 || op == 15) ? 0 : reg_no_pc(), rd = test ? 0 : reg_no_pc(),
                     rm = reg_no_pc(), rs = reg_no_pc();
      static constexpr uint32_t kAmounts[] = {0, 1, 2, 7, 31, 32, 33, 64, 255, 256, 0x1F1};
      // Only the low byte of rs is the shift amount. The random upper bits check that they are
      // ignored: 256 must act as 0, and 0x1F1 as 0xF1.
      if (coin()) set_reg(rs, kAmounts[below(11)] | (coin() ? 0 : (rnd() & ~0xFFu)));
      what = "dp-shift-reg";
      return cond | (op << 21) | (s << 20) | (rn << 16) | (rd << 12) | (rs << 8) | (below(4) << 5) |
             (1u << 4) | rm;
    }
    case 5: {  // MUL/MLA, UMULL/UMLAL/SMULL/SMLAL
      if (coin()) {
        const uint32_t rd = reg_no_pc();
        uint32_t rm;
        // On ARMv4 the result of a multiply is unpredictable when rd and rm are the same register.
        do rm = reg_no_pc();
        while (rm == rd);
        const uint32_t acc = below(2);
        what = "mul";
        return cond | (acc << 21) | (below(2) << 20) | (rd << 16) | ((acc ? reg_no_pc() : 0) << 12) |
               (reg_no_pc() << 8) | 0x90 | rm;
      }
      uint32_t hi = reg_no_pc(), lo, rm;
      do lo = reg_no_pc();
      while (lo == hi);
      // The long forms need both result registers and rm to be distinct. The three random bits in
      // the encoding below choose signed, accumulate and S.
      do rm = reg_no_pc();
      while (rm == hi || rm == lo);
      what = "mull";
      return cond | (1u << 23) | (below(8) << 20) | (hi << 16) | (lo << 12) | (reg_no_pc() << 8) | 0x90 | rm;
    }
    case 6:
    case 7: {  // LDR/STR word/byte, immediate or register offset
      const bool reg = coin(), load = coin(), byte = coin(), p = below(4) != 0, u = coin();
      const bool w = p ? coin() : below(4) == 0;  // P=0 W=1: the user-mode (T) form
      // Post-indexing always writes the base back. With write-back, rd must differ from rn, or the
      // loaded value and the updated base would compete for one register.
      const bool wb = !p || w;
      uint32_t rn = reg_no_pc(), rd;
      do rd = (load && !byte) ? below(16) : reg_no_pc();
      while (wb && rd == rn);
      const uint32_t off = byte ? below(0x400) : (below(0x400) & ~3u);
      uint32_t base = data_base();
      if (!byte) base &= ~3u;
      uint32_t enc_off = off;
      if (reg) {
        uint32_t rm;
        // If rm were rn, writing the base below would overwrite the offset. The switch that
        // follows works backwards, finding the rm value that gives the wanted offset after the
        // shift.
        do rm = reg_no_pc();
        while (rm == rn || (wb && rm == rd));
        uint32_t type = below(4), amt = below(5), rmv = off;
        switch (type) {
          case 0:
            // LSL cannot produce the low bits, so the offset is rounded to what it can reach:
            // 0x104 with a shift of 3 gives rm 0x20 and offset 0x100.
            rmv = off >> amt, enc_off = rmv << amt;
            break;
          case 1:
          case 2:
            // For LSR and ASR an encoded amount of 0 means 32, which would lose the offset. The
            // values are small, so bit 31 is clear and ASR gives the same result as LSR.
            if (amt == 0) amt = 1;
            rmv = off << amt;
            break;
          default:
            if (amt == 0) {
              // ROR with amount 0 is RRX, which moves the carry into bit 31. With carry set the
              // address would land far outside the data region, so a plain unshifted register is
              // used instead.
              if (cpu_.cpsr() & (1u << 29)) {
                type = 0;
                rmv = off;
              } else {
                rmv = off << 1;
              }
            } else {
              rmv = (off << (32 - amt)) | (off >> amt);
              // Rotating left by amt undoes the ROR: offset 0x104 with amt 4 needs 0x1040 in rm.
              rmv = (off >> (32 - amt)) | (off << amt);
            }
            break;
        }
        if (!byte) enc_off &= ~3u;
        if (type == 0) {
          rmv = enc_off >> amt;
          enc_off = rmv << amt;
        }
        set_reg(rm, rmv);
        set_reg(rn, base);
        what = load ? "ldr-reg" : "str-reg";
        // A load into the PC is a jump, so the word at the effective address is first made a valid
        // ARM target. Post-indexing reads at the unmodified base.
        if (load && rd == 15)
          write_data32(u ? base + (p ? enc_off : 0) : base - (p ? enc_off : 0), code_addr(false));
        return cond | (3u << 25) | (p << 24) | (u << 23) | (byte << 22) | (w << 21) | (load << 20) |
               (rn << 16) | (rd << 12) | (amt << 7) | (type << 5) | rm;
      }
      if (load && !wb && !byte && rd != 15 && below(4) == 0) {  // PC-relative literal load
        // The base is the PC, so no register is set up: the address is pc + 8 + o, with o at most
        // 0xFC, still inside the code region. Loading the PC is excluded because the word found
        // there was not prepared as a target.
        rn = 15;
        const uint32_t o = below(0x100) & ~3u;
        what = "ldr-literal";
        return cond | (2u << 25) | (1u << 24) | (1u << 23) | (1u << 20) | (15u << 16) | (rd << 12) | o;
      }
      set_reg(rn, base);
      if (load && rd == 15) write_data32(u ? base + (p ? off : 0) : base - (p ? off : 0), code_addr(false));
      what = load ? "ldr-imm" : "str-imm";
      return cond | (2u << 25) | (p << 24) | (u << 23) | (byte << 22) | (w << 21) | (load << 20) |
             (rn << 16) | (rd << 12) | enc_off;
    }
    case 8: {  // halfword and signed transfers
      const bool load = coin(), imm = coin(), p = below(4) != 0, u = coin();
      // P=0 with W=1 is unpredictable for these transfers, unlike the word and byte forms.
      const bool w = p ? coin() : false;
      const bool wb = !p || w;
      // Stores have only the unsigned halfword form, 1. Loads add signed byte, 2, and signed
      // halfword, 3; the signed byte alone may use odd addresses.
      const uint32_t sh = load ? 1 + below(3) : 1;
      const uint32_t rn = reg_no_pc();
      uint32_t rd;
      do rd = reg_no_pc();
      while (wb && rd == rn);
      uint32_t base = data_base();
      uint32_t off = below(0x100);
      if (sh != 2) {
        base &= ~1u;
        off &= ~1u;
      }
      set_reg(rn, base);
      uint32_t lo;
      if (imm) {
        // The 8-bit offset is split round the fixed bits: 0xA6 is encoded as 0xA06.
        lo = (1u << 22) | ((off & 0xF0) << 4) | (off & 0xF);
      } else {
        uint32_t rm;
        do rm = reg_no_pc();
        while (rm == rn || (wb && rm == rd));
        set_reg(rm, off);
        lo = rm;
      }
      what = "halfword";
      return cond | (p << 24) | (u << 23) | (w << 21) | (load << 20) | (rn << 16) | (rd << 12) | 0x90 |
             (sh << 5) | lo;
    }
    case 9: {  // LDM/STM
      const bool load = coin(), p = coin(), u = coin();
      bool w = coin();
      const bool s = has_spsr(cpu_.cpsr()) && below(4) == 0;  // the user-bank forms: not in USR/SYS
      const uint32_t rn = reg_no_pc();
      uint32_t list = rnd() & 0xFFFF;
      if (below(3) == 0) list &= 0x00FF;
      // The SPSR-restoring form is a table test; the PC value STM stores is
      // implementation defined (the ARM7TDMI's + 12 is a table test).
      if ((s && load) || !load) list &= 0x7FFF;
      // The user-bank forms do not allow write-back.
      if (s) w = false;
      if (w && load) list &= ~(1u << rn);
      // A store with write-back has a defined value for the base only when it is the lowest
      // register listed. With rn 3 and list 0x0A, r1 is lower, so r3 is dropped and 0x02 remains.
      if (w && !load && (list & ((1u << rn) - 1))) list &= ~(1u << rn);
      if (list == 0) list = 1u << (rn == 0 ? 1 : 0);
      const unsigned n = unsigned(__builtin_popcount(list));
      const uint32_t base = data_base();
      set_reg(rn, base);
      if (load && (list & 0x8000)) {
        // Registers go to ascending addresses whatever the direction, so the PC takes the highest
        // slot. Decrement-before with base 0x100 and three registers starts at 0xF4 and loads the
        // PC from 0xFC.
        const uint32_t start = u ? base + (p ? 4 : 0) : base - 4 * n + (p ? 0 : 4);
        write_data32(start + 4 * (n - 1), code_addr(false));
      }
      what = load ? "ldm" : "stm";
      return cond | (4u << 25) | (p << 24) | (u << 23) | (s << 22) | (w << 21) | (load << 20) | (rn << 16) |
             list;
    }
    case 10: {  // SWP/SWPB
      const bool byte = coin();
      const uint32_t rn = reg_no_pc();
      uint32_t rd, rm;
      do rd = reg_no_pc();
      while (rd == rn);
      do rm = reg_no_pc();
      while (rm == rn);
      uint32_t base = data_base();
      if (!byte) base &= ~3u;
      set_reg(rn, base | (byte ? below(4) : 0));
      what = "swp";
      return cond | (1u << 24) | (byte << 22) | (rn << 16) | (rd << 12) | 0x90 | rm;
    }
    case 11: {  // B/BL
      // The offset spans -0x1000 to +0xFFC bytes, which the 0x1800 margin kept by run() absorbs.
      const int32_t words = int32_t(below(0x800)) - 0x400;
      what = "b";
      return cond | (5u << 25) | (below(2) << 24) | (uint32_t(words) & 0xFFFFFF);
    }
    case 12: {  // BX, mostly back to the state the stream is about
      const uint32_t rm = reg_no_pc();
      // One time in five the branch goes to the other instruction set, so both state changes are
      // exercised while most of the run stays in the preferred one. Bit 0 of the target selects
      // Thumb.
      const bool t = below(5) == 0 ? !prefer_thumb_ : prefer_thumb_;
      set_reg(rm, code_addr(t) | (t ? 1 : 0));
      what = "bx";
      return cond | 0x012FFF10 | rm;
    }
    case 13: {  // MRS
      const bool r = priv && has_spsr(cpu_.cpsr()) && coin();
      what = "mrs";
      return cond | 0x010F0000 | (r << 22) | (reg_no_pc() << 12);
    }
    case 14: {  // MSR: flags, or the control field (mode and I/F)
      const bool r = has_spsr(cpu_.cpsr()) && coin();
      uint32_t v, fields;
      if (r) {
        // Any mode bits may be put in the SPSR, because none of the ARM forms generated here
        // copies it back to the CPSR.
        v = rnd() & 0xF00000FF;  // reserved bits are not ours to set
        fields = 0x9 | (below(16) & 0x6);
      } else if (coin()) {
        v = rnd() & 0xF0000000;
        fields = 0x8;
      } else {
        // T stays clear, since changing it through MSR is unpredictable. User mode is never
        // chosen, because a stream that entered it could not get back: control writes are ignored
        // there.
        v = (rnd() & 0xF00000C0) | kPrivModes[below(6)];
        fields = 0x9;
      }
      what = "msr";
      if (coin()) {  // immediate: a byte rotated into the field it writes
        // An immediate can fill only one byte. Flags 0xB0000000 become byte 0xB0 with rotate field
        // 4, a rotation by 8. When the low byte is used with fields 0x9, the flag field is written
        // too, as zero.
        const bool flags = fields == 0x8 || (r && coin());
        const uint32_t byte = flags ? (v >> 24) : (v & 0xFF);
        const uint32_t rot = flags ? 4 : 0;
        return cond | 0x0320F000 | (r << 22) | ((flags ? 0x8u : fields) << 16) | (rot << 8) | byte;
      }
      const uint32_t rm = reg_no_pc();
      set_reg(rm, v);
      return cond | 0x0120F000 | (r << 22) | (fields << 16) | rm;
    }
    default: {  // writes to the PC: MOV pc, rm / ADD pc, pc, #imm
      what = "dp-pc";
      if (coin()) {
        const uint32_t rm = reg_no_pc();
        set_reg(rm, code_addr(false));
        return cond | 0x01A0F000 | rm;
      }
      (void)pc;
      // The immediate is a multiple of 4 up to 0xFC, so the target is word aligned and a short way
      // ahead.
      return cond | 0x028FF000 | (below(64) << 2);
    }
  }
}

// ---- Thumb ------------------------------------------------------------------------------

uint32_t Diff::gen_thumb(std::string& what, bool& pair) {
  // The result is one halfword unless pair is set; then the upper half holds the BL prefix and the
  // lower half the suffix.
  pair = false;
  const uint32_t pc = cpu_.pc();
  auto lowr = [&] { return low_reg(); };
  switch (below(20)) {
    case 0:
      what = "t-shift";
      // Shift type 3 is left out because that encoding belongs to the add and subtract group.
      return (below(3) << 11) | (below(32) << 6) | (lowr() << 3) | lowr();
    case 1:
      what = "t-addsub";
      return 0x1800 | (below(4) << 9) | (lowr() << 6) | (lowr() << 3) | lowr();
    case 2:
      what = "t-imm8";
      return 0x2000 | (below(4) << 11) | (lowr() << 8) | below(256);
    case 3:
    case 4: {
      const uint32_t op = below(16), rd = lowr();
      uint32_t rs = lowr();
      // 0xD is MUL, which on ARMv4 needs different source and destination registers.
      if (op == 0xD)
        while (rs == rd) rs = lowr();
      // These four are the shifts by register, steered towards amounts around 32 and 256. When rs
      // is also rd, the register keeps its value.
      if ((op == 2 || op == 3 || op == 4 || op == 7) && coin()) {
        static constexpr uint32_t kAmounts[] = {0, 1, 2, 7, 31, 32, 33, 64, 255, 256};
        if (rs != rd) set_reg(rs, kAmounts[below(10)]);
      }
      what = "t-alu";
      return 0x4000 | (op << 6) | (rs << 3) | rd;
    }
    case 5: {  // ADD/CMP/MOV with a high register
      const uint32_t op = below(3);
      uint32_t rd, rs;
      do {
        rd = below(op == 1 ? 15 : 15);
        // The encoding with two low registers is unpredictable on ARMv4T, so at least one must be
        // r8 or above. Bit 3 of rd is stored apart from the rest, in bit 7.
        rs = below(16);
      } while (rd < 8 && rs < 8);
      what = "t-hireg";
      return 0x4400 | (op << 8) | ((rd & 8) << 4) | (rs << 3) | (rd & 7);
    }
    case 6: {  // MOV pc, rs / BX rs
      const uint32_t rs = below(15);
      if (coin()) {
        set_reg(rs, code_addr(true));
        what = "t-mov-pc";
        return 0x4687 | (rs << 3);
      }
      const bool t = below(5) == 0 ? !prefer_thumb_ : prefer_thumb_;
      set_reg(rs, code_addr(t) | (t ? 1 : 0));
      what = "t-bx";
      return 0x4700 | (rs << 3);
    }
    case 7:
      what = "t-ldr-literal";
      return 0x4800 | (lowr() << 8) | below(256);
    case 8: {  // register offset
      const uint32_t op = below(8), rb = lowr();
      uint32_t ro;
      do ro = lowr();
      while (ro == rb);
      // Operations 0 and 4 move words, 1, 5 and 7 halfwords, and the others bytes. Masking both
      // base and offset keeps their sum aligned.
      const uint32_t align = (op == 0 || op == 4) ? 3 : (op == 1 || op == 5 || op == 7) ? 1 : 0;
      set_reg(rb, data_base() & ~align);
      set_reg(ro, below(0x200) & ~align);
      what = "t-ldst-reg";
      return 0x5000 | (op << 9) | (ro << 6) | (rb << 3) | lowr();
    }
    case 9: {  // immediate offset, word or byte
      const uint32_t rb = lowr();
      set_reg(rb, data_base());
      what = "t-ldst-imm";
      return 0x6000 | (below(4) << 11) | (below(32) << 6) | (rb << 3) | lowr();
    }
    case 10: {
      const uint32_t rb = lowr();
      set_reg(rb, data_base() & ~1u);
      what = "t-ldst-half";
      return 0x8000 | (below(2) << 11) | (below(32) << 6) | (rb << 3) | lowr();
    }
    case 11:
      // The scaled offset reaches 0x3FC, so starting 0x400 lower keeps the access just below
      // data_base().
      set_reg(13, data_base() - 0x400);
      what = "t-ldst-sp";
      return 0x9000 | (below(2) << 11) | (lowr() << 8) | below(256);
    case 12:
      what = "t-addr";
      return 0xA000 | (below(2) << 11) | (lowr() << 8) | below(256);
    case 13:
      what = "t-add-sp";
      return 0xB000 | below(256);
    case 14: {  // PUSH/POP
      const bool pop = coin(), extra = coin();
      uint32_t list = below(256);
      // PUSH or POP with nothing to transfer is unpredictable.
      if (!list && !extra) list = 1;
      const uint32_t sp = data_base();
      set_reg(13, sp);
      if (pop && extra) {
        const unsigned n = unsigned(__builtin_popcount(list));
        // POP takes the PC from above the listed registers: with three of them, from sp + 12.
        write_data32(sp + 4 * n, code_addr(true));
      }
      what = pop ? "t-pop" : "t-push";
      return 0xB400 | (pop << 11) | (extra << 8) | list;
    }
    case 15: {  // LDMIA/STMIA
      const bool load = coin();
      const uint32_t rb = lowr();
      uint32_t list = below(256);
      // Same rule as for STM. A load may list its base, in which case the loaded value wins over
      // the write-back.
      if (!load && (list & ((1u << rb) - 1))) list &= ~(1u << rb);
      if (!list) list = 1u << rb;
      set_reg(rb, data_base());
      what = load ? "t-ldmia" : "t-stmia";
      return 0xC000 | (load << 11) | (rb << 8) | list;
    }
    case 16:
      what = "t-bcond";
      // Condition 14 is undefined in this encoding and 15 is SWI, so neither is drawn.
      return 0xD000 | (below(14) << 8) | below(256);
    case 17:
      what = "t-b";
      // The 11-bit offset is signed and counts halfwords: 0 to 0x1FF goes forward, 0x600 to 0x7FF
      // up to 0x400 bytes back.
      return 0xE000 | (below(0x200) + (coin() ? 0x600 : 0));
    case 18: {  // BL prefix and suffix
      pair = true;
      what = "t-bl";
      // The prefix carries the upper part of the offset, so 0 and 0x7FF limit the call to about
      // 0x1000 bytes either way.
      const uint32_t hi = coin() ? 0 : 0x7FF;
      return ((0xF000 | hi) << 16) | 0xF800 | below(0x800);
    }
    default:
      (void)pc;
      what = "t-shift";
      return (below(3) << 11) | (below(32) << 6) | (lowr() << 3) | lowr();
  }
}

// ---- Driver -----------------------------------------------------------------------------

std::string Diff::run(uint64_t n, bool thumb_start) {
  // Returns an empty string if at least n instructions matched, otherwise a description of the
  // first failure.
  if (!uc_) return "unicorn could not be opened";
  prefer_thumb_ = thumb_start;
  // Start: a privileged mode (or user mode now and then), interrupts off,
  // random flags and registers.
  uint32_t mode = below(8) == 0 ? uint32_t(emu::kModeUsr) : kPrivModes[below(6)];
  uint32_t cpsr = (rnd() & 0xF0000000) | 0xC0 | mode;
  // The mode is set on both sides before the registers, because r13 and r14 are banked and must be
  // filled for the starting mode.
  cpu_.set_cpsr(cpsr);
  uc_reg_write(uc_, UC_ARM_REG_CPSR, &cpsr);
  for (unsigned k = 0; k < 15; ++k) set_reg(k, value());
  for (uint32_t k = 0; k < kDataSize; k += 4) write_data32(kData + k, rnd());
  uint32_t pc = code_addr(thumb_start);
  if (thumb_start) {
    cpsr |= 1u << 5;
    cpu_.set_cpsr(cpsr);
  }
  cpu_.set_pc(pc);
  for (uint64_t done = 0; done < n;) {
    pc = cpu_.pc();
    // A branch or plain progress may bring the PC near an end of the code region. It is moved
    // before generating, while the margin still covers the longest branch. Unicorn learns the new
    // PC from its start address.
    if (pc < kCode + 0x1800 || pc > kCode + kCodeSize - 0x1800) {
      pc = code_addr(cpu_.thumb());
      cpu_.set_pc(pc);
    }
    const bool thumb = cpu_.thumb();
    // Occasionally fresh random registers, so values do not converge.
    if (below(16) == 0) set_reg(below(15), value());
    std::string what;
    uint32_t insn;
    bool pair = false;
    if (thumb) {
      insn = gen_thumb(what, pair);
      if (pair) {
        // The prefix comes first in memory and each halfword is little endian: 0xF000F801 is
        // stored as 00 F0 01 F8.
        const uint8_t b[4] = {uint8_t(insn >> 16), uint8_t(insn >> 24), uint8_t(insn), uint8_t(insn >> 8)};
        place(pc, b, 4);
      } else {
        const uint8_t b[2] = {uint8_t(insn), uint8_t(insn >> 8)};
        place(pc, b, 2);
      }
    } else {
      insn = gen_arm(what);
      const uint8_t b[4] = {uint8_t(insn), uint8_t(insn >> 8), uint8_t(insn >> 16), uint8_t(insn >> 24)};
      place(pc, b, 4);
    }
    // Unicorn reads the state from its own registers; keep both in step.
    uint32_t c = cpu_.cpsr();
    uc_reg_write(uc_, UC_ARM_REG_CPSR, &c);
    // Taken after the generator has run, so a report shows the operand values the instruction
    // really started from.
    uint32_t before_regs[18];
    for (unsigned k = 0; k < 16; ++k) before_regs[k] = cpu_.reg(k);
    before_regs[16] = cpu_.cpsr();
    before_regs[17] = cpu_.spsr();
    auto before = [&] {
      std::string s;
      for (unsigned k = 0; k < 16; ++k) s += "r" + std::to_string(k) + "=" + hex(before_regs[k]) + " ";
      return s + "cpsr=" + hex(before_regs[16]) + " spsr=" + hex(before_regs[17]);
    };
    // Bit 0 of the start address selects Thumb. The count of 1 ends the run, as the stop address
    // lies far outside the code.
    uc_err e = uc_emu_start(uc_, pc | (thumb ? 1 : 0), 0xFFFFFFFEu, 0, 1);
    // unicorn runs a BL pair as one instruction, except when the prefix ends a
    // 1 KiB page of its translator: then the suffix is a step of its own.
    if (pair && e == UC_ERR_OK && (pc & 0x3FF) == 0x3FE)
      e = uc_emu_start(uc_, (pc + 2) | 1, 0xFFFFFFFEu, 0, 1);
    cpu_.step();
    // On our core the two halves of BL are separate steps, so the comparison has to wait for the
    // second.
    if (pair) cpu_.step();
    if (e != UC_ERR_OK)
      return std::string("unicorn: ") + uc_strerror(e) + " at " + what + " " + hex(insn) +
             "\n before: " + before();
    std::string d = compare(what, insn, before);
    if (!d.empty()) return d;
    // A pair counts as two, so the total can pass n by one.
    done += pair ? 2 : 1;
    executed_ += pair ? 2 : 1;
    // The state was sampled before execution, so a BX that leaves Thumb still counts as a Thumb
    // instruction.
    if (thumb) thumb_executed_ += pair ? 2 : 1;
  }
  return "";
}

}  // namespace coretest
