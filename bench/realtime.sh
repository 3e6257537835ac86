#!/usr/bin/env bash
# How much faster than real time the clock (despertador.elf) runs in the
# emulator while it works, virtual seconds per wall second:
#   emu.speaking_realtime   25 s of the XTREME alarm's exhortation (polling the
#                           IIS FIFO between software delays)
#   emu.touch_realtime      600 s with a touch every second on the main screen
#                           (the touch driver's delays and the ADC)
# Each is the wall time of the scenario less that of its start alone (boot,
# calibration, setting the alarm), the best of 7 runs of each taken in turn. The
# speech itself now takes about a millisecond of wall time, less than one run of
# the start varies by on a loaded machine: below 1 ms the figure says 25000 x.
# usage: realtime.sh [--help]   (BUILD: the build directory, default build)
set -uo pipefail
. "$(dirname "$0")/prologue.bash"
emu="$BUILD/bin/s3cev40"
elf="$BUILD/firmware/despertador.elf"
bench_need realtime "$emu" "$elf"

boot() {
  printf '%s\n' 'wait-console "  - Dia: " within 5s' "type \"$1\"" 'wait-console "  - Segundo: "' calibrate 'wait 4s'
}
# The alarm rings at 10:31:00, 30 s after the boot; 31 s is a second into it.
{
  boot '3\n2\n24\n10\n30\n30\n'
  for step in 'touch 210 15 for 200ms' 'wait 3s' 'touch 250 100 for 200ms' 'wait 2s' 'touch 150 200 for 200ms' \
    'wait 2s' 'touch 240 70' 'wait 300ms' 'touch 150 200 for 200ms' 'wait 16s'; do
    echo "$step"
  done
} >"$tmp/speak0.scn"
{
  cat "$tmp/speak0.scn"
  echo 'wait 25s'
} >"$tmp/speak.scn"
boot '3\n2\n24\n7\n5\n0\n' >"$tmp/touch0.scn"
{
  cat "$tmp/touch0.scn"
  for _ in $(seq 600); do printf 'touch 309 224 for 100ms\nwait 900ms\n'; done
} >"$tmp/touch.scn"

# The wall time of one run of a scenario.
wall() {
  local t0 t1
  t0=$(date +%s.%N)
  "$emu" --touch-x 30,987 --touch-y 30,986 --script "$1" --console-out /dev/null "$elf" 2>/dev/null || return 1
  t1=$(date +%s.%N)
  awk -v a="$t0" -v c="$t1" 'BEGIN { print c - a }'
}
# The best wall times of 7 runs of the start and of the whole scenario, taken
# in turn (a change in the machine's load falls on both alike).
best_pair() {
  local a b ta tb
  for _ in 1 2 3 4 5 6 7; do
    ta=$(wall "$1") && tb=$(wall "$2") || return 1
    a=$(awk -v t="$ta" -v b="${a:-}" 'BEGIN { print (b == "" || t < b) ? t : b }')
    b=$(awk -v t="$tb" -v b="${b:-}" 'BEGIN { print (b == "" || t < b) ? t : b }')
  done
  echo "$a $b"
}
status=0
for kind in speak touch; do
  pair=$(best_pair "$tmp/${kind}0.scn" "$tmp/$kind.scn") || {
    echo "realtime: the $kind scenario failed" >&2
    status=1
    continue
  }
  read -r t0 t1 <<<"$pair"
  name=speaking seconds=25
  [ $kind = touch ] && name=touch seconds=600
  awk -v a="$t0" -v b="$t1" -v s="$seconds" -v n="$name" 'BEGIN {
    d = b - a; if (d < 0.001) d = 0.001
    printf "emu.%s_realtime %.0f x\n", n, s / d
  }'
done
exit $status
