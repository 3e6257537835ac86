// The Embest S3CEV40 board: memory map, RAM vector table, what is wired to the
// external interrupt lines.
#pragma once

#include "common_types.h"
#include "port.h"
#include "s3c44b0x.h"

#define CPU "S3C44B0X"
#define CLKIN 8000000u  // crystal into the PLL, Hz

#define ROM_START_ADDRESS 0x00000000u
#define ROM_END_ADDRESS 0x001fffffu
#define ROM_SIZE (ROM_END_ADDRESS - ROM_START_ADDRESS + 1)
#define RAM_START_ADDRESS 0x0c000000u
#define RAM_END_ADDRESS 0x0c7fffffu
#define RAM_SIZE (RAM_END_ADDRESS - RAM_START_ADDRESS + 1)

// Seven-segment display latch, a write-only byte in the nGCS1 bank.
#define SEGS_ADDRESS 0x02140000u
inline constexpr port::reg8<SEGS_ADDRESS> SEGS{};

// Data images loaded into SDRAM beside the program.
#define WELCOME_ADDRESS 0x0c120000u
#define TONE_ADDRESS 0x0c130000u
#define SYLLABLES_ADDRESS 0x0c200000u
#define SYLLABLE_SLOT_SIZE 0x8000u

// RAM vector table: one handler address per exception and interrupt source.
// Sources sit at 0x0c7fff20 + 4 * bit.
#define ISR_TABLE_ADDRESS 0x0c7fff00u
#define ISR_SLOT(off) inline constexpr port::vector_slot<ISR_TABLE_ADDRESS + (off)>
ISR_SLOT(0x00) pISR_RESET{};
ISR_SLOT(0x04) pISR_UNDEF{};
ISR_SLOT(0x08) pISR_SWI{};
ISR_SLOT(0x0c) pISR_PABORT{};
ISR_SLOT(0x10) pISR_DABORT{};
ISR_SLOT(0x18) pISR_IRQ{};
ISR_SLOT(0x1c) pISR_FIQ{};
ISR_SLOT(0x20) pISR_ADC{};
ISR_SLOT(0x24) pISR_RTC{};
ISR_SLOT(0x28) pISR_UTXD1{};
ISR_SLOT(0x2c) pISR_UTXD0{};
ISR_SLOT(0x30) pISR_SIO{};
ISR_SLOT(0x34) pISR_IIC{};
ISR_SLOT(0x38) pISR_URXD1{};
ISR_SLOT(0x3c) pISR_URXD0{};
ISR_SLOT(0x40) pISR_TIMER5{};
ISR_SLOT(0x44) pISR_TIMER4{};
ISR_SLOT(0x48) pISR_TIMER3{};
ISR_SLOT(0x4c) pISR_TIMER2{};
ISR_SLOT(0x50) pISR_TIMER1{};
ISR_SLOT(0x54) pISR_TIMER0{};
ISR_SLOT(0x58) pISR_UERR01{};
ISR_SLOT(0x5c) pISR_WDT{};
ISR_SLOT(0x60) pISR_BDMA1{};
ISR_SLOT(0x64) pISR_BDMA0{};
ISR_SLOT(0x68) pISR_ZDMA1{};
ISR_SLOT(0x6c) pISR_ZDMA0{};
ISR_SLOT(0x70) pISR_TICK{};
ISR_SLOT(0x74) pISR_PB{};
ISR_SLOT(0x78) pISR_ETHERNET{};
ISR_SLOT(0x7c) pISR_TS{};
ISR_SLOT(0x80) pISR_KEYPAD{};
ISR_SLOT(0x84) pISR_USB{};
#undef ISR_SLOT

// External interrupt lines by what the board wires to them.
#define BIT_PB BIT_EINT4567  // push buttons (EINT4..7)
#define BIT_ETHERNET BIT_EINT3
#define BIT_TS BIT_EINT2  // touch screen pen-down
#define BIT_KEYPAD BIT_EINT1
#define BIT_USB BIT_EINT0

// EXTINTPND bits on this board.
#define BIT_IDE_DMACK BIT_EINT4
#define BIT_IDE_INTRQ BIT_EINT5
#define BIT_LEFTPB BIT_EINT6
#define BIT_RIGHTPB BIT_EINT7
