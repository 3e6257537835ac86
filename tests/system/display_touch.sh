#!/usr/bin/env bash
# tstest.elf after a calibration: the welcome bitmap appears as authored (the
# LCD snapshot equals build/assets/welcome.bmp pixel for pixel, compared with
# ImageMagick), and ts_getpos returns the touched pixel within +-1 px at points
# across the whole screen.
# usage: display_touch.sh EMULATOR TSTEST_ELF WELCOME_BMP
set -uo pipefail
# Any board risk but the clock's own ends the run (board_risks.allow).
. "$(dirname "$0")/risk_options.sh"
if [ "${1:-}" = --help ] || [ $# -ne 3 ]; then
  sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'
  [ "${1:-}" = --help ] && exit 0 || exit 2
fi
emu=$1 elf=$2 bmp=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

xs=(0 1 2 40 80 120 159 160 161 200 240 280 317 318 319)
ys=(0 1 2 60 119 120 121 180 237 238 239)
{
  echo 'calibrate'
  echo 'wait-console "tstest: wallpaper\n" within 2s'
  echo "snapshot $tmp/wallpaper.png"
  for y in "${ys[@]}"; do
    for x in "${xs[@]}"; do
      echo "touch $x $y"
      echo "wait-console \"touch \" within 1s"
      echo "wait 150ms"
    done
  done
  echo 'wait 200ms'
  echo 'quit'
} >"$tmp/touch.scn"

if ! "$emu" "${board_risk_options[@]}" --script "$tmp/touch.scn" --console-out "$tmp/console" "$elf" >"$tmp/emu.out" 2>&1; then
  echo "FAIL: the scenario failed:"
  cat "$tmp/emu.out"
  exit 1
fi
status=0

diff=$(compare -metric AE "$bmp" "$tmp/wallpaper.png" null: 2>&1)
diff=${diff%% *}  # some versions add the normalised count in brackets
if [ "$diff" != 0 ]; then
  echo "FAIL: the LCD differs from $bmp in $diff pixels"
  status=1
else
  echo "ok: the wallpaper shows as authored"
fi

for y in "${ys[@]}"; do for x in "${xs[@]}"; do echo "$x $y"; done; done >"$tmp/touched"
grep '^touch ' "$tmp/console" | cut -d' ' -f2,3 >"$tmp/reported"
if [ "$(wc -l <"$tmp/reported")" -ne "$(wc -l <"$tmp/touched")" ]; then
  echo "FAIL: $(wc -l <"$tmp/touched") touches, $(wc -l <"$tmp/reported") positions reported"
  exit 1
fi
paste -d' ' "$tmp/touched" "$tmp/reported" | awk '
  function abs(v) { return v < 0 ? -v : v }
  { if (abs($1 - $3) > 1 || abs($2 - $4) > 1) { printf "FAIL: touched (%d,%d), ts_getpos gave (%d,%d)\n", $1, $2, $3, $4; bad++ }
    worst = abs($1 - $3) > worst ? abs($1 - $3) : worst; worst = abs($2 - $4) > worst ? abs($2 - $4) : worst }
  END { if (bad) exit 1; printf "ok: %d touches, each within %d px\n", NR, worst }' || status=1
exit $status
