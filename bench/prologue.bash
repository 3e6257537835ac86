# Sourced by every bench/*.sh first: `--help` prints the script's opening
# comment; then the repository is the working folder, BUILD the build folder
# (default build) and $tmp a scratch folder removed at exit.
# bench_need NAME FILE... ends the script when a file it needs is missing.
if [ "${1:-}" = --help ]; then
  sed -n '2,/^[^#]/p' "$0" | sed '/^[^#]/d; s/^# \{0,1\}//'
  exit 0
fi
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

bench_need() {
  local name=$1 f
  shift
  for f in "$@"; do
    [ -e "$f" ] || { echo "$name: $f is missing; run make first" >&2; exit 1; }
  done
}

# quiet CMD...: runs CMD with its stderr (the emulator's reports) kept aside,
# shown only when it fails, so that stdout carries the figures alone.
quiet() {
  local rc=0
  "$@" 2>"$tmp/stderr" || rc=$?
  [ $rc -eq 0 ] || cat "$tmp/stderr" >&2
  return $rc
}
