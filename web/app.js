// The page: the LCD at twice its size in the panel's greys, the LEDs and the
// digit, the console, the buttons and the speaker. The board itself runs in
// worker.js; this module draws what it sends and passes on the stylus, the
// console's keys and the buttons.
//
// window.s3cev40 is the page's interface for scripts and tests: state(),
// quickStart(), runScenario(text, name), lcdPixels(), audioStats().

const W = 320, H = 240, SCALE = 2;
const CONSOLE_KEEP = 200000; // characters of console output kept on the page

const $ = (id) => document.getElementById(id);
const canvas = $('lcd');
const ctx = canvas.getContext('2d');
const image = ctx.createImageData(W * SCALE, H * SCALE);
const consoleOut = $('console-out');

const worker = new Worker('worker.js');
let palette = null; // 16 greys then the dark panel, RGB
let audioRate = 31250;
let status = { state: 'idle', now: 0, paused: false, speed: 1, rate: 0, leds: 0, digit: 0xff, line: 0 };
let lastScriptEnd = null;
let scriptWaiters = [];
let audio = null; // { ctx, node, gain }
let audioStarting = null;
let frames = 0;

function setStatus(text, error = false) {
  $('status').textContent = text;
  $('status').classList.toggle('error', error);
}

// ---- The LCD ------------------------------------------------------------------------------

function draw(lit, levels) {
  const d = image.data;
  if (!lit) {
    const r = palette[48], g = palette[49], b = palette[50];
    for (let i = 0; i < d.length; i += 4) {
      d[i] = r;
      d[i + 1] = g;
      d[i + 2] = b;
      d[i + 3] = 255;
    }
  } else {
    const rowBytes = W * SCALE * 4;
    for (let y = 0; y < H; y++) {
      for (let x = 0; x < W; x++) {
        const c = 3 * levels[y * W + x];
        const r = palette[c], g = palette[c + 1], b = palette[c + 2];
        let o = (y * SCALE) * rowBytes + x * SCALE * 4;
        for (let sy = 0; sy < SCALE; sy++, o += rowBytes) {
          for (let sx = 0; sx < SCALE; sx++) {
            const p = o + sx * 4;
            d[p] = r;
            d[p + 1] = g;
            d[p + 2] = b;
            d[p + 3] = 255;
          }
        }
      }
    }
  }
  ctx.putImageData(image, 0, 0);
  frames++;
}

function showIndicators() {
  $('led-left').classList.toggle('on', !!(status.leds & 1));
  $('led-right').classList.toggle('on', !!(status.leds & 2));
  for (const seg of document.querySelectorAll('#digit rect')) {
    seg.classList.toggle('on', !(status.digit & (1 << Number(seg.dataset.bit))));
  }
  const t = status.now;
  const h = Math.floor(t / 3600), m = Math.floor(t / 60) % 60, s = t % 60;
  $('clock').textContent =
    `${String(h).padStart(2, '0')}:${String(m).padStart(2, '0')}:${s.toFixed(1).padStart(4, '0')}`;
  let rate = '';
  if (status.state === 'script') rate = status.line ? `scenario, line ${status.line}` : 'scenario';
  else if (status.state === 'ended') rate = 'run over';
  else if (status.paused) rate = 'paused';
  else if (status.state === 'running') rate = `${status.rate.toFixed(status.rate < 10 ? 2 : 0)}× the board's time`;
  $('rate').textContent = rate;
}

// ---- The console --------------------------------------------------------------------------

function consoleAppend(text, cls) {
  const atBottom = consoleOut.scrollTop + consoleOut.clientHeight >= consoleOut.scrollHeight - 4;
  if (cls) {
    const span = document.createElement('span');
    span.className = cls;
    span.textContent = text;
    consoleOut.appendChild(span);
  } else if (consoleOut.lastChild && consoleOut.lastChild.nodeType === Node.TEXT_NODE) {
    consoleOut.lastChild.appendData(text);
  } else {
    consoleOut.appendChild(document.createTextNode(text));
  }
  while (consoleOut.textContent.length > CONSOLE_KEEP && consoleOut.firstChild) consoleOut.firstChild.remove();
  if (atBottom) consoleOut.scrollTop = consoleOut.scrollHeight;
}

$('console-form').addEventListener('submit', (e) => {
  e.preventDefault();
  const input = $('console-in');
  const text = input.value;
  input.value = '';
  // The firmware does not echo: the page shows what was typed, as a terminal does.
  consoleAppend(text + '\n', 'typed');
  worker.postMessage({ cmd: 'type', text: text + '\n' });
});

// ---- Sound --------------------------------------------------------------------------------

// Browsers start sound only after a person's gesture: the first click, touch
// or key press anywhere on the page starts it.
function startAudio() {
  if (audio || audioStarting) return audioStarting;
  audioStarting = (async () => {
    let actx;
    try {
      actx = new AudioContext({ sampleRate: audioRate, latencyHint: 'interactive' });
    } catch (e) {
      actx = new AudioContext({ latencyHint: 'interactive' }); // the worklet resamples
    }
    await actx.audioWorklet.addModule('speaker.js');
    const node = new AudioWorkletNode(actx, 'speaker', {
      numberOfInputs: 0,
      outputChannelCount: [2],
      processorOptions: { inputRate: audioRate },
    });
    const gain = actx.createGain();
    gain.gain.value = $('volume').value / 100;
    node.connect(gain).connect(actx.destination);
    await actx.resume();
    audio = { ctx: actx, node, gain };
  })().catch((e) => {
    setStatus('No sound: ' + e.message, true);
    audioStarting = null;
  });
  return audioStarting;
}
for (const ev of ['pointerdown', 'keydown']) document.addEventListener(ev, startAudio, { capture: true });

$('volume').addEventListener('input', () => {
  if (audio) audio.gain.gain.value = $('volume').value / 100;
});

function audioStats() {
  if (!audio) return Promise.resolve({ started: false });
  return new Promise((resolve) => {
    const port = audio.node.port;
    const prev = port.onmessage;
    port.onmessage = (e) => {
      port.onmessage = prev;
      resolve({ started: true, state: audio.ctx.state, ...e.data });
    };
    port.postMessage('stats');
  });
}

// ---- The stylus ---------------------------------------------------------------------------

let penDown = false;
function lcdPoint(e) {
  const r = canvas.getBoundingClientRect();
  const x = Math.floor(((e.clientX - r.left) * W) / r.width);
  const y = Math.floor(((e.clientY - r.top) * H) / r.height);
  return { x: Math.min(W - 1, Math.max(0, x)), y: Math.min(H - 1, Math.max(0, y)) };
}
canvas.addEventListener('pointerdown', (e) => {
  if (e.button !== 0) return;
  canvas.setPointerCapture(e.pointerId);
  penDown = true;
  worker.postMessage({ cmd: 'pen', action: 'down', ...lcdPoint(e) });
  e.preventDefault();
});
canvas.addEventListener('pointermove', (e) => {
  if (penDown) worker.postMessage({ cmd: 'pen', action: 'move', ...lcdPoint(e) });
});
for (const ev of ['pointerup', 'pointercancel']) {
  canvas.addEventListener(ev, () => {
    if (!penDown) return;
    penDown = false;
    worker.postMessage({ cmd: 'pen', action: 'up' });
  });
}

// ---- Runs ---------------------------------------------------------------------------------

function two(n) {
  return String(n).padStart(2, '0');
}

// A fresh board whose start-up is done for you, as the window's quick start
// does it: the date dialogue typed from this computer's clock, the calibration
// marks touched; then the clock runs on its main screen.
function quickStart() {
  consoleOut.textContent = '';
  $('results').hidden = true;
  worker.postMessage({ cmd: 'start', mode: 'quick' });
}

// Emulator options a scenario names in its `# args OPTIONS` lines, as the
// project's own scenarios do.
function scenarioOptions(text) {
  const opts = [];
  for (const line of text.split('\n')) {
    const m = /^#\s*args\s+(.*)$/.exec(line.trim());
    if (m) opts.push(...m[1].split(/\s+/).filter(Boolean));
  }
  return opts;
}

// Runs a scenario on a fresh board as fast as it goes; resolves with its
// exit status, messages, trace and files once it is over.
function runScenario(text, name = 'scenario.scn') {
  consoleOut.textContent = '';
  $('results').hidden = true;
  consoleAppend(`(scenario ${name})\n`, 'note');
  lastScriptEnd = null;
  worker.postMessage({ cmd: 'start', mode: 'scenario', script: text, name, options: scenarioOptions(text) });
  return new Promise((resolve) => scriptWaiters.push(resolve));
}

function download(name, blob) {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(blob);
  a.download = name;
  a.textContent = name;
  return a;
}

function showResults(r) {
  const box = $('results');
  box.replaceChildren();
  const h = document.createElement('h2');
  const ok = r.status === 0;
  h.className = ok ? 'pass' : 'fail';
  h.textContent = ok ? 'The scenario ran to its end (exit status 0)' : `The scenario failed (exit status ${r.status})`;
  box.appendChild(h);
  if (r.message) {
    const pre = document.createElement('pre');
    pre.textContent = r.message;
    box.appendChild(pre);
  }
  const links = document.createElement('p');
  if (r.trace) links.appendChild(download('trace.jsonl', new Blob([r.trace], { type: 'application/json' })));
  for (const [name, bytes] of Object.entries(r.files || {})) {
    if (name === 'trace.jsonl') continue;
    links.appendChild(download(name, new Blob([bytes])));
  }
  box.appendChild(links);
  box.hidden = false;
}

$('scenario').addEventListener('change', async (e) => {
  const file = e.target.files[0];
  if (!file) return;
  const text = await file.text();
  e.target.value = '';
  await runScenario(text, file.name);
});

// ---- Buttons ------------------------------------------------------------------------------

$('quick').addEventListener('click', quickStart);
$('pause').addEventListener('click', () => {
  worker.postMessage({ cmd: 'pause', paused: !status.paused });
});
for (const b of document.querySelectorAll('[data-speed]')) {
  b.addEventListener('click', () => {
    for (const o of document.querySelectorAll('[data-speed]')) o.classList.toggle('on', o === b);
    worker.postMessage({ cmd: 'speed', speed: Number(b.dataset.speed) });
  });
}
$('reset').addEventListener('click', () => worker.postMessage({ cmd: 'reset' }));
$('shot').addEventListener('click', () => {
  canvas.toBlob((blob) => {
    const t = status.now;
    const a = download(`s3cev40-${Math.floor(t / 3600)}h${two(Math.floor(t / 60) % 60)}m${two(Math.floor(t) % 60)}s.png`, blob);
    a.click();
    URL.revokeObjectURL(a.href);
  }, 'image/png');
});

// ---- The worker's news --------------------------------------------------------------------

worker.onmessage = (e) => {
  const m = e.data;
  switch (m.type) {
    case 'ready':
      palette = m.palette;
      audioRate = m.rate;
      draw(false, null);
      worker.postMessage({ cmd: 'start', mode: 'free' });
      break;
    case 'started':
      if (!m.ok) {
        setStatus(m.message, true);
        if (m.mode === 'scenario' || lastScriptEnd === null) {
          const r = { mode: 'scenario', status: m.status, message: m.message, trace: '', files: {} };
          lastScriptEnd = r;
          showResults(r);
          for (const w of scriptWaiters.splice(0)) w(r);
        }
      } else if (m.mode === 'free') {
        setStatus('The board runs: answer the date on the console below, or press Quick start.');
      } else if (m.mode === 'quick') {
        setStatus('Quick start: typing the date from this computer\'s clock, touching the calibration…');
      } else {
        setStatus('Running the scenario…');
      }
      break;
    case 'frame':
      draw(m.lit, m.levels);
      break;
    case 'status':
      status = m;
      $('pause').textContent = m.paused ? 'Resume' : 'Pause';
      showIndicators();
      break;
    case 'console':
      for (const part of m.parts) consoleAppend(part.text, part.kind === 'output' ? '' : part.kind);
      break;
    case 'quick-done':
      setStatus('The clock runs. Touch the screen; try "Ajustes".');
      break;
    case 'audio':
      if (audio) audio.node.port.postMessage(m.samples, [m.samples.buffer]);
      break;
    case 'script-end':
      lastScriptEnd = m;
      setStatus(m.status === 0 ? 'The scenario ran to its end.' : 'The scenario failed.', m.status !== 0);
      showResults(m);
      for (const w of scriptWaiters.splice(0)) w(m);
      break;
    case 'ended':
      setStatus(`The run ended (exit status ${m.status}): ${m.message}`, m.status !== 0);
      consoleAppend(`\n(${m.message})\n`, 'note');
      break;
    case 'error':
      setStatus(m.message, true);
      break;
  }
};
worker.onerror = (e) => setStatus('The board could not start: ' + e.message, true);

// ---- For scripts and tests ----------------------------------------------------------------

function lcdPixels() {
  const d = ctx.getImageData(0, 0, canvas.width, canvas.height).data;
  let s = '';
  for (let i = 0; i < d.length; i += 8192) s += String.fromCharCode.apply(null, d.subarray(i, i + 8192));
  return { width: canvas.width, height: canvas.height, rgba: btoa(s) };
}

window.s3cev40 = {
  state: () => ({ ...status, frames, audio: !!audio, lastScriptEnd: lastScriptEnd && { ...lastScriptEnd } }),
  palette: () => Array.from(palette || []),
  quickStart,
  runScenario,
  lcdPixels,
  audioStats,
};
