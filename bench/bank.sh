#!/usr/bin/env bash
# The syllable bank and the speech made of it:
#   bank.misfit_slots         voiced slots nearer another syllable of the inventory than their
#                             own, against espeak-ng's rendering (voicecheck bank); must be 0
#   bank.edge_clicks          slots whose first or last sample is further than 16 LSB from 0
#   bank.loudness_spread_db   RMS of the loudest voiced slot less that of the quietest
#   speech.duration_ratio     five fixed sentences spoken through say.elf in the emulator,
#                             their sounding time against that of espeak-ng's own rendering of
#                             the same sentences with the bank's voice (first to last sounding
#                             frame, summed over the five)
# usage: bank.sh   (BUILD: the build directory, default build; BANK: the bank, default
#                  BUILD/assets/syllables.bin)
set -uo pipefail
. "$(dirname "$0")/prologue.bash"
bank=${BANK:-$BUILD/assets/syllables.bin}
check="$BUILD/bin/voicecheck" emu="$BUILD/bin/s3cev40" elf="$BUILD/firmware/say.elf"
bench_need bank "$check" "$emu" "$elf" "$bank"

"$check" bank --bench "$bank" || { echo "bank: voicecheck failed" >&2; exit 1; }

sentences=(
  "Son las cuatro horas y cinco minutos."
  "Hoy es martes, dia once de marzo."
  "La alarma sonara a las siete y media."
  "Aplicar o cancelar la programacion."
  "Despierta, que ya es hora de levantarse."
)
clock=0 espeak=0
for s in "${sentences[@]}"; do
  printf 'type "%s\\n"\nwait-console "OK\\n" within 60s\nquit\n' "$s" >"$tmp/say.scn"
  "$emu" --script "$tmp/say.scn" --load "$bank@0x0c200000" --iis-out "$tmp/clock.raw" \
    --console-out /dev/null "$elf" >"$tmp/emu.out" 2>&1 || { cat "$tmp/emu.out" >&2; exit 1; }
  "$check" espeak "$s" "$tmp/espeak.wav" || exit 1
  clock=$(awk -v a="$clock" -v b="$("$check" span "$tmp/clock.raw")" 'BEGIN { print a + b }')
  espeak=$(awk -v a="$espeak" -v b="$("$check" span "$tmp/espeak.wav")" 'BEGIN { print a + b }')
done
awk -v c="$clock" -v e="$espeak" 'BEGIN { printf "speech.duration_ratio %.3f ratio\n", c / e }'
