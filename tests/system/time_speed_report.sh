#!/bin/bash
# --speed-report: the virtual time since the script's last mark (or since the
# start without one), and a wall time for it.
# usage: time_speed_report.sh S3CEV40 IMAGE.elf WORKDIR
set -u
emu=$1 image=$2 work=$3
mkdir -p "$work"
fail=0
# script text ('' for none: a run of --for 1s) | the virtual time the report must give
while IFS='|' read -r script want; do
  args=(--for 1s)
  if [ -n "$script" ]; then
    printf '%b' "$script" >"$work/speed.scn"
    args=(--script "$work/speed.scn")
  fi
  "$emu" --speed-report "${args[@]}" --console-out /dev/null "$image" >/dev/null 2>"$work/speed.err"
  rc=$?
  line=$(grep 'speed since the mark' "$work/speed.err")
  if [ $rc -ne 0 ] || ! grep -qE "speed since the mark: $want s of virtual time in [0-9]+\.[0-9]{6} s of wall time \([0-9]+ x\)" <<<"$line"; then
    echo "time_speed_report: [$script]: status $rc, want $want s, got: $(cat "$work/speed.err")" >&2
    fail=1
  fi
done <<'CASES'
|1\.000000
wait 1s\nmark\nwait 2500ms\n|2\.500000
mark\nwait 300ms\nmark\nwait 700ms\n|0\.700000
CASES
exit $fail
