#!/usr/bin/env bash
# The two playback modes of the IIS driver give the same sound: playback.elf
# plays six syllable images and the tone once in polling mode and once in DMA
# mode; the two IIS captures must hold the same frames, frame for frame, and
# both must be those images and the tone back to back. The DMA run goes on
# for 20 ms after its last transfer has ended, so that frames left in the
# transmit FIFO when the interface stops would be missing from it.
# usage: sound_playback.sh EMULATOR PLAYBACK_ELF ASSETS_DIR SLOTS2WAV
set -uo pipefail
# Any board risk but the clock's own ends the run (board_risks.allow).
. "$(dirname "$0")/risk_options.sh"
if [ "${1:-}" = --help ] || [ $# -ne 4 ]; then
  sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
  [ "${1:-}" = --help ] && exit 0 || exit 2
fi
emu=$1 elf=$2 assets=$3 slots2wav=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

status=0
for mode in polling dma; do
  printf 'type "%s\\n"\nwait-console "playback: done\\n" within 60s\nwait 20ms\nquit\n' "$mode" >"$tmp/$mode.scn"
  if ! "$emu" "${board_risk_options[@]}" --script "$tmp/$mode.scn" --iis-out "$tmp/$mode.raw" --console-out "$tmp/$mode.console" "$elf" \
      >"$tmp/emu.out" 2>&1; then
    echo "FAIL $mode: the emulator run failed:"; cat "$tmp/emu.out" "$tmp/$mode.console"
    exit 1
  fi
done

# What both should be: the images as the bank holds them, then the tone.
"$slots2wav" "$assets/syllables.bin" "$tmp/images.wav" ku a tro zi n ko
{ tail -c +45 "$tmp/images.wav"; cat "$assets/tone.raw"; } >"$tmp/expected.raw"

frames() { echo $(($(wc -c <"$1") / 4)); }
for mode in polling dma; do
  if ! cmp -s "$tmp/$mode.raw" "$tmp/expected.raw"; then
    first=$(cmp "$tmp/$mode.raw" "$tmp/expected.raw" 2>&1 | sed -n 's/.*byte \([0-9]*\).*/\1/p')
    echo "FAIL $mode: $(frames "$tmp/$mode.raw") frames captured, $(frames "$tmp/expected.raw") expected;" \
      "first difference at frame $(( (${first:-1} - 1) / 4 ))"
    status=1
  fi
done
if ! cmp -s "$tmp/polling.raw" "$tmp/dma.raw"; then
  echo "FAIL: DMA playback ($(frames "$tmp/dma.raw") frames) differs from polling ($(frames "$tmp/polling.raw") frames)"
  status=1
fi
[ $status -eq 0 ] && echo "ok: polling and DMA both play the $(frames "$tmp/expected.raw") frames of ku a tro zi n ko and the tone"
exit $status
