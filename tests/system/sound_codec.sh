#!/usr/bin/env bash
# The codec's command bytes as the board's UDA1341TS decodes them from the L3
# pins (trace events l3.byte), for codectest.elf: the start-up sequence, the
# volumes 0x45, 0x10, 0 and 0x20, mute on and off, ADC off and on; and no LED
# changes while the bytes go out with the left LED lit.
# usage: sound_codec.sh EMULATOR CODECTEST_ELF SCENARIO
set -uo pipefail
# Any board risk but the clock's own ends the run (board_risks.allow).
. "$(dirname "$0")/risk_options.sh"
if [ "${1:-}" = --help ] || [ $# -ne 3 ]; then
  sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'
  [ "${1:-}" = --help ] && exit 0 || exit 2
fi
emu=$1 elf=$2 scn=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$emu" "${board_risk_options[@]}" --script "$scn" --trace "$tmp/trace.jsonl" --console-out "$tmp/console" "$elf" || {
  echo "FAIL: the scenario failed"
  exit 1
}
# A = address byte (mode low), D = data byte.
start="A16 D60 D20 A14 DC2 DE1 A14 D00 A16 DA1 A16 DA3"
volumes="A14 D3A A14 D2F A14 D3F A14 D1F"
mute="A14 D84 A14 D80"
power="A16 DA1 A16 DA3"
expected="$start $volumes $mute $power"
decoded=$(grep '"ev":"l3.byte"' "$tmp/trace.jsonl" |
  sed -e 's/.*"mode":"\(.\)[a-z]*".*"value":\([0-9]*\).*/\1 \2/' |
  awk '{ printf "%s%s%02X", sep, ($1 == "a" ? "A" : "D"), $2; sep = " " }')
status=0
if [ "$decoded" != "$expected" ]; then
  echo "FAIL: the codec decoded [$decoded]"
  echo "      expected           [$expected]"
  status=1
else
  echo "ok: $(echo "$expected" | wc -w) L3 bytes as sent"
fi
first=$(grep -n '"ev":"l3.byte"' "$tmp/trace.jsonl" | head -1 | cut -d: -f1)
if [ -n "$first" ] && tail -n +"$first" "$tmp/trace.jsonl" | grep -q '"ev":"led"'; then
  echo "FAIL: an LED changed while the codec was being set:"
  tail -n +"$first" "$tmp/trace.jsonl" | grep '"ev":"led"' | head -3
  status=1
fi
exit $status
