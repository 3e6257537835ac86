// The bus: host-backed regions, device windows, the unmapped handler, and the
// page table behind the core's fast path (which must answer exactly as the
// region search does, also for regions that share a 64 KiB page).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "core/bus.h"

namespace {

// Checks how the bus routes each access to host memory, a device or the unmapped handler, and what
// it reports on the side: store counts, wait states, host pointers and writes into code. Most
// tests share one Fixture, whose regions deliberately overlap or share a page, so a wrong lookup
// lands somewhere visible. Recorder stands in for a device and logs what reaches it, while the
// Fixture's unmapped list collects what no region accepts. Assertions then compare those logs and
// the backing vectors with the access just made.
struct Recorder : emu::MmioDevice {
  struct Access {
    uint32_t addr;
    unsigned size;
    bool write;
    uint32_t value;
  };
  std::vector<Access> log;
  uint32_t mmio_read(uint32_t addr, unsigned size) override {
    log.push_back({addr, size, false, 0});
    // The pattern is cut to the access size, so a byte read gives 0xA5 and a halfword 0xA5A5. Size
    // 4 has its own branch because shifting a 32-bit value by 32 is undefined.
    return 0xA5A5A5A5u & (size == 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1);
  }
  void mmio_write(uint32_t addr, uint32_t value, unsigned size) override {
    log.push_back({addr, size, true, value});
  }
  bool mmio_time_dependent(uint32_t addr) const override { return addr == 0x01D00008; }
};

// The bus is given raw pointers into the vectors and to dev, and the handler captures this. A
// Fixture must therefore not be copied or moved, nor its vectors resized.
struct Fixture {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x1000), small = std::vector<uint8_t>(0x100),
                       ram = std::vector<uint8_t>(0x20000);
  Recorder dev;
  emu::Bus bus;
  std::vector<Recorder::Access> unmapped;
  Fixture() {
    bus.map_memory(0x00000000, 0x1000, rom.data(), false, "rom", {7, 4});
    bus.map_memory(0x00001000, 0x100, small.data(), true, "small", {1, 1});  // shares ROM's page
    bus.map_memory(0x0c000000, 0x20000, ram.data(), true, "ram", {3, 1});
    // This range lies wholly inside ram, so each of its addresses is claimed twice. The {9, 9}
    // wait states would expose a lookup that chose the later mapping.
    bus.map_memory(0x0c010000, 0x10000, small.data(), true, "shadow", {9, 9});  // overlaps ram: ram wins
    bus.map_mmio(0x01d00000, 0x100, &dev, "dev", {2, 2});
    bus.set_unmapped_handler([this](uint32_t addr, unsigned size, bool write, uint32_t value) {
      unmapped.push_back({addr, size, write, value});
      // The handler's return value becomes the result of an unmapped read; for a write only the
      // log entry matters.
      return 0xDEADBEEFu;
    });
  }
};

TEST(CoreBus, ReadsAndWritesReachTheRightRegion) {
  Fixture f;
  // Memory now holds 44 33 22 11 from offset 0x10, so the halfword at 0x12 is 0x1122 and the byte
  // at 0x11 is 0x33.
  f.bus.write32(0x0c000010, 0x11223344);
  EXPECT_EQ(f.ram[0x10], 0x44) << "little-endian";
  EXPECT_EQ(f.bus.read16(0x0c000012), 0x1122);
  EXPECT_EQ(f.bus.read8(0x0c000011), 0x33);
  f.bus.write32(0x0c010000, 0xCAFEF00D);
  EXPECT_EQ(f.ram[0x10000], 0x0D) << "the first mapping of an address wins";
  f.bus.write16(0x00001002, 0xBEEF);
  EXPECT_EQ(f.small[2], 0xEF) << "a small region in a page shared with another";
  EXPECT_EQ(f.bus.read16(0x00001002), 0xBEEF);
  EXPECT_TRUE(f.unmapped.empty());
}

TEST(CoreBus, WhatNothingAnswersGoesToTheUnmappedHandler) {
  Fixture f;
  f.rom[0] = 0x5A;
  f.bus.write8(0x00000000, 0x77);  // ROM is read-only
  EXPECT_EQ(f.rom[0], 0x5A);
  EXPECT_EQ(f.bus.read32(0x00001100), 0xDEADBEEFu) << "just past the small region";
  // The four bytes run from 0x10FE to 0x1101 and the region ends at 0x10FF. The whole access goes
  // to the handler as one call rather than being split, which the count of 3 below confirms.
  EXPECT_EQ(f.bus.read32(0x000010FE), 0xDEADBEEFu) << "an access straddling a region's end";
  ASSERT_EQ(f.unmapped.size(), 3u);
  EXPECT_TRUE(f.unmapped[0].write);
  EXPECT_EQ(f.unmapped[0].value, 0x77u);
  EXPECT_EQ(f.unmapped[1].addr, 0x00001100u);
  EXPECT_FALSE(f.unmapped[1].write);
}

TEST(CoreBus, DevicesSeeAbsoluteAddressesAndSizes) {
  Fixture f;
  f.bus.write16(0x01d00004, 0x1234);
  EXPECT_EQ(f.bus.read8(0x01d00003), 0xA5);
  ASSERT_EQ(f.dev.log.size(), 2u);
  EXPECT_EQ(f.dev.log[0].addr, 0x01d00004u);
  EXPECT_EQ(f.dev.log[0].size, 2u);
  EXPECT_EQ(f.dev.log[0].value, 0x1234u);
  EXPECT_EQ(f.dev.log[1].size, 1u);
}

TEST(CoreBus, CountersOfStoresAndTimeDependentReads) {
  Fixture f;
  // Counted as a difference, so the test does not depend on where the counter starts.
  const uint64_t s0 = f.bus.store_count();
  f.bus.write32(0x0c000000, 1);
  f.bus.write8(0x01d00000, 1);
  f.bus.write8(0x00000000, 1);  // even a store nothing takes is a store
  EXPECT_EQ(f.bus.store_count() - s0, 3u);
  f.bus.read32(0x01d00004);
  EXPECT_EQ(f.bus.time_dependent_reads(), 0u);
  f.bus.read32(0x01d00008);
  EXPECT_EQ(f.bus.time_dependent_reads(), 1u);
}

TEST(CoreBus, WaitStatesAndHostPointers) {
  Fixture f;
  // 0x1010 and 0x1200 share ROM's 64 KiB page, yet must give the small region's values and, in the
  // gap, zero. An address with no mapping has no wait states.
  const struct {
    uint32_t addr;
    unsigned n, s;
  } ws[] = {{0x00000010, 7, 4}, {0x00001010, 1, 1}, {0x00001200, 0, 0}, {0x0c000000, 3, 1},
            {0x0c01fffc, 3, 1}, {0x01d00000, 2, 2}, {0x02000000, 0, 0}};
  for (const auto& w : ws) {
    EXPECT_EQ(f.bus.wait_states(w.addr).n, w.n) << std::hex << w.addr;
    EXPECT_EQ(f.bus.wait_states(w.addr).s, w.s) << std::hex << w.addr;
  }
  EXPECT_EQ(f.bus.host_ptr(0x0c000100, 16), f.ram.data() + 0x100);
  // 0x0c01fff0 + 16 is exactly the end of ram and still allowed; one byte more yields null.
  EXPECT_EQ(f.bus.host_ptr(0x0c01fff0, 16), f.ram.data() + 0x1fff0);
  EXPECT_EQ(f.bus.host_ptr(0x0c01fff0, 17), nullptr) << "past the region's end";
  EXPECT_EQ(f.bus.host_ptr(0x01d00000, 4), nullptr) << "a device has no host memory";
}

TEST(CoreBus, ARegionCannotWrapPastTheTopOfTheAddressSpace) {
  // The buffer is as large as the size asked for, so a mapping that wrapped would put address 0x10
  // at offset 0x10010, inside the buffer, where the check can see it.
  std::vector<uint8_t> top(0x20000);
  emu::Bus bus;
  unsigned unmapped = 0;
  bus.set_unmapped_handler([&](uint32_t, unsigned, bool, uint32_t) {
    ++unmapped;
    return 0u;
  });
  bus.map_memory(0xFFFF0000u, 0x20000, top.data(), true, "top");  // asks for 64 KiB beyond 4 GiB
  bus.write8(0xFFFFFFFFu, 0x42);
  EXPECT_EQ(top[0xFFFF], 0x42);
  bus.write8(0x00000010u, 0x43);
  EXPECT_EQ(top[0x10010], 0) << "no wrap to address 0";
  // Only the write to 0x10 is unmapped; the one to the last address was taken by the region.
  EXPECT_EQ(unmapped, 1u);
}

// Only writes into chunks marked as code reach the callback: from outside the
// core, through the bus, and over a range that merely overlaps a code chunk.
TEST(CoreBus, WritesIntoCodeChunksReachTheCodeWriteCallback) {
  Fixture f;
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  f.bus.on_code_write = [&](uint32_t a, uint32_t n) { seen.emplace_back(a, n); };
  f.bus.notify_external_write(0x0c000000, 64);
  f.bus.write32(0x0c000040, 5);
  EXPECT_TRUE(seen.empty()) << "no code marked yet";
  EXPECT_EQ(f.ram[0x40], 5);

  // Any address inside a chunk selects all of it: 0x404 marks it here and 0x400 unmarks it below.
  f.bus.mark_code(0x0c000404);  // the chunk 0x0c000400-0x0c0007ff
  EXPECT_TRUE(f.bus.is_code(0x0c000400) && f.bus.is_code(0x0c0007ff));
  EXPECT_FALSE(f.bus.is_code(0x0c0003ff) || f.bus.is_code(0x0c000800));
  struct Case {
    const char* what;
    std::function<void()> write;
    bool reported;
  };
  // The first external write covers 0x300 to 0x407, so only its last 8 bytes touch the chunk, and
  // that is enough. The store at 0x3fc ends at 0x3ff, one byte short of it.
  const Case cases[] = {
      {"a store into the chunk", [&] { f.bus.write32(0x0c000500, 7); }, true},
      {"a byte store at its last byte", [&] { f.bus.write8(0x0c0007ff, 1); }, true},
      {"a store just below it", [&] { f.bus.write32(0x0c0003fc, 7); }, false},
      {"a store just above it", [&] { f.bus.write16(0x0c000800, 7); }, false},
      {"an external write overlapping it", [&] { f.bus.notify_external_write(0x0c000300, 0x108); }, true},
      {"an external write beside it", [&] { f.bus.notify_external_write(0x0c000800, 0x400); }, false},
  };
  // A reported write leaves the chunk marked, so the cases do not depend on each other, and each
  // one expects a single callback at most.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seen.clear();
    c.write();
    EXPECT_EQ(seen.size(), c.reported ? 1u : 0u);
  }
  EXPECT_EQ(f.ram[0x500], 7) << "the store itself is done";
  f.bus.unmark_code(0x0c000400);
  seen.clear();
  f.bus.write32(0x0c000500, 8);
  EXPECT_TRUE(seen.empty()) << "unmarked";
}

}  // namespace
