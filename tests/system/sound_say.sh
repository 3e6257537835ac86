#!/usr/bin/env bash
# say.elf speaks the worked examples of the speech pipeline. For each text:
#  - the images named by the iis_playwawFile call trace are the expected ones;
#  - the images recovered from the IIS capture are the same, and the capture is
#    exactly those images' samples back to back;
#  - no IIS underrun occurs while the utterance plays (polling mode keeps the
#    FIFO fed).
# Then the line limit: of a longer line only the first 1,999 bytes are spoken,
# the rest is dropped, and the next line is read whole.
# usage: sound_say.sh EMULATOR SAY_ELF ASSETS_DIR IIS2SLOTS SLOTS2WAV
set -uo pipefail
# Any board risk but the clock's own ends the run (board_risks.allow).
. "$(dirname "$0")/risk_options.sh"
if [ "${1:-}" = --help ] || [ $# -ne 5 ]; then
  sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
  [ "${1:-}" = --help ] && exit 0 || exit 2
fi
emu=$1 elf=$2 assets=$3 iis2slots=$4 slots2wav=$5
bank="$assets/syllables.bin"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cases=(
  "Alarma.|a la r ma punto"
  "Hoy es dia |o i espacio e s espacio di a espacio"
  "Programar alarma|pro gra ma r espacio a la r ma"
  "Siguiente|si gi e n te"
  "Volumen bajo|bo lu me n espacio ba jo"
  "Aceptar|a ze p ta r"
  "Guardar|gu a r da r"
  "12|u no Do s"
  "Iraq|i ra ra"
)

status=0
for c in "${cases[@]}"; do
  text=${c%%|*}
  expected=${c#*|}
  escaped=$(printf '%s' "$text" | od -An -v -tx1 | tr -s ' \n' ' ' | sed -e 's/^ //' -e 's/ $//' -e 's/ /\\x/g')
  cat >"$tmp/say.scn" <<SCN
type "\\x$escaped\\n"
wait-console "OK\\n" within 60s
expect-underruns 0
quit
SCN
  rm -f "$tmp/capture.raw" "$tmp/trace.jsonl"
  if ! "$emu" "${board_risk_options[@]}" --script "$tmp/say.scn" --iis-out "$tmp/capture.raw" --trace "$tmp/trace.jsonl" \
      --trace-call iis_playwawFile --console-out "$tmp/console" "$elf" >"$tmp/emu.out" 2>&1; then
    echo "FAIL \"$text\": the emulator run failed:"; cat "$tmp/emu.out"
    status=1
    continue
  fi
  # shellcheck disable=SC2046
  traced=$("$iis2slots" --slot-at $(grep '"fn":"iis_playwawFile"' "$tmp/trace.jsonl" |
    sed -e 's/.*"r0":\([0-9]*\).*/\1/') | tr '\n' ' ' | sed 's/ $//')
  recovered=$("$iis2slots" "$bank" "$tmp/capture.raw" | tr '\n' ' ' | sed 's/ $//')
  if [ "$traced" != "$expected" ]; then
    echo "FAIL \"$text\": traced images [$traced], expected [$expected]"; status=1
  fi
  if [ "$recovered" != "$expected" ]; then
    echo "FAIL \"$text\": images in the IIS capture [$recovered], expected [$expected]"; status=1
  fi
  # shellcheck disable=SC2086
  "$slots2wav" "$bank" "$tmp/expected.wav" $expected
  if ! cmp -s <(tail -c +45 "$tmp/expected.wav") "$tmp/capture.raw"; then
    echo "FAIL \"$text\": the IIS capture ($(wc -c <"$tmp/capture.raw") bytes) is not the images' samples" \
      "($(($(wc -c <"$tmp/expected.wav") - 44)) bytes)"
    status=1
  fi
  [ $status -eq 0 ] && echo "ok \"$text\": $expected"
done

# '#' is outside the vocabulary and plays nothing, so only the "sol" at the end
# of each line can be heard, and only as far as it lies within 1,999 bytes.
fill() { printf "%${1}s" "" | tr ' ' '#'; }
{
  echo "type \"$(fill 1996)sol\\n\""  # 1,999 bytes: all kept
  echo 'wait-console "OK\n" within 60s'
  echo "type \"$(fill 1997)sol\\n\""  # 2,000 bytes: the l dropped
  echo 'wait-console "OK\n" within 60s'
  echo "type \"$(fill 3000)sol\\n\""  # far longer: nothing heard
  echo 'wait-console "OK\n" within 60s'
  echo 'type "Alarma.\n"'
  echo 'wait-console "OK\n" within 60s'
  echo 'quit'
} >"$tmp/long.scn"
expected="so l so a la r ma punto"
if ! "$emu" "${board_risk_options[@]}" --script "$tmp/long.scn" --iis-out "$tmp/capture.raw" --console-out "$tmp/console" "$elf" \
    >"$tmp/emu.out" 2>&1; then
  echo "FAIL long lines: the emulator run failed:"; cat "$tmp/emu.out"
  exit 1
fi
recovered=$("$iis2slots" "$bank" "$tmp/capture.raw" | tr '\n' ' ' | sed 's/ $//')
if [ "$recovered" != "$expected" ]; then
  echo "FAIL long lines: heard [$recovered], expected [$expected]"; status=1
else
  echo "ok long lines: $expected"
fi
exit $status
