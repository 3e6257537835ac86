// The web page in a real browser (the machine's headless Chromium, driven over
// the DevTools protocol): a person's session, and the page's scenario runner
// against the native emulator.
//   1. The native s3cev40 runs SCENARIO: its trace and its snapshot ajustes.png.
//   2. The page (served by scripts/serve) runs the same scenario through its
//      "Run a scenario" file input: the trace it gives equals the native one
//      byte for byte, its ajustes.png holds the same picture, and its LCD canvas
//      shows that picture at twice its size in the panel's greys.
//   3. A person's session: "Quick start" clicked, the speed set to 10x (the
//      speaker silent), then at 1x a click on "Ajustes" on the LCD once the
//      main screen is up: the canvas shows the native picture of the volume
//      screen, and the speaker's worklet received and played the board's sound
//      (the button says its name).
// usage: node browser_test.mjs --emu S3CEV40 --web DIR --serve SERVE --scenario FILE
//                              [--chromium PATH] [--screenshot OUT.png]
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { Browser, findChromium } from './cdp.mjs';
import { decodeGreyPng, pictureDifference, readGreyPng } from './png.mjs';

const W = 320, H = 240, SCALE = 2;
const AJUSTES = { x: 100, y: 200 }; // the "Ajustes" button on the main screen

function options(argv) {
  const o = {};
  for (let i = 0; i < argv.length; i++) {
    const m = /^--(emu|web|serve|scenario|chromium|screenshot)$/.exec(argv[i]);
    if (!m || i + 1 >= argv.length) {
      console.error(`browser_test: unexpected argument ${argv[i]}\n(see the comment at the top of this file)`);
      process.exit(2);
    }
    o[m[1]] = argv[++i];
  }
  for (const k of ['emu', 'web', 'serve', 'scenario']) {
    if (!o[k]) {
      console.error(`browser_test: --${k} is missing`);
      process.exit(2);
    }
  }
  return o;
}

let failures = 0;
function check(ok, what, detail = '') {
  console.log(`${ok ? 'ok' : 'FAIL'}: ${what}${!ok && detail ? '\n  ' + detail : ''}`);
  if (!ok) failures++;
}

function serve(script, dir) {
  const proc = spawn('python3', [script, '--port', '0', '--quiet', dir], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((res, rej) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /http:\/\/127\.0\.0\.1:\d+\//.exec(out);
      if (m) res({ proc, url: m[0] });
    });
    proc.on('exit', (code) => rej(new Error(`scripts/serve exited (${code}): ${out}`)));
  });
}

// Where the canvas differs from the grey picture shown through the palette at
// twice its size ("" when nowhere).
function canvasDifference(canvas, picture, palette) {
  if (canvas.width !== W * SCALE || canvas.height !== H * SCALE) return `the canvas is ${canvas.width}x${canvas.height}`;
  const rgba = Buffer.from(canvas.rgba, 'base64');
  let count = 0, first = '';
  for (let y = 0; y < H * SCALE; y++) {
    for (let x = 0; x < W * SCALE; x++) {
      const grey = picture.pixels[Math.floor(y / SCALE) * W + Math.floor(x / SCALE)];
      const level = (255 - grey) / 17;
      const o = 4 * (y * W * SCALE + x);
      const want = palette.slice(3 * level, 3 * level + 3);
      if (rgba[o] !== want[0] || rgba[o + 1] !== want[1] || rgba[o + 2] !== want[2] || rgba[o + 3] !== 255) {
        if (!count) first = `canvas (${x},${y}) is ${[...rgba.subarray(o, o + 4)]}, expected ${want} (level ${level})`;
        count++;
      }
    }
  }
  return count ? `${count} canvas pixels differ; the first: ${first}` : '';
}

async function main() {
  const o = options(process.argv.slice(2));
  const chromium = findChromium(o.chromium);
  if (!chromium) {
    console.error('browser_test: no Chromium on PATH (scripts/install-deps installs Debian\'s chromium)');
    process.exit(2);
  }
  const work = mkdtempSync(join(tmpdir(), 's3cev40-web-'));
  const scenario = resolve(o.scenario);
  let server, browser, page;
  try {
    // 1. The native run.
    const native = spawnSync(resolve(o.emu), ['--script', scenario, '--trace', 'trace.jsonl', '--console-out',
      'console.txt', resolve(o.web, 'despertador.elf')], { cwd: work, encoding: 'utf8' });
    if (native.status !== 0) throw new Error(`the native run failed (${native.status}): ${native.stderr}`);
    const nativeTrace = readFileSync(join(work, 'trace.jsonl'), 'utf8');
    const nativePicture = readGreyPng(join(work, 'ajustes.png'));

    server = await serve(o.serve, o.web);
    browser = await Browser.launch(chromium);
    page = await browser.newPage();
    await page.open(server.url, { width: 980, height: 1000 });
    await page.waitFor("window.s3cev40 && s3cev40.state().state === 'running'", 30, 'the board runs in the page');
    const palette = await page.eval('s3cev40.palette()');
    check(palette.length === 51 && new Set(palette.slice(0, 48).join(',').match(/\d+,\d+,\d+/g)).size === 16,
      'the page has the panel\'s 16 greys');

    // 2. The scenario through the page's file input.
    await page.setFile('#scenario', scenario);
    await page.waitFor("(s3cev40.state().lastScriptEnd || {}).mode === 'scenario'", 60, 'the scenario ends in the page');
    const r = await page.eval(`(() => {
      const r = s3cev40.state().lastScriptEnd;
      const png = r.files['ajustes.png'];
      return { status: r.status, message: r.message, trace: r.trace,
               png: png ? btoa(String.fromCharCode.apply(null, png)) : '' };
    })()`);
    check(r.status === 0, 'the scenario runs to its end in the page', r.message);
    check(r.trace === nativeTrace, `the page's trace equals the native one (${nativeTrace.split('\n').length - 1} events)`,
      firstDifference(nativeTrace, r.trace));
    const pagePicture = r.png ? decodeGreyPng(Buffer.from(r.png, 'base64')) : null;
    check(pagePicture && !pictureDifference(nativePicture, pagePicture), 'the page\'s snapshot ajustes.png equals the native one',
      pagePicture ? pictureDifference(nativePicture, pagePicture) : 'no ajustes.png');
    let diff = canvasDifference(await page.eval('s3cev40.lcdPixels()'), nativePicture, palette);
    check(!diff, 'the canvas shows the native picture at 2x in the panel\'s greys', diff);

    // A scenario that cannot run is refused with its line, as on the command line.
    const bad = join(work, 'bad.scn');
    writeFileSync(bad, 'wait 1s\nfly 10 10\n');
    await page.setFile('#scenario', bad);
    const refused = await page.waitFor(`(() => { const r = s3cev40.state().lastScriptEnd;
      return r && r.status !== 0 && { status: r.status, message: r.message,
        shown: document.getElementById('results').textContent }; })()`, 30, 'the bad scenario is refused');
    check(refused.status === 2 && /bad\.scn: line 2: unknown command "fly"/.test(refused.message) &&
      refused.shown.includes('line 2'), 'a bad scenario line is refused with status 2, its line named on the page',
      JSON.stringify(refused));

    // 3. A person's session.
    await page.clickOn('#quick');
    await page.clickOn('[data-speed="10"]');
    let quick = null;
    try {
      quick = await page.waitFor("(() => { const s = s3cev40.state(); return s.mode === 'quick' && s.quickDone && s; })()",
        30, 'the quick start');
    } catch (e) {
      // reported below
    }
    check(!!quick, 'the quick start types the date and touches the calibration',
      quick ? '' : await page.eval("document.getElementById('console-out').textContent.slice(-400)"));
    if (!quick) throw new Error('no quick start');
    // The welcome picture and the chime, then the main screen.
    await page.waitFor(`s3cev40.state().now > ${quick.now + 7}`, 30, 'seven seconds of the clock at 10x');
    if (o.screenshot) {
      writeFileSync(o.screenshot, await page.screenshot());
      console.log(`screenshot of the main screen: ${o.screenshot}`);
    }
    const silent = await page.eval('s3cev40.audioStats()');
    check(silent.started && silent.received === 0, 'at 10x the speaker is silent (the welcome chime included)',
      JSON.stringify(silent));
    // At 1x the button's name is heard.
    await page.clickOn('[data-speed="1"]');
    const lcd = await page.centre('#lcd');
    const before = (await page.eval('s3cev40.state()')).now;
    await page.click(lcd.left + (AJUSTES.x + 0.5) * (lcd.width / W), lcd.top + (AJUSTES.y + 0.5) * (lcd.height / H));
    const shown = await page.waitFor(`(() => { const s = s3cev40.state(); return s.now > ${before + 2.5} && s; })()`,
      30, 'two and a half seconds after the click');
    diff = canvasDifference(await page.eval('s3cev40.lcdPixels()'), nativePicture, palette);
    check(!diff, 'a click on "Ajustes" shows the volume screen, as the native run does', diff);
    const audio = await page.eval('s3cev40.audioStats()');
    check(audio.started && audio.received > 0 && audio.played > 0 && audio.peak > 0,
      `the speaker's worklet received and played the board's sound (${audio.received} frames received, ` +
      `${audio.played} played at ${audio.outputRate} Hz, peak ${audio.peak})`, JSON.stringify(audio));
    check(shown.state === 'running', 'the board still runs', JSON.stringify(shown));
  } catch (e) {
    failures++;
    console.log(`FAIL: ${e.message}`);
  } finally {
    if (failures && page && page.log.length) console.log('the page said:\n  ' + page.log.slice(-20).join('\n  '));
    if (browser) await browser.close();
    if (server) server.proc.kill();
    rmSync(work, { recursive: true, force: true });
  }
  process.exit(failures ? 1 : 0);
}

function firstDifference(a, b) {
  const la = a.split('\n'), lb = b.split('\n');
  for (let i = 0; i < Math.max(la.length, lb.length); i++) {
    if (la[i] !== lb[i]) return `line ${i + 1}: native ${JSON.stringify(la[i])}, page ${JSON.stringify(lb[i])}`;
  }
  return '';
}

main();
