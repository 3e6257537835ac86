// The board, in a worker of its own so the page stays responsive however fast
// it runs. It loads the WebAssembly build (s3cev40.js, the emulator's
// emulator/web/page.cpp), fetches the firmware image and the data images from
// this page's own folder, and runs the board: paced to the wall clock at the
// chosen speed, or as fast as it goes, or a scenario line by line. It sends the
// page what the board shows and plays; the page sends the stylus, the console's
// keys and the buttons.
'use strict';

importScripts('s3cev40.js');

const ASSETS = ['despertador.elf', 'welcome.bmp', 'tone.raw', 'syllables.bin'];
const IMAGE = '/assets/despertador.elf';
const RUN_DIR = '/run';
const TRACE = RUN_DIR + '/trace.jsonl';
const PUBLISH_MS = 33; // how often a script's run shows the board
const BUDGET_MS = 25; // wall time of one slice of an interactive run

let M = null; // the module
let state = 'idle'; // idle | running | script | ended
let mode = 'free'; // free | quick | scenario
let paused = false;
let speed = 1; // virtual seconds per wall second; 0: as fast as possible
let wall0 = 0, virt0 = 0; // pacing origin
let lastFrame = null, lastLit = -1, lastPublish = 0;
let rateWall = 0, rateVirt = 0, shownRate = 0;
let scheduled = false;
let quickReported = false;

const post = (msg, transfer) => self.postMessage(msg, transfer || []);

function cString(text) {
  const n = M.lengthBytesUTF8(text) + 1;
  const p = M._malloc(n);
  M.stringToUTF8(text, p, n);
  return p;
}

function latin1(ptr, n) {
  const bytes = M.HEAPU8.subarray(ptr, ptr + n);
  let s = '';
  for (let i = 0; i < bytes.length; i += 4096) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 4096));
  return s;
}

function message() {
  return M.UTF8ToString(M._web_message()).trim();
}

function resetPacing() {
  wall0 = performance.now();
  virt0 = M._web_now();
}

// What the board produced since the last look: console bytes, speaker frames,
// the panel when it changed, the indicators and the time.
// The speaker plays the board at 1x only (as the window does above 2x): a
// scenario, a faster run and a paused one are silent.
let heardSpeed = -1;
function followSpeed() {
  const s = state === 'running' && !paused ? (speed === 0 ? 1000 : speed) : 0;
  if (s !== heardSpeed) {
    heardSpeed = s;
    M._web_speed(s);
  }
}

function publish() {
  lastPublish = performance.now();
  followSpeed();
  const n = M._web_console_take();
  if (n) {
    // Records: a kind (0 output, 1 typed, 2 note), a 32-bit length, the bytes.
    const p = M._web_console_data(), heap = M.HEAPU8, parts = [];
    for (let o = 0; o + 5 <= n;) {
      const len = heap[p + o + 1] | (heap[p + o + 2] << 8) | (heap[p + o + 3] << 16) | (heap[p + o + 4] << 24);
      parts.push({ kind: ['output', 'typed', 'note'][heap[p + o]], text: latin1(p + o + 5, len) });
      o += 5 + len;
    }
    post({ type: 'console', parts });
  }
  const samples = M._web_audio_take();
  if (samples) {
    const p = M._web_audio_data() >> 1;
    const copy = M.HEAP16.slice(p, p + samples);
    post({ type: 'audio', samples: copy }, [copy.buffer]);
  }
  const ptr = M._web_frame();
  const lit = ptr ? 1 : 0;
  let changed = lit !== lastLit;
  if (ptr) {
    const levels = M.HEAPU8.subarray(ptr, ptr + 320 * 240);
    if (!changed) {
      for (let i = 0; i < levels.length; i++) {
        if (levels[i] !== lastFrame[i]) {
          changed = true;
          break;
        }
      }
    }
    if (changed) lastFrame = levels.slice();
  }
  lastLit = lit;
  if (changed) post({ type: 'frame', lit: !!lit, levels: lit ? lastFrame.slice() : null });
  const now = M._web_now(), wall = performance.now();
  if (wall - rateWall >= 500) {
    shownRate = state === 'running' && !paused && rateWall ? (now - rateVirt) / ((wall - rateWall) / 1000) : 0;
    rateWall = wall;
    rateVirt = now;
  }
  const quickDone = mode === 'quick' && !!M._web_quick_done();
  if (quickDone && !quickReported) {
    quickReported = true;
    post({ type: 'quick-done' });
  }
  post({
    type: 'status', state, mode, paused, speed, now, rate: shownRate,
    leds: M._web_leds(), digit: M._web_digit(), line: M._web_line(), quickDone,
  });
}

function clearRunDir() {
  if (!M.FS.analyzePath(RUN_DIR).exists) M.FS.mkdir(RUN_DIR);
  for (const name of M.FS.readdir(RUN_DIR)) {
    if (name !== '.' && name !== '..') M.FS.unlink(RUN_DIR + '/' + name);
  }
  M.FS.chdir(RUN_DIR);
}

// The files a scenario left in the run's folder.
function runFiles() {
  const files = {};
  for (const name of M.FS.readdir(RUN_DIR)) {
    if (name === '.' || name === '..' || name === 'scenario.scn') continue;
    files[name] = M.FS.readFile(RUN_DIR + '/' + name);
  }
  return files;
}

// A new run: `options` as on s3cev40's command line (the image is added),
// with a scenario's text for a scenario run; a quick start's run answers the
// start-up itself.
function start(msg) {
  clearRunDir();
  mode = msg.mode || 'free';
  const args = [...(msg.options || [])];
  if (msg.script !== undefined) {
    const name = RUN_DIR + '/' + (msg.name ? msg.name.replace(/[^A-Za-z0-9._-]/g, '_') : 'scenario.scn');
    M.FS.writeFile(name, msg.script);
    args.push('--script', name);
  }
  if (mode === 'scenario') args.push('--trace', TRACE);
  args.push(IMAGE);
  const p = cString(args.join('\n'));
  const status = M._web_start(p);
  M._free(p);
  lastFrame = null;
  lastLit = -1;
  if (status !== 0) {
    state = 'ended';
    post({ type: 'started', ok: false, status, message: message() });
    publish();
    return;
  }
  state = msg.script !== undefined ? 'script' : 'running';
  quickReported = false;
  heardSpeed = -1;
  followSpeed();
  if (mode === 'quick') M._web_quick_start();
  post({ type: 'started', ok: true, mode });
  resetPacing();
  schedule();
}

function scriptOver() {
  const status = M._web_outcome();
  const failure = message();
  if (mode === 'scenario') {
    const end = M._web_end();
    const messages = message();
    let trace = '';
    try {
      trace = M.FS.readFile(TRACE, { encoding: 'utf8' });
    } catch (e) {
      trace = '';
    }
    state = 'ended';
    publish();
    post({ type: 'script-end', mode, status: end, message: messages, trace, files: runFiles() });
    return;
  }
  // A script that does not end the run (none does yet) goes on interactively.
  state = 'running';
  resetPacing();
  post({ type: 'script-end', mode, status, message: failure });
}

function runEnded() {
  const status = M._web_end();
  state = 'ended';
  publish();
  post({ type: 'ended', status, message: message() });
}

function tick() {
  scheduled = false;
  if (!M || state === 'idle' || state === 'ended' || paused) {
    if (M && state !== 'idle') publish();
    return;
  }
  if (state === 'script') {
    const t0 = performance.now();
    while (state === 'script' && performance.now() - t0 < BUDGET_MS) {
      if (!M._web_step()) scriptOver();
    }
    if (state !== 'ended') publish();
    schedule();
    return;
  }
  let ran;
  if (speed === 0) {
    ran = M._web_run(3600, BUDGET_MS);
  } else {
    const target = virt0 + ((performance.now() - wall0) / 1000) * speed;
    let ahead = target - M._web_now();
    // A host that falls behind drops the backlog instead of racing to catch up.
    const cap = Math.max(0.2, speed * 0.05);
    if (ahead > cap) {
      virt0 += ahead - cap;
      ahead = cap;
    }
    ran = ahead > 0 ? M._web_run(ahead, BUDGET_MS) : 0;
  }
  if (ran < 0) {
    runEnded();
    return;
  }
  publish();
  schedule();
}

function schedule() {
  if (scheduled) return;
  scheduled = true;
  setTimeout(tick, state === 'script' || speed === 0 ? 0 : 8);
}

self.onmessage = (e) => {
  const msg = e.data;
  if (!M) return;
  switch (msg.cmd) {
    case 'start':
      start(msg);
      break;
    case 'pen':
      if (msg.action === 'down') M._web_pen_down(msg.x, msg.y);
      else if (msg.action === 'move') M._web_pen_move(msg.x, msg.y);
      else M._web_pen_up();
      break;
    case 'type': {
      const bytes = Uint8Array.from(msg.text, (c) => c.charCodeAt(0) & 0xff);
      const p = M._malloc(bytes.length || 1);
      M.HEAPU8.set(bytes, p);
      M._web_type(p, bytes.length);
      M._free(p);
      break;
    }
    case 'pause':
      paused = !!msg.paused;
      followSpeed();
      resetPacing();
      publish();
      if (!paused) schedule();
      break;
    case 'speed':
      speed = msg.speed;
      followSpeed();
      resetPacing();
      schedule();
      break;
    case 'reset':
      // After a run's end, or during a scenario (abandoned), a fresh board.
      if (state === 'ended' || state === 'idle' || state === 'script') {
        start({ mode: 'free' });
      } else {
        M._web_reset();
        resetPacing();
      }
      break;
  }
};

async function boot() {
  try {
    const files = await Promise.all(
      ASSETS.map(async (name) => {
        const r = await fetch(name);
        if (!r.ok) throw new Error(`cannot fetch ${name}: HTTP ${r.status}`);
        return [name, new Uint8Array(await r.arrayBuffer())];
      }),
    );
    M = await createBoard({
      print: (t) => console.log(t),
      printErr: (t) => console.warn(t),
      onAbort: (what) => post({ type: 'error', message: 'the emulator stopped: ' + what }),
    });
    M.onPump = () => {
      if (performance.now() - lastPublish >= PUBLISH_MS) publish();
    };
    M.FS.mkdir('/assets');
    for (const [name, bytes] of files) M.FS.writeFile('/assets/' + name, bytes);
    const palette = M._malloc(51);
    M._web_palette(palette);
    post({ type: 'ready', palette: M.HEAPU8.slice(palette, palette + 51), rate: M._web_audio_rate() });
    M._free(palette);
  } catch (e) {
    post({ type: 'error', message: String(e.message || e) });
  }
}

boot();
