#!/usr/bin/env bash
# make phrases (scripts/phrases): the page names one WAV file per phrase and
# each file is there; the clock's phrases are all on it (each control's name,
# the volume confirmations, the time, the date, both alarm lines, "Alarma."
# twice, the exhortation); and each WAV holds exactly the syllable images the
# synthesiser plays for the text the page shows (app_phrase_slots on the text,
# iis2slots on the file).
# usage: sound_phrases.sh REPO BUILD_DIR
set -uo pipefail
if [ "${1:-}" = --help ] || [ $# -ne 2 ]; then
  sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
  [ "${1:-}" = --help ] && exit 0 || exit 2
fi
repo=$1 build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
out="$tmp/phrases"
if ! BUILD="$build" PHRASES_OUT="$out" "$repo/scripts/phrases" >"$tmp/run.out" 2>&1; then
  echo "FAIL: scripts/phrases failed:"; cat "$tmp/run.out"
  exit 1
fi
page="$out/index.html"
[ -f "$page" ] || { echo "FAIL: no $page"; exit 1; }
status=0
for want in "Son las 7 horas y 5 minutos." "Hoy es dia 3 del mes 2 del año 24" \
    "No hay ninguna alarma programada" "Hay una alarma activa a las 7 horas y 4 minutos" \
    Ajustes "Volumen bajo" "Volumen medio" Aplicar "Programar alarma" Tono Voz "Extrím" \
    Volver Siguiente Guardar "Anular alarma" Aceptar "Alarma.Alarma." "Hey tú, creo que va"; do
  grep -q "<li>$want" "$page" || { echo "FAIL: the page lacks \"$want\""; status=1; }
done

names=$(awk '!/^#/ && NF >= 2 { printf "%s %s\n", $1, $2 }' "$repo/assets/syllables.txt")
# Each entry: the text, then the file its player plays.
sed -n 's/^<li>\(.*\) <span class="file">.*/\1/p' "$page" | sed -e 's/&quot;/"/g' -e 's/&lt;/</g' \
  -e 's/&gt;/>/g' -e 's/&amp;/\&/g' >"$tmp/texts"
sed -n 's/.*<audio controls preload="none" src="\([^"]*\)">.*/\1/p' "$page" >"$tmp/files"
if [ "$(wc -l <"$tmp/texts")" -ne "$(wc -l <"$tmp/files")" ] || [ ! -s "$tmp/files" ]; then
  echo "FAIL: $(wc -l <"$tmp/texts") texts and $(wc -l <"$tmp/files") players on the page"; exit 1
fi
[ "$(ls "$out"/*.wav | wc -l)" -eq "$(wc -l <"$tmp/files")" ] ||
  { echo "FAIL: $(ls "$out"/*.wav | wc -l) WAV files for $(wc -l <"$tmp/files") players"; status=1; }
# The synthesiser's slots for every text, in one run.
while IFS= read -r t; do
  printf '%s' "$t" | iconv -f UTF-8 -t ISO-8859-1 | od -An -v -tx1 | tr -d ' \n' | sed 's/\(..\)/\\x\1/g'
  echo
done <"$tmp/texts" | "$build/bin/app_phrase_slots" >"$tmp/slots"
exec 3<"$tmp/texts" 4<"$tmp/files"
while IFS= read -r t <&3 && IFS= read -r f <&4 && IFS= read -r s <&5; do
  [ -f "$out/$f" ] || { echo "FAIL: \"$t\": $f is missing"; status=1; continue; }
  expected=$(for id in $s; do echo "$names" | awk -v id="$id" '$1 == id { print $2 }'; done | tr '\n' ' ' | sed 's/ $//')
  heard=$("$build/bin/iis2slots" "$build/assets/syllables.bin" "$out/$f" | tr '\n' ' ' | sed 's/ $//')
  if [ "$heard" != "$expected" ]; then
    echo "FAIL \"${t:0:40}\": $f holds [$heard], the synthesiser plays [$expected]"; status=1
  fi
done 5<"$tmp/slots"
[ $status -eq 0 ] && echo "ok: $(wc -l <"$tmp/files") phrases, each the images of its text"
exit $status
