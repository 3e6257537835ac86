// Two copies of one driver-like routine: through the register layer and through
// raw volatile pointers. The register layer is zero-cost when both compile to
// the same instructions (checked by port_codegen.cmake on the cross compiler).
#include "cpu.h"
#include "s3c44b0x.h"

extern "C" void probe_port(void) {
  UFCON0 = 1;
  INTMSK |= BIT_TICK;
  while ((UFSTAT0 & UFSTAT_RX_COUNT) == 0) {
  }
  UTXH0 = URXH0;
  I_ISPC = BIT_TICK;
}

#define RAW32(a) (*(volatile uint32*)(a))
#define RAW8(a) (*(volatile uint8*)(a))

extern "C" void probe_raw(void) {
  RAW32(0x01d00008) = 1;
  RAW32(0x01e0000c) |= BIT_TICK;
  while ((RAW32(0x01d00018) & UFSTAT_RX_COUNT) == 0) {
  }
  RAW8(0x01d00020) = RAW8(0x01d00024);
  RAW32(0x01e00024) = BIT_TICK;
}

// A short fixed busy-wait between two stores: the loop survives -Os (checked
// for a SUBS/BNE pair), where an empty C loop of four turns is unrolled into
// nothing.
extern "C" void probe_spin(void) {
  RAW32(0x01d2000c) = 0x20;
  port::spin(4);
  RAW32(0x01d2000c) = 0;
}
