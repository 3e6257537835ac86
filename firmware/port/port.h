// Register and fixed-address access, the one place where the target image and
// the host unit-test build differ.
//
// Target: every access is a plain volatile load or store at the fixed address;
// the templates below compile to a single LDR/STR (see tests/port_codegen).
// Host: every access goes through the test bus (testbus.h), which records it in
// order and answers reads from a register file or a scripted sequence.
#pragma once

#include <stdint.h>

namespace port {

using isr_t = void (*)(void);

#if defined(FIRMWARE_TARGET)

template <typename T>
inline T load(uint32_t a) {
  return *reinterpret_cast<volatile T*>(a);
}
template <typename T>
inline void store(uint32_t a, T v) {
  *reinterpret_cast<volatile T*>(a) = v;
}
inline void store_vector(uint32_t a, isr_t f) { store<uint32_t>(a, reinterpret_cast<uint32_t>(f)); }
inline isr_t load_vector(uint32_t a) { return reinterpret_cast<isr_t>(load<uint32_t>(a)); }
template <typename T>
inline T* mem(uint32_t a) {
  return reinterpret_cast<T*>(a);
}
template <typename T>
inline uint32_t addr_of(T* p) {
  return reinterpret_cast<uint32_t>(p);
}

#else

// Host test bus entry points (testbus.cpp).
uint32_t bus_read(uint32_t addr, unsigned size);
void bus_write(uint32_t addr, uint32_t value, unsigned size);
void bus_store_vector(uint32_t addr, isr_t f);
isr_t bus_load_vector(uint32_t addr);
void* bus_mem(uint32_t addr);
uint32_t bus_addr_of(const void* p);

template <typename T>
inline T load(uint32_t a) {
  return static_cast<T>(bus_read(a, sizeof(T)));
}
template <typename T>
inline void store(uint32_t a, T v) {
  bus_write(a, static_cast<uint32_t>(v), sizeof(T));
}
inline void store_vector(uint32_t a, isr_t f) { bus_store_vector(a, f); }
inline isr_t load_vector(uint32_t a) { return bus_load_vector(a); }
template <typename T>
inline T* mem(uint32_t a) {
  return static_cast<T*>(bus_mem(a));
}
template <typename T>
inline uint32_t addr_of(T* p) {
  return bus_addr_of(p);
}

#endif

// A memory-mapped register of width T at address A. An object of this type has
// no state: `ULCON0 = 3;`, `INTMSK |= BIT_TICK;`, `if (UFSTAT0 & 0x200)` read
// like the datasheet and each is exactly one access (two for compound ops).
template <uint32_t A, typename T>
struct reg {
  using value_type = T;
  static constexpr uint32_t address = A;
  operator T() const { return load<T>(A); }
  T read() const { return load<T>(A); }
  void operator=(T v) const { store<T>(A, v); }
  void operator|=(T v) const { store<T>(A, static_cast<T>(load<T>(A) | v)); }
  void operator&=(T v) const { store<T>(A, static_cast<T>(load<T>(A) & v)); }
  void operator^=(T v) const { store<T>(A, static_cast<T>(load<T>(A) ^ v)); }
};

template <uint32_t A>
using reg32 = reg<A, uint32_t>;
template <uint32_t A>
using reg16 = reg<A, uint16_t>;
template <uint32_t A>
using reg8 = reg<A, uint8_t>;

// A slot of the RAM vector table: holds the 32-bit address of a handler.
template <uint32_t A>
struct vector_slot {
  static constexpr uint32_t address = A;
  void operator=(isr_t f) const { store_vector(A, f); }
  isr_t get() const { return load_vector(A); }
};

}  // namespace port
