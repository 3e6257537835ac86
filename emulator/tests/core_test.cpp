// The core's behaviour where unicorn cannot be the reference: exception entry
// and return, modes and banked registers, the ARM7TDMI's own choices in cases
// the architecture leaves to the implementation, cycle counts, hooks and the
// idle-loop detector. Expected values come from the ARM architecture's rules
// and the ARM7TDMI's timing tables (instruction cycle counts in S, N and I
// cycles), never from the core.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core_board.h"

namespace {

using namespace coretest;
using emu::Exception;
using emu::StopReason;

constexpr uint32_t kNop = 0xE1A00000;  // mov r0, r0
constexpr uint16_t kTNop = 0x46C0;     // mov r8, r8

// ---- Reset ------------------------------------------------------------------------------

TEST(CoreReset, SupervisorModeInterruptsOffArmStateAtZero) {
  Board b;
  b.cpu.reset();
  b.cpu.set_cpsr(0xF000003F);
  b.cpu.reset();
  EXPECT_EQ(b.cpu.cpsr(), 0xD3u) << "SVC, I = F = 1, ARM state";
  EXPECT_EQ(b.cpu.pc(), 0u);
  EXPECT_EQ(b.cpu.cycles(), 0u) << "counters cleared by default";
}

// ---- Exception entry ----------------------------------------------------------------------

struct EntryCase {
  const char* name;
  bool thumb;
  std::function<void(Board&)> provoke;  // leaves the core just after entry
  uint32_t mode, vector, lr_from_instruction;
  bool f_set;
};

void run_entry(const EntryCase& c) {
  SCOPED_TRACE(c.name);
  const uint32_t before = 0xA000001Fu | (c.thumb ? 0x20u : 0u);  // SYS, N and C set, I = F = 0
  Board b(before);
  c.provoke(b);
  EXPECT_EQ(b.cpu.cpsr() & 0x1F, c.mode) << "mode";
  EXPECT_EQ(b.cpu.pc(), c.vector) << "vector";
  EXPECT_EQ(b.cpu.reg(14), kAt + c.lr_from_instruction) << "LR of the new mode";
  EXPECT_EQ(b.cpu.spsr(), before) << "SPSR of the new mode holds the old CPSR";
  EXPECT_TRUE(b.cpu.cpsr() & 0x80) << "I set";
  EXPECT_EQ((b.cpu.cpsr() & 0x40) != 0, c.f_set) << "F";
  EXPECT_FALSE(b.cpu.thumb()) << "ARM state";
  EXPECT_EQ(b.cpu.cpsr() >> 28, 0xAu) << "flags kept";
}

TEST(CoreExceptions, EntryFollowsTheVectorTable) {
  const auto exec_arm = [](uint32_t insn) {
    return [insn](Board& b) {
      b.arm({insn});
      b.cpu.step();
    };
  };
  const auto exec_thumb = [](uint16_t insn) {
    return [insn](Board& b) {
      b.thumb({insn});
      b.cpu.step();
    };
  };
  const EntryCase cases[] = {
      {"undefined (ARM)", false, exec_arm(0xE7F000F0), emu::kModeUnd, 0x04, 4, false},
      {"MCR: no coprocessor", false, exec_arm(0xEE010F10), emu::kModeUnd, 0x04, 4, false},
      {"LDC: no coprocessor", false, exec_arm(0xED900100), emu::kModeUnd, 0x04, 4, false},
      {"CDP: no coprocessor", false, exec_arm(0xEE000000), emu::kModeUnd, 0x04, 4, false},
      {"SWI (ARM)", false, exec_arm(0xEF000000), emu::kModeSvc, 0x08, 4, false},
      {"SWI (Thumb)", true, exec_thumb(0xDF01), emu::kModeSvc, 0x08, 2, false},
      {"undefined (Thumb)", true, exec_thumb(0xDE00), emu::kModeUnd, 0x04, 2, false},
      {"BLX suffix: not ARMv4T", true, exec_thumb(0xE800), emu::kModeUnd, 0x04, 2, false},
      {"IRQ after an ARM instruction", false,
       [](Board& b) {
         b.arm({kNop});
         b.cpu.step();
         b.cpu.set_irq_line(true);
         b.cpu.step();
       },
       emu::kModeIrq, 0x18, 8, false},
      {"IRQ after a Thumb instruction", true,
       [](Board& b) {
         b.thumb({kTNop});
         b.cpu.step();
         b.cpu.set_irq_line(true);
         b.cpu.step();
       },
       emu::kModeIrq, 0x18, 6, false},
      {"FIQ", false,
       [](Board& b) {
         b.arm({kNop});
         b.cpu.step();
         b.cpu.set_fiq_line(true);
         b.cpu.step();
       },
       emu::kModeFiq, 0x1C, 8, true},
      {"data abort (ARM load)", false,
       [](Board& b) {
         b.arm({0xE5910000});  // ldr r0, [r1]
         b.cpu.set_reg(1, kDev + 4);
         b.cpu.step();
       },
       emu::kModeAbt, 0x10, 8, false},
      {"data abort (Thumb load)", true,
       [](Board& b) {
         b.thumb({0x6808});  // ldr r0, [r1, #0]
         b.cpu.set_reg(1, kDev + 4);
         b.cpu.step();
       },
       emu::kModeAbt, 0x10, 8, false},
      {"data abort (ARM store)", false,
       [](Board& b) {
         b.arm({0xE5810000});  // str r0, [r1]
         b.cpu.set_reg(1, kDev + 4);
         b.cpu.step();
       },
       emu::kModeAbt, 0x10, 8, false},
      {"prefetch abort", false, [](Board& b) { b.cpu.raise_exception(Exception::PrefetchAbort); },
       emu::kModeAbt, 0x0C, 4, false},
  };
  for (const EntryCase& c : cases) run_entry(c);
}

TEST(CoreExceptions, AbortedLoadLeavesItsDestination) {
  Board b(0x1F);
  b.arm({0xE5910000});  // ldr r0, [r1]
  b.cpu.set_reg(0, 0x1234);
  b.cpu.set_reg(1, kDev + 4);
  b.cpu.step();
  EXPECT_EQ(b.cpu.cpsr() & 0x1F, uint32_t(emu::kModeAbt));
  EXPECT_EQ(b.cpu.reg(0), 0x1234u) << "the retried load must find r0 as it was";
}

TEST(CoreExceptions, InterruptLinesRespectMasksAndPriority) {
  Board b(0xDF);  // SYS, I = F = 1
  b.arm({kNop, kNop, kNop, 0xE121F000 /* msr cpsr_c, r0 */, kNop});
  b.cpu.set_irq_line(true);
  b.cpu.step();
  EXPECT_EQ(b.cpu.cpsr() & 0x1F, 0x1Fu) << "IRQ masked by I";
  b.cpu.set_cpsr(0x1F);  // unmask both, assert both
  b.cpu.set_fiq_line(true);
  b.cpu.step();
  EXPECT_EQ(b.cpu.cpsr() & 0x1F, uint32_t(emu::kModeFiq)) << "FIQ before IRQ";
  EXPECT_EQ(b.cpu.pc(), 0x1Cu);
  // In FIQ mode both are masked now; lowering FIQ and clearing I lets the IRQ in.
  b.cpu.set_fiq_line(false);
  b.cpu.set_cpsr(emu::kModeFiq | 0x40);
  b.cpu.step();
  EXPECT_EQ(b.cpu.cpsr() & 0x1F, uint32_t(emu::kModeIrq)) << "IRQ taken once I is clear";
}

TEST(CoreExceptions, VectoredIrqJumpsToTheSourceVector) {
  Board b(0x1F);
  b.arm({kNop, kNop});
  b.cpu.irq_vector = [] { return 0x40u; };
  b.cpu.set_irq_line(true);
  b.cpu.step();
  EXPECT_EQ(b.cpu.pc(), 0x40u);
  EXPECT_EQ(b.cpu.reg(14), kAt + 4) << "next instruction + 4";
}

TEST(CoreExceptions, RunTakesAnIrqBetweenInstructions) {
  Board b(0x1F);
  b.arm({kNop, kNop, kNop, kNop});
  b.cpu.step();
  b.cpu.set_irq_line(true);
  b.cpu.run(b.cpu.cycles() + 1);
  EXPECT_EQ(b.cpu.cpsr() & 0x1F, uint32_t(emu::kModeIrq));
  EXPECT_EQ(b.cpu.reg(14), kAt + 8) << "the instruction at kAt + 4 was not executed: LR = it + 4";
}

TEST(CoreExceptions, MaskedIrqIsTakenRightAfterTheMsrThatUnmasksIt) {
  Board b(0xDF);  // SYS, I = F = 1
  b.arm({kNop, kNop, 0xE121F000 /* msr cpsr_c, r0 */, kNop, kNop});
  b.cpu.set_reg(0, 0x1F);
  b.cpu.set_irq_line(true);
  b.cpu.run(b.cpu.cycles() + 3 * Sc + 1);  // three instructions, then the next boundary
  EXPECT_EQ(b.cpu.cpsr() & 0x1F, uint32_t(emu::kModeIrq));
  EXPECT_EQ(b.cpu.reg(14), kAt + 12 + 4) << "the instruction after the MSR was not executed";
  EXPECT_EQ(b.cpu.instructions(), 3u);
}

struct ReturnCase {
  const char* name;
  uint32_t mode, insn, spsr, lr, expect_pc;
};

TEST(CoreExceptions, ReturnsCopyTheSpsrBack) {
  const ReturnCase cases[] = {
      {"movs pc, lr from SVC into Thumb SYS", emu::kModeSvc, 0xE1B0F00E, 0x8000003F, 0x0C000201, 0x0C000200},
      {"subs pc, lr, #4 from IRQ", emu::kModeIrq, 0xE25EF004, 0x6000001F, 0x0C000208, 0x0C000204},
      {"subs pc, lr, #4 from FIQ into USR", emu::kModeFiq, 0xE25EF004, 0x10, 0x0C000308, 0x0C000304},
  };
  for (const ReturnCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board b(c.mode | 0xC0);
    b.arm({c.insn});
    b.cpu.set_spsr(c.spsr);
    b.cpu.set_reg(14, c.lr);
    b.cpu.step();
    EXPECT_EQ(b.cpu.cpsr(), c.spsr);
    EXPECT_EQ(b.cpu.pc(), c.expect_pc);
  }
}

TEST(CoreExceptions, LdmWithPcAndCaretRestoresCpsr) {
  Board b(emu::kModeAbt | 0xC0);
  b.arm({0xE8FD8001});  // ldmfd sp!, {r0, pc}^
  b.cpu.set_reg(13, kDataBase + 0x100);
  b.set_word(kDataBase + 0x100, 0x1234);
  b.set_word(kDataBase + 0x104, 0x0C000300);
  b.cpu.set_spsr(0x10);
  b.cpu.step();
  EXPECT_EQ(b.cpu.cpsr(), 0x10u);
  EXPECT_EQ(b.cpu.pc(), 0x0C000300u);
  EXPECT_EQ(b.cpu.reg(0), 0x1234u);
  EXPECT_EQ(b.cpu.banked_reg(13, emu::kModeAbt), kDataBase + 0x108) << "write-back into the abort bank";
}

// ---- Modes and banked registers -----------------------------------------------------------

TEST(CoreBanking, EachModeSeesItsOwnBank) {
  Board b(0x1F);
  for (unsigned k = 0; k < 15; ++k) b.cpu.set_reg(k, 0x100 + k);
  b.cpu.set_cpsr(0xD1);  // FIQ: r8-r14 are its own
  for (unsigned k = 8; k < 15; ++k) b.cpu.set_reg(k, 0x200 + k);
  EXPECT_EQ(b.cpu.reg(7), 0x107u) << "r0-r7 shared with FIQ";
  b.cpu.set_cpsr(0xD2);  // IRQ: r13-r14 only
  EXPECT_EQ(b.cpu.reg(8), 0x108u) << "IRQ sees the user r8";
  EXPECT_EQ(b.cpu.reg(12), 0x10Cu);
  b.cpu.set_reg(13, 0x313);
  b.cpu.set_cpsr(0xD3);  // SVC
  b.cpu.set_reg(13, 0x413);
  b.cpu.set_cpsr(0x10);  // USR shares SYS's registers
  for (unsigned k = 8; k < 15; ++k) EXPECT_EQ(b.cpu.reg(k), 0x100 + k) << "user r" << k;
  const struct {
    unsigned n;
    uint32_t mode, value;
  } banked[] = {{8, emu::kModeFiq, 0x208},  {14, emu::kModeFiq, 0x20E}, {13, emu::kModeIrq, 0x313},
                {13, emu::kModeSvc, 0x413}, {8, emu::kModeIrq, 0x108},  {13, emu::kModeSys, 0x10D}};
  for (const auto& c : banked)
    EXPECT_EQ(b.cpu.banked_reg(c.n, c.mode), c.value) << "r" << c.n << " of mode " << c.mode;
  b.cpu.set_banked_reg(14, emu::kModeUnd, 0x51E);
  b.cpu.set_cpsr(0xDB);
  EXPECT_EQ(b.cpu.reg(14), 0x51Eu) << "set_banked_reg reaches a mode not current";
}

TEST(CoreBanking, MsrSwitchesModesOnlyWhenPrivileged) {
  Board b(0xD3);
  b.arm({0xE121F000, 0xE129F000});  // msr cpsr_c, r0; msr cpsr_fc, r0
  b.cpu.set_reg(13, 0x5C);
  b.cpu.set_reg(0, 0xD2);
  b.cpu.step();
  EXPECT_EQ(b.cpu.cpsr() & 0x1F, uint32_t(emu::kModeIrq));
  EXPECT_EQ(b.cpu.banked_reg(13, emu::kModeSvc), 0x5Cu) << "SVC's sp kept in its bank";
  Board u(0x10);
  u.arm({0xE129F000});  // msr cpsr_fc, r0 in USR
  u.cpu.set_reg(0, 0xF00000D3);
  u.cpu.step();
  EXPECT_EQ(u.cpu.cpsr(), 0xF0000010u) << "user mode writes the flags only";
}

TEST(CoreBanking, UserBankTransfersFromAPrivilegedMode) {
  Board b(0x1F);
  b.cpu.set_reg(13, 0xAAAA);
  b.cpu.set_reg(14, 0xBBBB);
  b.cpu.set_cpsr(0xD2);
  b.arm({0xE8C06000, 0xE8D06000});  // stmia r0, {sp, lr}^; ldmia r0, {sp, lr}^
  b.cpu.set_reg(0, kDataBase);
  b.cpu.set_reg(13, 0x1313);
  b.cpu.step();
  EXPECT_EQ(b.word(kDataBase), 0xAAAAu) << "user sp stored";
  EXPECT_EQ(b.word(kDataBase + 4), 0xBBBBu) << "user lr stored";
  b.set_word(kDataBase, 0xCCCC);
  b.cpu.step();
  EXPECT_EQ(b.cpu.reg(13), 0x1313u) << "IRQ sp untouched";
  EXPECT_EQ(b.cpu.banked_reg(13, emu::kModeUsr), 0xCCCCu) << "user sp loaded";
}

// ---- The ARM7TDMI's choices and the ARMv4 memory rules --------------------------------

struct MemCase {
  const char* name;
  uint32_t insn, r1_offset, expect_r0;
};

TEST(CoreMemory, UnalignedLoadsRotateAsOnArmv4) {
  // Bytes 11 22 33 44 55 66 77 88 at the start of the data region.
  const MemCase cases[] = {
      {"ldr +0", 0xE5910000, 0, 0x44332211},
      {"ldr +1 rotates by 8", 0xE5910000, 1, 0x11443322},
      {"ldr +2 rotates by 16", 0xE5910000, 2, 0x22114433},
      {"ldr +3 rotates by 24", 0xE5910000, 3, 0x33221144},
      {"ldrh +2", 0xE1D100B0, 2, 0x4433},
      {"ldrh +1: halfword at +0 rotated by 8", 0xE1D100B0, 1, 0x11000022},
      {"ldrsh +6 negative", 0xE1D100F0, 6, 0xFFFF8877},
      {"ldrsh +7: the signed byte", 0xE1D100F0, 7, 0xFFFFFF88},
      {"ldrsh +1: the byte", 0xE1D100F0, 1, 0x22},
  };
  for (const MemCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    std::memcpy(b.data.data(), bytes, 8);
    b.arm({c.insn});
    b.cpu.set_reg(1, kDataBase + c.r1_offset);
    b.cpu.step();
    EXPECT_EQ(b.cpu.reg(0), c.expect_r0);
  }
}

TEST(CoreMemory, UnalignedStoresAndSwapUseTheAlignedLocation) {
  Board b;
  b.arm({0xE5810000, 0xE1C100B0, 0xE1020091});  // str r0, [r1]; strh r0, [r1]; swp r0, r1, [r2]
  b.cpu.set_reg(0, 0xA1B2C3D4);
  b.cpu.set_reg(1, kDataBase + 0x11);
  b.cpu.step();
  EXPECT_EQ(b.word(kDataBase + 0x10), 0xA1B2C3D4u) << "str to +0x11 writes the word at +0x10";
  b.cpu.set_reg(1, kDataBase + 0x23);
  b.cpu.step();
  EXPECT_EQ(b.word(kDataBase + 0x20), 0xC3D40000u) << "strh to +0x23 writes the halfword at +0x22";
  b.set_word(kDataBase + 0x30, 0x44332211);
  b.cpu.set_reg(1, 0x99);
  b.cpu.set_reg(2, kDataBase + 0x32);
  b.cpu.step();
  EXPECT_EQ(b.cpu.reg(0), 0x22114433u) << "swp loads like ldr (rotated)";
  EXPECT_EQ(b.word(kDataBase + 0x30), 0x99u) << "and stores to the aligned word";
}

TEST(CoreMemory, PcAsOperandAndStoredValue) {
  struct {
    const char* name;
    uint32_t insn, expect;
    bool stored;
  } cases[] = {
      {"mov r0, pc reads instruction + 8", 0xE1A0000F, kAt + 8, false},
      {"add r0, pc, r1, lsl r2 reads + 12", 0xE08F0211, kAt + 12 + (3u << 2), false},
      {"ldr r0, [pc] addresses + 8", 0xE59F0000, 0xE1A00000 /* the word at kAt + 8 */, false},
      {"str pc stores + 12", 0xE580F000, kAt + 12, true},
      {"stm {pc} stores + 12", 0xE8808000, kAt + 12, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    b.arm({c.insn, kNop, kNop});
    b.cpu.set_reg(0, kDataBase);
    b.cpu.set_reg(1, 3);
    b.cpu.set_reg(2, 2);
    b.cpu.step();
    EXPECT_EQ(c.stored ? b.word(kDataBase) : b.cpu.reg(0), c.expect);
  }
}

TEST(CoreMemory, BlockTransfersWithTheBaseInTheList) {
  struct {
    const char* name;
    uint32_t insn;
    uint32_t expect_word0, expect_word1;  // memory at the data base after the STMs
    uint32_t expect_r0;
  } cases[] = {
      // r0 = data base, r1 = data base + 0x40; the words at the base hold 7, 8.
      {"stmia r0!, {r0, r1}: base first, original stored", 0xE8A00003, kDataBase, kDataBase + 0x40,
       kDataBase + 8},
      {"ldmia r0!, {r0, r1}: the loaded value wins", 0xE8B00003, 7, 8, 7},
      {"stm r0, {}: the PC is stored, no write-back", 0xE8800000, kAt + 12, 8, kDataBase},
      {"stmia r0!, {}: the base moves by 64", 0xE8A00000, kAt + 12, 8, kDataBase + 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    b.set_word(kDataBase, 7);
    b.set_word(kDataBase + 4, 8);
    b.arm({c.insn});
    b.cpu.set_reg(0, kDataBase);
    b.cpu.set_reg(1, kDataBase + 0x40);
    b.cpu.step();
    EXPECT_EQ(b.word(kDataBase), c.expect_word0);
    EXPECT_EQ(b.word(kDataBase + 4), c.expect_word1);
    EXPECT_EQ(b.cpu.reg(0), c.expect_r0);
  }
  Board b;
  b.arm({0xE8A10003});  // stmia r1!, {r0, r1}: base not first, the written-back base is stored
  b.cpu.set_reg(0, 5);
  b.cpu.set_reg(1, kDataBase);
  b.cpu.step();
  EXPECT_EQ(b.word(kDataBase + 4), kDataBase + 8);
}

// ---- Cycles -----------------------------------------------------------------------------

struct CycleCase {
  const char* name;
  std::function<void(Board&)> setup;
  unsigned steps;
  uint64_t expect;
};

TEST(CoreCycles, ArmTimingsPerInstructionClass) {
  const auto arm = [](std::vector<uint32_t> w, std::function<void(Board&)> regs = nullptr) {
    return [w, regs](Board& b) {
      b.arm(w);
      b.cpu.set_reg(0, kCodeBase + 0x400);  // a branch target in the code region
      b.cpu.set_reg(1, kDataBase + 0x10);   // data
      b.cpu.set_reg(2, kDataBase + 0x20);
      b.cpu.set_reg(3, 2);
      b.set_word(kDataBase + 0x10, kCodeBase + 0x400);
      if (regs) regs(b);
    };
  };
  const auto rs = [](uint32_t v) { return [v](Board& b) { b.cpu.set_reg(2, v); }; };
  const auto rs3 = [](uint32_t v) { return [v](Board& b) { b.cpu.set_reg(3, v); }; };
  const CycleCase cases[] = {
      {"data processing: 1S", arm({0xE1A00001}), 1, Sc},
      {"register-specified shift: 1S + 1I", arm({0xE0810312}), 1, Sc + I},
      {"condition failed: 1S", arm({0x11A00001}, [](Board& b) { b.cpu.set_cpsr(0x4000001F); }), 1, Sc},
      {"mov pc: 2S + 1N", arm({0xE1A0F000}), 1, 2 * Sc + Nc},
      {"ldr: 1S + 1N + 1I", arm({0xE5910000}), 1, Sc + Nd + I},
      {"ldr pc: 2S + 2N + 1I", arm({0xE591F000}), 1, Sc + Nd + I + Nc + Sc},
      {"str: 2N", arm({0xE5810000}), 1, Nc + Nd},
      {"ldm 4 registers: 4S + 1N + 1I", arm({0xE891001E}), 1, Sc + Nd + 3 * Sd + I},
      {"stm 4 registers: 3S + 2N", arm({0xE881001E}), 1, Nc + Nd + 3 * Sd},
      {"mul, 1 significant byte: 1S + 1I", arm({0xE0000291}, rs(0x12)), 1, Sc + 1 * I},
      {"mul, 2 bytes: 1S + 2I", arm({0xE0000291}, rs(0x1234)), 1, Sc + 2 * I},
      {"mul, 3 bytes: 1S + 3I", arm({0xE0000291}, rs(0x123456)), 1, Sc + 3 * I},
      {"mul, 4 bytes: 1S + 4I", arm({0xE0000291}, rs(0x12345678)), 1, Sc + 4 * I},
      {"mul, negative small multiplier: 1S + 1I", arm({0xE0000291}, rs(0xFFFFFF80)), 1, Sc + 1 * I},
      {"mla: 1S + (m + 1)I", arm({0xE0203291}, rs(0x1234)), 1, Sc + 3 * I},
      {"umull, all ones is 4 bytes: 1S + 5I", arm({0xE0810392}, rs3(0xFFFFFFFF)), 1, Sc + 5 * I},
      {"smull, all ones is 1 byte: 1S + 2I", arm({0xE0C10392}, rs3(0xFFFFFFFF)), 1, Sc + 2 * I},
      {"umlal: 1S + (m + 2)I", arm({0xE0A10392}, rs3(0x12)), 1, Sc + 3 * I},
      {"b: 2S + 1N", arm({0xEA000000}), 1, 2 * Sc + Nc},
      {"bl: 2S + 1N", arm({0xEB000000}), 1, 2 * Sc + Nc},
      {"bx: 2S + 1N", arm({0xE12FFF10}), 1, 2 * Sc + Nc},
      {"swi: 2S + 1N, refill at the vector", arm({0xEF000000}), 1, Sc + Nr + Sr},
      {"undefined: entry at the vector", arm({0xE7F000F0}), 1, Sc + Nr + Sr},
      {"swp: 1S + 2N + 1I", arm({0xE1020091}), 1, Sc + 2 * Nd + I},
      {"ldr from a device: its own wait states", arm({0xE5910000}, [](Board& b) { b.cpu.set_reg(1, kDev); }),
       1, Sc + Ndev + I},
  };
  for (const CycleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    c.setup(b);
    EXPECT_EQ(b.cycles_of(c.steps), c.expect);
  }
}

TEST(CoreCycles, ThumbTimingsPerInstructionClass) {
  const auto thumb = [](std::vector<uint16_t> h) {
    return [h](Board& b) {
      b.thumb(h);
      b.cpu.set_reg(1, kDataBase + 0x10);
      b.cpu.set_reg(13, kDataBase + 0x100);
      b.cpu.set_reg(14, (kCodeBase + 0x400) | 1);
      b.cpu.set_reg(0, 0x12);
      b.set_word(kDataBase + 0x100, kCodeBase + 0x400);  // what pop {pc} loads
    };
  };
  const CycleCase cases[] = {
      {"add: 1S", thumb({0x1888}), 1, Sc},
      {"lsl by register: 1S + 1I", thumb({0x4088}), 1, Sc + I},
      {"mul by a 1-byte value: 1S + 1I", thumb({0x4348}), 1, Sc + I},
      {"ldr: 1S + 1N + 1I", thumb({0x6808}), 1, Sc + Nd + I},
      {"push 4 registers: 3S + 2N", thumb({0xB40F}), 1, Nc + Nd + 3 * Sd},
      {"pop {pc}: 2S + 2N + 1I", thumb({0xBD00}), 1, Sc + Nd + I + Nc + Sc},
      {"b: 2S + 1N", thumb({0xE000}), 1, 2 * Sc + Nc},
      {"bl pair: 3S + 1N", thumb({0xF000, 0xF802}), 2, 3 * Sc + Nc},
      {"bx lr: 2S + 1N", thumb({0x4770}), 1, 2 * Sc + Nc},
      {"beq not taken: 1S", thumb({0xD000}), 1, Sc},
      {"swi: 2S + 1N", thumb({0xDF01}), 1, Sc + Nr + Sr},
  };
  for (const CycleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    c.setup(b);
    EXPECT_EQ(b.cycles_of(c.steps), c.expect);
  }
}

TEST(CoreCycles, InterruptEntryIs2SPlus1N) {
  Board b(0x1F);
  b.arm({kNop, kNop});
  b.cpu.set_irq_line(true);
  EXPECT_EQ(b.cycles_of(1), Sc + Nr + Sr) << "discarded fetch, then the vector in ROM";
}

// ---- Hooks, stops and the run loop -------------------------------------------------------

TEST(CoreRun, BudgetBreakpointAndResume) {
  Board b;
  b.arm({kNop, kNop, kNop, kNop, kNop, kNop, kNop, kNop});
  b.cpu.add_breakpoint(kAt + 8);
  EXPECT_EQ(b.cpu.run(1000), StopReason::Breakpoint);
  EXPECT_EQ(b.cpu.pc(), kAt + 8) << "stopped before the instruction at the breakpoint";
  EXPECT_EQ(b.cpu.instructions(), 2u);
  EXPECT_EQ(b.cpu.run(b.cpu.cycles() + 3 * Sc), StopReason::Budget) << "run() resumes past the breakpoint";
  EXPECT_EQ(b.cpu.pc(), kAt + 20);
  b.cpu.clear_breakpoints();
  EXPECT_EQ(b.cpu.run(b.cpu.cycles() + 1), StopReason::Budget);
}

TEST(CoreRun, EntryHookSeesTheAddress) {
  Board b;
  b.arm({kNop, kNop, kNop});
  std::vector<uint32_t> seen;
  b.cpu.add_entry_hook(kAt + 4, [&](emu::Cpu& c) { seen.push_back(c.pc()); });
  b.cpu.run(b.cpu.cycles() + 3 * Sc);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], kAt + 4);
  EXPECT_EQ(b.cpu.instructions(), 3u) << "the hook does not stop the core";
}

TEST(CoreRun, WatchpointsStopAfterTheAccess) {
  Board b;
  b.arm({0xE5910000, 0xE5810000, kNop, kNop});  // ldr r0, [r1]; str r0, [r1]
  b.cpu.set_reg(1, kDataBase + 0x12);
  b.cpu.add_watchpoint(kDataBase + 0x10, 4, emu::Cpu::WatchKind::Write);
  EXPECT_EQ(b.cpu.run(1000), StopReason::Watchpoint) << "the read does not trip a write watch";
  EXPECT_EQ(b.cpu.pc(), kAt + 8) << "the store completed";
  EXPECT_EQ(b.cpu.last_watch_hit().addr, kDataBase + 0x10);
  EXPECT_TRUE(b.cpu.last_watch_hit().write);
  b.cpu.remove_watchpoint(kDataBase + 0x10, 4, emu::Cpu::WatchKind::Write);
  b.cpu.set_pc(kAt);
  EXPECT_EQ(b.cpu.run(b.cpu.cycles() + 20), StopReason::Budget);
}

TEST(CoreRun, DeviceCanStopTheCore) {
  Board b;
  b.arm({0xE5810000, kNop, kNop});  // str r0, [r1]
  b.cpu.set_reg(1, kDev + 12);
  EXPECT_EQ(b.cpu.run(1000), StopReason::Requested);
  EXPECT_EQ(b.cpu.pc(), kAt + 4) << "after the current instruction";
}

TEST(CoreRun, StopInTheLastInstructionOfASliceIsReportedByThatSlice) {
  Board b;
  b.arm({0xE5810000, kNop, kNop});  // str r0, [r1] to the stopping register
  b.cpu.set_reg(1, kDev + 12);
  EXPECT_EQ(b.cpu.run(1), StopReason::Requested)
      << "the budget ends with the store, the stop is still reported";
  EXPECT_EQ(b.cpu.run(b.cpu.cycles() + 1), StopReason::Budget) << "and not again by the next run";
}

TEST(CoreRun, StepReportsStep) {
  Board b;
  b.arm({kNop});
  EXPECT_EQ(b.cpu.step(), StopReason::Step);
  EXPECT_EQ(b.cpu.instructions(), 1u);
}

// ---- Loop detector -----------------------------------------------------------------------

struct IdleCase {
  const char* name;
  std::vector<uint32_t> loop;
  uint32_t r0;
  bool idle;
  uint64_t iter_cycles, iter_instructions;
};

// Idle loops: the iteration changes nothing, so the detector offers it to
// on_idle with its exact length; loops that change what they read, or that
// the detector cannot follow, are never offered.
TEST(CoreIdle, OnlyLoopsThatChangeNothingAreSkipped) {
  const IdleCase cases[] = {
      {"b .", {0xEAFFFFFE}, 0, true, 2 * Sc + Nc, 1},
      {"poll of memory that reads 0",
       {0xE5901000, 0xE3510000, 0x0AFFFFFC},
       kDataBase,
       true,
       (Sc + Nd + I) + Sc + (2 * Sc + Nc),
       3},
      {"poll of a steady device register",
       {0xE5901000, 0xE3510000, 0x0AFFFFFC},
       kDev,
       true,
       (Sc + Ndev + I) + Sc + (2 * Sc + Nc),
       3},
      {"poll of a free-running counter", {0xE5901000, 0xE3510000, 0x1AFFFFFC}, kDev + 8, false, 0, 0},
      {"a loop that stores to a device", {0xE5801000, 0xEAFFFFFD}, kDev, false, 0, 0},
      // msr cpsr_c, r2 (IRQ); add sp, sp, #1; msr cpsr_c, r3 (SYS); b loop
      {"a loop counting in another mode's bank",
       {0xE121F002, 0xE28DD001, 0xE121F003, 0xEAFFFFFB},
       0,
       false,
       0,
       0},
      // mul r1, r0, r0; add r0, r0, #1; b loop: the multiply's time depends on r0
      {"a counting loop whose timing depends on the count",
       {0xE0010090, 0xE2800001, 0xEAFFFFFC},
       0,
       false,
       0,
       0},
  };
  for (const IdleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board b;
    b.arm(c.loop);
    b.cpu.set_reg(0, c.r0);
    b.cpu.set_reg(2, 0xD2);
    b.cpu.set_reg(3, 0xDF);
    std::vector<std::pair<uint64_t, uint64_t>> calls;
    b.cpu.on_idle = [&](uint64_t ic, uint64_t ii) {
      calls.emplace_back(ic, ii);
      return uint64_t(1000);
    };
    b.cpu.run(5000);
    if (!c.idle) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].first, c.iter_cycles);
    EXPECT_EQ(calls[0].second, c.iter_instructions);
    // Skipping keeps time and counts what executing would have given: every
    // instruction of the loop is one iteration's share of the cycles.
    EXPECT_EQ(b.cpu.instructions() % c.iter_instructions, 0u);
    EXPECT_EQ(b.cpu.cycles() * c.iter_instructions, b.cpu.instructions() * c.iter_cycles)
        << "cycles = iterations x iteration cycles";
    EXPECT_GE(b.cpu.cycles(), 5000u);
  }
}

// A poll of a device register that changes at a cycle of its own, no event
// scheduled: skipped up to that cycle when the device says when it is, and
// left the same instruction after the change either way; not skipped at all
// when the device cannot say.
TEST(CoreIdle, PollsOfRegistersThatSayWhenTheyChangeAreSkippedUpToTheChange) {
  for (const bool says : {true, false}) {
    SCOPED_TRACE(says ? "the device says" : "the device cannot say");
    Board fast, slow;
    uint64_t offered = 0;
    for (Board* b : {&fast, &slow}) {
      b->arm({0xE5901000, 0xE3510000, 0x0AFFFFFC, 0xEAFFFFFE});  // ldr r1, [r0]; cmp r1, #0; beq; b .
      b->cpu.set_reg(0, kDev + 16);
      b->dev.rises_at = 1000003;
      b->dev.says = says;
    }
    fast.cpu.on_idle = [&](uint64_t, uint64_t) {
      ++offered;
      return uint64_t(1) << 40;
    };
    uint64_t left[2] = {0, 0};
    Board* boards[2] = {&fast, &slow};
    for (unsigned k = 0; k < 2; ++k) {
      boards[k]->cpu.add_entry_hook(kAt + 12, [&left, k](emu::Cpu& cpu) {
        if (!left[k]) left[k] = cpu.instructions();
        cpu.request_stop();
      });
      while (!left[k]) boards[k]->cpu.run(boards[k]->cpu.cycles() + 100000);
    }
    EXPECT_EQ(offered > 0, says);
    EXPECT_EQ(left[0], left[1]) << "instructions when the loop is left";
    EXPECT_EQ(fast.cpu.cycles(), slow.cpu.cycles());
    EXPECT_GE(fast.cpu.cycles(), 1000003u);
  }
}

struct CountCase {
  const char* name;
  std::vector<uint32_t> code;  // at kAt; the loop ends with a branch to `exit` (its index)
  uint32_t exit;
  uint32_t r0, r1;
  bool skipped;
};

// Counting loops (software delays) are summarised and skipped to their last
// iterations: run with the detector and without it, the core leaves the loop
// at the same cycle and instruction count with the same registers, flags and
// memory. Loops the summary cannot prove are run as they are.
TEST(CoreIdle, CountingLoopsAreSkippedExactly) {
  const CountCase cases[] = {
      // subs r0, r0, #1; bne loop; b .
      {"a register counted down to 0", {0xE2500001, 0x1AFFFFFD, 0xEAFFFFFE}, 2, 20000, 0, true},
      // add r0, r0, #4; cmp r0, r1; blo loop; b .
      {"a register counted up by 4 to a bound",
       {0xE2800004, 0xE1500001, 0x3AFFFFFC, 0xEAFFFFFE},
       3,
       3,
       80001,
       true},
      // The firmware's delay: the count in a memory word.
      // loop: ldr r3, [r1]; cmp r3, #0; bne body; b .
      // body: ldr r3, [r1]; sub r3, r3, #1; str r3, [r1]; b loop
      {"a counter in memory",
       {0xE5913000, 0xE3530000, 0x1A000000, 0xEAFFFFFE, 0xE5913000, 0xE2433001, 0xE5813000, 0xEAFFFFF7},
       3,
       0,
       kDataBase + 0x40,
       true},
      // sub r0, r0, #1; cmp r0, r1; bne loop; b .: the count crosses the sign boundary
      {"a count crossing the sign boundary",
       {0xE2400001, 0xE1500001, 0x1AFFFFFC, 0xEAFFFFFE},
       3,
       0x80004E20u,
       0x7FFFB1DFu,
       true},
      // A counter the loop also stores each time: add r0, r0, #1; str r0, [r1]; cmp r0, #5000; bne; b .
      {"a count stored every iteration",
       {0xE2800001, 0xE5810000, 0xE3500D4E, 0x1AFFFFFB, 0xEAFFFFFE},
       4,
       0,
       kDataBase + 0x80,
       true},
      // eor r0, r0, #1; subs r1, r1, #1; bne loop; b .: the toggled bit is not a count
      {"a loop that toggles a register", {0xE2200001, 0xE2511001, 0x1AFFFFFC, 0xEAFFFFFE}, 3, 0, 5000, false},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board fast, slow;
    uint64_t offered = 0;
    for (Board* b : {&fast, &slow}) {
      b->arm(c.code);
      b->cpu.set_reg(0, c.r0);
      b->cpu.set_reg(1, c.r1);
      b->set_word(kDataBase + 0x40, 7000);
    }
    fast.cpu.on_idle = [&](uint64_t, uint64_t) {
      ++offered;
      return uint64_t(1) << 40;
    };
    // Where each leaves the loop: the first arrival at the exit.
    const uint32_t exit = kAt + 4 * c.exit;
    struct Left {
      bool yes = false;
      uint64_t cycles = 0, instructions = 0;
    } left[2];
    Board* boards[2] = {&fast, &slow};
    for (unsigned k = 0; k < 2; ++k) {
      Left& l = left[k];
      boards[k]->cpu.add_entry_hook(exit, [&l](emu::Cpu& cpu) {
        if (l.yes) return;
        l = Left{true, cpu.cycles(), cpu.instructions()};
        cpu.request_stop();
      });
      while (!l.yes) boards[k]->cpu.run(boards[k]->cpu.cycles() + 100000);
    }
    EXPECT_EQ(offered > 0, c.skipped);
    EXPECT_EQ(left[0].cycles, left[1].cycles) << "cycle at the exit";
    EXPECT_EQ(left[0].instructions, left[1].instructions) << "instructions at the exit";
    if (c.skipped) {
      EXPECT_GT(left[1].instructions, 10000u) << "a loop long enough to be worth skipping";
    }
    for (unsigned k = 0; k < 16; ++k) EXPECT_EQ(fast.cpu.reg(k), slow.cpu.reg(k)) << "r" << k;
    EXPECT_EQ(fast.cpu.cpsr(), slow.cpu.cpsr());
    EXPECT_EQ(fast.data, slow.data);
  }
}

}  // namespace
