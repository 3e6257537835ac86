#!/usr/bin/env bash
# A fault in the first-boot image and the fatal-error report it ends in.
#
# usage: boot_fatal.sh EMULATOR IMAGE.elf NM SCENARIO HANDLER DIGIT OFFSET
#   SCENARIO  a scenario in which @BOOT_IDLE@ stands for the address of the idle
#             loop (symbol boot_idle) and @RESUME@ for the address reported
#   HANDLER   the default handler expected in the report (isr_UNDEF_dummy)
#   DIGIT     the code shown on the display while it blinks (1, A, ...)
#   OFFSET    the reported address less boot_idle, in bytes
#
# Checks: exit status 3; the console ends with exactly the report; the trace's
# fatal event names the handler and the address; after it, the digit and both
# LEDs blink together (digit with both lit, blank with both dark) with on and
# off phases of one steady length.
set -euo pipefail
# Any board risk but the clock's own ends the run (board_risks.allow).
. "$(dirname "$0")/risk_options.sh"

if [[ $# -ne 7 || $1 == --help ]]; then
  echo "usage: $0 EMULATOR IMAGE.elf NM SCENARIO HANDLER DIGIT OFFSET" >&2
  exit 2
fi
emu=$1 elf=$2 nm=$3 scenario=$4 handler=$5 digit=$6 offset=$7
for f in "$emu" "$elf" "$scenario"; do
  [[ -f $f ]] || { echo "$0: $f: no such file" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

idle=$("$nm" "$elf" | awk '$3 == "boot_idle" { print $1 }')
[[ -n $idle ]] || { echo "$0: $elf has no symbol boot_idle" >&2; exit 2; }
idle=$((16#$idle))
resume=$(printf '%x' $((idle + offset)))
sed -e "s/@BOOT_IDLE@/$(printf '0x%08x' "$idle")/g" -e "s/@RESUME@/$resume/g" "$scenario" >"$work/scenario"

status=0
"$emu" "${board_risk_options[@]}" --script "$work/scenario" --trace "$work/trace" --console-out "$work/console" "$elf" \
  >"$work/stdout" 2>"$work/stderr" || status=$?
fail() {
  echo "FAIL: $*" >&2
  echo "--- emulator stderr:" >&2
  cat "$work/stderr" >&2
  exit 1
}
[[ $status -eq 3 ]] || fail "exit status $status, expected 3 (the firmware faulted)"

report=$'\n\n*** ERROR FATAL: ejecutando '"$handler"$'\n*** DIRECCION: 0x'"$resume"
tail_bytes=$(tail -c "${#report}" "$work/console"; echo x)
[[ ${tail_bytes%x} == "$report" ]] || fail "the console does not end with the report: $(tail -c 120 "$work/console" | od -c | head -8)"

grep -q "\"ev\":\"fatal\",\"message\":\"ejecutando $handler\",\"address\":\"$resume\"" "$work/trace" ||
  fail "no fatal event for $handler at $resume in the trace: $(grep '"fatal"' "$work/trace" || true)"

# From the first display change on: each display change comes with both LEDs
# at the same instant, lit with the digit and dark with the blank display.
awk -v digit="$digit" '
  function field(name,   m) {
    if (match($0, "\"" name "\":(\"[^\"]*\"|[^,}]*)")) {
      m = substr($0, RSTART + length(name) + 3, RLENGTH - length(name) - 3)
      gsub(/"/, "", m)
      return m
    }
    return ""
  }
  /"ev":"digit"/ {
    t = field("t") + 0; shows = field("shows")
    if (n > 0 && !(left_t == prev_t && right_t == prev_t)) bad = bad sprintf("LEDs not with the display at %.6f\n", prev_t)
    expect = (n % 2 == 0) ? digit : "blank"
    if (shows != expect) bad = bad sprintf("display shows %s at %.6f, expected %s\n", shows, t, expect)
    times[n++] = t; prev_t = t; want_on = (shows != "blank") ? "true" : "false"; left_t = right_t = -1
    next
  }
  /"ev":"led"/ && n > 0 {
    t = field("t") + 0; led = field("led"); on = field("on")
    if (on != want_on) bad = bad sprintf("%s LED on=%s at %.6f with the display %s\n", led, on, t, (want_on == "true") ? digit : "blank")
    if (t - prev_t > 1e-5) bad = bad sprintf("%s LED changes %.6f s after the display\n", led, t - prev_t)
    if (led == "left") left_t = prev_t; else if (led == "right") right_t = prev_t
  }
  END {
    if (n < 10) bad = bad sprintf("only %d display changes\n", n)
    # Steady: every phase within 1 %% of the first.
    for (i = 2; i < n; i++) {
      d = times[i] - times[i - 1]; d0 = times[1] - times[0]
      if (d < d0 * 0.99 || d > d0 * 1.01) bad = bad sprintf("phase %d lasts %.6f s, the first %.6f s\n", i, d, d0)
    }
    if (bad != "") { printf "%s", bad; exit 1 }
    printf "%d display changes, phases of %.1f ms\n", n, (times[1] - times[0]) * 1000
  }' "$work/trace" >"$work/blink" || fail "blink: $(head -20 "$work/blink")"

echo "$handler at 0x$resume, digit $digit: $(cat "$work/blink")"
