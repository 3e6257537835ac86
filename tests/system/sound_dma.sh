#!/usr/bin/env bash
# DMA mode in the emulator: runs dmatest.elf under sound_dma.scn and checks the
# IIS capture: buffer A (256 frames, left 1000 + i, right -(1000 + i)) whole,
# then B (128 frames from 5000) whole, then C (64 frames from 9000) repeated
# at least three times while it loops, and no more once paused.
# usage: sound_dma.sh EMULATOR DMATEST_ELF SCENARIO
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
"$emu" "${board_risk_options[@]}" --script "$scn" --iis-out "$tmp/capture.raw" --console-out "$tmp/console" "$elf" || {
  echo "FAIL: the scenario failed"
  exit 1
}
od -An -v -td2 -w4 "$tmp/capture.raw" | awk '
  function frame_ok(base, i) { return $1 == base + i && $2 == -(base + i) }
  $1 == 0 && $2 == 0 { next }  # silence from the FIFO, not a buffer frame
  {
    n++
    if (n <= 256) { if (!frame_ok(1000, n - 1)) bad("A", n - 1); next }
    if (n <= 384) { if (!frame_ok(5000, n - 257)) bad("B", n - 257); next }
    i = (n - 385) % 64
    if (!frame_ok(9000, i)) bad("C", i)
  }
  function bad(buf, i) { printf "FAIL: frame %d is (%d, %d), expected frame %d of %s\n", n, $1, $2, i, buf; err = 1; exit 1 }
  END {
    if (err) exit 1
    if (n < 384 + 3 * 64) { printf "FAIL: %d frames played; A, B and three times C need %d\n", n, 384 + 192; exit 1 }
    # The loop runs for 20 ms (about ten times C) before the pause; more means it went on.
    if (n > 384 + 15 * 64) { printf "FAIL: C played %.1f times: the pause did not stop it\n", (n - 384) / 64; exit 1 }
    printf "ok: A, B, then C %.1f times\n", (n - 384) / 64
  }'
