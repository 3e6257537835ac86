// The register table every model is built on: what a row without handlers
// does, the access kinds and widths, the one wording of a refused access in
// every model, and tables that do not fit their window.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "board_fixture.h"
#include "peripherals/adc.h"
#include "peripherals/bdma.h"
#include "peripherals/iis.h"
#include "peripherals/memctl.h"
#include "peripherals/regs.h"
#include "peripherals/rtc.h"
#include "peripherals/sysctl.h"
#include "peripherals/timers.h"
#include "peripherals/uart.h"

namespace emu::test {
namespace {

// A block of five registers at 0x1000 that exercises every kind of row.
class Block : public RegisterModel<Block> {
 public:
  // The window spans offsets 0x00 to 0x13, five words, so FIFO at 0x10 is the last that fits.
  // Offset 0x14 is the first one outside, which both ASIDE and the "write past the window" case
  // rely on.
  static constexpr uint32_t kBase = 0x1000, kSize = 0x14;
  explicit Block(Context& ctx);
  // Takes the table as an argument so that the death tests can build the same block, with the same
  // base and size, on a table that must be refused.
  Block(Context& ctx, std::span<const Row* const> table) : RegisterModel(ctx, "block", kBase, kSize, table) {}
  void reset() override { reset_registers(); }
  // Passes the question to the base class, which finds the row at the address and asks that row's
  // predicate. An address with no row gives false.
  bool mmio_time_dependent(uint32_t addr) const override { return live_at(addr); }

  // The rows are static members so that their initialisers may name the private handlers below.
  // Within the class CTRL means this row; in the tests the same name is a bus address.
  static const Row CTRL, STAT, DATA, PEND, FIFO, ASIDE, ASTRAY;
  static const Row* const kTable[];
  static const Row* const kOutside[];
  static const Row* const kUnaligned[];
  static const Row* const kTwice[];

  unsigned stat_reads = 0;
  uint32_t data_written = 0;
  bool running = false;

 private:
  // The answer is not kept in the register, so reading 0x5a proves that the handler ran, and the
  // count proves how often.
  uint32_t read_stat(const Row&) {
    ++stat_reads;
    return 0x5a;
  }
  // The value arrives already cut to the row's writable bits: 0xabcdef & 0xffff is 0xcdef. DATA is
  // write-only and cannot be read back through the bus, so the copy in data_written is what the
  // tests look at.
  void write_data(const Row& r, uint32_t v) {
    data_written = v;
    reg(r) = v;
  }
  // Consulted on each query and not when the table is built, so a test can flip running on an
  // existing block.
  bool live(const Row&) const { return running; }
  void save_model(StateWriter&) const override {}
  void load_model(StateReader&) override {}
};

using enum Access;
// clang-format off
const Block::Row Block::CTRL = {"CTRL", 0x00, 0x12, 0xff, RW};
// No bit is writable and there is no write handler, so a write has nowhere to go and must end as a
// reported error.
const Block::Row Block::STAT = {"STAT", 0x04, 0x00, 0x00, RO, &Block::read_stat};
const Block::Row Block::DATA = {"DATA", 0x08, 0x00, 0xffff, WO, nullptr, &Block::write_data};
// Write 1 to clear: the new value is the old one with the written bits taken out, 0x0f & ~0x05 =
// 0x0a.
const Block::Row Block::PEND = {"PEND", 0x0c, 0x0f, 0x0f, W1C};
// The one row that names its widths. Leaving the byte width out makes byte accesses errors, while
// half-word and word accesses reach the same stored value.
const Block::Row Block::FIFO = {"FIFO", 0x10, 0x00, 0xffff, RW, nullptr, nullptr, 0, &Block::live, kHalf | kWord};
// Aligned, but its offset equals kSize, so it fails on the window's end alone.
const Block::Row Block::ASIDE = {"ASIDE", 0x14, 0, 0, RW};
// Inside the window but not on a word boundary, so it fails on alignment alone.
const Block::Row Block::ASTRAY = {"ASTRAY", 0x06, 0, 0, RW};
// clang-format on
const Block::Row* const Block::kTable[] = {&CTRL, &STAT, &DATA, &PEND, &FIFO};
const Block::Row* const Block::kOutside[] = {&CTRL, &ASIDE};
const Block::Row* const Block::kUnaligned[] = {&CTRL, &ASTRAY};
// The two CTRL entries have STAT between them, so comparing each row just with the one listed
// before it would miss the clash.
const Block::Row* const Block::kTwice[] = {&CTRL, &STAT, &CTRL};

Block::Block(Context& ctx) : Block(ctx, kTable) {}

// Bus addresses, kBase plus each row's offset, as the mmio calls take them.
constexpr uint32_t CTRL = 0x1000, STAT = 0x1004, DATA = 0x1008, PEND = 0x100c, FIFO = 0x1010;

TEST(Registers, RowsWithoutHandlersKeepTheirWritableBits) {
  RecordingContext c;
  Block b(c);
  EXPECT_EQ(b.mmio_read(CTRL, 4), 0x12u) << "reset value";
  EXPECT_EQ(b.mmio_read(PEND, 4), 0x0fu) << "reset value";
  b.mmio_write(CTRL, 0x1234, 4);
  EXPECT_EQ(b.mmio_read(CTRL, 4), 0x34u) << "only the writable bits are kept";
  b.mmio_write(PEND, 0x5, 4);
  EXPECT_EQ(b.mmio_read(PEND, 4), 0x0au) << "write 1 to clear: bits 0 and 2 cleared, the others kept";
  b.mmio_write(PEND, 0x0, 4);
  EXPECT_EQ(b.mmio_read(PEND, 4), 0x0au) << "writing 0 clears nothing";
  b.mmio_write(DATA, 0xabcdef, 4);
  EXPECT_EQ(b.data_written, 0xcdefu) << "a handler receives the value masked to the writable bits";
  EXPECT_EQ(b.mmio_read(STAT, 4), 0x5au) << "a read handler answers";
  EXPECT_EQ(b.stat_reads, 1u);
  // Moves CTRL away from its reset value first; otherwise the check after reset() would pass even
  // if reset did nothing.
  b.mmio_write(CTRL, 0xff, 4);
  b.reset();
  EXPECT_EQ(b.mmio_read(CTRL, 4), 0x12u) << "reset restores the table's value";
  // The message is evaluated only when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(c.guest_errors.empty()) << c.guest_errors.front();
}

TEST(Registers, RefusedAccessesChangeNothingAndAreReported) {
  struct Case {
    const char* what;
    std::function<void(Block&)> access;
    const char* error;
  } cases[] = {
      {"write to a read-only register", [](Block& b) { b.mmio_write(STAT, 1, 4); },
       "block: write to read-only STAT"},
      {"read of a write-only register", [](Block& b) { EXPECT_EQ(b.mmio_read(DATA, 4), 0u); },
       "block: read of write-only DATA"},
      {"read between registers", [](Block& b) { EXPECT_EQ(b.mmio_read(CTRL + 2, 2), 0u); },
       "block: read of unknown offset 0x02"},
      {"write past the window", [](Block& b) { b.mmio_write(CTRL + 0x14, 1, 4); },
       "block: write to unknown offset 0x14"},
      {"byte write to a half-word register", [](Block& b) { b.mmio_write(FIFO, 1, 1); },
       "block: byte write to FIFO"},
      {"byte read of a half-word register", [](Block& b) { EXPECT_EQ(b.mmio_read(FIFO, 1), 0u); },
       "block: byte read of FIFO"},
  };
  // A fresh context and block for each case keep one case's error or register change from showing
  // up in the next.
  for (const Case& k : cases) {
    RecordingContext c;
    Block b(c);
    // FIFO resets to 0, which is also what a refused read returns. With 0x77 in it, a byte read
    // that got through would give itself away, and so would a byte write of 1.
    b.mmio_write(FIFO, 0x77, 2);
    k.access(b);
    // Stops here unless there is exactly one error, because the next line indexes the list. It
    // also shows that the half-word write above was accepted without a report.
    ASSERT_EQ(c.guest_errors.size(), 1u) << k.what;
    EXPECT_EQ(c.guest_errors[0], k.error) << k.what;
    EXPECT_EQ(b.mmio_read(CTRL, 4), 0x12u) << k.what << ": nothing else changed";
    EXPECT_EQ(b.mmio_read(FIFO, 4), 0x77u) << k.what << ": nothing else changed";
    EXPECT_EQ(b.stat_reads, 0u) << k.what << ": no handler ran";
    EXPECT_EQ(b.data_written, 0u) << k.what << ": no handler ran";
  }
}

TEST(Registers, OnlyLiveRowsAreTimeDependent) {
  RecordingContext c;
  Block b(c);
  EXPECT_FALSE(b.mmio_time_dependent(FIFO)) << "the predicate says no";
  b.running = true;
  EXPECT_TRUE(b.mmio_time_dependent(FIFO)) << "the predicate says yes";
  // Asked while running is still true, so the answer depends on the row and not on the block as a
  // whole.
  EXPECT_FALSE(b.mmio_time_dependent(CTRL)) << "a row without one never is";
  EXPECT_FALSE(b.mmio_time_dependent(CTRL + 0x40)) << "outside the window";
}

TEST(RegistersDeathTest, TablesThatDoNotFitTheirWindowStopTheProgram) {
  RecordingContext c;
  // The block is built in a child process that is expected to die, so the test carries on to the
  // next table. The text is a pattern that may match part of the message, which is why the shorter
  // wording here is enough.
  EXPECT_DEATH(Block(c, Block::kOutside), "ASIDE is outside the window");
  EXPECT_DEATH(Block(c, Block::kUnaligned), "ASTRAY is outside the window or unaligned");
  EXPECT_DEATH(Block(c, Block::kTwice), "CTRL shares its offset");
}

// Every model refuses in the same words, naming the register or the offset in
// its window; the refused write leaves the register as it was.
TEST(Registers, EveryModelReportsRefusedAccessesInOneWording) {
  struct Case {
    std::function<std::unique_ptr<Peripheral>(Context&)> make;
    // The full bus address, whereas the error gives the offset from the model's own base. The
    // RTC's window starts at 0x01d70040, so 0x01d70071 is reported as offset 0x31.
    uint32_t addr;
    unsigned width;
    bool write;
    const char* error;
  } cases[] = {
      {[](Context& c) { return std::make_unique<Intc>(c, nullptr); }, 0x01e00004, 4, true,
       "intc: write to read-only INTPND"},
      {[](Context& c) { return std::make_unique<Intc>(c, nullptr); }, 0x01e00024, 4, false,
       "intc: read of write-only I_ISPC"},
      {[](Context& c) { return std::make_unique<Intc>(c, nullptr); }, 0x01e00030, 4, true,
       "intc: write to unknown offset 0x30"},
      {[](Context& c) { return std::make_unique<Uart>(c, 0, Uart::kBase0); }, 0x01d00020, 4, false,
       "uart0: read of write-only UTXH"},
      {[](Context& c) { return std::make_unique<Uart>(c, 1, 0x01d04000); }, 0x01d04010, 4, true,
       "uart1: write to read-only UTRSTAT"},
      {[](Context& c) { return std::make_unique<Rtc>(c); }, 0x01d70044, 1, false,
       "rtc: read of unknown offset 0x04"},
      {[](Context& c) { return std::make_unique<Rtc>(c); }, 0x01d70071, 1, true,
       "rtc: write to unknown offset 0x31"},
      {[](Context& c) { return std::make_unique<Timers>(c); }, 0x01d50038, 4, true,
       "timers: write to read-only TCNTO3"},
      {[](Context& c) { return std::make_unique<Adc>(c); }, 0x01d40008, 4, true,
       "adc: write to read-only ADCDAT"},
      {[](Context& c) { return std::make_unique<Bdma>(c, 1); }, 0x01f80038, 4, true,
       "bdma1: write to read-only BDCCNT"},
      {[](Context& c) { return std::make_unique<Iis>(c); }, 0x01d18010, 1, true, "iis: byte write to IISFIF"},
      {[](Context& c) { return std::make_unique<MemCtl>(c); }, 0x01c80002, 2, false,
       "memctl: read of unknown offset 0x02"},
      {[](Context& c) { return std::make_unique<SbusCon>(c); }, 0x01c40001, 1, true,
       "sbuscon: write to unknown offset 0x01"},
  };
  for (const Case& k : cases) {
    RecordingContext c;
    auto m = k.make(c);
    // Rounds down to the word that holds the address: 0x01d70071 becomes 0x01d70070.
    uint32_t word = k.addr & ~3u;
    // This read may itself be refused, as for the unknown offset 0x30, and would then leave an
    // error of its own. Clearing the list next keeps that out of the count for the access under
    // test.
    uint32_t before = m->mmio_read(word, 4);
    c.guest_errors.clear();
    if (k.write)
      m->mmio_write(k.addr, 0xffffffff, k.width);
    else
      EXPECT_EQ(m->mmio_read(k.addr, k.width), 0u) << k.error << ": a refused read gives 0";
    ASSERT_EQ(c.guest_errors.size(), 1u) << k.error;
    EXPECT_EQ(c.guest_errors[0], k.error);
    c.guest_errors.clear();
    // The values can be compared only if the write went to the address that was read before. A
    // write to an odd address such as 0x01c40001 was aimed at another offset, so it is left out.
    // Where the offset is unknown, both reads are refused and give 0.
    if (k.write && word == k.addr) {
      EXPECT_EQ(m->mmio_read(word, 4), before) << k.error << ": unchanged";
    }
  }
}

TEST(Registers, RowsWithoutHandlersInTheModels) {
  // Values from the manual's register descriptions: BWSCON's ENDIAN bit is
  // read-only, SYSCFG has six bits, SBUSCON shows its programmed order in
  // the current-order field.
  RecordingContext c;
  // The three models share one context, so the single check at the end covers the errors of them
  // all.
  MemCtl mem(c);
  SysCfg sys(c);
  SbusCon sbus(c);
  EXPECT_EQ(mem.mmio_read(0x01c80024, 4), 0xac0000u) << "REFRESH reset value";
  mem.mmio_write(0x01c80000, 0xffffffff, 4);
  // Writing all ones shows the mask directly: the bits that read back as 0 are the ones a write
  // cannot set, here bit 0.
  EXPECT_EQ(mem.mmio_read(0x01c80000, 4), 0xfffffffeu) << "BWSCON: ENDIAN stays 0";
  EXPECT_EQ(sys.mmio_read(0x01c00000, 4), 0x01u) << "SYSCFG reset value";
  sys.mmio_write(0x01c00000, 0xffffffff, 4);
  EXPECT_EQ(sys.mmio_read(0x01c00000, 4), 0x3fu) << "SYSCFG keeps its six bits";
  EXPECT_EQ(sbus.mmio_read(0x01c40000, 4), 0x80001b1bu) << "SBUSCON reset value";
  // The low byte is the programmed order, and the read shows it again in bits 8 to 15: 0xe4 gives
  // 0xe4e4, as 0x1b gave 0x1b1b at reset. Bit 31, set at reset, is cleared by this write.
  sbus.mmio_write(0x01c40000, 0x000000e4, 4);
  EXPECT_EQ(sbus.mmio_read(0x01c40000, 4), 0x0000e4e4u) << "the current order follows the programmed one";
  EXPECT_TRUE(c.guest_errors.empty()) << c.guest_errors.front();
}

}  // namespace
}  // namespace emu::test
