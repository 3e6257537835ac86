#!/usr/bin/env bash
# The same runs in both builds: each case runs the native s3cev40 and the
# WebAssembly build of the same command line under Node.js, each in a folder of
# its own, and compares their exit status, their messages and every file they
# leave (trace, console, sound files byte for byte; PNG snapshots picture for
# picture, since the two builds encode them differently).
# usage: node_same_run.sh S3CEV40 S3CEV40_NODE_JS REPO FW_DIR ASSETS_DIR NM
set -uo pipefail
if [ "${1:-}" = --help ] || [ $# -ne 6 ]; then
  sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
  [ "${1:-}" = --help ] && exit 0 || exit 2
fi
emu=$1 emu_js=$2 repo=$3 fw=$4 assets=$5 nm=$6
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
: >"$work/empty"

loads=(--load "$assets/welcome.bmp@0x0c120000" --load "$assets/tone.raw@0x0c130000"
       --load "$assets/syllables.bin@0x0c200000")
scn=$repo/tests/system
# The Node.js build reads its console from a file: its terminal test does not
# tell a pipe from a terminal.
common=(--console-in "$work/empty" --console-out console.txt --trace trace.jsonl)

# An undefined instruction in the first-boot image's idle loop: the fatal
# report, its grace second and exit status 3.
idle=$("$nm" "$fw/boot.elf" | awk '$3 == "boot_idle" { print $1 }')
[ -n "$idle" ] || { echo "no symbol boot_idle in $fw/boot.elf"; exit 2; }
sed -e "s/@BOOT_IDLE@/0x$idle/" -e "s/@RESUME@//" "$scn/boot_undef.scn" >"$work/undef.scn"

# name | image | options (each case's files land in its own folder)
cases=(
  "screens|despertador.elf|--script $scn/screens.scn --audio-out codec.wav --audio-out-amplified speaker.wav --iis-out iis.raw --lcd-out end.png"
  "touch_noise|tstest.elf|--script $scn/display_calibration.scn --touch-noise 3 --touch-seed 7"
  "touch_scale|despertador.elf|--script $scn/app_main.scn --touch-x 30,987 --touch-y 30,986 --rtc 2024-02-29T23:59:50"
  "strict_for|boot.elf|--strict --for 2s --stack-report --no-skip"
  "fatal|boot.elf|--script $work/undef.scn"
)

status=0
for c in "${cases[@]}"; do
  IFS='|' read -r name image opts <<<"$c"
  read -ra args <<<"$opts"
  mkdir -p "$work/$name/native" "$work/$name/wasm"
  (cd "$work/$name/native" && "$emu" "${common[@]}" "${loads[@]}" "${args[@]}" "$fw/$image" >stdout 2>stderr
   echo $? >exit_status)
  (cd "$work/$name/wasm" && node --no-experimental-fetch "$emu_js" "${common[@]}" "${loads[@]}" "${args[@]}" \
     "$fw/$image" >stdout 2>stderr
   echo $? >exit_status)
  bad=0
  for f in "$work/$name/native"/*; do
    base=$(basename "$f")
    other="$work/$name/wasm/$base"
    if [ ! -e "$other" ]; then
      echo "$name: the WebAssembly build left no $base"; bad=1; continue
    fi
    case "$base" in
      *.png) node "$here/png.mjs" same "$f" "$other" || { echo "$name: $base differs"; bad=1; } ;;
      *) cmp -s "$f" "$other" || { echo "$name: $base differs:"; diff <(head -c 4000 "$f") <(head -c 4000 "$other") | head -8; bad=1; } ;;
    esac
  done
  for f in "$work/$name/wasm"/*; do
    [ -e "$work/$name/native/$(basename "$f")" ] || { echo "$name: only the WebAssembly build left $(basename "$f")"; bad=1; }
  done
  files=$(ls "$work/$name/native" | wc -l)
  if [ $bad = 0 ]; then
    echo "$name: the same (exit status $(cat "$work/$name/native/exit_status"), $files files)"
  else
    status=1
  fi
done
exit $status
