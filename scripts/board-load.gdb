# Loads the clock and its three data images into a real S3CEV40 through
# OpenOCD (scripts/openocd-s3cev40.cfg), then starts it.
#
#   openocd -f interface/<your probe>.cfg -f scripts/openocd-s3cev40.cfg &
#   gdb-multiarch -x scripts/board-load.gdb build/firmware/despertador.elf
#
# OpenOCD's GDB port is 3333; another (the emulator's empty board, see
# docs/board.md) is set before the script runs:
#   gdb-multiarch -ex 'set $board_port = 1234' -x scripts/board-load.gdb ...
#
# The board's own boot monitor in flash must have run once after power-up: it
# sets up the SDRAM controller, the stacks and the exception dispatch through
# the RAM vector table at 0x0c7fff00. So: reset the board, let the monitor run,
# then halt it and load over it.

set architecture armv4t
set endian little
if $_isvoid($board_port)
  set $board_port = 3333
end
eval "target extended-remote localhost:%d", $board_port

monitor reset run
monitor sleep 1000
monitor halt

# The watchdog runs from power-up; the monitor normally stops it. Make sure.
monitor mww 0x01d30000 0

echo Loading the program at 0x0c100000...\n
load
# GDB's load writes the bytes the ELF holds: code, constants, initialised data.
# The framebuffer and the zero-initialised data after it hold no bytes in the
# file; clear them as the monitor's loader does (from _lcdbuffer_start to
# _bss_end, in words).
eval "monitor mww 0x%x 0 %u", (unsigned) &_lcdbuffer_start, ((unsigned) &_bss_end - (unsigned) &_lcdbuffer_start) / 4
echo Loading welcome.bmp at 0x0c120000, tone.raw at 0x0c130000, syllables.bin at 0x0c200000...\n
restore build/assets/welcome.bmp binary 0x0c120000
restore build/assets/tone.raw binary 0x0c130000
restore build/assets/syllables.bin binary 0x0c200000

# Start main in supervisor mode with IRQ and FIQ disabled, as the monitor does.
set $cpsr = 0xd3
set $pc = main
echo Starting main. The banner appears on UART0 at 115200 8N1.\n
continue
