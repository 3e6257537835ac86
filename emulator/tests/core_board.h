// A small machine for the core's table tests: a vector area at 0, code and
// data in two SDRAM-like regions, and a device window; each region has its own
// wait states so a cycle charged to the wrong region shows.
#pragma once

#include <cstring>
#include <vector>

#include "core/cpu.h"

namespace coretest {

constexpr uint32_t kRom = 0x00000000, kCodeBase = 0x0c000000, kDataBase = 0x0c100000, kDev = 0x01d00000;
constexpr uint32_t kAt = kCodeBase + 0x100;  // where each case's instructions start

// Wait states (N, S) of each region, and the cycle lengths that follow.
constexpr emu::WaitStates kRomWs{7, 4}, kCodeWs{3, 1}, kDataWs{5, 2}, kDevWs{2, 2};
constexpr uint64_t Sr = 1 + kRomWs.s, Nr = 1 + kRomWs.n;
constexpr uint64_t Sc = 1 + kCodeWs.s, Nc = 1 + kCodeWs.n;
constexpr uint64_t Sd = 1 + kDataWs.s, Nd = 1 + kDataWs.n;
constexpr uint64_t Ndev = 1 + kDevWs.n;
constexpr uint64_t I = 1;

// A device register file: offset 0 reads `value`; offset 4 aborts every
// access; offset 8 is a free-running counter (time dependent); a write to
// offset 12 stops the core; offset 16 reads 0 until cycle `rises_at`, then 1
// (time dependent, and it says until when it holds when `says` is set).
struct TestDevice : emu::MmioDevice {
  emu::Cpu* cpu = nullptr;
  uint32_t value = 0;
  uint32_t counter = 0;
  unsigned writes = 0;
  uint64_t rises_at = 0;
  bool says = false;
  uint32_t mmio_read(uint32_t addr, unsigned) override {
    if (addr - kDev == 4) cpu->raise_data_abort();
    if (addr - kDev == 8) return ++counter;
    if (addr - kDev == 16) return cpu->cycles() >= rises_at ? 1 : 0;
    return value;
  }
  uint64_t mmio_stable_until(uint32_t addr, uint64_t now) const override {
    if (addr - kDev != 16 || !says || now >= rises_at) return now;
    return rises_at;
  }
  void mmio_write(uint32_t addr, uint32_t, unsigned) override {
    ++writes;
    if (addr - kDev == 4) cpu->raise_data_abort();
    if (addr - kDev == 12) cpu->request_stop();
  }
  bool mmio_time_dependent(uint32_t addr) const override { return addr - kDev == 8 || addr - kDev == 16; }
};

struct Board {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x10000), code = std::vector<uint8_t>(0x100000),
                       data = std::vector<uint8_t>(0x10000);
  TestDevice dev;
  emu::Bus bus;
  emu::Cpu cpu{bus};

  explicit Board(uint32_t cpsr = 0x1F) {
    bus.map_memory(kRom, uint32_t(rom.size()), rom.data(), true, "rom", kRomWs);
    bus.map_memory(kCodeBase, uint32_t(code.size()), code.data(), true, "code", kCodeWs);
    bus.map_memory(kDataBase, uint32_t(data.size()), data.data(), true, "data", kDataWs);
    bus.map_mmio(kDev, 0x100, &dev, "dev", kDevWs);
    dev.cpu = &cpu;
    cpu.set_cpsr(cpsr);
    cpu.set_pc(kAt);
  }
  // Code is written as a loader writes it: the core is told.
  void arm(const std::vector<uint32_t>& words, uint32_t at = kAt) {
    const uint32_t from = at;
    for (uint32_t w : words) {
      std::memcpy(&code[at - kCodeBase], &w, 4);
      at += 4;
    }
    bus.notify_external_write(from, at - from);
  }
  void thumb(const std::vector<uint16_t>& halves, uint32_t at = kAt) {
    const uint32_t from = at;
    for (uint16_t h : halves) {
      std::memcpy(&code[at - kCodeBase], &h, 2);
      at += 2;
    }
    bus.notify_external_write(from, at - from);
    cpu.set_cpsr(cpu.cpsr() | 0x20);
  }
  uint32_t word(uint32_t addr) const {
    uint32_t v;
    std::memcpy(&v, &data[addr - kDataBase], 4);
    return v;
  }
  void set_word(uint32_t addr, uint32_t v) { std::memcpy(&data[addr - kDataBase], &v, 4); }
  // Cycles the next `n` steps take.
  uint64_t cycles_of(unsigned n = 1) {
    const uint64_t c0 = cpu.cycles();
    for (unsigned k = 0; k < n; ++k) cpu.step();
    return cpu.cycles() - c0;
  }
};

}  // namespace coretest
