#!/usr/bin/env bash
# The window under a virtual X display, used as a person uses it, through
# scripts/run-clock as `make run` starts it:
#  1. The quick path (make run): with no typing the clock reaches its main
#     screen; a real short click (5 ms between the button's down and up) on
#     "Ajustes" opens the settings screen (the LCD PNG equals the README's
#     picture) and its name is heard at the level the speaker model documents;
#     a long press on "MEDIO" moves the arrow and says "Volumen medio" near
#     -6 dBFS; a drag that starts on "APLICAR" still goes back; a typed p and
#     r neither pause nor reset the board; F4 runs at 10x, F1 pauses, F5 held
#     runs as fast as possible, F8 and F7 turn the volume down and mute (the
#     title says each); F12 numbers its PNGs after the ones already in the
#     folder; F6 saves a state that restores to the main screen; the window's
#     LCD area equals the PNG; what the window hands the sound device is the
#     speaker's sound.
#  2. DIALOGUE=1: the date typed as digits into the console pane answers the
#     dialogue, short clicks on the calibration marks calibrate, Ctrl+R resets.
# The window is looked for once it is mapped and stays: SDL may create and
# replace a first window at start-up.
#   window.sh S3CEV40_BUILD_DIR REPO WINDOW_SHOT_CHECK WAV_PEAK
# WINDOW_TEST_KEEP=DIR keeps the screenshots, sounds and logs there.
set -euo pipefail
if [ "${1:-}" = --help ] || [ $# -lt 4 ]; then
  sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'
  [ "${1:-}" = --help ] && exit 0 || exit 2
fi
if [ "${1:-}" != --inside ]; then
  # Xvfb takes a free display itself (-displayfd) and says which: tests that
  # start at the same moment never share one, as xvfb-run -a's guesses can.
  number=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$number" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 200); do [ -s "$number" ] && break; sleep 0.05; done
  n=$(tr -d '\n' <"$number")
  rm -f "$number"
  [ -n "$n" ] || { echo "FAIL: Xvfb did not start"; kill "$xvfb" 2>/dev/null; exit 1; }
  rc=0
  DISPLAY=:$n bash "$0" --inside "$@" || rc=$?
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null || true
  exit $rc
fi
shift
build=$1 repo=$2 check=$3 peak=$4
work=$(mktemp -d)
keep() { [ -n "${WINDOW_TEST_KEEP:-}" ] && mkdir -p "$WINDOW_TEST_KEEP" && cp -r "$work"/. "$WINDOW_TEST_KEEP"/; rm -rf "$work"; }
trap keep EXIT
cd "$work"
status=0
fail() { echo "FAIL: $*"; status=1; }

# The emulator's window once it is mapped, named and the same a few looks in a row.
find_window() {
  local pid=$1 id prev="" same=0
  for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || return 1
    id=$(xdotool search --all --onlyvisible --pid "$pid" --name '^S3CEV40' 2>/dev/null | tail -1 || true)
    if [ -n "$id" ] && xdotool getwindowgeometry "$id" >/dev/null 2>&1; then
      if [ "$id" = "$prev" ]; then same=$((same + 1)); else same=0 prev=$id; fi
      if [ $same -ge 3 ]; then echo "$id"; return 0; fi
    fi
    sleep 0.1
  done
  return 1
}
# Screen pixel (x, y) of the LCD in the scale-2 window.
at() { xdotool mousemove --window "$wid" $((16 + 2 * $1)) $((16 + 2 * $2)); }
click() { at "$1" "$2"; xdotool mousedown 1; sleep 0.005; xdotool mouseup 1; }
# F12, and the PNG it saved (the newest in the folder).
shots=shots
shot() {
  local before
  before=$(ls "$shots" 2>/dev/null | wc -l)
  xdotool key --window "$wid" F12
  for _ in $(seq 50); do [ "$(ls "$shots" 2>/dev/null | wc -l)" -gt "$before" ] && break; sleep 0.1; done
  sleep 0.2
  echo "$shots/$(ls "$shots" | sort | tail -1)"
}
# Pixels of two PNGs that differ, in a WxH+X+Y region (the whole picture without one).
differ() {
  local a=$1 b=$2 r=${3:-}
  if [ -n "$r" ]; then
    convert "$a" -crop "$r" +repage "a.png"; convert "$b" -crop "$r" +repage "b.png"; a=a.png b=b.png
  fi
  compare -metric AE "$a" "$b" null: 2>&1 | cut -d' ' -f1
}
# Polls F12 until the region matches the reference, at most N tries.
wait_screen() {
  local ref=$1 region=$2 n=$3 s
  for _ in $(seq "$n"); do
    s=$(shot)
    [ "$(differ "$s" "$ref" "$region")" = 0 ] && { echo "$s"; return 0; }
    sleep 1
  done
  echo "$s"
  return 1
}
# The grey of one pixel of a PNG (0 black .. 255 white).
pixel() { convert "$1" -format "%[fx:round(255*p{$2,$3}.r)]" info:; }
# Polls F12 until pixel (x, y) is black, at most N tries.
wait_black() {
  local x=$1 y=$2 n=$3 s
  for _ in $(seq "$n"); do
    s=$(shot)
    [ "$(pixel "$s" "$x" "$y")" = 0 ] && { echo "$s"; return 0; }
    sleep 0.5
  done
  echo "$s"
  return 1
}
# Waits until a file holds a text, at most N tenths of a second.
wait_text() { for _ in $(seq "$3"); do grep -q -- "$2" "$1" && return 0; sleep 0.1; done; return 1; }
virtual_seconds() { xdotool getwindowname "$wid" | sed -n 's/^S3CEV40 - \([0-9]*\):\([0-9]*\):\([0-9]*\) .*/\1 \2 \3/p' |
  awk '{ print $1 * 3600 + $2 * 60 + $3 }'; }
ajustes_box=180x60+15+170  # the main screen's "Ajustes" button: no digits in it

# ---- 1. The quick path --------------------------------------------------------------------
mkdir shots
printf 'earlier' >shots/lcd-004.png
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/host.raw" BUILD="$build" "$repo/scripts/run-clock" --for 48h \
  --screenshot-dir "$work/shots" --state-dir "$work/states" --audio-out-amplified "$work/amp.wav" \
  --trace "$work/trace.jsonl" >console.txt 2>emu.err </dev/null &
pid=$!
wid=$(find_window "$pid") || { echo "FAIL: no window"; cat emu.err; exit 1; }
if s=$(wait_screen "$repo/docs/screens/main.png" "$ajustes_box" 30); then
  echo "ok: the main screen with no typing ($s)"
else
  fail "the main screen never came ($s)"; cat emu.err
fi
# F6 on the main screen: the whole board in a save state, which a headless run
# restores to the same screen.
xdotool key --window "$wid" F6
if wait_text emu.err "saved the board in $work/states/state-000.s3state" 50 &&
  "$build/bin/s3cev40" --restore states/state-000.s3state --for 0s --lcd-out restored.png \
    --console-out /dev/null "$build/firmware/despertador.elf" </dev/null 2>restore.err &&
  [ "$(differ restored.png "$repo/docs/screens/main.png" "$ajustes_box")" = 0 ]; then
  echo "ok: F6 saved the main screen, and it restores"
else
  fail "F6: no save state of the main screen that restores: $(tail -2 emu.err) $(cat restore.err 2>/dev/null)"
fi
[ "$(cat shots/lcd-004.png)" = earlier ] || fail "F12 overwrote an earlier screenshot"
[ -f shots/lcd-005.png ] || fail "F12 did not number after lcd-004.png: $(ls shots)"
grep -q "Introduzca la fecha actual" console.txt || fail "the firmware never asked for the date"
grep -q "quick start: typing the date" emu.err || fail "the quick start did not say what it did"

click 100 200  # "Ajustes", as short as a touchpad tap
if s=$(wait_screen "$repo/docs/screens/ajustes.png" 320x240+0+0 15); then
  echo "ok: a 5 ms click opened Ajustes"
else
  fail "after a short click on Ajustes $(differ "$s" "$repo/docs/screens/ajustes.png") pixels differ from the settings screen"
fi
# What the window shows of a still screen is the PNG, pixel for pixel.
import -window "$wid" window.png
"$check" window.png "$s" 2 || fail "the window's LCD area differs from its PNG"

at 259 100; xdotool mousedown 1; sleep 1.5; xdotool mouseup 1  # a long press on "MEDIO"
if wait_black 258 140 20 >/dev/null; then
  echo "ok: a long press chose MEDIO"
else
  fail "no arrow under MEDIO after a long press"
fi
sleep 3  # "Volumen medio" is said

at 150 200; xdotool mousedown 1  # a drag from "APLICAR" off the button
for x in 160 180 200 230 260 290 310; do sleep 0.08; at "$x" 150; done
xdotool mouseup 1
if s=$(wait_screen "$repo/docs/screens/main.png" "$ajustes_box" 8); then
  echo "ok: a drag from APLICAR went back to the main screen"
else
  fail "a drag from APLICAR did not go back ($s)"
fi

before=$(virtual_seconds)
xdotool windowfocus --sync "$wid" 2>/dev/null || true
xdotool type --delay 80 "pr"
sleep 2
after=$(virtual_seconds)
if [ -n "$before" ] && [ -n "$after" ] && [ "$after" -gt "$before" ]; then
  echo "ok: typing p and r did not pause (virtual $before s -> $after s)"
else
  fail "virtual time stood still after typing p and r ($before -> $after)"
fi
import -window "$wid" window-typed.png

# Speed and volume, as the title shows them.
title() { xdotool getwindowname "$wid"; }
xdotool key --window "$wid" F4
sleep 0.3; t0=$(virtual_seconds); sleep 2; t1=$(virtual_seconds)
[[ "$(title)" == *" 10x ("* ]] && [ $((t1 - t0)) -ge 8 ] && echo "ok: F4 runs at 10x ($t0 s -> $t1 s in 2 s)" ||
  fail "F4: $t0 s -> $t1 s in 2 s, title $(title)"
[[ "$(title)" == *"silent above 2x"* ]] || fail "the title does not say the sound is off at 10x: $(title)"
xdotool key --window "$wid" F1
sleep 0.3; t0=$(virtual_seconds); sleep 1; t1=$(virtual_seconds)
[[ "$(title)" == *paused* ]] && [ "$t0" = "$t1" ] && echo "ok: F1 pauses" || fail "F1: $t0 s -> $t1 s, $(title)"
xdotool key --window "$wid" F1
xdotool key --window "$wid" F2
sleep 0.3; t0=$(virtual_seconds)
xdotool keydown --window "$wid" F5; sleep 0.5; xdotool keyup --window "$wid" F5
sleep 0.3; t1=$(virtual_seconds)
[ $((t1 - t0)) -ge 60 ] && [[ "$(title)" == *" 1x ("* ]] &&
  echo "ok: F5 held ran as fast as possible ($t0 s -> $t1 s in half a second), then 1x again" ||
  fail "F5 held: $t0 s -> $t1 s, then $(title)"
xdotool key --window "$wid" F8
sleep 0.3; [[ "$(title)" == *"vol 90%"* ]] || fail "F8: $(title)"
xdotool key --window "$wid" F7
sleep 0.3; [[ "$(title)" == *muted* ]] && echo "ok: F8 turns the volume down, F7 mutes" || fail "F7: $(title)"
xdotool key --window "$wid" ctrl+q
wait "$pid" || fail "the quick-path run ended with status $?"
[ "$(grep -c "Introduzca la fecha actual" console.txt)" = 1 ] || fail "typing p and r reset the board"
# The trace has the window's touches as a script's: the drag's moves among them.
drag=$(grep '"touch.press"' trace.jsonl | grep -c '"y":150' || true)
[ "$drag" -ge 3 ] && echo "ok: the stylus followed the drag ($drag moves traced)" ||
  fail "the drag's moves are not in the trace ($drag)"

# The sound: the tone (2.58 s) at MEDIO, then "Ajustes" at the working step
# BAJO, then "Volumen medio" at MEDIO. The speaker's figures (board/uda1341ts.h):
# tone -6.0, "Ajustes" -24.1, "Volumen medio" -7.4 dBFS, nothing clipped.
level() { "$peak" "$@" | awk '{ print $2 }'; }
# "Ajustes" alone lasts as long as in a headless run of the same touch.
printf 'wait-console "  - Dia: " within 5s\ntype "3\\n2\\n24\\n7\\n5\\n0\\n"\ncalibrate\nwait 8s\ntouch 100 200\nwait 3s\nquit\n' >ajustes.scn
"$build/bin/s3cev40" --script ajustes.scn --audio-out-amplified ajustes.wav --console-out /dev/null \
  "$build/firmware/despertador.elf" >/dev/null 2>&1 || fail "the headless run of Ajustes failed"
end=$("$peak" ajustes.wav | awk '{ print $NF }')
tone=$(level amp.wav 0 2.58) ajustes=$(level amp.wav 2.58 "$end") medio=$(level amp.wav "$end" 1000)
echo "speaker: tone $tone dBFS, \"Ajustes\" $ajustes dBFS (at BAJO), then $medio dBFS (at MEDIO)"
awk -v a="$ajustes" 'BEGIN { exit !(a >= -27 && a <= -21) }' || fail "\"Ajustes\" peaks at $ajustes dBFS"
awk -v a="$medio" 'BEGIN { exit !(a >= -9 && a <= -4) }' || fail "\"Volumen medio\" peaks at $medio dBFS"
"$peak" amp.wav | grep -q 'clipped 0 ' || fail "the speaker clipped: $("$peak" amp.wav)"
host=$(level --raw 31250 host.raw)
awk -v h="$host" 'BEGIN { exit !(h >= -7 && h <= -5) }' && echo "ok: the window played the speaker at $host dBFS" ||
  fail "the sound device got a peak of $host dBFS, not the speaker's -6"

# ---- 2. DIALOGUE=1: typing and short clicks ------------------------------------------------
DIALOGUE=1 BUILD="$build" "$repo/scripts/run-clock" --for 120s --screenshot-dir "$work/shots2" \
  >console2.txt 2>emu2.err </dev/null &
pid=$!
wid=$(find_window "$pid") || { echo "FAIL: no window"; cat emu2.err; exit 1; }
wait_text console2.txt "Introduzca la fecha actual" 100 || fail "the firmware never asked for the date"
xdotool windowfocus --sync "$wid" 2>/dev/null || true
for a in 3 2 24 7 5 0; do
  xdotool type --delay 60 "$a"
  xdotool key Return
  sleep 0.3
done
wait_text console2.txt "Introduzca nueva hora" 100 || fail "the typed answers did not reach the firmware"
# Each mark clicked once it shows, as a person would (a pixel of it, then where to click).
shots=shots2
for m in "1 1 0 0" "318 238 319 239" "160 118 160 120"; do
  set -- $m
  wait_black "$1" "$2" 40 >/dev/null || fail "the calibration mark at $3,$4 never showed"
  sleep 0.3
  click "$3" "$4"
done
if s=$(wait_screen "$repo/docs/screens/main.png" 320x200+0+40 20); then
  echo "ok: typed 3 2 24 7 5 0 and calibrated with short clicks: the main screen of 3-2-24 7:05"
else
  fail "after typing the dialogue and clicking the marks the main screen differs from the README's ($s)"
fi
import -window "$wid" window2.png
xdotool key --window "$wid" ctrl+r
for _ in $(seq 100); do [ "$(grep -c "Introduzca la fecha actual" console2.txt)" = 2 ] && break; sleep 0.1; done
[ "$(grep -c "Introduzca la fecha actual" console2.txt)" = 2 ] && echo "ok: Ctrl+R reset the board" ||
  fail "Ctrl+R did not reset the board"
xdotool key --window "$wid" ctrl+q
wait "$pid" || fail "the DIALOGUE=1 run ended with status $?"
exit $status
