// Code the core has decoded and is running, rewritten from outside the core
// on the whole board: by the scenario's poke and by a DMA transfer. The core
// must execute what memory holds from the next instruction on.
#include <gtest/gtest.h>

#include <functional>

#include "board/s3cev40.h"
#include "peripherals/bdma.h"

namespace {

using emu::Bdma;
using emu::Board;

constexpr uint32_t kProgram = Board::kRamBase + 0x1000;
constexpr uint32_t kNew = Board::kRamBase + 0x2000;  // the word the DMA copies
constexpr uint32_t kAddR0 = 0xE2800001;              // add r0, r0, #1
constexpr uint32_t kBackOne = 0xEAFFFFFD;            // b kProgram (from kProgram + 4)
constexpr uint32_t kMovR0 = 0xE3A00055;              // mov r0, #0x55

struct Case {
  const char* name;
  std::function<void(Board&)> rewrite;  // replaces the add with the mov
};

TEST(BoardCodeWrite, RewrittenCodeRunsAsMemoryHoldsIt) {
  const Case cases[] = {
      {"the scenario's poke", [](Board& b) { ASSERT_TRUE(b.poke32(kProgram, kMovR0)); }},
      {"a DMA transfer into the code",
       [](Board& b) {
         ASSERT_TRUE(b.poke32(kNew, kMovR0));
         constexpr uint32_t bdma = Bdma::kBase0;
         b.poke32(bdma + 0x04, (2u << 30) | (1u << 28) | kNew);  // BDISRC: words, incrementing
         b.poke32(bdma + 0x08, (1u << 28) | kProgram);           // BDIDES: incrementing
         b.poke32(bdma + 0x0C, (1u << 30) | Bdma::CNT_EN | 4);   // BDICNT: IIS requests, one word
         ASSERT_TRUE(b.bdma0().request(Bdma::kIis)) << "the unit moved";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Board b{emu::BoardSettings{}};
    ASSERT_TRUE(b.poke32(kProgram, kAddR0));
    ASSERT_TRUE(b.poke32(kProgram + 4, kBackOne));
    b.cpu().set_cpsr(0xD3);
    b.cpu().set_pc(kProgram);
    b.run_until(b.now() + 20000);
    EXPECT_GT(b.cpu().reg(0), 100u) << "the loop ran (decoded, chained)";
    c.rewrite(b);
    b.run_until(b.now() + 20000);
    EXPECT_EQ(b.cpu().reg(0), 0x55u) << "the new instruction ran, the old one no more";
  }
}

}  // namespace
