#!/usr/bin/env bash
# app_run.sh: runs one clock scenario in the emulator and checks what the clock
# said and played, in order, and what it showed, against the scenario's own
# expectations.
#
#   app_run.sh EMULATOR IMAGE CHECKER WELCOME_BMP SCENARIO.scn [EMULATOR OPTIONS...]
#
# CHECKER is build/bin/system_check (tests/system/check/), which knows the
# firmware's font, memory map and synthesiser from its own sources; WELCOME_BMP
# the welcome bitmap loaded beside the image.
#
# In the scenario, besides the emulator's commands:
#   @SYMBOL@            replaced by the address of SYMBOL in IMAGE (poke @SELECCION@ 7)
#   @NAME@              replaced by VALUE where an option @NAME=VALUE follows the
#                       scenario (one scenario, several cases)
#   # say "TEXT"        the clock speaks TEXT (one iis_textToSpeech call; ISO-8859-1
#                       bytes as \xHH); checked as the syllable slots it plays
#   # tone              the clock plays the alarm tone once (iis_play of the tone)
#   # vol N             the clock sets the codec volume to N
#   # alarm             the alarm handler runs
#   # args OPTIONS      more emulator options for this scenario
# Everything the clock plays, every volume change and every alarm between
# power-up and the end of the run must match these lines, in this order.
#
# Screen checks, on the picture of the last `snapshot NAME.png` above them:
#   # text X Y "TEXT"   8x16 cells from (X, Y): black glyphs on white, exactly
#   # text2 X Y "TEXT"  the same in 16x32 cells
#   # box X0 Y0 X1 Y1   a black frame two pixels thick on these edges
#   # white X0 Y0 X1 Y1 / # black X0 Y0 X1 Y1   every pixel of the rectangle
#   # arrow K           the choice arrow under column K, the other two strips blank
#   # steppers          the four arrowheads of the time screen
#   # welcome           the whole screen is the welcome bitmap
# A failure names the scenario line. APP_KEEP=DIR keeps the run in DIR.
set -euo pipefail

if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  sed -n '2,33p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
if [ $# -lt 5 ]; then
  echo "usage: app_run.sh EMULATOR IMAGE CHECKER WELCOME_BMP SCENARIO.scn [EMULATOR OPTIONS...]" \
    "(--help for more)" >&2
  exit 2
fi
emu=$1 image=$2 check=$3 welcome=$4 scenario=$5
shift 5
defs=()
opts=()
for a in "$@"; do
  case $a in
    @*=*) defs+=("$a") ;;
    *) opts+=("$a") ;;
  esac
done
for f in "$emu" "$image" "$check" "$welcome" "$scenario"; do
  [ -e "$f" ] || { echo "app_run.sh: no such file: $f" >&2; exit 2; }
done

if [ -n "${APP_KEEP:-}" ]; then
  work=$APP_KEEP
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/app_run.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
name=$(basename "$scenario" .scn)

# run.scn, and the options that trace what the clock plays (and the scenario's # args).
prepared=$("$check" app-prepare "$image" "$scenario" "$work" "${defs[@]}")
mapfile -t checks <<<"$prepared"

status=0
"$emu" --strict --script "$work/run.scn" --trace "$work/trace.jsonl" --console-out "$work/console.txt" \
  "${checks[@]}" "${opts[@]}" "$image" || status=$?
if [ $status -ne 0 ]; then
  echo "app_run.sh: $name: the emulator ended with status $status; console tail:" >&2
  tail -c 600 "$work/console.txt" >&2 || true
  exit $status
fi

"$check" app-verify "$image" "$scenario" "$work" "$welcome"
