#!/usr/bin/env bash
# A real gdb-multiarch against the clock: the board is held at reset, GDB sets
# a breakpoint on the touch handler, the scenario's touch arrives, a watchpoint
# catches the handler's y being written, and x and y must be where the stylus
# touched (within the calibration's 1 px); then the run goes on to its end.
#   gdb.sh S3CEV40 IMAGE.elf
set -euo pipefail
emu=$1 elf=$2
work=$(mktemp -d)
trap 'kill $pid 2>/dev/null || true; rm -rf "$work"' EXIT
cat >"$work/touch.scn" <<'EOS'
wait-console "Dia: "
type "3\n2\n24\n7\n5\n0\n"
calibrate
wait 6s
touch 100 50
wait 1s
EOS
"$emu" --gdb 0 --wait-gdb --script "$work/touch.scn" "$elf" >"$work/console.txt" 2>"$work/emu.err" &
pid=$!
port=
for _ in $(seq 50); do
  port=$(grep -o '127\.0\.0\.1:[0-9]*' "$work/emu.err" | cut -d: -f2 || true)
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the emulator did not listen"; cat "$work/emu.err"; exit 1; }
timeout 60 gdb-multiarch -nx -batch \
  -ex "target remote 127.0.0.1:$port" \
  -ex "break isr_ts" -ex "continue" \
  -ex "watch isr_ts::y" -ex "continue" \
  -ex 'printf "TOUCH %d %d\n", isr_ts::x, isr_ts::y' \
  -ex "delete" -ex "continue" "$elf" >"$work/gdb.out" 2>&1 || true
wait "$pid" || { echo "emulator exit status $?"; cat "$work/emu.err"; exit 1; }
read -r _ x y < <(grep '^TOUCH ' "$work/gdb.out") || { echo "GDB did not read x and y:"; cat "$work/gdb.out"; exit 1; }
grep -q "Breakpoint 1, isr_ts" "$work/gdb.out" || { echo "no stop in isr_ts:"; cat "$work/gdb.out"; exit 1; }
if (( x < 99 || x > 101 || y < 49 || y > 51 )); then
  echo "touched (100, 50), the handler read ($x, $y)"; exit 1
fi
echo "GDB read x=$x y=$y at the touch handler"

# Registers, memory and stepping at reset, on the first-boot image.
boot=$(dirname "$elf")/boot.elf
"$emu" --gdb 0 --wait-gdb --for 1s "$boot" </dev/null >"$work/console2.txt" 2>"$work/emu2.err" &
pid=$!
port=
for _ in $(seq 50); do
  port=$(grep -o '127\.0\.0\.1:[0-9]*' "$work/emu2.err" | cut -d: -f2 || true)
  [ -n "$port" ] && break
  sleep 0.1
done
timeout 60 gdb-multiarch -nx -batch \
  -ex "target remote 127.0.0.1:$port" \
  -ex 'printf "PC %x CPSR %x\n", $pc, $cpsr' \
  -ex 'set $r5 = 0x12345678' -ex 'printf "R5 %x\n", $r5' \
  -ex 'set {unsigned int}0x0c700000 = 0xcafef00d' -ex 'printf "MEM %x\n", *(unsigned int*)0x0c700000' \
  -ex 'stepi' -ex 'printf "STEP %x\n", $pc' \
  -ex 'break uart0_init' -ex 'continue' -ex 'bt 1' \
  -ex 'kill' "$boot" >"$work/gdb2.out" 2>&1 || true
wait "$pid" 2>/dev/null || true
# The reset vector's first instruction is a branch: one step leaves address 0.
grep -q "^STEP [1-9a-f]" "$work/gdb2.out" || { echo "stepi did not move the PC:"; cat "$work/gdb2.out"; exit 1; }
for want in "PC 0 CPSR d3" "R5 12345678" "MEM cafef00d" "uart0_init ()"; do
  grep -q "$want" "$work/gdb2.out" || { echo "GDB session at reset: no \"$want\" in:"; cat "$work/gdb2.out"; exit 1; }
done
echo "GDB read and wrote registers and memory, stepped and broke at uart0_init"
