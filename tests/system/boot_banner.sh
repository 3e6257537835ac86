#!/usr/bin/env bash
# The start-up banner of a firmware image, checked against the image's own
# link-time symbols and the toolchain that built it.
#
# usage: boot_banner.sh EMULATOR IMAGE.elf NM CXX [exact|prefix]
#   exact   the console carries the banner and nothing else (the first-boot image)
#   prefix  the banner is the start of the console output (an image that goes on)
set -euo pipefail
# Any board risk but the clock's own ends the run (board_risks.allow).
. "$(dirname "$0")/risk_options.sh"

if [[ $# -lt 4 || $1 == --help ]]; then
  echo "usage: $0 EMULATOR IMAGE.elf NM CXX [exact|prefix]" >&2
  exit 2
fi
emu=$1 elf=$2 nm=$3 cxx=$4 mode=${5:-exact}
for f in "$emu" "$elf"; do
  [[ -f $f ]] || { echo "$0: $f: no such file" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$nm" "$elf" >"$work/syms"
sym() {
  local v
  v=$(awk -v s="$1" '$3 == s { print $1 }' "$work/syms")
  [[ -n $v ]] || { echo "$0: $elf has no symbol $1" >&2; exit 2; }
  echo $((16#$v))
}
code_start=$(sym _code_start) code_end=$(sym _code_end) code_size=$(sym _code_size)
data_start=$(sym _data_start) data_end=$(sym _data_end) data_size=$(sym _data_size)
total_size=$(sym _total_size)
ram_size=$((0x0c7fffff - 0x0c000000 + 1))
version=$("$cxx" -dumpfullversion)

status=0
"$emu" "${board_risk_options[@]}" --for 300ms --console-out "$work/console" "$elf" >"$work/stdout" 2>"$work/stderr" || status=$?
if [[ $status -ne 0 ]]; then
  echo "FAIL: the emulator exited with status $status" >&2
  cat "$work/stderr" >&2
  exit 1
fi

# The build date and time are the image's own; only their layout is checked.
date_line=$(sed -n 4p "$work/console")
if ! [[ $date_line =~ ^Compilado:\ (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\ [\ 1-3][0-9]\ [0-9]{4}\ \(([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\)$ ]]; then
  echo "FAIL: build date line: '$date_line'" >&2
  exit 1
fi

stars='*******************************************'
{
  printf '%s\n' "$stars"
  printf '\nZanu Firmware 0.01'
  printf '\n%s' "$date_line"
  printf '\n- Compilador ......... GCC %s' "$version"
  printf '\n- Plataforma ......... Embest S3CEV40'
  printf '\n- Procesador ......... S3C44B0X (ARM7TDMI)'
  printf '\n    Estado ........... ARM'
  printf '\n    Modo ............. SVC'
  printf '\n    Int. IRQ ......... Habilitadas'
  printf '\n    Int. FIQ ......... Deshabilitadas'
  printf '\n- Frecuencia ......... 64 MHz'
  printf '\n- Memoria Cache ...... desactivada'
  printf '\n- Memoria ROM ........ 2 MB'
  printf '\n- Memoria RAM ........ 8 MB'
  printf '\n- Consola ............ UART0 (por pooling)\n'
  printf '\nMemoria total usada: %dKB (%d B, %d%%)' $((total_size / 1024)) "$total_size" $((total_size * 100 / ram_size))
  printf '\n- Programa ........... %dKB (%d B)' $((code_size / 1024)) "$code_size"
  printf '\n    Dir. de inicio ... 0x%x' "$code_start"
  printf '\n    Dir. de fin ...... 0x%x' $((code_end - 1))
  printf '\n- Datos globales ..... %dKB (%d B)' $((data_size / 1024)) "$data_size"
  printf '\n    Dir. de inicio ... 0x%x' "$data_start"
  printf '\n    Dir. de fin ...... 0x%x' $((data_end - 1))
  printf '\n\n%s\n' "$stars"
} >"$work/expected"

if [[ $mode == prefix ]]; then
  head -c "$(stat -c %s "$work/expected")" "$work/console" >"$work/seen"
else
  cp "$work/console" "$work/seen"
fi
if ! cmp -s "$work/expected" "$work/seen"; then
  echo "FAIL: the banner differs from the expected one (- expected, + seen):" >&2
  diff -u "$work/expected" "$work/seen" | tail -n +3 >&2 || true
  exit 1
fi
# The code starts at the load address and the data right after it.
if [[ $code_start -ne $((0x0c100000)) || $data_start -ne $code_end ]]; then
  echo "FAIL: layout: code at $(printf %x "$code_start"), data at $(printf %x "$data_start")" >&2
  exit 1
fi
echo "banner of $(basename "$elf"): $(wc -l <"$work/expected") lines as expected"
