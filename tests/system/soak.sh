#!/usr/bin/env bash
# soak.sh: a day of the clock in the emulator, generated from a seed.
#
#   soak.sh [--help] EMULATOR IMAGE SEED [HOURS]
#
# The scenario: the clock set to 28 February of year 24 at 12:00:00, then HOURS
# (default 24) virtual hours of random touches on and off the controls of every
# screen; every half hour an alarm is set through the screens (TONO, VOZ and
# XTREME in turn) and falls due while the main, volume, kind, time or cancel
# screen is open (in turn); between them the clock idles on the main or the
# volume screen. The run is --strict.
#
# Checks, from the run's trace: no fatal-error report and no unmapped or
# unmodelled access; every screen change is one the state machine has (so the
# screen state stays one of the six); after every touch handled on the main
# screen, the next redraw shows the RTC's time within one second; every kind of
# alarm rang on every one of those five screens. Reported: the touches, the
# alarms, and the IRQ stack's high-water mark (the emulator paints the stack at
# load and reports how much of it was ever written).
set -euo pipefail

if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
if [ $# -lt 3 ] || [ $# -gt 4 ]; then
  echo "usage: soak.sh EMULATOR IMAGE SEED [HOURS] (--help for more)" >&2
  exit 2
fi
emu=$1 image=$2 seed=$3 hours=${4:-24}
for f in "$emu" "$image"; do
  [ -e "$f" ] || { echo "soak.sh: no such file: $f" >&2; exit 2; }
done
case $seed in '' | *[!0-9]*) echo "soak.sh: SEED must be a number, got '$seed'" >&2; exit 2 ;; esac
case $hours in '' | *[!0-9]*) echo "soak.sh: HOURS must be a number, got '$hours'" >&2; exit 2 ;; esac

work=${SOAK_KEEP:-$(mktemp -d "${TMPDIR:-/tmp}/soak.XXXXXX")}
mkdir -p "$work"
[ -n "${SOAK_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

# --- the scenario -------------------------------------------------------------
python3 - "$seed" "$hours" >"$work/soak.scn" <<'EOF'
import random, sys
seed, hours = int(sys.argv[1]), int(sys.argv[2])
rng = random.Random(seed)
out = []
t = 0.0  # virtual seconds since the RTC was set (the answers are read at once)

def cmd(s):
    out.append(s)

def wait(s):
    global t
    cmd(f"wait {int(round(s * 1000))}ms")
    t += round(s * 1000) / 1000

def touch(x, y, hold=0.15, after=6.0):
    global t
    cmd(f"touch {x} {y} for {int(hold * 1000)}ms")
    t += hold
    wait(after)

# Every control of every screen: its corners, its centre and the pixel beyond
# each edge, so touches land on and just off the hit areas.
areas = [(20, 150, 10, 31), (20, 187, 70, 97), (14, 197, 133, 164), (20, 189, 175, 224),
         (210, 309, 15, 114), (210, 309, 125, 224), (19, 98, 80, 119), (119, 198, 80, 119),
         (219, 298, 80, 119), (119, 198, 180, 219), (219, 298, 180, 219), (52, 91, 60, 77),
         (52, 91, 140, 157), (222, 261, 60, 77), (222, 261, 140, 157)]
points = []
for x0, x1, y0, y1 in areas:
    points += [(x0, y0), (x1, y1), (x0, y1), (x1, y0), ((x0 + x1) // 2, (y0 + y1) // 2),
               (max(x0 - 1, 0), y0), (min(x1 + 1, 319), y1), (x0, max(y0 - 1, 0)), (x1, min(y1 + 1, 239))]

def random_touch():
    if rng.random() < 0.7:
        x, y = rng.choice(points)
    else:
        x, y = rng.randrange(320), rng.randrange(240)
    touch(x, y, hold=rng.choice([0.1, 0.15, 0.3]), after=rng.choice([1.0, 6.0, 6.0]))

# (195, 200) is APLICAR, Aceptar (alarm screen), ACEPTAR, SIGUIENTE and GUARDAR,
# and nothing on the main screen: twice brings every screen to the main one.
def home():
    touch(195, 200, after=8.0)
    touch(195, 200, after=8.0)

START = 12 * 3600  # 12:00:00
cmd("# args --touch-x 30,987 --touch-y 30,986")
cmd('wait-console "  - Dia: " within 5s')
cmd('type "28\\n2\\n24\\n12\\n0\\n0\\n"')
cmd('wait-console "  - Segundo: "')
cmd("calibrate")
wait(6)
kinds = [(58, "TONO"), (158, "VOZ"), (258, "XTREME")]
screens = ["main", "settings", "kind", "time", "cancel"]
episode = 0
slot = 1800.0
while t + slot <= hours * 3600:
    end = t + slot
    for _ in range(rng.randint(18, 30)):
        random_touch()
    home()
    # An alarm three minutes ahead, of the next kind, ringing on the next screen.
    kx, kind = kinds[episode % 3]
    screen = screens[episode % 5]
    episode += 1
    touch(250, 50, after=4)    # Programar alarma
    touch(kx, 100, after=3)    # the kind
    touch(150, 200, after=3)   # SIGUIENTE: the time screen at the current time
    now = (START + int(t)) % 86400
    mm = (now // 60) % 60
    for _ in range(3):
        touch(240, 70, hold=0.1, after=0.4)
    if mm + 3 >= 60:
        touch(70, 70, hold=0.1, after=0.4)
    due = (START + int(t)) // 60 * 60 + 180  # hh:mm:00 three minutes on
    touch(150, 200, after=3)   # GUARDAR
    cmd(f"# alarm of {kind} due on the {screen} screen")
    if screen == "settings":
        touch(100, 200, after=3)
    elif screen == "kind":
        touch(250, 50, after=4)
    elif screen == "time":
        touch(250, 50, after=4)
        touch(150, 200, after=3)
    elif screen == "cancel":
        touch(250, 150, after=4)
    wait(max(due - (START + t), 0) + 75)
    home()
    # Idle, on the main screen one time in four, else on the volume screen.
    if rng.random() < 0.25:
        wait(max(end - t, 1))
    else:
        touch(100, 200, after=3)
        wait(max(end - t - 20, 1))
        home()
print("\n".join(out))
EOF

# --- the run ------------------------------------------------------------------
sym() { awk -v n="$1" '$3 == n { found = 1 } END { exit !found }' "$work/nm.txt" && echo "$1"; }
arm-none-eabi-nm "$image" >"$work/nm.txt"
calls=()
for s in _Z10pintarMenuv _Z17pintarMenuAjustesv _Z14pintarMenuProgv _Z15pintarMenuProg2v _Z16pintarMenuAnularv \
  _Z7isr_almv _Z6isr_tsv _Z13lcd_putint_x2tthl _Z11rtc_gettimeP10rtc_time_t _Z13getSyllableIdPKcP12syllableId_t \
  _Z15iis_playwawFilePh _Z8iis_playPsmh; do
  sym "$s" >/dev/null || { echo "soak.sh: $image has no $s" >&2; exit 2; }
  calls+=(--trace-call "$s")
done
status=0
"$emu" --strict --stack-report --touch-x 30,987 --touch-y 30,986 --script "$work/soak.scn" --trace "$work/trace.jsonl" \
  --console-out "$work/console.txt" "${calls[@]}" "$image" 2>"$work/stderr.txt" || status=$?
if [ $status -ne 0 ]; then
  echo "soak.sh: the emulator ended with status $status" >&2
  tail -5 "$work/stderr.txt" >&2
  exit 1
fi

# --- the checks ---------------------------------------------------------------
python3 - "$work/trace.jsonl" "$work/console.txt" "$work/stderr.txt" <<'EOF'
import json, sys
trace_f, console_f, stderr_f = sys.argv[1:4]
M, AJ, P, P2, S, AN = range(6)
screen_of = {"_Z10pintarMenuv": M, "_Z17pintarMenuAjustesv": AJ, "_Z14pintarMenuProgv": P,
             "_Z15pintarMenuProg2v": P2, "_Z16pintarMenuAnularv": AN}
names = {M: "main", AJ: "settings", P: "kind", P2: "time", S: "alarm", AN: "cancel"}
# The screen changes touches make (the alarm screen comes from any screen).
allowed = {M: {AJ, P, AN}, AJ: {M}, P: {P2, M}, P2: {M}, S: {M}, AN: {M}}
fails = []
state, state_t = None, 0.0
anchor = None  # (virtual time, seconds of the day) of the first main screen
fields = {}  # (x, y) -> last value drawn there
pending_main_touch = None
touches = main_checks = 0
alarms = {}  # (kind, screen) -> count
ringing = None  # [screen, tone, wav count] of the alarm being heard
fatal = False

def close_alarm():
    global ringing
    if ringing:
        scr, tone, wavs = ringing
        kind = "TONO" if tone else "XTREME" if wavs > 60 else "VOZ" if wavs > 0 else "silent"
        alarms[(kind, scr)] = alarms.get((kind, scr), 0) + 1
        ringing = None

def drawn_seconds():
    h, m, s = fields.get((20, 10)), fields.get((69, 10)), fields.get((119, 10))
    return None if None in (h, m, s) else h * 3600 + m * 60 + s

for raw in open(trace_f):
    e = json.loads(raw)
    ev, t = e["ev"], e["t"]
    if ev in ("fatal", "unmapped", "guest_error"):
        fails.append(f"{t:.3f} s: {ev} {raw.strip()}")
        fatal = True
    if ev == "touch.press":
        touches += 1
        continue
    if ev != "call":
        continue
    fn = e["fn"]
    if fn in screen_of or fn == "_Z7isr_almv":
        new = S if fn == "_Z7isr_almv" else screen_of[fn]
        if new == S:
            close_alarm()
            ringing = [names[state] if state is not None else "?", False, 0]
        elif ringing:
            close_alarm()
        if state is None:
            if new != M:
                fails.append(f"{t:.3f} s: the first screen is {names[new]}, not the main one")
        elif new != S and new not in allowed[state]:
            fails.append(f"{t:.3f} s: from the {names[state]} screen to the {names[new]} screen")
        state, state_t = new, t
    elif fn == "_Z8iis_playPsmh" and ringing and e["r0"] == 0x0C130000:
        ringing[1] = True
    elif fn == "_Z15iis_playwawFilePh" and ringing:
        ringing[2] += 1
    elif fn == "_Z6isr_tsv":
        if state == M and anchor is not None:
            pending_main_touch = t
    elif fn == "_Z13lcd_putint_x2tthl" and state == M:
        fields[(e["r0"], e["r1"])] = e["r3"]
        if (e["r0"], e["r1"]) == (119, 10):
            d = drawn_seconds()
            if anchor is None and d is not None:
                anchor = (t, d)
            # The redraw after a touch handled on the main screen: the RTC runs
            # with virtual time from the first screen's reading.
            if pending_main_touch is not None and t > pending_main_touch and d is not None:
                rtc = (anchor[1] + (t - anchor[0])) % 86400
                diff = abs(((d - rtc) + 43200) % 86400 - 43200)
                main_checks += 1
                if diff > 1.0:
                    fails.append(f"{t:.3f} s: the main screen shows {d // 3600:02}:{d // 60 % 60:02}:{d % 60:02}, "
                                 f"the RTC is at {int(rtc) // 3600:02}:{int(rtc) // 60 % 60:02}:{int(rtc) % 60:02}")
                pending_main_touch = None
close_alarm()

console = open(console_f, encoding="latin-1").read()
if "ERROR FATAL" in console:
    fails.append("the console shows a fatal-error report")
irq_peak = None
for line in open(stderr_f):
    if "unmapped" in line or "unmodelled" in line or "guest error" in line:
        fails.append("emulator: " + line.strip())
    if "IRQ stack peak: " in line:
        irq_peak = int(line.split("IRQ stack peak: ")[1].split()[0])
if irq_peak is None:
    fails.append("the emulator reported no IRQ stack high-water mark")
for kind in ("TONO", "VOZ", "XTREME"):
    for scr in ("main", "settings", "kind", "time", "cancel"):
        if not alarms.get((kind, scr)):
            fails.append(f"no {kind} alarm rang on the {scr} screen")
if main_checks == 0:
    fails.append("no touch was handled on the main screen")
print(f"soak: {touches} touches, {sum(alarms.values())} alarms rung "
      f"({', '.join(f'{k} on {s}: {n}' for (k, s), n in sorted(alarms.items()))}), "
      f"{main_checks} main-screen redraws checked")
print(f"soak.irq_stack_peak_bytes {irq_peak} bytes")
for f in fails[:20]:
    print("soak: " + f, file=sys.stderr)
sys.exit(1 if fails else 0)
EOF
