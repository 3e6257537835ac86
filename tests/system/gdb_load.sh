#!/usr/bin/env bash
# The JTAG load path against the emulator: an empty board (the boot monitor and
# no program) and a real gdb-multiarch running scripts/board-load.gdb, as it is
# run against OpenOCD on a board, with only the port set before it.
#
# 1. The board's SDRAM holds 0xa5 garbage from 0x0c100000 (as after an earlier
#    program) before the script's reset; a breakpoint at sys_init stops the
#    program the script started: every section GDB loaded matches the ELF, the
#    framebuffer and the zero-initialised data are cleared and the garbage just
#    after them is not, the welcome bitmap and the syllable bank are in place,
#    the core is in supervisor mode with IRQ and FIQ disabled, and the monitor's
#    `sleep` let the board run a second of virtual time. Then the clock runs on:
#    its console is the console of the same image loaded by the emulator itself,
#    up to the date prompt.
# 2. The monitor commands one by one: help, memory writes and reads of each
#    width, reset halt, resume, sleep, halt, and the errors a script stops at.
#   gdb_load.sh S3CEV40 CLOCK_ELF ASSETS_DIR REPO
set -uo pipefail
if [ "${1:-}" = --help ] || [ $# -ne 4 ]; then
  sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
  [ "${1:-}" = --help ] && exit 0 || exit 2
fi
emu=$1 elf=$2 assets=$3 repo=$4
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  for f in "$work"/*.out "$work"/*.err; do [ -f "$f" ] && { echo "--- $f"; tail -40 "$f"; }; done
  exit 1
}
# Starts the emulator with OPTIONS and sets $pid and $port once it listens.
start() {
  "$emu" "$@" </dev/null >"$work/emu.out" 2>"$work/emu.err" &
  pid=$!
  port=
  for _ in $(seq 100); do
    port=$(grep -o '127\.0\.0\.1:[0-9]*' "$work/emu.err" | cut -d: -f2)
    [ -n "$port" ] && return 0
    sleep 0.05
  done
  fail "the emulator did not listen"
}
finish() {  # waits for the emulator; its status in $st
  st=0
  wait "$pid" || st=$?
  pid=
}

# The script restores the data images from build/assets, as from the repository.
mkdir -p "$work/build"
ln -s "$assets" "$work/build/assets"
head -c $((0x20000)) /dev/zero | tr '\0' '\245' >"$work/garbage.bin"
cat >"$work/check.gdb" <<'EOF'
compare-sections
find /w &_lcdbuffer_start, (char *) &_bss_end - 4, 0xa5a5a5a5
printf "AFTER %08x\n", *(unsigned int *) &_bss_end
printf "IMAGES %c%c %c%c%c%c\n", *(char *) 0x0c120000, *(char *) 0x0c120001, *(char *) 0x0c200024, *(char *) 0x0c200025, *(char *) 0x0c200026, *(char *) 0x0c200027
printf "MODE %x\n", $cpsr & 0xff
delete
continue
EOF

# ---- 1. board-load.gdb on the empty board ---------------------------------------------------
start --empty --gdb 0 --wait-gdb --for 3s --load "$work/garbage.bin@0x0c100000" --console-out "$work/console" \
  --trace "$work/trace.jsonl"
(cd "$work" && timeout 120 gdb-multiarch -nx -batch -ex "set \$board_port = $port" -ex "break sys_init" \
  -x "$repo/scripts/board-load.gdb" -x "$work/check.gdb" "$elf") >"$work/gdb.out" 2>&1
finish
[ $st -eq 0 ] || fail "the emulator ended with status $st"
for want in "an empty board: the boot monitor waits" "GDB connected"; do
  grep -q "$want" "$work/emu.err" || fail "the emulator did not say \"$want\""
done
for want in "target halted in ARM state" "Loading section .text" "Restoring binary file build/assets/syllables.bin" \
  "Starting main." "Breakpoint 1, sys_init ()" "Section .text, range 0xc100000 -- " \
  "Section .rodata, range " "Section .data, range " "Pattern not found." "AFTER a5a5a5a5" "IMAGES BM data" \
  "MODE d3"; do
  grep -qF "$want" "$work/gdb.out" || fail "GDB did not show \"$want\""
done
! grep -q "MIS-MATCHED" "$work/gdb.out" || fail "a loaded section differs from the ELF"
grep -q '"ev":"reset","why":"monitor reset run (GDB)"' "$work/trace.jsonl" || fail "no monitor reset in the trace"
first=$(grep -m1 '"ev":"console"' "$work/trace.jsonl" | sed 's/{"t":\([0-9.]*\).*/\1/')
awk -v t="$first" 'BEGIN { exit !(t >= 1.0) }' ||
  fail "the banner came at $first s: the monitor's sleep 1000 did not run the board for a second"

# The console, against the same image run by the emulator's own loader.
"$emu" --for 1s --console-out "$work/direct" "$elf" </dev/null >/dev/null 2>&1
prompt="  - Dia: "
loaded=$(cat "$work/console")
direct=$(cat "$work/direct")
[[ $direct == *"$prompt" ]] || fail "the directly loaded clock did not reach its date prompt"
[ "$loaded" = "$direct" ] || fail "the console of the loaded clock differs from the directly loaded one"
echo "ok board-load.gdb loaded the clock into the empty board; its console is the usual one up to \"Dia:\""

# ---- 2. The monitor commands ------------------------------------------------------------------
start --empty --gdb 0 --wait-gdb --for 1s
cmds=(help "mww 0x0c700000 0x12345678 3" "mwh 0x0c70000c 0xbeef 2" "mwb 0x0c700010 0x7f" "mdw 0x0c700000 5"
  "mdb phys 0x0c700010 2" "mdh 0x0c70000c" "mww 0x100 1" "mww 0x20000000 1" "mwh 0x0c700001 1" "mwb 0x0c700000 0x100"
  "frobnicate" "reset bogus" "reset halt" "resume" "sleep 200" "halt" "mdw 0x01d30000" "mdw 0x0c7fff04 2"
  "mdw 0x0c7ffffc 2")
args=()
for c in "${cmds[@]}"; do args+=(-ex "monitor $c"); done
timeout 60 gdb-multiarch -nx -batch -ex "target remote 127.0.0.1:$port" "${args[@]}" -ex kill >"$work/mon.out" 2>&1
finish
[ $st -eq 0 ] || fail "the emulator ended with status $st after the monitor commands"
while IFS= read -r want; do
  grep -qF -- "$want" "$work/mon.out" || fail "monitor commands: no \"$want\" in GDB's output"
done <<'EOF'
mww|mwh|mwb [phys] ADDR VALUE [COUNT]
0x0c700000: 12345678 12345678 12345678 beefbeef 0000007f
0x0c700010: 7f 00
0x0c70000c: beef
mww: 0x00000100 is in the rom, which is read-only
mww: nothing answers at 0x20000000
mwh: 0x0c700001 is not aligned to 2
mwb: 0x00000100 does not fit
unknown monitor command "frobnicate" (monitor help lists them)
usage: reset [run|halt|init]
cpsr: 0x000000d3 pc: 0x00000000
cpsr: 0x600000d3 pc: 0x0000010c
0x01d30000: 00000000
0x0c7fff04: 00000104 00000104
0x0c7ffffc: 00000000
nothing answers at 0x0c800000
EOF
[ "$(grep -c 'Protocol error with Rcmd' "$work/mon.out")" -eq 7 ] ||
  fail "monitor commands: not exactly the seven bad ones answered with an error"
echo "ok the monitor commands: memory of each width, reset, halt, resume, sleep, and their errors"
