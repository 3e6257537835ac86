// Interrupt controller: reset values, latching, priority, clearing, vectors.
#include <gtest/gtest.h>

#include "board_fixture.h"

namespace emu::test {
namespace {

// INTPND bits by source (hardware.md §1).
enum : unsigned {
  // Each value is a bit position that INTPND, INTMSK, INTMOD and the clear registers share, so the
  // tests shift 1 by it. It is not a rank: priority comes from the groups and the rank registers.
  ADC = 0,
  RTC = 1,
  UTXD0 = 3,
  URXD0 = 7,
  TIMER5 = 8,
  TIMER0 = 13,
  UERR01 = 14,
  WDT = 15,
  BDMA0 = 17,
  ZDMA0 = 19,
  TICK = 20,
  EINT4567 = 21,
  EINT3 = 22,
  EINT2 = 23,
  EINT1 = 24,
  EINT0 = 25
};

TEST(BoardIntc, ResetValues) {
  BoardContext c;
  struct {
    const char* name;
    uint32_t addr, value;
  } rows[] = {{"INTCON", INTCON, 0x7},        {"INTPND", INTPND, 0x0},        {"INTMOD", INTMOD, 0x0},
              {"INTMSK", INTMSK, 0x07ffffff}, {"I_PSLV", I_PSLV, 0x1b1b1b1b}, {"I_PMST", I_PMST, 0x1f1b},
              {"I_CSLV", I_CSLV, 0x1b1b1b1b}, {"I_ISPR", I_ISPR, 0x0},        {"F_ISPR", F_ISPR, 0x0}};
  for (auto& r : rows) EXPECT_EQ(c.rd(c.intc, r.addr), r.value) << r.name << " after reset";
  EXPECT_EQ(c.rd(c.intc, I_CMST) & 0xff, 0x1bu) << "I_CMST group priorities after reset";
  EXPECT_FALSE(c.intc.irq_line()) << "no IRQ at reset";
}

TEST(BoardIntc, RequestLatchesWhileMaskedAndRaisesIrqOnUnmask) {
  BoardContext c;
  // Bit 2 selects non-vectored mode and bit 1 disables the IRQ line, so 0x5 leaves the line
  // enabled and 0x7 below shuts it off.
  c.wr(c.intc, INTCON, 0x5);  // non-vectored, IRQ line on
  c.intc.request(TIMER0);
  EXPECT_EQ(c.rd(c.intc, INTPND), 1u << TIMER0) << "pending latches although masked";
  EXPECT_FALSE(c.intc.irq_line()) << "masked source does not assert nIRQ";
  // 0x07ffffff covers the 26 source bits and the global bit 26; starting from 0x03ffffff instead
  // opens the global mask as well.
  c.wr(c.intc, INTMSK, 0x07ffffff & ~(1u << TIMER0));
  EXPECT_FALSE(c.intc.irq_line()) << "global mask bit 26 still set";
  c.wr(c.intc, INTMSK, 0x03ffffff & ~(1u << TIMER0));
  EXPECT_TRUE(c.intc.irq_line()) << "source and global mask clear";
  c.wr(c.intc, INTCON, 0x7);
  EXPECT_FALSE(c.intc.irq_line()) << "INTCON.I = 1 disables the IRQ line";
}

TEST(BoardIntc, IspcClearsOnlyItsOnesAndWritesToIntpndAreIgnored) {
  BoardContext c;
  c.intc.request(EINT2);
  c.intc.request(ADC);
  c.wr(c.intc, I_ISPC, 1u << ADC);
  EXPECT_EQ(c.rd(c.intc, INTPND), 1u << EINT2) << "I_ISPC clears only the bits written as 1";
  c.wr(c.intc, INTPND, 0);
  EXPECT_EQ(c.rd(c.intc, INTPND), 1u << EINT2) << "INTPND is read-only";
  EXPECT_EQ(c.guest_errors.size(), 1u) << "the write to INTPND is reported";
  c.wr(c.intc, I_ISPC, 0xffffffff);
  EXPECT_EQ(c.rd(c.intc, INTPND), 0u) << "I_ISPC all ones clears everything";
}

TEST(BoardIntc, LevelSourceRelatchesAfterClearUntilReleased) {
  BoardContext c;
  // The level goes straight into the controller with no port model, so the re-latching seen here
  // is the controller's own.
  c.intc.set_level(EINT0, true);
  c.wr(c.intc, I_ISPC, 1u << EINT0);
  EXPECT_EQ(c.rd(c.intc, INTPND), 1u << EINT0) << "an active level comes back after the clear";
  c.intc.set_level(EINT0, false);
  c.wr(c.intc, I_ISPC, 1u << EINT0);
  EXPECT_EQ(c.rd(c.intc, INTPND), 0u) << "released level stays clear";
}

// The chip's order (hardware.md §1, default ranks): EINT0 highest ... ADC lowest.
TEST(BoardIntc, IsprPicksTheHighestPriorityByTheChipsOrder) {
  // In these rows the winner also has the highest bit number; ranks that go against the bit order
  // are set up in SlavePriorityRegisterReordersAGroup.
  struct {
    std::vector<unsigned> pending;
    unsigned winner;
  } rows[] = {
      {{ADC, EINT0}, EINT0},          // lowest bit number is not the winner
      {{ADC, RTC}, RTC},              // master fixed inputs: RTC before ADC
      {{URXD0, TIMER5}, TIMER5},      // group C before group D
      {{TICK, EINT3}, EINT3},         // fixed inputs below the slots of their group
      {{EINT4567, TICK}, EINT4567},   // first fixed input before the second
      {{UTXD0, RTC}, UTXD0},          // any group before the master's own inputs
      {{WDT, UERR01, ZDMA0}, ZDMA0},  // group B: slot, then WDT, then UERR
      {{WDT, UERR01}, WDT},
      {{BDMA0, TIMER0, URXD0}, BDMA0},
      {{EINT2, EINT1}, EINT1},
  };
  for (auto& r : rows) {
    BoardContext c;
    // Zero opens all sources and the global mask. INTCON keeps its reset value, with the IRQ line
    // off, and I_ISPR still names the winner without an acknowledge.
    c.wr(c.intc, INTMSK, 0);
    for (unsigned b : r.pending) c.intc.request(b);
    EXPECT_EQ(c.rd(c.intc, I_ISPR), 1u << r.winner)
        << "winner " << Intc::source_name(r.winner) << " among " << r.pending.size() << " pending";
  }
}

TEST(BoardIntc, IsprIgnoresMaskedAndFiqSources) {
  BoardContext c;
  c.wr(c.intc, INTMSK, 1u << EINT0);
  c.wr(c.intc, INTMOD, 1u << EINT1);
  c.intc.request(EINT0);
  c.intc.request(EINT1);
  // ADC ranks lowest, so it can win only if both others are left out of the choice.
  c.intc.request(ADC);
  EXPECT_EQ(c.rd(c.intc, I_ISPR), 1u << ADC) << "masked EINT0 and FIQ-mode EINT1 are not IRQ candidates";
  EXPECT_EQ(c.rd(c.intc, F_ISPR), 1u << EINT1) << "F_ISPR shows the FIQ source";
  c.wr(c.intc, F_ISPC, 1u << EINT1);
  EXPECT_EQ(c.rd(c.intc, INTPND), (1u << EINT0) | (1u << ADC)) << "F_ISPC clears the FIQ source only";
}

TEST(BoardIntc, SlavePriorityRegisterReordersAGroup) {
  BoardContext c;
  c.wr(c.intc, INTMSK, 0);
  // Two bits per source, a lower number ranking higher: 0xe4 is 11 10 01 00, the reverse of the
  // reset value 0x1b, which is 00 01 10 11. EINT2 with 01 therefore beats EINT0 with 11. The other
  // groups keep 0x1b.
  c.wr(c.intc, I_PSLV, 0xe41b1b1b);  // group A: EINT0 11, EINT1 10, EINT2 01, EINT3 00
  c.intc.request(EINT0);
  c.intc.request(EINT2);
  EXPECT_EQ(c.rd(c.intc, I_ISPR), 1u << EINT2) << "EINT2 now ranks above EINT0";
  // A second controller starts from the default slave ranks, so only the master order can explain
  // its result.
  BoardContext d;
  d.wr(d.intc, INTMSK, 0);
  d.wr(d.intc, I_PMST, 0x1f00 | 0xe4);  // groups D, C, B, A
  d.intc.request(EINT0);
  d.intc.request(URXD0);
  EXPECT_EQ(d.rd(d.intc, I_ISPR), 1u << URXD0) << "master order puts group D first";
}

TEST(BoardIntc, AcknowledgeGivesTheVectorAndLatchesInService) {
  // The vectors are not linear in the bit number. Steps of 4 up from EINT0 (bit 25, 0x20) fit
  // EINT2 at 0x28 and TICK at 0x34, but would give WDT, bit 15, 0x48 instead of 0x50.
  struct {
    unsigned bit;
    uint32_t vector;
  } rows[] = {{EINT0, 0x20}, {EINT2, 0x28}, {TICK, 0x34}, {WDT, 0x50}, {TIMER0, 0x60},
              {URXD0, 0x80}, {UTXD0, 0x90}, {RTC, 0xa0},  {ADC, 0xc0}};
  for (auto& r : rows) {
    BoardContext c;
    c.wr(c.intc, INTMSK, 0);
    c.wr(c.intc, INTCON, 0x1);  // vectored, IRQ on, FIQ off
    c.intc.request(r.bit);
    EXPECT_EQ(c.intc.acknowledge_irq(), r.vector) << Intc::source_name(r.bit) << " vector";
    // EINT0 outranks the other sources, so it tests that the acknowledged one keeps its place. In
    // the EINT0 row this only requests the same bit again, and the I_ISPC write leaves nothing
    // pending, hence the expected 0.
    c.intc.request(EINT0);
    if (r.bit != EINT0) {
      EXPECT_EQ(c.rd(c.intc, I_ISPR), 1u << r.bit) << "in service until I_ISPC, even with EINT0 pending";
    }
    c.wr(c.intc, I_ISPC, 1u << r.bit);
    EXPECT_EQ(c.rd(c.intc, I_ISPR), r.bit == EINT0 ? 0u : 1u << EINT0) << "after clearing the in-service bit";
  }
  BoardContext c;
  c.wr(c.intc, INTMSK, 0);
  c.wr(c.intc, INTCON, 0x5);
  c.intc.request(TIMER0);
  EXPECT_EQ(c.intc.acknowledge_irq(), 0x18u) << "non-vectored mode uses the IRQ vector";
}

}  // namespace
}  // namespace emu::test
