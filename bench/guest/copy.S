@ A block copy as a C library's memcpy does it: eight words at a time with
@ LDM/STM, then the bytes of the tail one by one. Per iteration 65,543 bytes
@ from 0x0c200000 to 0x0c300000: 2,048 blocks of 32 bytes, then 7 bytes.
  .syntax unified
  .arm
  .text
  .global bench_main
bench_main:
  push {r4-r11, lr}
  mov r11, r0
again:
  subs r11, r11, #1
  bmi done
  mov r0, #0x0c300000
  mov r1, #0x0c200000
  ldr r2, =65536 + 7
words:
  subs r2, r2, #32
  ldmiage r1!, {r3-r10}
  stmiage r0!, {r3-r10}
  bgt words
  adds r2, r2, #32
  beq again
tail:
  ldrb r3, [r1], #1
  strb r3, [r0], #1
  subs r2, r2, #1
  bne tail
  b again
done:
  pop {r4-r11, lr}
  bx lr
  .ltorg
