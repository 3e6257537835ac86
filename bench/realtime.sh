#!/usr/bin/env bash
# How much faster than real time the clock (despertador.elf) runs in the
# emulator while it works, virtual seconds per wall second:
#   emu.speaking_realtime   25 s of the XTREME alarm's exhortation (polling the
#                           IIS FIFO between software delays)
#   emu.touch_realtime      600 s with a touch every second on the main screen
#                           (the touch driver's delays and the ADC)
# Each is the virtual time after the scenario's start (boot, calibration,
# setting the alarm) over the wall time it took, as the emulator measures it
# itself from a `mark` (--speed-report), the best of 7 runs: the speech now
# takes a few milliseconds of wall time, less than one run of the start varies
# by, so a difference of whole runs' times could not resolve it.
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
  echo mark
  echo 'wait 25s'
} >"$tmp/speak.scn"
boot '3\n2\n24\n7\n5\n0\n' >"$tmp/touch0.scn"
{
  cat "$tmp/touch0.scn"
  echo mark
  for _ in $(seq 600); do printf 'touch 309 224 for 100ms\nwait 900ms\n'; done
} >"$tmp/touch.scn"

# The speed after the mark of one run of a scenario (virtual seconds per
# wall second).
speed() {
  "$emu" --touch-x 30,987 --touch-y 30,986 --speed-report --script "$1" --console-out /dev/null "$elf" \
    2>"$tmp/speed.err" || return 1
  sed -n 's/.*speed since the mark: \([0-9.]*\) s of virtual time in \([0-9.]*\) s of wall time.*/\1 \2/p' \
    "$tmp/speed.err" | awk 'NF == 2 && $2 > 0 { print $1 / $2; ok = 1 } END { exit !ok }'
}
status=0
for kind in speak touch; do
  best=""
  for _ in 1 2 3 4 5 6 7; do
    v=$(speed "$tmp/$kind.scn") || {
      best=""
      break
    }
    best=$(awk -v v="$v" -v b="$best" 'BEGIN { print (b == "" || v > b) ? v : b }')
  done
  if [ -z "$best" ]; then
    echo "realtime: the $kind scenario failed" >&2
    status=1
    continue
  fi
  name=speaking
  [ $kind = touch ] && name=touch
  awk -v v="$best" -v n="$name" 'BEGIN { printf "emu.%s_realtime %.0f x\n", n, v }'
done
exit $status
