#!/usr/bin/env bash
# Every command the README and docs/*.md show works as written: the lines of
# their ```sh blocks and the commands in backticks (make ..., build/bin/...,
# scripts/..., gdb-multiarch ..., openocd ...).
#   - every file a command reads (a path, or the value of an input option) exists;
#   - `make TARGET` names a target of the Makefile; scripts/X is executable;
#   - emulator commands run to status 0, in a scratch folder laid out like the
#     repository (its files linked, build/ the build), so what they write
#     stays there. Commands that wait for a person (--gdb, --window), and the
#     synopsis line, are only checked for their files.
#   docs_commands.sh REPO BUILD WORKDIR
set -u
repo=$1 build=$2 work=$3
rm -rf "$work"
mkdir -p "$work"
for f in "$repo"/*; do ln -s "$f" "$work/$(basename "$f")"; done
rm -f "$work/build"
ln -s "$build" "$work/build"

# Options whose value is a file the command reads, and ones it writes.
inputs=" --script --console-in --iis-in --load --restore -x -f "
outputs=" --trace --console-out --lcd-out --iis-out --audio-out --save-state "

# "FILE:LINE<TAB>command" for every command shown.
commands() {
  for doc in "$repo/README.md" "$repo"/docs/*.md; do
    awk -v doc="${doc#"$repo"/}" '
      /^```sh/ { sh = 1; next }
      /^```/ { sh = 0; next }
      sh {
        line = $0
        sub(/[ \t]+#.*$/, "", line); sub(/^#.*$/, "", line); sub(/[ \t]*&[ \t]*$/, "", line)
        if (line ~ /[^ \t]/) print doc ":" NR "\t" line
        next
      }
      {
        rest = $0
        while (match(rest, /`[^`]+`/)) {
          code = substr(rest, RSTART + 1, RLENGTH - 2)
          rest = substr(rest, RSTART + RLENGTH)
          if (code ~ /^(make( |$)|build\/bin\/[^ ]+ |scripts\/[^ ]+$|gdb-multiarch |openocd )/)
            print doc ":" NR "\t" code
        }
      }' "$doc"
  done
}

fail=0
checked=0
while IFS=$'\t' read -r where cmd; do
  checked=$((checked + 1))
  problem() {
    echo "docs_commands: $where: $cmd: $1" >&2
    fail=1
  }
  # Words as the shell would split them (quotes kept together).
  mapfile -t words < <(printf '%s\n' "$cmd" | xargs -n1 printf '%s\n' 2>/dev/null)
  [ ${#words[@]} -gt 0 ] || { problem "cannot split the command"; continue; }
  synopsis=0
  [[ $cmd == *"[options]"* || $cmd == *IMAGE.elf* ]] && synopsis=1
  prev=
  for w in "${words[@]}"; do
    value=${w#*=}  # --opt=value
    [[ $w == --*=* ]] && opt=${w%%=*} || opt=$prev
    prev=$w
    [[ $w == -* && $w != *=* ]] && continue
    [[ $value == *"<"* || $value == *"*"* || $synopsis == 1 ]] && continue
    file=${value%@*}  # FILE@ADDR
    if [[ $inputs == *" $opt "* ]] || [[ $outputs != *" $opt "* && $file == */* && $file != *=* ]]; then
      [[ $file == ::* || $file == *:[0-9]* ]] && continue  # a GDB target, not a file
      [ -e "$work/$file" ] || problem "names $file, which does not exist"
    fi
  done
  case ${words[0]} in
    make)
      for t in "${words[@]:1}"; do
        [[ $t == *=* ]] && continue
        grep -qE "^$t:" "$repo/Makefile" || problem "make has no target $t"
      done
      ;;
    scripts/*.*) ;;  # a script's input (board-load.gdb), checked as a file above
    scripts/*)
      [ -x "$repo/${words[0]}" ] || problem "${words[0]} is not an executable script"
      ;;
    build/bin/*)
      [ -x "$work/${words[0]}" ] || { problem "${words[0]} is not built"; continue; }
      [ $synopsis = 1 ] && continue
      [[ $cmd == *--gdb* || $cmd == *--window* ]] && continue
      (cd "$work" && timeout -k 5 120 "${words[@]}" </dev/null >"$work/out" 2>"$work/err")
      rc=$?
      [ $rc -eq 0 ] || problem "status $rc: $(head -c 400 "$work/err")"
      ;;
  esac
done < <(commands)
[ "$checked" -gt 0 ] || { echo "docs_commands: no command found in the docs" >&2; exit 1; }
exit $fail
