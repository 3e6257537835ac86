#!/usr/bin/env bash
# The WebAssembly build's core against the native one, in the same run, on
# bench_cpu's loop (bench/cpu_loop.h): the native cpu-bench and the
# WebAssembly cpu-bench.js under Node.js take turns, three rounds of a second
# each, and each keeps its best round.
#   web.mips          the WebAssembly core's emulated instructions per wall second
#   web.mips_ratio    that over the native core's (1 would be as fast)
# usage: web.sh   (BUILD: the build directory, default build)
set -uo pipefail
. "$(dirname "$0")/prologue.bash"
native="$BUILD/bin/cpu-bench"
wasm="$BUILD/web-build/cpu-bench.js"
if [ ! -e "$wasm" ] || ! command -v node >/dev/null; then
  echo "web: no WebAssembly build ($wasm) or no Node.js: web.mips_ratio not measured (make web)" >&2
  exit 0
fi
[ -x "$native" ] || { echo "web: $native is missing; run make first" >&2; exit 1; }
best_native=0 best_wasm=0
for round in 1 2 3; do
  n=$("$native" 1 | awk '$1 == "mips" { print $2 }')
  w=$(node --no-experimental-fetch "$wasm" 1 | awk '$1 == "mips" { print $2 }')
  [ -n "$n" ] && [ -n "$w" ] || { echo "web: a cpu-bench run printed no figure" >&2; exit 1; }
  best_native=$(awk -v a="$best_native" -v b="$n" 'BEGIN { print (b > a) ? b : a }')
  best_wasm=$(awk -v a="$best_wasm" -v b="$w" 'BEGIN { print (b > a) ? b : a }')
done
awk -v n="$best_native" -v w="$best_wasm" 'BEGIN {
  printf "web.mips %.1f Mips\n", w
  printf "web.mips_ratio %.3f ratio\n", w / n
}'
