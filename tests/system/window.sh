#!/usr/bin/env bash
# The window under a virtual X display: a person's session, scripted. Starts
# the clock in its window, answers the date dialogue on the console, clicks
# through the calibration and onto "Ajustes" with the mouse, then compares a
# screenshot of the window's LCD area with the emulator's own PNG (F12).
#   window.sh S3CEV40 IMAGE.elf WINDOW_SHOT_CHECK
set -euo pipefail
emu=$1 elf=$2 check=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf '3\n2\n24\n7\n5\n0\n' >answers

cat >session.sh <<'EOS'
set -euo pipefail
emu=$1 elf=$2
"$emu" --window --scale 2 --console-in answers --for 60s "$elf" >console.txt 2>emu.err &
pid=$!
wid=$(timeout 20 xdotool search --sync --name S3CEV40 | head -1)
# A touch: press at LCD pixel (x, y) of the scale-2 window, hold, release.
tap() {
  xdotool mousemove --window "$wid" $((16 + 2 * $1)) $((16 + 2 * $2))
  xdotool mousedown 1
  sleep 0.3
  xdotool mouseup 1
  sleep "${3:-0.8}"
}
sleep 1.5
tap 1 1            # calibration: top-left corner
tap 318 238        # bottom-right corner
tap 160 120 6      # the cross; then the welcome picture and the tone
tap 100 200 3      # "Ajustes": says its name, then the settings screen
xdotool key --window "$wid" F12
sleep 0.5
import -window "$wid" shot.png
xdotool key --window "$wid" Escape
wait "$pid"
EOS
xvfb-run -a -s "-screen 0 1024x768x24" bash session.sh "$emu" "$elf"
if ! grep -q "Introduzca nueva hora" console.txt; then
  echo "the console dialogue did not run:"; cat console.txt emu.err; exit 1
fi
[ -f lcd-000.png ] || { echo "F12 saved no PNG"; cat emu.err; exit 1; }
"$check" shot.png lcd-000.png 2
