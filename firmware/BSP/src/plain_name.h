// Plain symbol names beside the C++ ones on target, so that the emulator's
// call traces (--trace-call iis_playwawFile) and the instruction-count
// benchmarks find a routine by the name the firmware gives it.
#pragma once

#if defined(FIRMWARE_TARGET)
#define PLAIN_NAME(plain, mangled) \
  ".global " #plain "\n\t.type " #plain ", %function\n\t.set " #plain ", " #mangled "\n\t"
#define PLAIN_NAMES(...) asm(__VA_ARGS__)
#else
#define PLAIN_NAME(plain, mangled) ""
#define PLAIN_NAMES(...)
#endif
