#!/bin/bash
# Bad input to the time options and commands: status 2 and a message that says
# what is wrong (and on which script line) before the image runs.
# usage: time_errors.sh S3CEV40 IMAGE.elf WORKDIR
set -u
emu=$1 image=$2 work=$3
mkdir -p "$work"
fail=0
# option | script text ('' for none) | text the message must contain
while IFS='|' read -r opt script want; do
  args=()
  [ -n "$opt" ] && args+=($opt)
  if [ -n "$script" ]; then
    printf '%b' "$script" >"$work/errors.scn"
    args+=(--script "$work/errors.scn")
  fi
  "$emu" "${args[@]}" --for 1ms "$image" >/dev/null 2>"$work/errors.err"
  rc=$?
  if [ $rc -ne 2 ] || ! grep -qF -- "$want" "$work/errors.err"; then
    echo "time_errors: [$opt] [$script]: status $rc (want 2), message: $(cat "$work/errors.err")" >&2
    fail=1
  fi
done <<'CASES'
--rtc 2013-02-30||'2013-02-30': no such day in that month
--rtc 1999-12-31||2000 to 2099
--rtc tomorrow||expected YYYY-MM-DD
--rtc 2013-01-01T25:00||time out of
|wait 1ms\nexpect-elapsed 1s\n|line 2: expected expect-elapsed MIN MAX
|expect-elapsed 2s 1s\n|line 1: expected expect-elapsed MIN MAX
|expect-time soon later\n|line 1: expected expect-time MIN MAX
|mark now\n|line 1: mark takes no arguments
|expect-rtc\n|line 1: expected expect-rtc
CASES
exit $fail
