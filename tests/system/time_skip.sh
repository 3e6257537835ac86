#!/bin/bash
# Idle fast-forward changes nothing the firmware can observe: the same scenario
# gives the same trace and the same console output with and without --no-skip.
# usage: time_skip.sh S3CEV40 IMAGE.elf SCENARIO WORKDIR
set -u
emu=$1 image=$2 scenario=$3 work=$4
mkdir -p "$work"
status=0
for mode in skip no-skip; do
  flag=""
  [ "$mode" = no-skip ] && flag=--no-skip
  "$emu" $flag --script "$scenario" --trace "$work/$mode.trace" --console-out "$work/$mode.console" "$image" \
    2>"$work/$mode.err"
  rc=$?
  if [ $rc -ne 0 ]; then
    echo "time_skip: the $mode run failed with status $rc:" >&2
    cat "$work/$mode.err" >&2
    status=1
  fi
done
[ $status -eq 0 ] || exit 1
if ! grep -q '"ev":"rtc.alarm"' "$work/skip.trace"; then
  echo "time_skip: the scenario's trace has no alarm; it does not exercise the RTC events" >&2
  exit 1
fi
for kind in trace console; do
  if ! cmp -s "$work/skip.$kind" "$work/no-skip.$kind"; then
    echo "time_skip: the ${kind}s differ with and without --no-skip (first difference):" >&2
    diff "$work/skip.$kind" "$work/no-skip.$kind" | head -6 >&2
    exit 1
  fi
done
echo "time_skip: $(wc -l <"$work/skip.trace") trace lines and $(wc -c <"$work/skip.console") console bytes identical"
