@ Boot monitor of the emulated S3CEV40 board (ROM at 0x00000000).
@
@ - Exception vectors at 0x00-0x1c. Undefined instruction, SWI, prefetch and
@   data abort, IRQ (non-vectored mode) and FIQ jump through their slots of the
@   RAM vector table at 0x0c7fff00 (+0x04, +0x08, +0x0c, +0x10, +0x18, +0x1c).
@ - Vectored IRQ mode: the interrupt controller sends the core to the source's
@   vector (0x20 EINT0 ... 0xc0 ADC); each holds a branch to a stub that jumps
@   through the source's slot at 0x0c7fff20 + 4 * bit.
@ - Every stub keeps all registers, LR and SPSR as the exception left them, so
@   a handler returns with the exception's own return (subs pc, lr, #4 for IRQ).
@ - Reset: stops the watchdog (running from power-on), gives each mode a stack,
@   points every slot at a ROM trap (until the program installs its own
@   handlers), and enters the program in supervisor mode with IRQ and FIQ
@   disabled. The entry address is the word at 0x100, written there by the
@   emulator's loader. A return from the program ends in a ROM trap; with no
@   program (entry 0) the monitor waits in a loop of its own.
@
@ Stacks, from the top of SDRAM down, below the RAM vector table:
@   UND  0x0c7fff00-0x0c7ffb00 (1 KiB)    ABT 0x0c7ffb00-0x0c7ff700 (1 KiB)
@   FIQ  0x0c7ff700-0x0c7ff300 (1 KiB)    IRQ 0x0c7ff300-0x0c7ef300 (64 KiB)
@   SVC  0x0c7ef300-0x0c7df300 (64 KiB)   SYS/USR from 0x0c7df300 down to the
@   syllable bank's end (0x0c7b0000).
        .syntax unified
        .arm
        .section .text

        .equ ISR_TABLE,   0x0c7fff00
        .equ WTCON,       0x01d30000
        .equ STACK_UND,   0x0c7fff00
        .equ STACK_ABT,   0x0c7ffb00
        .equ STACK_FIQ,   0x0c7ff700
        .equ STACK_IRQ,   0x0c7ff300
        .equ STACK_SVC,   0x0c7ef300
        .equ STACK_SYS,   0x0c7df300
        .equ MODE_FIQ, 0x11
        .equ MODE_IRQ, 0x12
        .equ MODE_SVC, 0x13
        .equ MODE_ABT, 0x17
        .equ MODE_UND, 0x1b
        .equ MODE_SYS, 0x1f
        .equ NO_INT,   0xc0          @ I and F set

@ Jump through a RAM vector slot keeping every register: the slot's content is
@ stored in a stack word reserved above the saved r0, and both come back in one
@ load-multiple.
        .macro via slot
        sub     sp, sp, #4
        stmfd   sp!, {r0}
        ldr     r0, =\slot
        ldr     r0, [r0]
        str     r0, [sp, #4]
        ldmfd   sp!, {r0, pc}
        .endm

        .global _start
_start:
        b       reset                   @ 0x00
        b       undef_stub              @ 0x04
        b       swi_stub                @ 0x08
        b       pabort_stub             @ 0x0c
        b       dabort_stub             @ 0x10
        b       unexpected              @ 0x14 reserved
        b       irq_stub                @ 0x18
        b       fiq_stub                @ 0x1c
        @ Vectored IRQ mode, one vector per source (INTPND bit in brackets).
        b       src25                   @ 0x20 EINT0 (25)
        b       src24                   @ 0x24 EINT1
        b       src23                   @ 0x28 EINT2
        b       src22                   @ 0x2c EINT3
        b       src21                   @ 0x30 EINT4/5/6/7
        b       src20                   @ 0x34 TICK
        b       unexpected              @ 0x38
        b       unexpected              @ 0x3c
        b       src19                   @ 0x40 ZDMA0
        b       src18                   @ 0x44 ZDMA1
        b       src17                   @ 0x48 BDMA0
        b       src16                   @ 0x4c BDMA1
        b       src15                   @ 0x50 WDT
        b       src14                   @ 0x54 UERR0/1
        b       unexpected              @ 0x58
        b       unexpected              @ 0x5c
        b       src13                   @ 0x60 TIMER0
        b       src12                   @ 0x64 TIMER1
        b       src11                   @ 0x68 TIMER2
        b       src10                   @ 0x6c TIMER3
        b       src9                    @ 0x70 TIMER4
        b       src8                    @ 0x74 TIMER5
        b       unexpected              @ 0x78
        b       unexpected              @ 0x7c
        b       src7                    @ 0x80 URXD0
        b       src6                    @ 0x84 URXD1
        b       src5                    @ 0x88 IIC
        b       src4                    @ 0x8c SIO
        b       src3                    @ 0x90 UTXD0
        b       src2                    @ 0x94 UTXD1
        b       unexpected              @ 0x98
        b       unexpected              @ 0x9c
        b       src1                    @ 0xa0 RTC alarm
        .rept 7
        b       unexpected              @ 0xa4-0xbc
        .endr
        b       src0                    @ 0xc0 ADC
        .rept 15
        b       unexpected              @ 0xc4-0xfc
        .endr

        @ 0x100: the program's entry address, written by the loader.
        .global entry_point
entry_point:
        .word   0

@ Traps at fixed addresses (the emulator names them when the core idles
@ there): 0x104 an exception or interrupt with no handler installed, 0x108 a
@ return from the program. 0x10c: no program (an entry address of 0), the
@ monitor waits, its set-up done, for a debugger to load one and start it.
        .global unexpected
unexpected:
        b       unexpected
        .global program_returned
program_returned:
        b       program_returned
        .global no_program
no_program:
        b       no_program

reset:
        ldr     r0, =WTCON
        mov     r1, #0
        str     r1, [r0]

        msr     cpsr_c, #(MODE_UND | NO_INT)
        ldr     sp, =STACK_UND
        msr     cpsr_c, #(MODE_ABT | NO_INT)
        ldr     sp, =STACK_ABT
        msr     cpsr_c, #(MODE_FIQ | NO_INT)
        ldr     sp, =STACK_FIQ
        msr     cpsr_c, #(MODE_IRQ | NO_INT)
        ldr     sp, =STACK_IRQ
        msr     cpsr_c, #(MODE_SYS | NO_INT)
        ldr     sp, =STACK_SYS
        msr     cpsr_c, #(MODE_SVC | NO_INT)
        ldr     sp, =STACK_SVC

        @ Slots 0x04..0x84 lead to the ROM trap until the program sets them;
        @ the reset slot holds the reset vector.
        ldr     r0, =ISR_TABLE
        mov     r1, #0
        str     r1, [r0], #4
        ldr     r1, =unexpected
        mov     r2, #33
1:      str     r1, [r0], #4
        subs    r2, r2, #1
        bne     1b

        mov     r0, #0
        mov     r1, #0
        mov     r2, #0
        mov     r3, #0
        ldr     r12, =entry_point
        ldr     r12, [r12]
        cmp     r12, #0
        beq     no_program
        ldr     lr, =program_returned
        bx      r12

undef_stub:  via ISR_TABLE + 0x04
swi_stub:    via ISR_TABLE + 0x08
pabort_stub: via ISR_TABLE + 0x0c
dabort_stub: via ISR_TABLE + 0x10
irq_stub:    via ISR_TABLE + 0x18
fiq_stub:    via ISR_TABLE + 0x1c
        .ltorg

        .irp bit, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25
src\bit:     via ISR_TABLE + 0x20 + 4 * \bit
        .endr
        .ltorg
