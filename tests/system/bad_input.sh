#!/usr/bin/env bash
# Bad and awkward input to the emulator, one row each: what is given (options,
# a script, stdin, a GDB client), the exit status it must end with and a piece
# of what it must say (on stderr or stdout). Never a crash, a hang (each row
# has a time limit) or a silent success; every row also runs on the sanitized
# build (the same table, run by a second test).
#   bad_input.sh S3CEV40 IMAGES_DIR ARM_GCC WORKDIR
# Placeholders in the rows: $IMG the clock's image, $EARLY_UND / $EARLY_SWI
# images whose first instruction is undefined / an SWI, $DIR an existing
# folder, $NODIR a folder that does not exist, $SCN the row's script, $W a
# scratch folder.
set -u
emu=$1 images=$2 gcc=$3 W=$4
rm -rf "$W"
mkdir -p "$W/dir"
IMG=$images/despertador.elf DIR=$W/dir NODIR=$W/missing SCN=$W/case.scn

# Images that fault before anything could install a handler.
for k in UND:0xe7f000f0 SWI:0xef000000; do
  printf '.global main\n.text\nmain:\n .word %s\n b main\n' "${k#*:}" >"$W/early.S"
  "$gcc" -nostdlib -Wl,-Ttext=0x0c100000 -Wl,-e,main -o "$W/early_${k%%:*}.elf" "$W/early.S" || exit 1
done
EARLY_UND=$W/early_UND.elf EARLY_SWI=$W/early_SWI.elf

# A save state of the clock, and copies of it from another format, another
# build, and damaged. (Header: 14 bytes of magic, the format's 32-bit version,
# the build's 64-bit length and 16 characters.)
STATE=$W/clock.state
"$emu" --for 1s --save-state "$STATE" --console-out /dev/null "$IMG" </dev/null 2>"$W/err" ||
  { echo "bad_input: cannot make a save state: $(cat "$W/err")" >&2; exit 1; }
patch_byte() {  # FILE OFFSET BYTE(octal) -> FILE.copy
  cp "$1" "$1.$2"
  printf "\\$3" | dd of="$1.$2" bs=1 seek="$2" conv=notrunc status=none
}
patch_byte "$STATE" 14 007
patch_byte "$STATE" 26 132
patch_byte "$STATE" $(($(stat -c %s "$STATE") - 100)) 377
STATE_FORMAT=$STATE.14 STATE_BUILD=$STATE.26 STATE_DAMAGED=$STATE.$(($(stat -c %s "$STATE") - 100))

# The plain build must stay within a modest memory; the sanitizers reserve
# far more address space than they use, so theirs is not limited.
case $(basename "$emu") in *_san) limit= ;; *) limit=2000000 ;; esac

# The port the emulator listens on, once it says so on stderr (30 s at most:
# the sanitized build starts slowly on a busy machine).
gdb_port() {
  for _ in $(seq 600); do
    port=$(grep -o '127\.0\.0\.1:[0-9]*' "$W/err" | head -1 | cut -d: -f2)
    [ -n "$port" ] && return 0
    sleep 0.05
  done
  return 1
}
wait_for() {  # TEXT: until stderr shows it (30 s at most)
  for _ in $(seq 600); do grep -qF -- "$1" "$W/err" && return 0; sleep 0.05; done
  return 1
}

# Runs one row's command line under its driver (run: stdin /dev/null;
# stdin-open: a pipe that sends "7\n" and stays open; stdin-closed: no stdin
# at all; window-zero: the window with /dev/zero as stdin; gdb-*: a client
# that hangs up mid-reply or stays silent); sets rc.
run_row() {
  local driver=$1
  shift
  (
    # (Not for the window: the virtual display's GL needs more address space.)
    [ -n "$limit" ] && [ "$driver" != window-zero ] && ulimit -v "$limit"
    case $driver in
      run) exec timeout -k 5 60 "$emu" "$@" </dev/null >"$W/out" 2>"$W/err" ;;
      stdin-closed) exec timeout -k 5 60 "$emu" "$@" <&- >"$W/out" 2>"$W/err" ;;
      # The window under a virtual display with an endless stdin (the plain
      # build only: the display libraries' own leaks would fail the sanitized one).
      window-zero)
        if [ -n "$limit" ] && command -v xvfb-run >/dev/null; then
          exec timeout -k 5 60 xvfb-run -a "$emu" "$@" </dev/zero >"$W/out" 2>"$W/err"
        fi
        : >"$W/out" >"$W/err"
        ;;
      # A pipe that sends an answer and then stays open.
      stdin-open)
        rm -f "$W/fifo" && mkfifo "$W/fifo"
        (printf '7\n' && exec sleep 120) >"$W/fifo" &
        writer=$!
        timeout -k 5 60 "$emu" "$@" <"$W/fifo" >"$W/out" 2>"$W/err"
        r=$?
        kill $writer 2>/dev/null
        exit $r
        ;;
      gdb-*)
        # Emptied here, not by the background job's redirection: the port is
        # read from it at once, and the last row's (a GDB row's too) must not
        # be read in its place.
        : >"$W/err"
        # The signals below go to timeout(1), which passes them on; with -k it
        # would also start its kill-after clock, and a sanitized run on a busy
        # machine can take longer than that to end. So the limit here is one
        # KILL at 90 s, past the 30 s waits for the port and the connection.
        timeout -s KILL 90 "$emu" "$@" </dev/null >"$W/out" 2>>"$W/err" &
        pid=$!
        gdb_port || { kill -9 $pid; exit 99; }
        exec 3<>"/dev/tcp/127.0.0.1/$port"
        case $driver in
          gdb-flight)
            # A burst of requests whose replies are still going out when the
            # client hangs up.
            burst=
            for _ in $(seq 20); do burst+='$g#67$m0c000000,4000#fb'; done
            printf '%s' "$burst" >&3
            exec 3>&-
            wait_for "GDB client lost"
            kill -TERM $pid
            ;;
          gdb-silent-*)
            # Connected, never a word; then Ctrl-C or SIGTERM.
            wait_for "GDB connected"
            sleep 1
            kill -"${driver#gdb-silent-}" $pid
            ;;
        esac
        wait $pid
        ;;
    esac
  )
  rc=$?
}

fail=0
rows=0
# driver | status | message fragment (!TEXT: must not appear) | script text ('' none) | arguments
while IFS='|' read -r driver want fragment script args; do
  [ -z "$driver" ] || [ "${driver:0:1}" = "#" ] && continue
  rows=$((rows + 1))
  rm -f "$SCN"
  # The folders' placeholders stand for their paths in the script and the message.
  script=${script//\$NODIR/$NODIR} fragment=${fragment//\$NODIR/$NODIR} fragment=${fragment//\$DIR/$DIR}
  [ -n "$script" ] && printf '%b' "$script" >"$SCN"
  eval "argv=($args)"
  run_row "$driver" "${argv[@]}"
  seen=$(cat "$W/err" "$W/out" 2>/dev/null)
  why=
  [ "$rc" -eq "$want" ] || why="status $rc, want $want"
  if [ "${fragment:0:1}" = "!" ]; then  # !TEXT: what it must not say
    [ -z "$why" ] && grep -qF -- "${fragment:1}" <<<"$seen" && why="it said \"${fragment:1}\""
  else
    [ -z "$why" ] && ! grep -qF -- "$fragment" <<<"$seen" && why="no \"$fragment\" in what it said"
  fi
  grep -q "AddressSanitizer\|runtime error:" <<<"$seen" && why="the sanitizers reported an error"
  if [ -z "$why" ] && [ "$driver" = gdb-silent-TERM ]; then
    # The board ran on while the client said nothing.
    at=$(grep -o 'connected at [0-9.]*' <<<"$seen" | grep -o '[0-9.]*$')
    end=$(grep -o 'interrupted at [0-9.]*' <<<"$seen" | grep -o '[0-9.]*$')
    awk -v a="$at" -v b="$end" 'BEGIN { exit !(b > a + 10) }' ||
      why="the board stood still while the client was silent (connected at $at s, interrupted at $end s)"
  fi
  if [ -n "$why" ]; then
    echo "bad_input: [$driver] [$script] [$args]: $why" >&2
    sed 's/^/    /' "$W/err" | head -20 >&2
    fail=1
  fi
done <<'ROWS'
# A folder where a file is wanted.
run|2|$DIR is a directory, not a file||"$DIR"
run|2|--load: $DIR is a directory||--load "$DIR@0x0c200000" --for 1ms "$IMG"
run|2|--script: $DIR is a directory||--script "$DIR" "$IMG"
run|2|--console-in: $DIR is a directory||--console-in "$DIR" --for 1ms "$IMG"
run|2|--iis-in: $DIR is a directory||--iis-in "$DIR" --for 1ms "$IMG"
# Endless inputs: refused at the bound of what can be used, or taken as the line takes them.
run|2|/dev/zero holds more than 64 MiB||/dev/zero
run|2|/dev/zero holds more than 6 MiB (the room from 0x0c200000||--load /dev/zero@0x0c200000 --for 1ms "$IMG"
run|2|/dev/zero: line 1 is longer than 64 KiB||--script /dev/zero "$IMG"
run|2|--iis-in: /dev/zero holds more than 64 MiB||--iis-in /dev/zero --for 1ms "$IMG"
run|0|Introduzca la fecha||--console-in /dev/zero --for 10s "$IMG"
stdin-open|0|- Mes: ||--for 5s "$IMG"
stdin-closed|0|!console input||--for 1h --console-out "$W/closed.txt" "$IMG"
window-zero|0|!console input||--window --for 3s --console-out /dev/null "$IMG"
# GDB clients that hang up mid-reply or say nothing.
gdb-flight|0|GDB client lost (||--gdb 0 "$IMG"
gdb-silent-TERM|0|interrupted at||--gdb 0 "$IMG"
gdb-silent-INT|0|interrupted at 0.000 s||--gdb 0 --wait-gdb "$IMG"
# Every output into a missing folder, before the run.
run|2|--lcd-out $NODIR/x.png: the folder $NODIR does not exist||--lcd-out "$NODIR/x.png" --for 1ms "$IMG"
run|2|--iis-out $NODIR/x.raw: the folder $NODIR does not exist||--iis-out "$NODIR/x.raw" --for 1ms "$IMG"
run|2|--audio-out $NODIR/x.wav: the folder $NODIR does not exist||--audio-out "$NODIR/x.wav" --for 1ms "$IMG"
run|2|--audio-out-amplified $NODIR/x.wav: the folder $NODIR does not exist||--audio-out-amplified "$NODIR/x.wav" --for 1ms "$IMG"
run|2|--trace $NODIR/x.jsonl: the folder $NODIR does not exist||--trace "$NODIR/x.jsonl" --for 1ms "$IMG"
run|2|--console-out $NODIR/x.txt: the folder $NODIR does not exist||--console-out "$NODIR/x.txt" --for 1ms "$IMG"
run|2|line 2: snapshot $NODIR/x.png: the folder $NODIR does not exist|wait 1ms\nsnapshot $NODIR/x.png\n|--script "$SCN" "$IMG"
run|2|--lcd-out $DIR: is a folder, not a file||--lcd-out "$DIR" --for 1ms "$IMG"
# An exception before the program installed its handler: a fault at once.
run|3|faulted at 0.000015 s of virtual time||"$EARLY_UND"
run|3|an undefined instruction (UND mode, link register 0x0c100004)||--for 10s "$EARLY_UND"
run|3|a software interrupt (SWI)||--strict "$EARLY_SWI"
run|3|a software interrupt (SWI)||--strict --for 1s "$EARLY_SWI"
run|3|faulted at 0.000015 s of virtual time||--no-skip "$EARLY_UND"
# Durations beyond the longest.
run|2|--for: duration "1e308s" is longer than the longest, 1000h||--for 1e308s "$IMG"
run|2|line 1: wait: duration "1e308s" is longer|wait 1e308s\n|--script "$SCN" "$IMG"
run|2|line 1: wait-console: within duration "1001h"|wait-console "x" within 1001h\n|--script "$SCN" "$IMG"
# Media arguments bound before the board is built.
run|2|line 2: touch: X must be 0..319|wait 1ms\ntouch 400 10\n|--script "$SCN" --trace "$W/t.jsonl" "$IMG"
# --trace-call: a plain name is the function, never its static locals; a name that names no function is refused.
run|0|"fn":"isr_ts"|wait-console "Dia: "\ntype "3\\n2\\n24\\n7\\n5\\n0\\n"\ncalibrate\nwait 6s\ntouch 100 50\nwait 1s\n|--script "$SCN" --trace-call isr_ts --trace /dev/stdout --console-out /dev/null "$IMG"
run|2|--trace-call: "isr_ts()::x" is not a function||--trace-call "isr_ts()::x" --for 1ms "$IMG"
run|2|--trace-call: no function "no_such_function"||--trace-call no_such_function --for 1ms "$IMG"
# Raw bytes of an unknown command are shown escaped.
run|2|line 1: unknown command "fl\x1by\x07"|fl\x1by\x07 away\n|--script "$SCN" "$IMG"
# Save states that do not fit this run, and one that cannot be written.
run|2|--restore: $DIR is a directory||--restore "$DIR" "$IMG"
run|2|is not a save state of s3cev40||--restore "$IMG" "$IMG"
run|2|is a save state of format 7; this build reads format 1||--restore "$STATE_FORMAT" "$IMG"
run|2|was saved by another build of s3cev40 (build Z||--restore "$STATE_BUILD" "$IMG"
run|2|is damaged (cut short or altered)||--restore "$STATE_DAMAGED" "$IMG"
run|2|the state was saved from another image||--restore "$STATE" "$images/boot.elf"
run|2|the state was saved with other board settings (--sdram-waits 1,0||--restore "$STATE" --sdram-waits 3,1 "$IMG"
run|2|--save-state $NODIR/x.state: the folder $NODIR does not exist||--save-state "$NODIR/x.state" --for 1ms "$IMG"
run|2|holds more than 64 MiB||--restore /dev/zero "$IMG"
run|2|a board restored with --restore keeps the date of its state||--restore "$STATE" --rtc 2024-02-29 "$IMG"
# Board risks: a mode that is none, a name that is no risk, and the first risk not allowed ending the run.
run|2|--board-risks: expected report or fail, got "strict"||--board-risks=strict --for 1ms "$IMG"
run|2|--board-risks-allow: no board risk named "l3" (known: gpio-function-read, ||--board-risks-allow=uart-baud,l3 --for 1ms "$IMG"
run|3|--board-risks=fail: board risk pll-limits: clock: PLLCON 0x38021||--board-risks=fail --board-risks-allow=uart-baud --for 1s "$IMG"
# The empty board: no image with it, no symbols to trace, and no image at all named as a way out.
run|2|--empty starts a board with no program, but an image was given: ||--empty --for 1ms "$IMG"
run|2|--trace-call needs an image's symbols, and --empty has none||--empty --trace-call main --for 1ms
run|2|no image given (s3cev40 [options] IMAGE.elf, or --empty for a board with no program)||--for 1ms
run|0|an empty board: the boot monitor waits for a program||--empty --strict --for 1s
# No option is dropped in silence.
run|2|--window and --script do not go together|quit\n|--window --script "$SCN" "$IMG"
run|0|(build ||--version
ROWS
[ "$rows" -gt 0 ] || { echo "bad_input: no rows read" >&2; exit 1; }
exit $fail
