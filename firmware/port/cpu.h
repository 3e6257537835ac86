// Processor intrinsics: the status register, the interrupt-handler attribute
// and a busy-wait that the compiler keeps.
#pragma once

#include <stdint.h>

namespace port {
// The least spin(turns) takes on the ARM7TDMI, with no wait state at all: each
// turn SUBS 1 cycle and the taken branch 3 (the pipeline's refill), the last
// turn's branch not taken 1. Wait states on the code fetches only add.
inline constexpr uint32_t spin_min_cycles(uint32_t turns) { return 4 * turns - 2; }
// The fewest turns that last at least `cycles`.
inline constexpr uint32_t spin_turns_for(uint32_t cycles) { return (cycles + 2 + 3) / 4; }
}  // namespace port

#if defined(FIRMWARE_TARGET)

// Handlers entered from the boot monitor in IRQ mode return with the IRQ
// exception return (subs pc, lr, #4).
#define IRQ_HANDLER __attribute__((interrupt("IRQ")))

namespace port {
inline uint32_t read_cpsr() {
  uint32_t v;
  asm volatile("mrs %0, cpsr" : "=r"(v));
  return v;
}
inline void write_cpsr_c(uint32_t v) { asm volatile("msr cpsr_c, %0" ::"r"(v) : "memory"); }
// Keeps an otherwise empty loop a real loop for the compiler.
inline void relax() { asm volatile("" ::: "memory"); }
// Busy-waits `turns` turns (at least 1) of a two-instruction loop written in
// assembly, so that no optimisation level shortens it: at least
// spin_min_cycles(turns) cycles.
inline void spin(uint32_t turns) {
  asm volatile(
      "1:\n\t"
      "subs %0, %0, #1\n\t"
      "bne 1b"
      : "+r"(turns)
      :
      : "cc", "memory");
}
}  // namespace port

#else

#define IRQ_HANDLER

namespace port {
uint32_t read_cpsr();           // testbus.cpp: a fake status register
void write_cpsr_c(uint32_t v);  // control byte only, as MSR cpsr_c
void relax();                   // testbus.cpp: lets scripted devices make progress
void spin(uint32_t turns);      // testbus.cpp: counted, and reported to a test's hook
}  // namespace port

#endif
