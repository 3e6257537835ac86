#!/usr/bin/env bash
# What the board's speaker plays at each volume step of the clock, measured on
# the firmware's own sounds: the codec's output (--audio-out) and the speaker
# amplifier's (--audio-out-amplified) of one run. The welcome tone plays at
# "MEDIO", "Ajustes" at the working step "BAJO", "Volumen medio" at "MEDIO",
# and after "SILENCIO" nothing is heard. Each peak must lie near the figure the
# codec model documents, nothing may clip, and the codec's own output must stay
# 27 dB below the speaker's.
# usage: sound_speaker.sh EMULATOR CLOCK_ELF WAV_PEAK
set -uo pipefail
# Any board risk but the clock's own ends the run (board_risks.allow).
. "$(dirname "$0")/risk_options.sh"
if [ "${1:-}" = --help ] || [ $# -ne 3 ]; then
  sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
  [ "${1:-}" = --help ] && exit 0 || exit 2
fi
emu=$1 elf=$2 peak=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The sound files hold the transmissions back to back: the tone (322,600 bytes,
# 2.58 s) first, then what the run says after it. Each run adds one utterance
# to the one before, so its part after the previous run's length is that
# utterance alone.
tone_end=2.58
start='wait-console "  - Dia: " within 5s
type "3\n2\n24\n7\n5\n0\n"
wait-console "  - Segundo: "
calibrate
wait 8s'
# name | touches after the start | expected speaker peak of the new utterance (dBFS, lo hi)
cases=(
  "ajustes_at_bajo|touch 100 200|-27 -21"
  "volumen_medio_at_medio|touch 100 200;wait 3s;touch 250 100|-9 -4"
  "aplicar_at_silencio|touch 100 200;wait 3s;touch 250 100;wait 4s;touch 50 100;wait 1s;touch 150 200|silent"
)
status=0
level() { "$peak" "$@" | awk '{ print $2 }'; }
clipped() { "$peak" "$@" | awk '{ print $(NF - 2) }'; }
seconds() { "$peak" "$@" | awk '{ print $NF }'; }
previous_end=$tone_end
for c in "${cases[@]}"; do
  IFS='|' read -r name touches want <<<"$c"
  { echo "$start"; tr ';' '\n' <<<"$touches"; echo "wait 4s"; echo quit; } >"$tmp/$name.scn"
  if ! "$emu" "${board_risk_options[@]}" --script "$tmp/$name.scn" --audio-out "$tmp/codec.wav" --audio-out-amplified "$tmp/amp.wav" \
      --console-out /dev/null "$elf" >"$tmp/emu.out" 2>&1; then
    echo "FAIL $name: the run failed:"; cat "$tmp/emu.out"; status=1; continue
  fi
  tone=$(level "$tmp/amp.wav" 0 "$tone_end")
  after=$(level "$tmp/amp.wav" "$previous_end" 1000)
  codec_after=$(level "$tmp/codec.wav" "$previous_end" 1000)
  clip=$(clipped "$tmp/amp.wav")
  end=$(seconds "$tmp/amp.wav")
  if ! awk -v e="$end" -v p="$previous_end" 'BEGIN { exit !(e > p + 0.3) }'; then
    echo "FAIL $name: no new utterance was played (the sound ends at $end s)"; status=1
  fi
  previous_end=$end
  echo "$name: speaker tone $tone dBFS, the new utterance $after (codec alone: $codec_after), clipped samples $clip"
  if ! awk -v t="$tone" 'BEGIN { exit !(t >= -7 && t <= -5) }'; then
    echo "FAIL $name: the welcome tone at MEDIO peaks at $tone dBFS, expected -6"; status=1
  fi
  if [ "$want" = silent ]; then
    [ "$after" = silent ] || { echo "FAIL $name: expected silence, got $after"; status=1; }
  else
    read -r lo hi <<<"$want"
    if ! awk -v a="$after" -v lo="$lo" -v hi="$hi" 'BEGIN { exit !(a >= lo && a <= hi) }'; then
      echo "FAIL $name: the speaker peaks at $after dBFS, expected $lo..$hi"; status=1
    fi
    if ! awk -v a="$after" -v c="$codec_after" 'BEGIN { d = a - c; exit !(d > 26.5 && d < 27.5) }'; then
      echo "FAIL $name: the codec's own output ($codec_after dBFS) is not 27 dB below the speaker's"; status=1
    fi
  fi
  [ "$clip" = 0 ] || { echo "FAIL $name: $clip samples clipped"; status=1; }
done
exit $status
