// Processor intrinsics: the status register and the interrupt-handler attribute.
#pragma once

#include <stdint.h>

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
}  // namespace port

#else

#define IRQ_HANDLER

namespace port {
uint32_t read_cpsr();           // testbus.cpp: a fake status register
void write_cpsr_c(uint32_t v);  // control byte only, as MSR cpsr_c
void relax();                   // testbus.cpp: lets scripted devices make progress
}  // namespace port

#endif
