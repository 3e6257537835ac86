@ bench_cpu's loop, counted: per iteration a copy of 4096 words from
@ 0x0c200000 to 0x0c300000, then 160 x 120 bytes painted at 0x0c400000 with
@ (x ^ y) & 15.
  .syntax unified
  .arm
  .text
  .global bench_main
bench_main:
  push {r4-r9, lr}
  mov r9, r0
outer:
  subs r9, r9, #1
  bmi done
  mov r0, #0x0c300000
  mov r1, #0x0c200000
  mov r2, #4096
copy:
  ldr r3, [r1], #4
  str r3, [r0], #4
  subs r2, r2, #1
  bne copy
  mov r4, #0x0c400000
  mov r5, #0
py:
  mov r6, #0
px:
  eor r7, r6, r5
  and r7, r7, #15
  add r8, r6, r5, lsl #8
  strb r7, [r4, r8]
  add r6, r6, #1
  cmp r6, #160
  blt px
  add r5, r5, #1
  cmp r5, #120
  blt py
  b outer
done:
  pop {r4-r9, lr}
  bx lr
