#!/usr/bin/env bash
# Figures of the clock itself (despertador.elf), counted by the emulator:
#   fw.image_bytes                    _total_size of the image: code, constants,
#                                     initialised and zero-initialised data (the
#                                     framebuffer not counted)
#   fw.load_bytes                     what loading the image writes: code, constants
#                                     and initialised data, the bytes of
#                                     despertador.bin (the framebuffer and the
#                                     zero-initialised data are cleared, not loaded)
#   fw.isr_rtc_instructions           the costliest tick on the main screen over a
#                                     minute change (second 0 blanks the fields),
#                                     from the handler's entry to its return
#   fw.isr_rtc_typical_instructions   the median tick of that minute
#   fw.pintarMenu_instructions        the first main screen, entry to return
#   fw.tts_frontend_instructions      the XTREME alarm text, from the entry of
#                                     iis_textToSpeech to its first iis_playwawFile
#   fw.irq_stack_peak_bytes           the IRQ stack's deepest point over the soak
#                                     (tests/system/soak.sh, seed 1, 24 h)
#   emu.boot_seconds                  wall time of a scripted boot to the main
#                                     screen, the tone included
#   emu.clock_hours_per_second        virtual hours per wall second of the clock
#                                     idling on its main screen
#   test.soak_seconds                 wall time of that soak (the longest test),
#                                     run and checks
# usage: app.sh [--help] [--no-soak]   (BUILD: the build directory, default build)
set -uo pipefail
. "$(dirname "$0")/prologue.bash"
soak=1
if [ "${1:-}" = --no-soak ]; then
  soak=0
elif [ -n "${1:-}" ]; then
  echo "app.sh: unknown option '$1' (--help)" >&2
  exit 2
fi
emu="$BUILD/bin/s3cev40"
elf="$BUILD/firmware/despertador.elf"
check="$BUILD/bin/system_check"
bench_need app.sh "$emu" "$elf" "$check"
status=0

# The figures come from the checker (tests/system/check/), which knows the
# firmware's functions and symbols; it also names what each run traces.
"$check" bench-image "$elf" || status=1
# The file sizes of the loadable segments: the bytes a loader (or GDB's load) writes.
load=0
while read -r size; do load=$((load + size)); done < <(arm-none-eabi-readelf -lW "$elf" | awk '$1 == "LOAD" { print $5 }')
if [ "$load" -gt 0 ]; then
  echo "fw.load_bytes $load bytes"
else
  echo "app.sh: no loadable segment in $elf" >&2
  status=1
fi

# Boot at 23:59:00, then a minute and a half on the main screen.
boot() {
  printf '%s\n' 'wait-console "  - Dia: " within 5s' "type \"$1\"" 'wait-console "  - Segundo: "' calibrate
}
{
  boot '3\n2\n24\n23\n59\n0\n'
  echo 'wait 90s'
} >"$tmp/ticks.scn"
if opts=$("$check" bench-prepare "$elf" ticks) && mapfile -t calls <<<"$opts" &&
  quiet "$emu" --script "$tmp/ticks.scn" --console-out /dev/null --trace "$tmp/ticks.jsonl" "${calls[@]}" "$elf"; then
  "$check" bench-ticks "$elf" "$tmp/ticks.jsonl" || status=1
else
  echo "app.sh: the tick run failed" >&2
  status=1
fi

# An XTREME alarm for 10:31, saved at once after the boot at 10:30:30.
{
  boot '3\n2\n24\n10\n30\n30\n'
  for step in 'wait 4s' 'touch 210 15 for 200ms' 'wait 3s' 'touch 250 100 for 200ms' 'wait 2s' \
    'touch 150 200 for 200ms' 'wait 2s' 'touch 240 70' 'wait 300ms' 'touch 150 200 for 200ms' 'wait 40s'; do
    echo "$step"
  done
} >"$tmp/xtreme.scn"
if opts=$("$check" bench-prepare "$elf" tts) && mapfile -t calls <<<"$opts" &&
  quiet "$emu" --touch-x 30,987 --touch-y 30,986 --script "$tmp/xtreme.scn" --console-out /dev/null \
    --trace "$tmp/xtreme.jsonl" "${calls[@]}" "$elf"; then
  "$check" bench-tts "$elf" "$tmp/xtreme.jsonl" || status=1
else
  echo "app.sh: the XTREME run failed" >&2
  status=1
fi

# Wall time of the boot alone, and of the boot and three idle hours.
now() { date +%s.%N; }
{
  boot '3\n2\n24\n10\n0\n0\n'
  echo 'wait 4s'
  echo 'expect-pixel 210 15 15'
} >"$tmp/boot.scn"
{
  cat "$tmp/boot.scn"
  echo 'wait 3h'
} >"$tmp/idle.scn"
t0=$(now)
quiet "$emu" --script "$tmp/boot.scn" --console-out /dev/null "$elf" || status=1
t1=$(now)
quiet "$emu" --script "$tmp/idle.scn" --console-out /dev/null "$elf" || status=1
t2=$(now)
awk -v a="$t0" -v b="$t1" -v c="$t2" 'BEGIN {
  printf "emu.boot_seconds %.3f s\n", b - a
  printf "emu.clock_hours_per_second %.2f h/s\n", 3 / ((c - b) - (b - a))
}'

if [ $soak = 1 ]; then
  s0=$(now)
  out=$(SYSTEM_CHECK="$check" bash tests/system/soak.sh "$emu" "$elf" 1 24 2>/dev/null | grep '^soak.irq_stack_peak_bytes')
  s1=$(now)
  if [ -n "$out" ]; then
    echo "fw.irq_stack_peak_bytes ${out#soak.irq_stack_peak_bytes }"
    awk -v a="$s0" -v b="$s1" 'BEGIN { printf "test.soak_seconds %.1f s\n", b - a }'
  else
    echo "app.sh: the soak failed" >&2
    status=1
  fi
fi
exit $status
