#!/usr/bin/env bash
# Instructions per call of the framebuffer's bulk routines, counted by the
# emulator on lcdbench.elf (each call sits between two traced bench_mark calls):
#   fw.lcd_clear_instructions           the whole 38,400-byte framebuffer
#   fw.putchar_x2_instructions          the slowest of the placements below
#   fw.putchar_x2_{aligned,even,odd}_instructions   a 16x32 cell at x = 8, 52, 53
# Every count includes the routine's return.
# usage: fw_lcd.sh   (BUILD: the build directory, default build)
set -uo pipefail
. "$(dirname "$0")/prologue.bash"
emu="$BUILD/bin/s3cev40"
elf="$BUILD/firmware/lcdbench.elf"
bench_need fw_lcd "$emu" "$elf"
"$emu" --for 100ms --trace "$tmp/trace.jsonl" --trace-call bench_mark --trace-call lcd_clear \
  --trace-call lcd_putchar_x2 --console-out /dev/null "$elf" || { echo "fw_lcd: the run failed" >&2; exit 1; }
grep '"ev":"call"' "$tmp/trace.jsonl" | sed 's/.*"fn":"\([a-z_0-9]*\)".*"insns":\([0-9]*\).*/\1 \2/' | awk '
  # A routine runs from its entry to the next bench_mark entry, less that call.
  $1 != "bench_mark" { fn = $1; start = $2; next }
  fn != "" { count[++n] = $2 - start - 1; name[n] = fn; fn = "" }
  END {
    if (n != 4 || name[1] != "lcd_clear") { print "fw_lcd: unexpected trace" > "/dev/stderr"; exit 1 }
    printf "fw.lcd_clear_instructions %d instructions\n", count[1]
    worst = count[2]; for (i = 3; i <= 4; i++) if (count[i] > worst) worst = count[i]
    printf "fw.putchar_x2_instructions %d instructions\n", worst
    printf "fw.putchar_x2_aligned_instructions %d instructions\n", count[2]
    printf "fw.putchar_x2_even_instructions %d instructions\n", count[3]
    printf "fw.putchar_x2_odd_instructions %d instructions\n", count[4]
  }'
