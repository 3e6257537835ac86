@ The peers' guest programs start here, at 0x0c100000 in SVC mode: a stack,
@ bench_main(bench_iterations), then bench_exit ends the run by ARM
@ semihosting (SYS_EXIT, application exit): qemu stops there, the other
@ runners stop at the address of bench_exit. bench_iterations is the word at
@ 0x0c100004, which each runner sets before the start.
  .syntax unified
  .arm
  .section .text.start, "ax"
  .global _start
_start:
  b 1f
  .global bench_iterations
bench_iterations:
  .word 1
1:
  ldr sp, =0x0c7ffff0
  ldr r0, bench_iterations
  ldr r1, =bench_main
  mov lr, pc
  bx r1
  .global bench_exit
bench_exit:
  mov r0, #0x18
  ldr r1, =0x20026
  svc 0x123456
2:
  b 2b
  .ltorg
