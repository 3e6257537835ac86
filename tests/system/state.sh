#!/usr/bin/env bash
# Save states on the clock. One run goes from power-up to the main screen and
# saves the board (t); it goes on for 60 s more with touches that speak and
# open the settings (the original). A second run restores the state and runs
# the same 60 s. Everything the original did after t must be what the restored
# run did, byte for byte: trace (with a traced function), console output, IIS
# frames; and the boards at the end must save the same state. States taken in
# the middle of speech, of the tone and of a touch also round-trip: restored
# and saved again, they are the same bytes.
#   state.sh S3CEV40 IMAGE.elf WORKDIR
set -u
emu=$1 image=$2 w=$3
rm -rf "$w"
mkdir -p "$w"
fail=0
die() {
  echo "state: $*" >&2
  fail=1
}

cat >"$w/to_main.scn" <<'EOF'
wait-console "Dia: " within 5s
type "24\n12\n25\n7\n30\n0\n"
calibrate
wait 5s
EOF
cat >"$w/then.scn" <<'EOF'
# The time said, the alarm line said; the settings screen, MEDIO said at its
# volume, APLICAR, and the main screen ticking again.
touch 150 31 for 200ms
wait 6s
touch 187 97 for 200ms
wait 6s
touch 100 200 for 200ms
wait 3s
touch 259 100 for 200ms
wait 3s
touch 159 200 for 200ms
wait 42s
EOF
cat "$w/to_main.scn" "$w/then.scn" >"$w/all.scn"

# run NAME SCRIPT [options]: trace, console, IIS frames and the final state in NAME.*
run() {
  local name=$1 script=$2
  shift 2
  "$emu" --script "$script" --trace "$w/$name.jsonl" --console-out "$w/$name.txt" --iis-out "$w/$name.raw" \
    --trace-call iis_playwawFile --save-state "$w/$name.state" "$@" "$image" </dev/null 2>"$w/$name.err" ||
    die "run $name: status $?: $(cat "$w/$name.err")"
}
run a "$w/to_main.scn"
run all "$w/all.scn"
run b "$w/then.scn" --restore "$w/a.state"

[ -s "$w/b.jsonl" ] || die "the restored run traced nothing"
grep -q '"fn":"iis_playwawFile"' "$w/b.jsonl" || die "the restored run said nothing"
for kind in jsonl txt raw; do
  cat "$w/a.$kind" "$w/b.$kind" | cmp -s - "$w/all.$kind" ||
    die "the restored run's .$kind differs from the original's after the save: $(cat "$w/a.$kind" "$w/b.$kind" | cmp - "$w/all.$kind" 2>&1 | head -1)"
done
cmp -s "$w/b.state" "$w/all.state" || die "the boards differ at the end: $(cmp "$w/b.state" "$w/all.state" 2>&1)"

# Round trips in the middle of things: restored and saved again at once, the same bytes.
for cut in "touch 150 31 for 200ms\nwait 700ms" "touch 100 200 for 200ms\nwait 20ms" "press 100 200\nwait 5ms" "wait 1s"; do
  { cat "$w/to_main.scn"; printf '%b\n' "$cut"; } >"$w/cut.scn"
  "$emu" --script "$w/cut.scn" --save-state "$w/cut.state" --console-out /dev/null "$image" </dev/null \
    2>"$w/cut.err" ||
    die "[$cut]: status $?: $(cat "$w/cut.err")"
  "$emu" --restore "$w/cut.state" --for 0s --save-state "$w/again.state" --console-out /dev/null "$image" \
    </dev/null 2>"$w/again.err" || die "[$cut] restore: status $?: $(cat "$w/again.err")"
  cmp -s "$w/cut.state" "$w/again.state" || die "[$cut]: restored and saved again, the state differs"
done
exit $fail
