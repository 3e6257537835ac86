#!/usr/bin/env bash
# make say, as a user runs it, on a sentence with "cuatro", "cinco", "que" and
# "Aplicar": on the IIS stream the firmware played, every syllable that starts
# with a stop starts with its burst (voicecheck bursts), and the k of ku, ko,
# ke and ka and the p of pli are among them.
# usage: sound_bursts.sh REPO BUILD_DIR
set -uo pipefail
if [ "${1:-}" = --help ] || [ $# -ne 2 ]; then
  sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'
  [ "${1:-}" = --help ] && exit 0 || exit 2
fi
repo=$1 build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
text="Son las cuatro y cinco, dime que Aplicar."
if ! BUILD="$build" SAY_WAV="$tmp/say.wav" "$repo/scripts/say" "$text" >"$tmp/say.out" 2>&1; then
  echo "FAIL: scripts/say failed:"; cat "$tmp/say.out"
  exit 1
fi
"$build/bin/voicecheck" bursts "$build/assets/syllables.bin" "$tmp/say.wav" >"$tmp/bursts" 2>&1
st=$?
cat "$tmp/bursts"
[ $st -eq 0 ] || { echo "FAIL \"$text\": a syllable without its burst (status $st)"; exit 1; }
heard=$(awk 'NF >= 3 && $3 == "burst" { printf "%s%s", sep, $2; sep = " " }' "$tmp/bursts")
expected="ku tro ko di ke pli ka"
if [ "$heard" != "$expected" ]; then
  echo "FAIL \"$text\": stop syllables [$heard], expected [$expected]"
  exit 1
fi
echo "ok \"$text\": $expected each start with a burst"
