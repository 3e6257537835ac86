#!/bin/bash
# Fast-forward (idle loops, counting loops, polls of device registers that
# say when they change, frames of the polled sound playback run in one step)
# changes nothing the firmware can observe: the same scenario gives the same
# trace, the same console output, the same sound (the codec's output,
# --audio-out, and the frames leaving the IIS FIFO, --iis-out) and the same
# board at the end (--save-state) with and without --no-skip.
# usage: time_skip.sh [--batched] S3CEV40 IMAGE.elf SCENARIO WORKDIR [PATTERN [EMULATOR ARGS...]]
#   --batched: the run with skipping must have run playback frames in one
#   step (--skip-report), so the comparison covers them.
#   PATTERN: a text the trace must hold, so the run exercised what it is
#   meant to (default: an RTC alarm, "ev":"rtc.alarm").
set -u
batched=0
if [ "${1:-}" = --batched ]; then
  batched=1
  shift
fi
if [ $# -lt 4 ]; then
  sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
emu=$1 image=$2 scenario=$3 work=$4
pattern=${5:-'"ev":"rtc.alarm"'}
shift $(($# < 5 ? $# : 5))
mkdir -p "$work"
status=0
for mode in skip no-skip; do
  flag=""
  [ "$mode" = no-skip ] && flag=--no-skip
  "$emu" $flag "$@" --skip-report --script "$scenario" --trace "$work/$mode.trace" \
    --console-out "$work/$mode.console" --audio-out "$work/$mode.wav" --iis-out "$work/$mode.iis" \
    --save-state "$work/$mode.state" "$image" 2>"$work/$mode.err"
  rc=$?
  if [ $rc -ne 0 ]; then
    echo "time_skip: the $mode run failed with status $rc:" >&2
    cat "$work/$mode.err" >&2
    status=1
  fi
done
[ $status -eq 0 ] || exit 1
if ! grep -qF "$pattern" "$work/skip.trace"; then
  echo "time_skip: the scenario's trace has no $pattern; it does not exercise what it is meant to" >&2
  exit 1
fi
frames=$(sed -n 's/.*fast-forward: \([0-9]*\) frames.*/\1/p' "$work/skip.err")
if [ $batched = 1 ] && ! [ "${frames:-0}" -gt 0 ]; then
  echo "time_skip: the run with skipping ran no playback frames in one step (${frames:-no report})" >&2
  exit 1
fi
for kind in trace console wav iis state; do
  if ! cmp -s "$work/skip.$kind" "$work/no-skip.$kind"; then
    echo "time_skip: the ${kind}s differ with and without --no-skip (first difference):" >&2
    diff "$work/skip.$kind" "$work/no-skip.$kind" | head -6 >&2
    exit 1
  fi
done
echo "time_skip: $(wc -l <"$work/skip.trace") trace lines, $(wc -c <"$work/skip.console") console bytes," \
  "$(wc -c <"$work/skip.wav") bytes of sound, $(wc -c <"$work/skip.iis") of IIS frames and the saved board" \
  "identical (${frames:-0} playback frames run in one step)"
