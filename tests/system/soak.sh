#!/usr/bin/env bash
# soak.sh: a day of the clock in the emulator, generated from a seed.
#
#   soak.sh [--help] EMULATOR IMAGE SEED [HOURS]
#
# The scenario: the clock set to 28 February of year 24 at 12:00:00, then HOURS
# (default 24) virtual hours of random touches on and off the controls of every
# screen; every half hour an alarm is set through the screens (TONO, VOZ and
# XTREME in turn) and falls due while the main, volume, kind, time or cancel
# screen is open (in turn); between them the clock idles on the main or the
# volume screen. The run is --strict.
#
# Checks, from the run's trace: no fatal-error report and no unmapped or
# unmodelled access; every screen change is one the state machine has (so the
# screen state stays one of the six); after every touch handled on the main
# screen, the next redraw shows the RTC's time within one second; every kind of
# alarm rang on every one of those five screens. Reported: the touches, the
# alarms, and the IRQ stack's high-water mark (the emulator paints the stack at
# load and reports how much of it was ever written).
#
# The scenario and the checks are the checker's (system_check soak-prepare and
# soak-verify): SYSTEM_CHECK names it, default system_check beside EMULATOR.
# SOAK_KEEP=DIR keeps the run in DIR.
set -euo pipefail
# Any board risk but the clock's own ends the run (board_risks.allow).
. "$(dirname "$0")/risk_options.sh"

if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
if [ $# -lt 3 ] || [ $# -gt 4 ]; then
  echo "usage: soak.sh EMULATOR IMAGE SEED [HOURS] (--help for more)" >&2
  exit 2
fi
emu=$1 image=$2 seed=$3 hours=${4:-24}
check=${SYSTEM_CHECK:-$(dirname "$emu")/system_check}
for f in "$emu" "$image" "$check"; do
  [ -e "$f" ] || { echo "soak.sh: no such file: $f" >&2; exit 2; }
done
case $seed in '' | *[!0-9]*) echo "soak.sh: SEED must be a number, got '$seed'" >&2; exit 2 ;; esac
case $hours in '' | *[!0-9]*) echo "soak.sh: HOURS must be a number, got '$hours'" >&2; exit 2 ;; esac

work=${SOAK_KEEP:-$(mktemp -d "${TMPDIR:-/tmp}/soak.XXXXXX")}
mkdir -p "$work"
[ -n "${SOAK_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

# --- the scenario, then the run -----------------------------------------------
prepared=$("$check" soak-prepare "$image" "$seed" "$hours" "$work")
mapfile -t calls <<<"$prepared"
status=0
"$emu" "${board_risk_options[@]}" --strict --stack-report --touch-x 30,987 --touch-y 30,986 --script "$work/soak.scn" --trace "$work/trace.jsonl" \
  --console-out "$work/console.txt" "${calls[@]}" "$image" 2>"$work/stderr.txt" || status=$?
if [ $status -ne 0 ]; then
  echo "soak.sh: the emulator ended with status $status" >&2
  tail -5 "$work/stderr.txt" >&2
  exit 1
fi

# --- the checks ---------------------------------------------------------------
"$check" soak-verify "$image" "$work"
