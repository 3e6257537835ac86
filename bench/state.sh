#!/usr/bin/env bash
# Save states of the clock on its main screen (after the date dialogue and the
# calibration):
#   emu.state_restore_seconds   wall time of a whole run that restores the state
#                               and stops: the program's start, the image and
#                               data images loaded, the state read and applied
#                               (the best of five)
#   emu.state_bytes             the state file's size
# usage: state.sh   (BUILD: the build directory, default build)
set -uo pipefail
. "$(dirname "$0")/prologue.bash"
emu="$BUILD/bin/s3cev40"
elf="$BUILD/firmware/despertador.elf"
bench_need state "$emu" "$elf"
printf 'wait-console "Dia: " within 5s\ntype "24\\n12\\n25\\n7\\n30\\n0\\n"\ncalibrate\nwait 5s\n' >"$tmp/main.scn"
quiet "$emu" --script "$tmp/main.scn" --save-state "$tmp/main.state" --console-out /dev/null "$elf" </dev/null ||
  { echo "state: the run to the main screen failed" >&2; exit 1; }
best=
for _ in 1 2 3 4 5; do
  t0=$(date +%s.%N)
  quiet "$emu" --restore "$tmp/main.state" --for 0s --console-out /dev/null "$elf" </dev/null ||
    { echo "state: the restore failed" >&2; exit 1; }
  t1=$(date +%s.%N)
  best=$(awk -v a="$t0" -v b="$t1" -v best="$best" 'BEGIN { t = b - a; print (best == "" || t < best) ? t : best }')
done
printf 'emu.state_restore_seconds %.3f s\n' "$best"
echo "emu.state_bytes $(stat -c %s "$tmp/main.state") bytes"
