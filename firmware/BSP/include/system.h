// System start-up, the RAM vector table's default handlers and the fatal-error
// report. sys_init takes the board from the boot monitor's state to a known one:
// watchdog off, 64 MHz, interrupt controller reset with every source masked, a
// default handler in every slot, ports configured, display blank, console open,
// banner printed.
//
// Handler convention of every driver: opening writes the slot, clears the
// source's stale request in I_ISPC, then unmasks the source and BIT_GLOBAL;
// closing masks the source and writes the default handler back.
#pragma once

// The default handlers: source, slot offset in the RAM vector table, error code
// shown on the display, and what is subtracted from the link register to give
// the address at which the exception would resume. One list for the handlers
// themselves (system.S), the host build and install_dummy_isr.
#define SYS_DEFAULT_HANDLERS(X) \
  X(UNDEF, 0x04, 0x1, 0)        \
  X(SWI, 0x08, 0x0, 0)          \
  X(PABORT, 0x0c, 0x4, 4)       \
  X(DABORT, 0x10, 0x5, 8)       \
  X(IRQ, 0x18, 0x2, 4)          \
  X(FIQ, 0x1c, 0x3, 4)          \
  X(ADC, 0x20, 0xb, 4)          \
  X(RTC, 0x24, 0xa, 4)          \
  X(UTXD1, 0x28, 0xc, 4)        \
  X(UTXD0, 0x2c, 0x9, 4)        \
  X(SIO, 0x30, 0xf, 4)          \
  X(IIC, 0x34, 0xc, 4)          \
  X(URXD1, 0x38, 0xc, 4)        \
  X(URXD0, 0x3c, 0x8, 4)        \
  X(TIMER5, 0x40, 0xe, 4)       \
  X(TIMER4, 0x44, 0xe, 4)       \
  X(TIMER3, 0x48, 0xe, 4)       \
  X(TIMER2, 0x4c, 0xe, 4)       \
  X(TIMER1, 0x50, 0xe, 4)       \
  X(TIMER0, 0x54, 0xe, 4)       \
  X(UERR01, 0x58, 0xc, 4)       \
  X(WDT, 0x5c, 0xe, 4)          \
  X(BDMA1, 0x60, 0xd, 4)        \
  X(BDMA0, 0x64, 0xd, 4)        \
  X(ZDMA1, 0x68, 0xd, 4)        \
  X(ZDMA0, 0x6c, 0xd, 4)        \
  X(TICK, 0x70, 0xa, 4)         \
  X(PB, 0x74, 0x6, 4)           \
  X(ETHERNET, 0x78, 0xf, 4)     \
  X(TS, 0x7c, 0xb, 4)           \
  X(KEYPAD, 0x80, 0x7, 4)       \
  X(USB, 0x84, 0xf, 4)

#ifndef __ASSEMBLER__

#include "common_types.h"
#include "cpu.h"

// Processor modes (CPSR bits 4..0).
#define USRMODE 0x10
#define FIQMODE 0x11
#define IRQMODE 0x12
#define SVCMODE 0x13
#define ABTMODE 0x17
#define UNDMODE 0x1b
#define SYSMODE 0x1f

// Status-register updates of the start-up: read CPSR, replace one field of the
// control byte, write the control byte back. A flag value of 1 disables that
// interrupt class in the core, 0 enables it.
#define SET_OPMODE(mode) port::write_cpsr_c((port::read_cpsr() & ~0x1fu) | ((mode)&0x1fu))
#define SET_IRQFLAG(value) port::write_cpsr_c((port::read_cpsr() & ~0x80u) | (((value)&1u) << 7))
#define SET_FIQFLAG(value) port::write_cpsr_c((port::read_cpsr() & ~0x40u) | (((value)&1u) << 6))

// Processor clock in Hz: CLKIN in the loaded image, 64000000 once sys_init has
// set the PLL. The console divisor and the timer settings are computed from it.
extern uint32 mclk;

void sys_init(void);
void* getmem(uint32 nbytes);  // word-aligned bump allocator; never fails
void sleep(void);             // IDLE: the core stops until the next interrupt

void port_init(void);
void install_dummy_isr(void);
void show_sys_info(void);

// Report "\n\n*** ERROR FATAL: <msg>\n*** DIRECCION: 0x<addr>" on the console,
// then blink code (its low four bits) on the display and both LEDs until reset.
extern "C" [[noreturn]] void fatalerror(uint8 code, const char* msg, uint32 addr);

#define SYS_DECLARE_DUMMY(src, off, code, sub) extern "C" void isr_##src##_dummy(void);
SYS_DEFAULT_HANDLERS(SYS_DECLARE_DUMMY)
#undef SYS_DECLARE_DUMMY

// The image's link-time figures, which the banner prints and getmem starts from.
struct sys_image_layout {
  uint32 code_start, code_end, code_size;
  uint32 data_start, data_end, data_size;
  uint32 total_size, image_end;
};
sys_image_layout sys_layout(void);

#if !defined(FIRMWARE_TARGET)
// Host tests: the figures of an imaginary image; the allocator starts again
// from its end.
void sys_set_layout(const sys_image_layout& layout);
#endif

#endif  // __ASSEMBLER__
