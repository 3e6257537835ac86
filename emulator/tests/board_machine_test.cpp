// The board with the core: boot ROM hand-over, exception and interrupt stubs,
// watchdog reset, time across MCLK changes, unmapped accesses, the ELF loader.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "board_elf.h"
#include "core/elf.h"
#include "board/s3cev40.h"
#include "peripherals/intc.h"
#include "peripherals/uart.h"
#include "peripherals/watchdog.h"

namespace emu::test {
namespace {

// Runs short ARM programs on the complete board and checks where the core ends up, which registers
// it holds and what the board reports. A Rig packs the words into an ELF and loads it; the boot
// ROM then sets up stacks and vector slots before it enters the program. Tests that need a handler
// let the program idle first, put the handler's address in its slot and then release the program.
// After that they poke device registers, advance virtual time and read the state of the core. The
// last test works on the loader.
constexpr uint32_t kImage = 0x0c100000;
// Each slot holds a handler's address: undefined instruction at 0x04, SWI at 0x08, and interrupt
// source n at 0x20 + 4 * n, so TIMER0, bit 13, has 0x0c7fff54.
constexpr uint32_t kIsrTable = 0x0c7fff00;

constexpr uint32_t kNop = 0xe1a00000;  // mov r0, r0

// The board running a program of a few words at 0x0c100000.
struct Rig {
  BoardSettings settings;
  std::unique_ptr<emu::Board> m;
  explicit Rig(const std::vector<uint32_t>& program, bool strict = false) {
    settings.strict = strict;
    m = std::make_unique<emu::Board>(settings);
    std::string err;
    // The 64 extra bytes have no file data and must be zeroed by the loader. The path is the same
    // for every Rig in a process, so a second Rig overwrites the first one's file.
    std::string path = write_elf("board_machine.elf", make_elf(kImage, program, 64));
    EXPECT_TRUE(m->load_elf(path, &err)) << err;
  }
  uint32_t word(uint32_t addr) { return m->bus().read32(addr); }
  // Programs that take an exception begin with `b .`: the boot ROM sets every
  // slot at reset, so the handler goes in once main idles, then main goes on.
  void install_and_release(uint32_t slot, uint32_t handler) {
    // One millisecond is enough for the ROM to finish; a handler stored earlier would be
    // overwritten.
    m->run_for_seconds(0.001);
    ASSERT_EQ(m->cpu().pc(), kImage) << "main idles at its first instruction";
    ASSERT_TRUE(m->poke32(slot, handler));
    // The endless branch becomes a no-op, so the next run falls through to kImage + 4.
    ASSERT_TRUE(m->poke32(kImage, kNop));
  }
};

TEST(BoardMachine, BootRomEntersMainInSupervisorModeWithStacks) {
  Rig b({kMrsR0Cpsr, kMovR1Sp, kBranchSelf});
  b.m->run_for_seconds(0.001);
  Cpu& c = b.m->cpu();
  EXPECT_EQ(c.pc(), kImage + 8) << "main reached and idling";
  EXPECT_EQ(c.reg(0) & 0xff, 0xd3u) << "SVC mode, IRQ and FIQ disabled, ARM state";
  EXPECT_EQ(c.reg(1), 0x0c7ef300u) << "SVC stack";
  EXPECT_EQ(c.banked_reg(13, kModeIrq), 0x0c7ff300u) << "IRQ stack top";
  EXPECT_GE(c.banked_reg(13, kModeIrq) - c.reg(1), 16u * 1024) << "IRQ stack of at least 16 KiB";
  EXPECT_EQ(c.banked_reg(13, kModeUnd), 0x0c7fff00u) << "UND stack below the vector table";
  EXPECT_EQ(b.word(0x01d30000), 0u) << "watchdog stopped";
  for (uint32_t off = 0x04; off <= 0x84; off += 4)
    EXPECT_LT(b.word(kIsrTable + off), emu::Board::kRomSize)
        << "slot 0x" << std::hex << off << " leads into the ROM";
}

TEST(BoardMachine, SwiGoesThroughItsSlotWithEveryRegisterIntact) {
  std::vector<uint32_t> p = {kBranchSelf};
  // Each register gets its own value, r5 for one 0x15, so a stub that swapped or lost one is
  // noticed. With the idle word and 13 moves in front, the SWI is at kImage + 0x38 and the handler
  // at kImage + 0x40.
  for (unsigned r = 0; r <= 12; ++r) p.push_back(mov_imm(r, 0x10 + r));
  const uint32_t swi_at = kImage + 4 * uint32_t(p.size());
  p.push_back(kSwi);
  p.push_back(kBranchSelf);
  const uint32_t handler = kImage + 4 * uint32_t(p.size());
  p.push_back(kBranchSelf);
  Rig b(p);
  b.install_and_release(kIsrTable + 0x08, handler);
  b.m->run_for_seconds(0.001);
  Cpu& c = b.m->cpu();
  EXPECT_EQ(c.pc(), handler) << "the handler in pISR_SWI runs";
  for (unsigned r = 0; r <= 12; ++r) EXPECT_EQ(c.reg(r), 0x10 + r) << "r" << r << " kept by the stub";
  EXPECT_EQ(c.reg(13), 0x0c7ef300u) << "SVC stack pointer restored by the stub";
  EXPECT_EQ(c.reg(14), swi_at + 4) << "LR = the SWI + 4";
  EXPECT_EQ(c.spsr() & 0xff, 0xd3u) << "SPSR = the CPSR before the SWI";
}

TEST(BoardMachine, UndefinedInstructionGoesThroughItsSlot) {
  const uint32_t handler = kImage + 12;
  Rig b({kBranchSelf, kUndefined, kBranchSelf, kBranchSelf});
  b.install_and_release(kIsrTable + 0x04, handler);
  b.m->run_for_seconds(0.001);
  EXPECT_EQ(b.m->cpu().pc(), handler) << "pISR_UNDEF";
  EXPECT_EQ(b.m->cpu().cpsr() & 0x1f, uint32_t(kModeUnd)) << "in UND mode";
  EXPECT_EQ(b.m->cpu().reg(14), kImage + 8) << "LR = the instruction + 4";
}

TEST(BoardMachine, VectoredIrqGoesThroughTheSourcesSlot) {
  constexpr unsigned kTimer0 = 13;
  const uint32_t idle = kImage + 8, handler = kImage + 12;
  Rig b({kBranchSelf, kEnableIrqSvc, kBranchSelf, kBranchSelf});
  b.install_and_release(kIsrTable + 0x20 + 4 * kTimer0, handler);
  b.m->poke32(0x01e00000, 0x1);                            // INTCON: vectored, IRQ on
  b.m->poke32(0x01e0000c, ~(1u << kTimer0) & 0x03ffffff);  // INTMSK: TIMER0 and global open
  b.m->run_for_seconds(0.001);
  EXPECT_EQ(b.m->cpu().pc(), idle) << "idling with IRQ enabled";
  b.m->irq_pulse(kTimer0);
  b.m->run_for_seconds(0.001);
  Cpu& c = b.m->cpu();
  EXPECT_EQ(c.pc(), handler) << "the handler in pISR_TIMER0 runs";
  EXPECT_EQ(c.cpsr() & 0x1f, uint32_t(kModeIrq)) << "IRQ mode";
  // The branch to itself was interrupted, so its own address is the next instruction. In this
  // layout idle + 4 is also the handler's address, which is a coincidence.
  EXPECT_EQ(c.reg(14), idle + 4) << "LR_irq = next instruction + 4";
  EXPECT_EQ(c.spsr() & 0xff, 0x53u) << "SPSR = the interrupted CPSR";
  EXPECT_EQ(c.reg(13), 0x0c7ff300u) << "IRQ stack pointer restored by the stub";
  EXPECT_EQ(b.word(0x01e00020), 1u << kTimer0) << "I_ISPR shows TIMER0 in service";
}

TEST(BoardMachine, TakenInterruptsAndIndicatorChangesAreTraced) {
  constexpr unsigned kTimer0 = 13;
  Rig b({kBranchSelf, kEnableIrqSvc, kBranchSelf, kBranchSelf});
  const std::string path = temp_path("board_machine_trace.jsonl");
  ASSERT_TRUE(b.m->trace().open(path));
  b.install_and_release(kIsrTable + 0x20 + 4 * kTimer0, kImage + 12);
  b.m->poke32(0x01e00000, 0x1);
  b.m->poke32(0x01e0000c, ~(1u << kTimer0) & 0x03ffffff);
  // The core has not yet run the instruction that enables IRQ, so the request waits in the
  // controller and is taken during the run below.
  b.m->irq_pulse(kTimer0);
  // The levels go in before the pins become outputs, so the right LED does not light in between;
  // the digit write comes last because the latch needs nGCS1 on PB6.
  b.m->poke32(0x01d2000c, 0x400);  // PDATB: PB9 low, PB10 high
  b.m->poke32(0x01d20008, 0x14f);  // PCONB: LED pins outputs, nGCS1 on PB6
  b.m->poke32(0x02140000, 0x9f);   // the digit 1
  b.m->run_for_seconds(0.001);
  b.m->finish();
  std::ifstream in(path);
  std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(trace.find("\"ev\":\"irq\",\"source\":\"TIMER0\",\"bit\":13"), std::string::npos) << trace;
  EXPECT_NE(trace.find("\"ev\":\"led\",\"led\":\"left\",\"on\":true"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("\"led\":\"right\""), std::string::npos) << "the right LED never lit: " << trace;
  EXPECT_NE(trace.find("\"ev\":\"digit\",\"shows\":\"1\""), std::string::npos) << trace;
}

TEST(BoardMachine, IdleModeHaltsTheCoreUntilAnInterruptRequest) {
  // main counts in r1 for ever.
  constexpr unsigned kTimer0 = 13;
  Rig b({kBranchSelf, kAddR1One, 0xeafffffd});  // b back to the add
  // The slot is filled only to use the common release step: IRQ stays disabled in the core, so the
  // wake-up does not enter the handler.
  b.install_and_release(kIsrTable + 0x20 + 4 * kTimer0, kImage + 4);
  b.m->run_for_seconds(0.001);
  ASSERT_GT(b.m->cpu().reg(1), 0u) << "counting";
  b.m->poke32(0x01d80004, 0x7ff8 | 0x4);  // CLKCON.IDLE
  uint32_t frozen = b.m->cpu().reg(1);
  uint64_t insns = b.m->cpu().instructions();
  b.m->run_for_seconds(0.01);
  EXPECT_LE(b.m->cpu().instructions() - insns, 2u) << "no instructions while idle";
  // 0.001 s in the release step, 0.001 s counting and 0.01 s idle make 0.012 s.
  EXPECT_NEAR(b.m->now_seconds(), 0.012, 0.0005) << "virtual time went on";
  b.m->poke32(0x01e00000, 0x1);  // INTCON: IRQ line on
  b.m->poke32(0x01e0000c, ~(1u << kTimer0) & 0x03ffffff);
  b.m->irq_pulse(kTimer0);  // unmasked, IRQ still disabled in the core: wakes it all the same
  b.m->run_for_seconds(0.001);
  EXPECT_GT(b.m->cpu().reg(1), frozen + 1000) << "counting again after the request";
  EXPECT_EQ(b.word(0x01d80004), 0x7ff8u) << "IDLE cleared itself";
}

TEST(BoardMachine, ExceptionsBeforeAHandlerIsInstalledEndInTheRomTrap) {
  // No idle word in front: the SWI must run while the slot still has the ROM's own address. It is
  // at kImage, so the link register is kImage + 4.
  Rig early({kSwi, kBranchSelf});
  early.m->run_for_seconds(0.001);
  EXPECT_EQ(early.m->cpu().pc(), emu::Board::kRomTrapUnhandled) << "the SWI slot still leads to the trap";
  ASSERT_FALSE(early.m->summary().empty()) << "the trap is reported";
  EXPECT_NE(early.m->summary()[0].find("link register 0x0c100004"), std::string::npos)
      << early.m->summary()[0];
  Rig returns({0xe12fff1e});  // bx lr
  returns.m->run_for_seconds(0.001);
  EXPECT_EQ(returns.m->cpu().pc(), emu::Board::kRomTrapReturned) << "main returned into the ROM";
}

TEST(BoardMachine, WatchdogExpiryRebootsTheBoard) {
  // main counts its starts in a word outside the image, then idles.
  const uint32_t counter = 0x0c000000;
  // The sixth word is data, the counter's address, and ldr reaches it with offset 20 - 8 = 12, as
  // pc reads 8 ahead. The counter lies outside the image, so loading the image again at reset does
  // not touch it and the count survives.
  Rig b({ldr_pc_rel(0, kImage, kImage + 20), kLdrR1R0, kAddR1One, kStrR1R0, kBranchSelf, counter});
  b.m->run_for_seconds(0.001);
  EXPECT_EQ(b.word(counter), 1u) << "one start";
  // The count is set before WTCON starts the timer. 100 * 16 = 1600 cycles at 51.2 MHz take about
  // 31 us, which leaves time to boot again.
  b.m->poke32(0x01d30008, 100);     // WTCNT
  b.m->poke32(0x01d30000, 0x0021);  // WTCON: prescaler 0, /16, enable, reset
  b.m->run_for_seconds(0.001);      // 100 * 16 cycles is far less than 1 ms
  EXPECT_EQ(b.word(counter), 2u) << "the board reset and main ran again";
  EXPECT_EQ(b.word(0x01d30000), 0u) << "the boot ROM stopped the watchdog again";
}

TEST(BoardMachine, VirtualTimeFollowsMclkChanges) {
  Rig b({kBranchSelf});
  EXPECT_EQ(b.m->mclk(), 51200000u) << "power-on MCLK";
  b.m->run_until(51200000);
  EXPECT_NEAR(b.m->now_seconds(), 1.0, 1e-6) << "51.2 M cycles at 51.2 MHz";
  b.m->poke32(0x01d80000, 0x38021);
  EXPECT_EQ(b.m->mclk(), 64000000u) << "PLLCON 0x38021";
  uint64_t c0 = b.m->now();
  b.m->run_until(c0 + 64000000);
  EXPECT_NEAR(b.m->now_seconds(), 2.0, 1e-6) << "then 64 M cycles at 64 MHz";
  // 25.6 M cycles at 51.2 MHz are 0.5 s; converting with the current 64 MHz would give 0.4 s, so
  // the board must remember when the clock changed.
  EXPECT_NEAR(b.m->seconds(51200000 / 2), 0.5, 1e-9) << "earlier cycles keep the earlier clock";
}

TEST(BoardMachine, UnmappedAccessIsCountedAndEndsAStrictRun) {
  // The last word is the literal 0x08000000, loaded into r0 and then read through, so the program
  // makes exactly one unmapped access.
  const std::vector<uint32_t> p = {ldr_pc_rel(0, kImage, kImage + 12), kLdrR1R0, kBranchSelf, 0x08000000};
  Rig lax(p);
  EXPECT_TRUE(lax.m->run_for_seconds(0.001)) << "a lax run goes on";
  EXPECT_EQ(lax.m->unmapped().count, 1u) << "one unmapped read";
  EXPECT_EQ(lax.m->summary().size(), 1u) << "summarised";
  Rig strict(p, true);
  EXPECT_FALSE(strict.m->run_for_seconds(0.001)) << "--strict ends the run";
  EXPECT_TRUE(strict.m->strict_violation());
  EXPECT_NE(strict.m->strict_message().find("0x08000000"), std::string::npos) << strict.m->strict_message();
}

TEST(BoardMachine, LoaderZeroesMemoryBeyondTheFileAndRejectsBadFiles) {
  Rig b({kBranchSelf});
  b.m->poke32(kImage + 4, 0xdeadbeef);  // where .bss begins
  b.m->reset();
  EXPECT_EQ(b.word(kImage + 4), 0u) << "memory size beyond file size is zeroed on every load";
  EXPECT_EQ(b.m->entry(), kImage) << "entry at main";

  std::vector<uint8_t> good = make_elf(kImage, {kBranchSelf});
  // 60 bytes keep the 52-byte ELF header but cut the program header after 8 of its 32 bytes.
  std::vector<uint8_t> truncated(good.begin(), good.begin() + 60);
  std::vector<uint8_t> not_elf = {'h', 'e', 'l', 'l', 'o'};
  struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } rows[] = {{"truncated", truncated}, {"not ELF", not_elf}, {"x86", make_elf(kImage, {kBranchSelf}, 0, 3)}};
  for (auto& r : rows) {
    ElfImage img;
    std::string err;
    EXPECT_FALSE(parse_elf(r.bytes, &img, &err)) << r.what;
    EXPECT_FALSE(err.empty()) << "a message for " << r.what;
  }
  std::string err;
  emu::Board m;
  EXPECT_FALSE(m.load_elf(write_elf("rom.elf", make_elf(0x100, {kBranchSelf})), &err))
      << "segment in the ROM";
  EXPECT_NE(err.find("outside"), std::string::npos) << err;

  // Data images: placed at their address, again after a reset; refused where they do not fit.
  const std::string data = write_elf("board_data.bin", {1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_TRUE(b.m->load_file(data, 0x0c200000, &err)) << err;
  EXPECT_EQ(b.word(0x0c200004), 0x08070605u) << "the file's bytes at the address";
  b.m->poke32(0x0c200004, 0);
  b.m->reset();
  EXPECT_EQ(b.word(0x0c200004), 0x08070605u) << "loaded again at reset";
  // Eight bytes from here would run to 0x0c800003, so the length counts as well as the start
  // address.
  EXPECT_FALSE(b.m->load_file(data, 0x0c7ffffc, &err)) << "past the end of SDRAM";
  EXPECT_FALSE(b.m->load_file(data, 0x00001000, &err)) << "into the ROM";
  EXPECT_FALSE(b.m->load_file(temp_path("no-such-file"), 0x0c200000, &err)) << "a missing file";
}

}  // namespace
}  // namespace emu::test
