// The decoded-instruction cache and its chained blocks change nothing a
// program can observe: run() (blocks, chaining, budgets met mid-block) against
// step() (one instruction at a time) on generated programs that branch, call,
// store into their own code, take SWIs and interrupts; and the writes into
// cached code from outside the core, stores in a row through one base, the
// hooks added to cached code.
// CORE_CACHE_PROGRAMS=<n> runs more programs than the suite's bounded run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "core_board.h"

namespace {

using namespace coretest;
using emu::StopReason;

constexpr uint32_t kNop = 0xE1A00000;        // mov r0, r0
constexpr uint32_t kMovsPcLr = 0xE1B0F00E;   // movs pc, lr
constexpr uint32_t kSubsPcLr4 = 0xE25EF004;  // subs pc, lr, #4
constexpr uint32_t kProgram = kCodeBase + 0x1000;
constexpr unsigned kWords = 96;  // the program: kProgram .. + 4 * kWords, then a Thumb part

// ---- Generated programs ----------------------------------------------------------------

// r8 points at the data, r9 into its middle (block transfers, and the
// transfers that write their base back: r9 wanders a little), r10 at the
// program (stores there rewrite it), r11 at the device; the generated code
// writes r0-r7 only, so every access stays where it was aimed (a register
// offset from r0-r7 may send one anywhere: the same on both sides). The Thumb
// part keeps r7 at the data and writes r0-r6.
class Generator {
 public:
  explicit Generator(uint64_t seed) : rng_(seed) {}

  uint32_t arm(unsigned at) {
    if (branch_next_) {  // the conditional branch after a test, forward or back
      branch_next_ = false;
      const int target = int(below(kWords)), off = target - int(at) - 2;
      return (below(14) << 28) | 0x0A000000 | (uint32_t(off) & 0xFFFFFF);
    }
    const uint32_t cond = below(5) == 0 ? below(15) << 28 : 0xE0000000u;
    switch (below(20)) {
      case 0:
      case 1:
      case 2: {  // data processing, immediate operand
        const uint32_t op = below(16), s = coin();
        const bool test = op >= 8 && op <= 11;
        return cond | (1u << 25) | (op << 21) | ((test ? 1 : s) << 20) | (lo() << 16) | (lo() << 12) |
               (below(16) << 8) | below(256);
      }
      case 3:
      case 4: {  // data processing, register shifted by an immediate or by a register
        const uint32_t op = below(16), test = op >= 8 && op <= 11;
        const uint32_t shift =
            coin() ? (below(32) << 7) | (below(4) << 5) : (lo() << 8) | (below(4) << 5) | 0x10;
        return cond | (op << 21) | ((test ? 1 : coin()) << 20) | (lo() << 16) | (lo() << 12) | shift | lo();
      }
      case 5: {  // mul, mla, umull, smlal
        const uint32_t rd = below(4), rn = 4 + below(4);
        if (coin())
          return cond | (coin() << 21) | (coin() << 20) | (rd << 16) | (rn << 12) | (lo() << 8) | 0x90 | lo();
        return cond | 0x00800090 | (below(8) << 20) | (rd << 16) | (rn << 12) | (lo() << 8) | lo();
      }
      case 6:
      case 7: {  // ldr/str/ldrb/strb off r8
        const uint32_t b = coin();
        return cond | 0x05880000 | (b << 22) | (coin() << 20) | (lo() << 12) |
               (below(0x400) & (b ? 0xFFF : 0xFFC));
      }
      case 8: {  // ldrh/strh/ldrsb/ldrsh off r8
        const uint32_t l = coin(), sh = l ? 1 + below(3) : 1, off = below(256) & (sh == 2 ? 0xFF : 0xFE);
        return cond | 0x01C80090 | (l << 20) | (lo() << 12) | ((off >> 4) << 8) | (sh << 5) | (off & 15);
      }
      case 9: {  // ldm/stm off r9, every addressing mode, no write-back
        const uint32_t list = 1 + below(255);
        return cond | 0x08090000 | (below(4) << 23) | (coin() << 20) | list;
      }
      case 10:  // a store of r13 (an instruction) into the program itself
        return cond | 0x058AD000 | (below(kWords - 1) * 4);
      case 11:  // a read of the device: a steady value or the free-running counter
        return cond | 0x059B0000 | (lo() << 12) | (coin() ? 8 : 0);
      case 12:
      case 13: {  // b or bl, forward or back, inside the program
        const int target = int(below(kWords)), off = target - int(at) - 2;
        return cond | 0x0A000000 | (coin() << 24) | (uint32_t(off) & 0xFFFFFF);
      }
      case 14:
        return below(4) == 0 ? (cond | 0x0F000000) : (cond | 0x0128F000 | lo());  // swi, msr cpsr_f
      case 15: {  // ldr/str/ldrb/strb off r9, pre-indexed with write-back or post-indexed
        const uint32_t p = coin();
        return cond | 0x04090000 | (p << 24) | (coin() << 23) | (coin() << 22) | (p << 21) | (coin() << 20) |
               (lo() << 12) | (below(8) * 4);
      }
      case 16: {  // ldr/str/ldrb/strb off r8 with a register offset, plain or shifted
        const uint32_t shift = coin() ? 0 : (below(4) << 7) | (below(4) << 5);
        return cond | 0x07080000 | (coin() << 23) | (coin() << 22) | (coin() << 20) | (lo() << 12) | shift |
               lo();
      }
      case 17: {  // ldrh/strh/ldrsb/ldrsh off r9 with write-back, or off r8 with a register offset
        const uint32_t l = coin(), sh = l ? 1 + below(3) : 1;
        if (coin())
          return cond | 0x01690090 | (coin() << 23) | (l << 20) | (lo() << 12) | (below(4) << 8) | (sh << 5) |
                 (below(8) * 2);
        return cond | 0x01080090 | (coin() << 23) | (l << 20) | (lo() << 12) | (sh << 5) | lo();
      }
      case 18:  // a literal load (from the program), or the PC plus a constant
        if (coin()) return cond | 0x059F0000 | (coin() << 22) | (lo() << 12) | (below(64) * 4);
        return cond | (coin() ? 0x024F0000 : 0x028F0000) | (lo() << 12) | below(256);  // sub or add
      case 19: {  // tst, cmp or cmn of an unrotated immediate or a register, then a branch on it
        branch_next_ = true;
        const uint32_t op = 8 + 2 * below(2) + (below(3) == 0 ? 1 : 0);  // tst, cmp, cmn
        if (coin()) return 0xE3100000u | (op << 21) | (lo() << 16) | below(256);
        return 0xE1100000u | (op << 21) | (lo() << 16) | lo();
      }
      default:
        return kNop;
    }
  }

  uint16_t thumb() {
    const unsigned d = below(7);  // r0-r6: r7 holds the data's address
    if (branch_next_) {           // the conditional branch after a test, forward or now and then back
      branch_next_ = false;
      if (below(3) == 0) return uint16_t(0xD000 | (below(14) << 8) | (0x100 - 2 - below(6)));
      return uint16_t(0xD000 | (below(14) << 8) | below(7));
    }
    switch (below(16)) {
      case 8:  // ldr/str/ldrb/strb Rd, [r7, #imm]
        return uint16_t(0x6000 | (below(4) << 11) | (below(32) << 6) | (7 << 3) | d);
      case 9:  // ldrh/strh Rd, [r7, #imm]
        return uint16_t(0x8000 | (coin() << 11) | (below(32) << 6) | (7 << 3) | d);
      case 10:  // every load and store, [r7, Rn]
        return uint16_t(0x5000 | (below(8) << 9) | (lo() << 6) | (7 << 3) | d);
      case 11: {  // hi-register add, cmp, mov into r0-r6 (from any register but the PC), cmp of any
        const unsigned o = below(3), rs = below(15);
        const unsigned rd = o == 1 ? below(15) : d;
        return uint16_t(0x4400 | (o << 8) | ((rd & 8) << 4) | (rs << 3) | (rd & 7));
      }
      case 12:  // ldr Rd, [pc, #imm]; add Rd, pc or sp, #imm
        if (coin()) return uint16_t(0x4800 | (d << 8) | below(256));
        return uint16_t(0xA000 | (coin() << 11) | (d << 8) | below(256));
      case 13:  // neg, mul, and the shifts by a register
        return uint16_t(0x4000 | ((coin() ? 9 + 4 * below(2) : 2 + below(3)) << 6) | (lo() << 3) | d);
      case 14:  // cmp of an immediate; tst, cmp or cmn of a register; then a branch on it
        branch_next_ = true;
        if (coin()) return uint16_t(0x2800 | (d << 8) | below(256));
        return uint16_t(0x4000 | ((below(3) == 0 ? 8 : 10 + below(2)) << 6) | (lo() << 3) | d);
      default:
        break;
    }
    switch (below(8)) {
      case 0:
        return uint16_t((below(3) << 11) | (below(32) << 6) | (lo() << 3) | d);  // shifts
      case 1:
        return uint16_t(0x1800 | (below(4) << 9) | (lo() << 6) | (lo() << 3) | d);  // add/sub
      case 2:
        return uint16_t(0x2000 | (below(4) << 11) | (d << 8) | below(256));  // mov/cmp/add/sub imm
      case 3:
        return uint16_t(0x4000 | (below(16) << 6) | (lo() << 3) | d);  // ALU
      case 4:  // bcond, mostly forward, now and then a few halves back (a loop while it holds)
        if (below(4) == 0) return uint16_t(0xD000 | (below(14) << 8) | (0x100 - 2 - below(4)));
        return uint16_t(0xD000 | (below(14) << 8) | below(7));
      case 5:  // b, forward
        if (coin()) return uint16_t(0xE000 | below(7));
        return uint16_t(0x46C0);
      default:
        return uint16_t(0x46C0);  // mov r8, r8
    }
  }

  unsigned below(unsigned n) { return unsigned(rng_() % n); }
  uint32_t word() { return uint32_t(rng_()); }
  bool coin() { return rng_() & 1; }

 private:
  uint32_t lo() { return below(8); }
  std::mt19937_64 rng_;
  bool branch_next_ = false;
};

// The program: ARM words with a BX to a Thumb part now and then, which runs a
// few instructions and comes back to the start with BX; the vectors return.
void load_program(Board& b, Generator& g) {
  const uint32_t vectors[] = {0, kMovsPcLr, kMovsPcLr, kMovsPcLr, kSubsPcLr4, 0, kSubsPcLr4, kSubsPcLr4};
  std::memcpy(b.rom.data(), vectors, sizeof vectors);
  b.bus.notify_external_write(0, sizeof vectors);
  std::vector<uint32_t> words;
  for (unsigned k = 0; k < kWords; ++k) words.push_back(g.arm(k));
  words[kWords - 1] = 0xEA000000u | ((uint32_t(-int(kWords) - 1)) & 0xFFFFFF);  // b to the start
  // bx r12 (r12 = the Thumb part | 1) at a few places.
  for (unsigned k = 0; k < 3; ++k) words[1 + g.below(kWords - 2)] = 0xE12FFF1C;
  b.arm(words, kProgram);
  std::vector<uint16_t> halves = {0x4647};  // mov r7, r8
  for (unsigned k = 0; k < 24; ++k) halves.push_back(g.thumb());
  // A BL forward within the part (its two halves), somewhere.
  const unsigned bl = 1 + g.below(20), hop = 1 + g.below(4);
  halves[bl] = 0xF000;
  halves[bl + 1] = uint16_t(0xF800 | hop);
  for (unsigned k = 0; k < 8; ++k) halves.push_back(0x46C0);  // where the last branches land
  halves.push_back(0x4778);                                   // bx pc: to the ARM word after it
  halves.push_back(0x46C0);
  const uint32_t thumb_at = kProgram + 4 * kWords;
  const uint32_t back =
      0xEA000000u | (uint32_t(-int((thumb_at + 2 * halves.size() + 8 - kProgram) / 4)) & 0xFFFFFF);
  const uint32_t cpsr = b.cpu.cpsr();
  b.thumb(halves, thumb_at);
  b.cpu.set_cpsr(cpsr);
  b.arm({back}, thumb_at + 2 * uint32_t(halves.size()));
}

void start(Board& b, Generator& g) {
  for (unsigned k = 0; k < 8; ++k) b.cpu.set_reg(k, g.coin() ? g.word() : g.below(64));
  b.cpu.set_reg(8, kDataBase);
  b.cpu.set_reg(9, kDataBase + 0x8000);
  b.cpu.set_reg(10, kProgram);
  b.cpu.set_reg(11, kDev);
  b.cpu.set_reg(12, (kProgram + 4 * kWords) | 1);
  b.cpu.set_reg(13, 0xE2811001);  // add r1, r1, #1: what the program stores into itself
  b.cpu.set_pc(kProgram);
}

std::string state(Board& b) {
  std::string s;
  for (unsigned k = 0; k < 16; ++k) s += " r" + std::to_string(k) + "=" + std::to_string(b.cpu.reg(k));
  s += " cpsr=" + std::to_string(b.cpu.cpsr()) + " spsr=" + std::to_string(b.cpu.spsr());
  s += " cycles=" + std::to_string(b.cpu.cycles()) + " insns=" + std::to_string(b.cpu.instructions());
  return s;
}

uint64_t programs() {
  const char* e = std::getenv("CORE_CACHE_PROGRAMS");
  return e ? std::strtoull(e, nullptr, 10) : 60;
}

// Each program runs twice: alone, and with the loop detector watching every
// taken backward branch (offered every loop, it lets none be skipped), which
// changes how blocks are cut and what the fast path does at a branch back.
TEST(CoreCache, RunAgreesWithStepOnGeneratedPrograms) {
  uint64_t slices = 0, code_writes = 0;
  for (uint64_t program = 0; program < 2 * programs(); ++program) {
    const uint64_t seed = 1 + program / 2;
    const bool watched = program % 2;
    SCOPED_TRACE("program seed " + std::to_string(seed) + (watched ? ", loop detector watching" : ""));
    Board stepped(0x1F), run(0x1F);
    for (Board* b : {&stepped, &run}) {
      Generator g(seed);
      load_program(*b, g);
      start(*b, g);
      if (watched) b->cpu.on_idle = [](uint64_t, uint64_t) { return uint64_t(0); };
    }
    Generator slicing(seed * 7919);
    bool irq = false;
    for (unsigned k = 0; k < 200; ++k) {
      const uint64_t until = run.cpu.cycles() + 1 + slicing.below(k % 3 == 0 ? 20 : 600);
      // An interrupt request now and then, raised and dropped between slices.
      if (slicing.below(8) == 0) irq = !irq;
      stepped.cpu.set_irq_line(irq);
      run.cpu.set_irq_line(irq);
      const StopReason why = run.cpu.run(until);
      while (stepped.cpu.cycles() < until) stepped.cpu.step();
      ASSERT_EQ(why, StopReason::Budget);
      ASSERT_EQ(state(run), state(stepped)) << "after slice " << k;
      ASSERT_EQ(run.data, stepped.data) << "after slice " << k;
      ASSERT_EQ(run.code, stepped.code) << "after slice " << k;
      ++slices;
    }
    Board fresh;
    Generator g(seed);
    load_program(fresh, g);
    if (fresh.code != run.code) ++code_writes;
  }
  std::printf("core_cache: %llu slices agreed, %llu programs rewrote their code\n",
              (unsigned long long)slices, (unsigned long long)code_writes);
  EXPECT_GT(code_writes, 0u) << "the programs must exercise stores into cached code";
}

// ---- Writes into cached code --------------------------------------------------------------

constexpr uint32_t kAddR0 = 0xE2800001;  // add r0, r0, #1
constexpr uint32_t kAddR0x10 = 0xE2800010;

// A loop of `add r0, #1` ... `b loop`: run once so that it is decoded and
// chained, then one word changes in the way each case says; the next run must
// execute what memory holds.
TEST(CoreCache, WritesIntoCachedCodeAreSeen) {
  struct Case {
    const char* name;
    std::function<void(Board&)> rewrite;
  };
  const auto poke = [](Board& b) {
    std::memcpy(&b.code[kAt + 4 - kCodeBase], &kAddR0x10, 4);
    b.bus.notify_external_write(kAt + 4, 4);
  };
  const Case cases[] = {
      {"a write from outside the core, told to the bus (poke, loader, debugger, DMA)", poke},
      {"a store through the bus", [](Board& b) { b.bus.write32(kAt + 4, kAddR0x10); }},
      {"a store by the program itself",
       [](Board& b) {
         // A second routine at kAt + 0x100 stores r1 at [r2], then returns to the loop.
         b.arm({0xE5821000, 0xEA000000u | (uint32_t(-int((0x104 + 8) / 4)) & 0xFFFFFF)}, kAt + 0x100);
         b.cpu.set_reg(1, kAddR0x10);
         b.cpu.set_reg(2, kAt + 4);
         b.cpu.set_pc(kAt + 0x100);
         b.cpu.run(b.cpu.cycles() + 1);  // the store alone
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    b.arm({kAddR0, kAddR0, kAddR0, 0xEAFFFFFB});  // add x3; b loop
    b.cpu.run(200);
    const uint32_t before = b.cpu.reg(0);
    EXPECT_GT(before, 3u);
    c.rewrite(b);
    b.cpu.set_pc(kAt);
    b.cpu.set_reg(0, 0);
    // One run() through the three adds of the block decoded before.
    b.cpu.run(b.cpu.cycles() + 3 * Sc);
    EXPECT_EQ(b.cpu.pc(), kAt + 12);
    EXPECT_EQ(b.cpu.reg(0), 0x12u) << "add #1, add #0x10, add #1";
  }
}

// A store that rewrites the next instruction of its own block: the new word
// executes, as it does when every instruction is fetched afresh.
TEST(CoreCache, StoreIntoTheRestOfItsOwnBlock) {
  Board b;
  b.arm({0xE5821000, kAddR0, kAddR0, 0xEAFFFFFE});  // str r1, [r2]; add; add; b .
  b.cpu.set_reg(1, kAddR0x10);
  b.cpu.set_reg(2, kAt + 8);
  b.cpu.run(b.cpu.cycles() + 50);
  EXPECT_EQ(b.cpu.reg(0), 0x11u);
  // Once more, the block now decoded with the new word, the old one back.
  b.cpu.set_reg(0, 0);
  b.cpu.set_reg(1, kAddR0);
  b.cpu.set_pc(kAt);
  b.cpu.run(b.cpu.cycles() + 50);
  EXPECT_EQ(b.cpu.reg(0), 2u);
}

// ---- Flags set again before they are read ---------------------------------------------------

// A block may skip setting a flag that a later instruction sets again before
// anything reads it; these sequences set a flag, then run an instruction that
// sets only some flags (or may not run), then read the first one. Run as
// decoded blocks and one instruction at a time, from both flag states, they
// must leave the same registers and flags.
TEST(CoreCache, FlagsReadAfterPartialSettersAreTheFirstSetters) {
  struct Case {
    const char* name;
    bool thumb;
    std::vector<uint32_t> code;  // ends in a branch to itself
  };
  const Case cases[] = {
      {"lsls (C); movs #imm (N, Z); adcs", true, {0x0048, 0x2200, 0x4163, 0xE7FE}},
      {"adds (V); ands (N, Z); bvs over adds", true, {0x1888, 0x4036, 0xD600, 0x3501, 0xE7FE}},
      {"cmp (C); muls (N, Z); bcc over adds", true, {0x4291, 0x4376, 0xD300, 0x3501, 0xE7FE}},
      {"lsrs (C); lsls by a register holding 0 (N, Z); adcs", true, {0x0848, 0x40BE, 0x4163, 0xE7FE}},
      {"lsls (C); b to the next block; adcs there", true, {0x0048, 0xE000, 0x46C0, 0x4163, 0xE7FE}},
      {"subs (C); movs register (N, Z); adc", false, {0xE0510002, 0xE1B03004, 0xE2A55000, 0xEAFFFFFE}},
      {"adds (V); orrs #imm (N, Z); addvs", false, {0xE0910002, 0xE3933000, 0x62855001, 0xEAFFFFFE}},
      {"cmp (C); movs by a register holding 0; adc", false, {0xE1510002, 0xE1B03614, 0xE2A55000, 0xEAFFFFFE}},
      {"cmp (C, V); subseq not taken; adc", false, {0xE1510002, 0x00510001, 0xE2A55000, 0xEAFFFFFE}},
  };
  for (const Case& c : cases) {
    for (uint32_t flags : {0x00000000u, 0xF0000000u}) {
      SCOPED_TRACE(std::string(c.name) + (flags ? ", flags set before" : ", flags clear before"));
      Board run, stepped;
      for (Board* b : {&run, &stepped}) {
        b->cpu.set_cpsr(0x1F | flags);
        if (c.thumb)
          b->thumb(std::vector<uint16_t>(c.code.begin(), c.code.end()));
        else
          b->arm(c.code);
        const uint32_t regs[] = {0, 0x80000001, 0x7FFFFFFF, 5, 0x12345678, 0, 0, 0};
        for (unsigned k = 0; k < 8; ++k) b->cpu.set_reg(k, regs[k]);
      }
      const uint64_t until = 400;
      EXPECT_EQ(run.cpu.run(until), StopReason::Budget);
      while (stepped.cpu.cycles() < until) stepped.cpu.step();
      EXPECT_EQ(state(run), state(stepped));
    }
  }
}

// Thumb jumps through a register (a switch's jump, a return): MOV PC and BX
// to Thumb code forward and back, BX to ARM code; run as blocks and one
// instruction at a time they agree.
TEST(CoreCache, ThumbJumpsThroughRegistersAgreeWithStepping) {
  struct Case {
    const char* name;
    uint32_t r1;
  };
  // kAt: adds r5, #1; cmp r5, #3; bcs to kAt + 10; <jump> r1; nop; adds r6, #1; b .
  // kAt + 16: ARM add r6, r6, #2; b .
  const Case cases[] = {
      {"mov pc forward", (kAt + 10) | 1},
      {"mov pc back (a loop)", kAt},
      {"bx forward, Thumb", (kAt + 10) | 1},
      {"bx back, Thumb (a loop)", kAt | 1},
      {"bx to ARM", kAt + 16},
  };
  for (const Case& c : cases) {
    for (bool bx : {false, true}) {
      if (bx != (std::string(c.name).rfind("bx", 0) == 0)) continue;
      SCOPED_TRACE(c.name);
      Board run, stepped;
      for (Board* b : {&run, &stepped}) {
        b->arm({0xE2866002, 0xEAFFFFFE}, kAt + 16);
        b->thumb({0x3501, 0x2D03, 0xD201, uint16_t(bx ? 0x4708 : 0x468F), 0x46C0, 0x3601, 0xE7FE});
        b->cpu.set_reg(1, c.r1);
      }
      const uint64_t until = 300;
      EXPECT_EQ(run.cpu.run(until), StopReason::Budget);
      while (stepped.cpu.cycles() < until) stepped.cpu.step();
      EXPECT_EQ(state(run), state(stepped));
    }
  }
}

// ARM loads into the PC (a jump table off the PC, a return from the stack,
// every addressing mode), forward and back (a loop), run as blocks and
// stepped, agree.
TEST(CoreCache, ArmLoadsIntoThePcAgreeWithStepping) {
  // kAt: add r5, #1; cmp r5, #3; bcs to kAt + 0x20; <load pc>; nop; the table's word (for
  // the load off the PC); nop; nop; kAt + 0x20: add r7, #1; b .; kAt + 0x28: add r6, #1; b .
  const uint32_t loads[] = {
      0xE79FF100,  // ldr pc, [pc, r0, lsl #2]
      0xE491F004,  // ldr pc, [r1], #4
      0xE591F004,  // ldr pc, [r1, #4]
      0xE5B1F004,  // ldr pc, [r1, #4]!
      0xE711F002,  // ldr pc, [r1, -r2]
      0xE791F002,  // ldr pc, [r1, r2]
  };
  for (uint32_t load : loads) {
    for (uint32_t target : {kAt + 0x28, kAt}) {
      SCOPED_TRACE("load " + std::to_string(load) + " to " + std::to_string(target));
      Board run, stepped;
      for (Board* b : {&run, &stepped}) {
        b->arm({0xE2855001, 0xE3550003, 0x2A000004, load, kNop, target, kNop, kNop, 0xE2877001, 0xEAFFFFFE,
                0xE2866001, 0xEAFFFFFE});
        for (uint32_t at = kDataBase + 0xC; at < kDataBase + 0x20; at += 4) b->set_word(at, target);
        b->cpu.set_reg(1, kDataBase + 0x10);
        b->cpu.set_reg(2, 4);
      }
      const uint64_t until = 400;
      EXPECT_EQ(run.cpu.run(until), StopReason::Budget);
      while (stepped.cpu.cycles() < until) stepped.cpu.step();
      EXPECT_EQ(state(run), state(stepped));
      EXPECT_GT(run.cpu.reg(6) + run.cpu.reg(7), 0u) << "the jump reached one of its ends";
    }
  }
}

// Block transfers (push and pop, of the PC too; the base in the list; every
// addressing mode), ARM and Thumb, run as blocks and stepped, agree.
TEST(CoreCache, BlockTransfersAgreeWithStepping) {
  struct Case {
    const char* name;
    bool thumb;
    std::vector<uint32_t> code;  // ends in adds r5, #1 (kAt + 6 Thumb, kAt + 12 ARM); b .
  };
  const Case cases[] = {
      {"push {r1, lr}; pop {r2, pc}", true, {0xB502, 0xBD04, 0x46C0, 0x3501, 0xE7FE}},
      {"push {r0-r3, lr}; pop {r4-r7}; ldmia r0!, {r0, r1}", true, {0xB50F, 0xBCF0, 0xC803, 0x3501, 0xE7FE}},
      {"stmia r0!, {r0-r2}; subs r0, #12; ldmia r0!, {r4-r6}",
       true,
       {0xC007, 0x380C, 0xC870, 0x3501, 0xE7FE}},
      {"stmdb sp!, {r0-r3, lr}; ldmia sp!, {r4-r7, pc}",
       false,
       {0xE92D400F, 0xE8BD80F0, kNop, 0xE2855001, 0xEAFFFFFE}},
      {"stmib r0!, {r0-r2}; ldmdb r0, {r3-r5}; stmda r0, {r6, r7}",
       false,
       {0xE9A00007, 0xE9100038, 0xE80000C0, 0xE2855001, 0xEAFFFFFE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board run, stepped;
    for (Board* b : {&run, &stepped}) {
      if (c.thumb)
        b->thumb(std::vector<uint16_t>(c.code.begin(), c.code.end()));
      else
        b->arm(c.code);
      for (unsigned k = 1; k < 8; ++k) b->cpu.set_reg(k, 0x1111u * k);
      b->cpu.set_reg(0, kDataBase + 0x100);
      b->cpu.set_reg(13, kDataBase + 0x800);
      b->cpu.set_reg(14, c.thumb ? (kAt + 6) | 1 : kAt + 12);
    }
    const uint64_t until = 300;
    EXPECT_EQ(run.cpu.run(until), StopReason::Budget);
    while (stepped.cpu.cycles() < until) stepped.cpu.step();
    EXPECT_EQ(state(run), state(stepped));
    EXPECT_EQ(run.data, stepped.data);
    EXPECT_EQ(run.cpu.pc(), c.thumb ? kAt + 8 : kAt + 16) << "the sequence ran to its end";
  }
}

// ---- Stores in a row through one base ------------------------------------------------------

// Stores of one size through one base register at immediate offsets run as
// one while they all go to one page of plain memory; anywhere else (a page
// edge, a device, the decoded code they rewrite) each runs as it would alone.
// Run as decoded blocks and one instruction at a time, they must leave the
// same registers, cycles and memory.
TEST(CoreCache, StoreRunsAgreeWithStepping) {
  struct Case {
    const char* name;
    bool thumb;
    uint32_t base;               // r0
    std::vector<uint32_t> code;  // ends in adds r5, #1; b .
  };
  constexpr uint32_t kAddR6 = 0xE2866001;  // add r6, r6, #1: what the rewriting case stores (r1)
  const Case cases[] = {
      {"strb up and down from the base",
       false,
       kDataBase + 0x100,
       {0xE5401001, 0xE5C02003, 0xE5403002, 0xE5C04000, 0xE2855001, 0xEAFFFFFE}},
      {"str, then strh, then a store that moves the base, then str",
       false,
       kDataBase + 0x100,
       {0xE5801004, 0xE5002004, 0xE5803008, 0xE1C040B2, 0xE1C050B6, 0xE4806004, 0xE5807004, 0xE2855001,
        0xEAFFFFFE}},
      {"str across a 64 KiB page edge, the end of one region and the start of another",
       false,
       kDataBase,
       {0xE5001004, 0xE5802000, 0xE5003008, 0xE2855001, 0xEAFFFFFE}},
      {"str into the block's own next instructions",
       false,
       kAt,
       {0xE5801008, 0xE580100C, 0xE2855001, 0xE2855001, 0xE2855001, 0xEAFFFFFE}},
      {"str to a device", false, kDev, {0xE5801000, 0xE5802008, 0xE5803010, 0xE2855001, 0xEAFFFFFE}},
      {"Thumb strb, str, strh runs",
       true,
       kDataBase + 0x200,
       {0x7001, 0x7042, 0x6043, 0x6084, 0x8045, 0x8186, 0x3501, 0xE7FE}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board run, stepped;
    for (Board* b : {&run, &stepped}) {
      if (c.thumb)
        b->thumb(std::vector<uint16_t>(c.code.begin(), c.code.end()));
      else
        b->arm(c.code);
      for (unsigned k = 1; k < 8; ++k) b->cpu.set_reg(k, 0x01020304u * k);
      b->cpu.set_reg(0, c.base);
      if (c.base == kAt) b->cpu.set_reg(1, kAddR6);
    }
    const uint64_t until = 400;
    EXPECT_EQ(run.cpu.run(until), StopReason::Budget);
    while (stepped.cpu.cycles() < until) stepped.cpu.step();
    EXPECT_EQ(state(run), state(stepped));
    EXPECT_EQ(run.data, stepped.data);
    EXPECT_EQ(run.code, stepped.code);
    EXPECT_EQ(run.dev.writes, stepped.dev.writes);
    const uint32_t end = kAt + (c.thumb ? 2 : 4) * uint32_t(c.code.size() - 1);
    EXPECT_EQ(run.cpu.pc(), end) << "the sequence ran to its end";
  }

  // A watched store in the middle of a run stops the core right after it.
  Board b;
  b.arm({0xE5801000, 0xE5802004, 0xE5803008, 0xE2855001, 0xEAFFFFFE});  // str r1-r3 at r0, +4, +8
  for (unsigned k = 1; k < 4; ++k) b.cpu.set_reg(k, k);
  b.cpu.set_reg(0, kDataBase + 0x300);
  b.cpu.add_watchpoint(kDataBase + 0x304, 4, emu::Cpu::WatchKind::Write);
  EXPECT_EQ(b.cpu.run(400), StopReason::Watchpoint);
  EXPECT_EQ(b.cpu.pc(), kAt + 8);
  EXPECT_EQ(b.word(kDataBase + 0x300), 1u);
  EXPECT_EQ(b.word(kDataBase + 0x304), 2u);
  EXPECT_EQ(b.word(kDataBase + 0x308), 0u) << "the store after the watched one has not run";
}

// ---- Hooks on cached code -------------------------------------------------------------------

TEST(CoreCache, HooksAddedToCachedCodeTakeEffect) {
  Board b;
  b.arm({kAddR0, kAddR0, kAddR0, kAddR0, 0xEAFFFFFA});  // 4 adds and a branch back: 5 instructions
  b.cpu.run(500);                                       // decoded and chained
  unsigned hits = 0;
  b.cpu.add_entry_hook(kAt + 8, [&](emu::Cpu& c) {
    ++hits;
    EXPECT_EQ(c.pc(), kAt + 8);
  });
  const uint64_t i0 = b.cpu.instructions();
  b.cpu.run(b.cpu.cycles() + 500);
  const uint64_t loops = (b.cpu.instructions() - i0) / 5;
  EXPECT_GE(hits, loops) << "the hook in the middle of a decoded block runs on every pass";
  EXPECT_LE(hits, loops + 1);

  b.cpu.add_breakpoint(kAt + 12);
  EXPECT_EQ(b.cpu.run(b.cpu.cycles() + 500), StopReason::Breakpoint);
  EXPECT_EQ(b.cpu.pc(), kAt + 12);
  b.cpu.clear_breakpoints();
  b.cpu.clear_entry_hooks();
  hits = 0;
  EXPECT_EQ(b.cpu.run(b.cpu.cycles() + 500), StopReason::Budget) << "removed hooks no longer stop";
  EXPECT_EQ(hits, 0u);
}

}  // namespace
