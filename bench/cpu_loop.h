// The loop bench_cpu runs on the ARMv4T core: load/store-heavy code that never
// idles (a word copy and a pixel-drawing loop in SDRAM at 0x0c100000), run from
// the bus in slices as the board runs it. Shared by bench_cpu (native) and the
// WebAssembly build's cpu-bench, so web.mips_ratio compares the same work.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/bus.h"
#include "core/cpu.h"

namespace bench {

constexpr uint32_t kSdram = 0x0c000000, kSdramSize = 8u << 20, kCode = 0x0c100000;

// outer: copy 4096 words 0x0c200000 -> 0x0c300000, then paint 160 x 120 bytes
// at 0x0c400000 with (x ^ y) & 15, forever.
constexpr uint32_t kProgram[] = {
    0xe3a006c3,  // mov r0, #0x0c300000
    0xe3a016c2,  // mov r1, #0x0c200000
    0xe3a02a01,  // mov r2, #4096
    0xe4913004,  // copy: ldr r3, [r1], #4
    0xe4803004,  //       str r3, [r0], #4
    0xe2522001,  //       subs r2, r2, #1
    0x1afffffb,  //       bne copy
    0xe3a04531,  // mov r4, #0x0c400000
    0xe3a05000,  // mov r5, #0
    0xe3a06000,  // py: mov r6, #0
    0xe0267005,  // px: eor r7, r6, r5
    0xe207700f,  //     and r7, r7, #15
    0xe0868405,  //     add r8, r6, r5, lsl #8
    0xe7c47008,  //     strb r7, [r4, r8]
    0xe2866001,  //     add r6, r6, #1
    0xe35600a0,  //     cmp r6, #160
    0xbafffff8,  //     blt px
    0xe2855001,  // add r5, r5, #1
    0xe3550078,  // cmp r5, #120
    0xbafffff4,  // blt py
    0xeaffffea,  // b outer
};

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Millions of instructions per wall second over `wall` seconds.
inline double core_mips(double wall) {
  std::vector<uint8_t> rom(2u << 20), sdram(kSdramSize);
  std::memcpy(&sdram[kCode - kSdram], kProgram, sizeof kProgram);
  emu::Bus bus;
  bus.map_memory(0, uint32_t(rom.size()), rom.data(), false, "rom", {3, 3});
  bus.map_memory(kSdram, kSdramSize, sdram.data(), true, "sdram", {1, 0});
  emu::Cpu cpu(bus);
  cpu.set_cpsr(0xD3);
  cpu.set_pc(kCode);
  const auto t0 = std::chrono::steady_clock::now();
  double t = 0;
  while ((t = seconds_since(t0)) < wall) {
    // Slices of 1 ms of the board's 64 MHz, as the machine runs between events.
    for (int k = 0; k < 50; ++k) cpu.run(cpu.cycles() + 64000);
  }
  return double(cpu.instructions()) / t / 1e6;
}

}  // namespace bench
