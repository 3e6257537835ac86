#!/usr/bin/env bash
# app_run.sh: runs one clock scenario in the emulator and checks what the clock
# said and played, in order, against the scenario's own expectations.
#
#   app_run.sh EMULATOR IMAGE PHRASE_TOOL FONT_GLYPHS WELCOME_BMP SCENARIO.scn [EMULATOR OPTIONS...]
#
# FONT_GLYPHS is the firmware's font drawing (font8x16_glyphs.inc), WELCOME_BMP
# the welcome bitmap loaded beside the image.
#
# In the scenario, besides the emulator's commands:
#   @SYMBOL@            replaced by the address of SYMBOL in IMAGE (poke @SELECCION@ 7)
#   @NAME@              replaced by VALUE where an option @NAME=VALUE follows the
#                       scenario (one scenario, several cases)
#   # say "TEXT"        the clock speaks TEXT (one iis_textToSpeech call; ISO-8859-1
#                       bytes as \xHH); checked as the syllable slots it plays
#   # tone              the clock plays the alarm tone once (iis_play of the tone)
#   # vol N             the clock sets the codec volume to N
#   # alarm             the alarm handler runs
#   # args OPTIONS      more emulator options for this scenario
# Everything the clock plays, every volume change and every alarm between
# power-up and the end of the run must match these lines, in this order.
#
# Screen checks, on the picture of the last `snapshot NAME.png` above them:
#   # text X Y "TEXT"   8x16 cells from (X, Y): black glyphs on white, exactly
#   # text2 X Y "TEXT"  the same in 16x32 cells
#   # box X0 Y0 X1 Y1   a black frame two pixels thick on these edges
#   # white X0 Y0 X1 Y1 / # black X0 Y0 X1 Y1   every pixel of the rectangle
#   # arrow K           the choice arrow under column K, the other two strips blank
#   # steppers          the four arrowheads of the time screen
#   # welcome           the whole screen is the welcome bitmap
set -euo pipefail

if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
 sed -n '2,32p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
if [ $# -lt 6 ]; then
  echo "usage: app_run.sh EMULATOR IMAGE PHRASE_TOOL FONT_GLYPHS WELCOME_BMP SCENARIO.scn [EMULATOR OPTIONS...]" \
    "(--help for more)" >&2
  exit 2
fi
emu=$1 image=$2 phrases=$3 font=$4 welcome=$5 scenario=$6
shift 6
defs=()
opts=()
for a in "$@"; do
  case $a in
    @*=*) defs+=("${a#@}") ;;
    *) opts+=("$a") ;;
  esac
done
for f in "$emu" "$image" "$phrases" "$font" "$welcome" "$scenario"; do
  [ -e "$f" ] || { echo "app_run.sh: no such file: $f" >&2; exit 2; }
done

# APP_KEEP=DIR keeps the trace, console and pictures of the run in DIR.
if [ -n "${APP_KEEP:-}" ]; then
  work=$APP_KEEP
  mkdir -p "$work"
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/app_run.XXXXXX")
  trap 'rm -rf "$work"' EXIT
fi
name=$(basename "$scenario" .scn)
nm_out="$work/nm.txt"
arm-none-eabi-nm "$image" >"$nm_out"

# The scenario with its @SYMBOL@ placeholders resolved.
python3 - "$scenario" "$nm_out" "$work/run.scn" "$work" "${defs[@]}" <<'EOF'
import re, sys
scn, nm, out, work = sys.argv[1:5]
defs = dict(d.split("=", 1) for d in sys.argv[5:])
syms = {}
for line in open(nm):
    parts = line.split()
    if len(parts) == 3:
        syms[parts[2]] = int(parts[0], 16)
text = open(scn, encoding="latin-1").read()
def sub(m):
    s = m.group(1)
    if s in defs:
        return defs[s]
    if s not in syms:
        n = text[: m.start()].count("\n") + 1
        sys.exit(f"{scn}: line {n}: no symbol {s} in the image")
    return hex(syms[s])
text = re.sub(r"@([A-Za-z_][A-Za-z0-9_]*)@", sub, text)
# Pictures go to the work directory.
text = re.sub(r"^snapshot (\S+)", lambda m: f"snapshot {work}/{m.group(1)}", text, flags=re.M)
open(out, "w", encoding="latin-1").write(text)
EOF

extra=()
while IFS= read -r line; do
  # shellcheck disable=SC2206
  extra+=(${line#"# args "})
done < <(grep -E '^# args ' "$scenario" || true)

# Mangled names of the functions whose entries tell what was played.
sym() { awk -v n="$1" '$3 == n { print $3 }' "$nm_out"; }
wav=$(sym _Z15iis_playwawFilePh)
play=$(sym _Z8iis_playPsmh)
setvol=$(sym _Z16uda1341ts_setvolh)
alm=$(sym _Z7isr_almv)
for s in wav play setvol alm; do
  [ -n "${!s}" ] || { echo "app_run.sh: $image lacks the function behind '$s'" >&2; exit 2; }
done

status=0
"$emu" --strict --script "$work/run.scn" --trace "$work/trace.jsonl" --console-out "$work/console.txt" \
  --trace-call "$wav" --trace-call "$play" --trace-call "$setvol" --trace-call "$alm" \
  "${extra[@]}" "${opts[@]}" "$image" || status=$?
if [ $status -ne 0 ]; then
  echo "app_run.sh: $name: the emulator ended with status $status; console tail:" >&2
  tail -c 600 "$work/console.txt" >&2 || true
  exit $status
fi

# Expected events: each say line through the synthesiser oracle.
grep -E '^# say "' "$work/run.scn" | sed -E 's/^# say "(.*)"[[:space:]]*$/\1/' >"$work/phrases.txt" || true
"$phrases" <"$work/phrases.txt" >"$work/slots.txt"

python3 - "$work/run.scn" "$work/phrases.txt" "$work/slots.txt" "$work/trace.jsonl" "$wav" "$play" "$setvol" "$alm" \
  "$work" "$font" "$welcome" "$scenario" <<'EOF'
import json, re, struct, sys, zlib
scn, phrases_f, slots_f, trace_f, wav, play, setvol, alm, work, font_f, welcome_f, label = sys.argv[1:13]
SLOTS, SLOT, TONE, TONE_SIZE = 0x0C200000, 0x8000, 0x0C130000, 322600
phrases = open(phrases_f, encoding="latin-1").read().split("\n")
slots = open(slots_f).read().split("\n")
expected = []  # (event, what the scenario line said)
k = 0
for n, line in enumerate(open(scn, encoding="latin-1"), 1):
    line = line.rstrip("\n")
    if line.startswith('# say "'):
        for s in slots[k].split():
            expected.append((f"slot {s}", f"line {n}: {line[2:]}"))
        k += 1
    elif line.strip() == "# tone":
        expected.append(("tone", f"line {n}: tone"))
    elif line.startswith("# vol "):
        expected.append((f"vol {int(line[6:], 0)}", f"line {n}: {line[2:]}"))
    elif line.strip() == "# alarm":
        expected.append(("alarm", f"line {n}: alarm"))
events_failed = False
seen = []  # (event, virtual time)
for raw in open(trace_f):
    e = json.loads(raw)
    if e.get("ev") != "call":
        continue
    fn, t = e["fn"], e["t"]
    if fn == wav:
        seen.append((f"slot {(e['r0'] - SLOTS) // SLOT}", t))
    elif fn == play and e["r0"] == TONE:
        seen.append(("tone" if e["r1"] == TONE_SIZE else f"tone of {e['r1']} bytes", t))
    elif fn == setvol:
        seen.append((f"vol {e['r0'] & 0xff}", t))
    elif fn == alm:
        seen.append(("alarm", t))
for i in range(max(len(expected), len(seen))):
    exp = expected[i] if i < len(expected) else None
    got = seen[i] if i < len(seen) else None
    if exp is None or got is None or exp[0] != got[0]:
        print(f"{label}: event {i + 1}: expected {exp[0] + ' (' + exp[1] + ')' if exp else 'nothing more'}, "
              f"the clock gave {got[0] + ' at %.3f s' % got[1] if got else 'nothing more'}", file=sys.stderr)
        lo = max(0, i - 4)
        print("  last events before it: " + ", ".join(s[0] for s in seen[lo:i]), file=sys.stderr)
        events_failed = True
        break

# --- screens -----------------------------------------------------------------
W, H = 320, 240

def read_png(path):
    data = open(path, "rb").read()
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height, depth, ctype = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and ctype == 0, "8-bit grey PNG expected"
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw, rows, prev = zlib.decompress(idat), [], bytearray(width)
    for y in range(height):
        f, line = raw[y * (width + 1)], bytearray(raw[y * (width + 1) + 1:(y + 1) * (width + 1)])
        for x in range(width):
            a = line[x - 1] if x else 0
            b, c = prev[x], (prev[x - 1] if x else 0)
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + b) & 255
            elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    # Grey 255 - 17 * level; a dark panel (all 0) reads as level 15 everywhere.
    return [[(255 - g) // 17 for g in r] for r in rows]

glyphs = {}
for m in re.finditer(r"GLYPH\((0x[0-9a-fA-F]+),[^\n]*\n((?:\s*\"[.#]{8}\"\n?){16})", open(font_f).read()):
    glyphs[int(m.group(1), 16)] = re.findall(r"[.#]{8}", m.group(2))
if 0xF1 in glyphs: glyphs.setdefault(0xD1, glyphs[0xF1])
blank = ["........"] * 16

def expected_text(x, y, s, k):
    want = {}
    for i, ch in enumerate(s.encode("latin-1")):
        g = glyphs.get(ch, blank)
        for r in range(16 * k):
            for c in range(8 * k):
                want[(x + i * 8 * k + c, y + r)] = 15 if g[r // k][c // k] == "#" else 0
    return want

def rect(x0, y0, x1, y1, level):
    return {(x, y): level for y in range(y0, y1 + 1) for x in range(x0, x1 + 1)}

def box(x0, y0, x1, y1):
    want = {}
    for d in (0, 1):
        for x in range(x0 + d, x1 - d + 1):
            want[(x, y0 + d)] = want[(x, y1 - d)] = 15
        for y in range(y0 + d, y1 - d + 1):
            want[(x0 + d, y)] = want[(x1 - d, y)] = 15
    return want

HALF = [0, 1, 3, 5, 7, 9, 11, 13, 15]
def head(tx, ty, dy, want):
    for k, h in enumerate(HALF):
        for x in range(tx - h, tx + h + 1):
            want[(x, ty + dy * k)] = 15

def arrow(col):
    tips, strips = {1: 58, 2: 158, 3: 258}, {1: 36, 2: 136, 3: 236}
    want = {}
    for k in (1, 2, 3):
        want.update(rect(strips[k], 125, strips[k] + 39, 158, 0))
    t = tips[col]
    head(t, 125, 1, want)
    want.update(rect(t - 2, 133, t + 2, 158, 15))
    return want

def steppers():
    want = {}
    for tx, ty, dy in ((72, 65, 1), (72, 153, -1), (242, 65, 1), (242, 153, -1)):
        want.update(rect(tx - 15, min(ty, ty + 8 * dy), tx + 15, max(ty, ty + 8 * dy), 0))
        head(tx, ty, dy, want)
    return want

def welcome():
    b = open(welcome_f, "rb").read()
    off = struct.unpack("<I", b[10:14])[0]
    want = {}
    for y in range(H):
        row = off + (H - 1 - y) * (W // 2)
        for x in range(W):
            v = b[row + x // 2]
            want[(x, y)] = 15 - ((v >> 4) if x % 2 == 0 else (v & 15))
    return want

picture, picture_name, failures = None, None, []
for n, line in enumerate(open(scn, encoding="latin-1"), 1):
    line = line.rstrip("\n")
    m = re.match(r"^snapshot (\S+)", line)
    if m:
        picture_name = m.group(1).rsplit("/", 1)[-1]
        picture = read_png(m.group(1))
        continue
    m = re.match(r'^# (text2?) (\d+) (\d+) "(.*)"\s*$', line)
    args = line.split()[2:]
    want = None
    if m:
        raw = re.sub(r"\\x([0-9a-fA-F]{2})", lambda q: chr(int(q.group(1), 16)), m.group(4))
        want = expected_text(int(m.group(2)), int(m.group(3)), raw, 2 if m.group(1) == "text2" else 1)
    elif line.startswith("# box "): want = box(*map(int, args))
    elif line.startswith("# white "): want = rect(*map(int, args), 0)
    elif line.startswith("# black "): want = rect(*map(int, args), 15)
    elif line.startswith("# arrow "): want = arrow(int(args[0]))
    elif line.strip() == "# steppers": want = steppers()
    elif line.strip() == "# welcome": want = welcome()
    if want is None:
        continue
    if picture is None:
        failures.append(f"line {n}: no snapshot before this check")
        continue
    bad = [(p, v) for p, v in sorted(want.items()) if picture[p[1]][p[0]] != v]
    if bad:
        (x, y), v = bad[0]
        failures.append(f"line {n}: {line[2:]}: {len(bad)} of {len(want)} pixels differ in {picture_name}, "
                        f"first ({x}, {y}) level {picture[y][x]}, expected {v}")
for f in failures:
    print(f"{label}: {f}", file=sys.stderr)
if failures or events_failed:
    sys.exit(1)
print(f"{label}: {len(seen)} events as expected, screens as expected")
EOF
