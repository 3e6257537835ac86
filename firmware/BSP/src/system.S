@ The default handlers of the RAM vector table. Each is entered as if straight
@ from the exception vector, so its link register is the one the exception set:
@ it saves the registers it uses, takes that link register less the handler's
@ correction (the address at which the exception would resume) and ends in
@ fatalerror(code, "ejecutando isr_<source>_dummy", address), which never
@ returns.
#include "system.h"

        .syntax unified
        .arm

        .macro default_handler src, code, sub
        .section .text.isr_\src\()_dummy, "ax", %progbits
        .global isr_\src\()_dummy
        .type isr_\src\()_dummy, %function
        .balign 4
isr_\src\()_dummy:
        stmfd   sp!, {r0-r3, r12, lr}
        sub     r2, lr, #\sub
        mov     r0, #\code
        ldr     r1, =msg_\src
        bl      fatalerror
        .ltorg
        .size isr_\src\()_dummy, . - isr_\src\()_dummy

        .section .rodata.isr_\src\()_dummy, "a", %progbits
msg_\src:
        .asciz "ejecutando isr_\src\()_dummy"
        .endm

#define SYS_DEFINE_DUMMY(src, off, code, sub) default_handler src, code, sub;
SYS_DEFAULT_HANDLERS(SYS_DEFINE_DUMMY)
