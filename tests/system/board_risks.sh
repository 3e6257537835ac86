#!/usr/bin/env bash
# Board risks in the emulator, end to end.
#
#   board_risks.sh case EMULATOR RISKS_ELF NM CASE RISK FUNCTION
#     Runs case CASE of risks.elf (firmware/apps/risks.cpp). RISK "none": the
#     run reports no board risk at all, even under --board-risks=fail, and the
#     case did use every block (L3 bytes, the console, the PLL). Otherwise the
#     summary names RISK and no other kind, every traced one has the PC of an
#     instruction of FUNCTION (the firmware's PC, from the image's symbols),
#     --board-risks=fail ends the run with status 3 naming it, and
#     --board-risks-allow=RISK lets it run to the end, reported as allowed.
#
#   board_risks.sh clock EMULATOR CLOCK_ELF ALLOW_FILE
#     The clock's start-up, calibration, a settings screen and a volume change:
#     the board risks reported are exactly those ALLOW_FILE allows, each seen;
#     with no SDRAM wait states at all (the shortest L3 phases) the same.
set -uo pipefail
if [ "${1:-}" = --help ] || [ $# -lt 4 ]; then
  sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
  [ "${1:-}" = --help ] && exit 0 || exit 2
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*"
  for f in "$tmp"/*.err; do [ -f "$f" ] && { echo "--- $f"; cat "$f"; }; done
  exit 1
}
# The kinds named in a run's summary, sorted, one a line.
summary_kinds() { sed -n 's/^s3cev40: board risk \([a-z0-9-]*\).*/\1/p' "$1" | sort -u; }

mode=$1
shift
if [ "$mode" = case ]; then
  [ $# -eq 6 ] || { echo "usage: board_risks.sh case EMULATOR RISKS_ELF NM CASE RISK FUNCTION" >&2; exit 2; }
  emu=$1 elf=$2 nm=$3 case=$4 risk=$5 fn=$6
  word=$("$nm" "$elf" | awk '$3 == "risk_case" { print $1 }')
  [ -n "$word" ] || fail "no symbol risk_case in $elf"
  printf 'poke 0x%s %s\nwait 20ms\n' "$word" "$case" >"$tmp/case.scn"
  run() {  # NAME OPTIONS...: status in $st, stderr in $tmp/NAME.err
    local name=$1
    shift
    st=0
    "$emu" "$@" --script "$tmp/case.scn" --trace "$tmp/$name.jsonl" --console-out "$tmp/$name.console" "$elf" \
      2>"$tmp/$name.err" || st=$?
  }

  if [ "$risk" = none ]; then
    run safe --board-risks=fail
    [ $st -eq 0 ] || fail "case $case: status $st under --board-risks=fail"
    ! grep -q 'board risk' "$tmp/safe.err" || fail "case $case: a board risk reported"
    ! grep -q '"board_risk"' "$tmp/safe.jsonl" || fail "case $case: a board risk traced"
    # The case did what each risk is about, within the limits.
    [ "$(grep -c '"ev":"l3.byte"' "$tmp/safe.jsonl")" -eq 3 ] || fail "case $case: not three L3 bytes decoded"
    grep -q '"ev":"mclk","hz":64000000' "$tmp/safe.jsonl" || fail "case $case: the PLL was not set to 64 MHz"
    [ "$(cat "$tmp/safe.console")" = . ] || fail "case $case: the console byte did not arrive"
    echo "ok case $case: no board risk"
    exit 0
  fi

  # Reported: the summary names this kind alone; the trace has its PCs.
  run report
  [ $st -eq 0 ] || fail "case $case: status $st by default (reported, not failing)"
  [ "$(summary_kinds "$tmp/report.err")" = "$risk" ] || fail "case $case: expected board risk $risk alone"
  # The function's address range from the symbol table (nm -S: start, size).
  read -r start size < <("$nm" -C -S "$elf" | awk -v f="$fn" '$0 ~ "( |::)" f "\\(" { print $1, $2; exit }')
  [ -n "${start:-}" ] || fail "no function $fn in $elf"
  pcs=$(grep '"ev":"board_risk"' "$tmp/report.jsonl" | sed 's/.*"pc":\([0-9]*\).*/\1/')
  [ -n "$pcs" ] || fail "case $case: no board_risk event in the trace"
  for pc in $pcs; do
    ((pc >= 16#$start && pc < 16#$start + 16#$size)) ||
      fail "case $case: traced at pc $(printf 0x%x "$pc"), outside $fn (0x$start, 0x$size bytes)"
  done
  grep -q "\"risk\":\"$risk\"" "$tmp/report.jsonl" || fail "case $case: the trace does not name $risk"

  # Failing: status 3 at the first one, naming it.
  run fail --board-risks=fail
  [ $st -eq 3 ] || fail "case $case: status $st under --board-risks=fail, expected 3"
  grep -q "^s3cev40: --board-risks=fail: board risk $risk: " "$tmp/fail.err" ||
    fail "case $case: the failure does not name $risk"

  # Allowed: the run goes to its end, the summary says so.
  run allowed --board-risks=fail --board-risks-allow="$risk"
  [ $st -eq 0 ] || fail "case $case: status $st with $risk allowed"
  grep -q "^s3cev40: board risk $risk (allowed): " "$tmp/allowed.err" || fail "case $case: not reported as allowed"
  echo "ok case $case: $risk reported in $fn, fails the run under --board-risks=fail, allowed by name"
  exit 0
fi

if [ "$mode" = clock ]; then
  [ $# -eq 3 ] || { echo "usage: board_risks.sh clock EMULATOR CLOCK_ELF ALLOW_FILE" >&2; exit 2; }
  emu=$1 elf=$2 allow_file=$3
  allowed=$(grep -v '^[[:space:]]*\(#\|$\)' "$allow_file" | sort -u)
  cat >"$tmp/clock.scn" <<'EOS'
wait-console "Dia: "
type "3\n2\n24\n7\n5\n0\n"
calibrate
wait 6s
# Ajustes, then MEDIO: the codec's volume set with the IIS running.
touch 105 200 for 200ms
wait 3s
touch 259 100 for 200ms
wait 3s
EOS
  for waits in 1,0 0,0; do
    st=0
    "$emu" --sdram-waits "$waits" --script "$tmp/clock.scn" --trace "$tmp/clock.jsonl" \
      --console-out "$tmp/clock.console" "$elf" 2>"$tmp/clock.err" || st=$?
    [ $st -eq 0 ] || fail "the clock at SDRAM wait states $waits: status $st"
    # The tone's medium volume at start-up, the working low volume, then MEDIO
    # (the loudest, set first, is the codec's own reset volume: no change).
    codes=$(sed -n 's/.*"ev":"codec.volume","code":\([0-9]*\).*/\1/p' "$tmp/clock.jsonl" | paste -sd' ' -)
    [ "$codes" = "31 47 31" ] || fail "the clock at SDRAM wait states $waits: volume codes [$codes]"
    got=$(summary_kinds "$tmp/clock.err")
    [ "$got" = "$allowed" ] ||
      fail "the clock at SDRAM wait states $waits reports [$(echo $got)], expected exactly [$(echo $allowed)]"
    echo "ok the clock at SDRAM wait states $waits reports only its own board risks: $(echo $got)"
  done
  exit 0
fi
echo "board_risks.sh: unknown mode $mode (case or clock)" >&2
exit 2
