// The site in a real browser (Debian's chromium, Firefox ESR or WebKitGTK; see
// browsers.mjs), against the native headless host's frames and sound:
//   node site_test.mjs SITE_DIR REFERENCE_DIR NATIVE_HESHBON [ENGINE]
// ENGINE is chromium (the default), firefox or webkit; what an engine cannot be driven to
// do here is skipped for it alone, and said.
// REFERENCE_DIR holds the headless host's frames (menu/0001.png the sound-mode menu,
// menu/0002.png the main menu, menu/0003.png the addition menu), tune.wav (the title
// tune from its first note) and data/, the bundled data files. The native program
// reads the progress record the page hands out. The site is served from 127.0.0.1 on a
// free port.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import { ENGINES, launch, ViewportUnavailable } from './browsers.mjs';
import { serve } from './serve.mjs';

const [siteDir, refDir, native, engine = 'chromium'] = process.argv.slice(2);
if (!siteDir || !refDir || !native || !ENGINES.includes(engine)) {
  console.error(`usage: node site_test.mjs SITE_DIR REFERENCE_DIR NATIVE_HESHBON [${ENGINES.join('|')}]`);
  process.exit(2);
}

const W = 640, H = 480, RATE = 48000;
const startedMs = Date.now();
let failures = 0;

function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${engine}: ${what}`);
  if (!ok) failures++;
  return ok;
}

// What this engine cannot be driven to do here.
let skipped = 0;
function skip(what, why) {
  console.log(`skip ${engine}: ${what} (${why})`);
  skipped++;
}

// ---- palette PNGs (what the headless host writes) ----

function readPalettePng(file) {
  const buf = fs.readFileSync(file);
  let pos = 8, width = 0, height = 0, depth = 0, palette = null;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos), type = buf.toString('latin1', pos + 4, pos + 8);
    const data = buf.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0); height = data.readUInt32BE(4); depth = data[8];
      if (data[9] !== 3 || data[12] !== 0) throw new Error(`${file}: not a plain palette PNG`);
    } else if (type === 'PLTE') {
      palette = [];
      for (let i = 0; i + 2 < len; i += 3) palette.push((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    pos += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = Math.ceil((width * depth) / 8);
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = rows.subarray(y * stride, (y + 1) * stride);
    const prev = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let x = 0; x < stride; x++) {
      const a = x > 0 ? out[x - 1] : 0, b = prev[x], c = x > 0 ? prev[x - 1] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[x] = v & 0xff;
    }
  }
  const indices = new Uint8Array(width * height);
  const perByte = 8 / depth, mask = (1 << depth) - 1;
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      const byte = rows[y * stride + Math.floor(x / perByte)];
      indices[y * width + x] = (byte >> (8 - depth * (1 + (x % perByte)))) & mask;
    }
  return { width, height, palette, indices };
}

function readWav(file) {
  const buf = fs.readFileSync(file);
  let pos = 12;
  while (pos < buf.length) {
    const id = buf.toString('latin1', pos, pos + 4), len = buf.readUInt32LE(pos + 4);
    if (id === 'data') {
      const n = Math.floor(len / 2), out = new Float32Array(n);
      for (let i = 0; i < n; i++) out[i] = buf.readInt16LE(pos + 8 + 2 * i) / 32768;
      return out;
    }
    pos += 8 + len;
  }
  throw new Error(`${file}: no data`);
}

const frames = {
  soundMenu: readPalettePng(path.join(refDir, 'menu', '0001.png')),
  mainMenu: readPalettePng(path.join(refDir, 'menu', '0002.png')),
  additionMenu: readPalettePng(path.join(refDir, 'menu', '0003.png')),
};

// ---- sound analysis ----

// The speaker's tones in a stream: each stretch of sound between silences, with its
// frequency from the span of its whole cycles.
function tones(samples) {
  const found = [];
  const silentRun = RATE / 500; // 2 ms of silence ends a tone
  let i = 0;
  while (i < samples.length) {
    while (i < samples.length && Math.abs(samples[i]) < 0.02) i++;
    const start = i;
    let quiet = 0;
    while (i < samples.length && quiet < silentRun) {
      quiet = Math.abs(samples[i]) < 0.02 ? quiet + 1 : 0;
      i++;
    }
    const end = i - quiet;
    if (end - start < RATE / 200) continue;
    const rises = [];
    for (let k = start + 1; k < end; k++) if (samples[k - 1] <= 0 && samples[k] > 0) rises.push(k);
    if (rises.length >= 3) found.push((RATE * (rises.length - 1)) / (rises[rises.length - 1] - rises[0]));
  }
  return found;
}

// How many whole runs of the expected tones (the rising run after an answer) the stream
// holds: the fewest times any one of its tones was heard.
function runsHeard(found, run) {
  return Math.min(...run.map((hz) => found.filter((f) => Math.abs(f - hz) < 1).length));
}

function fftMagnitude(x) {
  const n = x.length, re = Float64Array.from(x), im = new Float64Array(n);
  for (let i = 1, j = 0; i < n; i++) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) { [re[i], re[j]] = [re[j], re[i]]; }
  }
  for (let len = 2; len <= n; len <<= 1) {
    const ang = (-2 * Math.PI) / len;
    for (let i = 0; i < n; i += len)
      for (let k = 0; k < len / 2; k++) {
        const wr = Math.cos(ang * k), wi = Math.sin(ang * k);
        const a = i + k, b = a + len / 2;
        const tr = re[b] * wr - im[b] * wi, ti = re[b] * wi + im[b] * wr;
        re[b] = re[a] - tr; im[b] = im[a] - ti; re[a] += tr; im[a] += ti;
      }
  }
  const mag = new Float64Array(n / 2);
  for (let i = 0; i < n / 2; i++) mag[i] = Math.hypot(re[i], im[i]);
  return mag;
}

// The strongest peaks between 100 and 2000 Hz of a Hann-windowed stretch, at
// sub-bin precision.
function peaks(samples, count) {
  const n = samples.length;
  const w = samples.map((v, i) => v * (0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (n - 1))));
  const mag = fftMagnitude(w);
  const bin = RATE / n, out = [];
  for (let i = Math.ceil(100 / bin); i < 2000 / bin; i++)
    if (mag[i] > mag[i - 1] && mag[i] >= mag[i + 1]) {
      const a = Math.log(mag[i - 1] + 1e-12), b = Math.log(mag[i] + 1e-12), c = Math.log(mag[i + 1] + 1e-12);
      out.push({ hz: (i + (0.5 * (a - c)) / (a - 2 * b + c)) * bin, mag: mag[i] });
    }
  return out.sort((p, q) => q.mag - p.mag).slice(0, count);
}

function firstSound(samples) {
  for (let i = 0; i < samples.length; i++) if (Math.abs(samples[i]) > 0.002) return i;
  return -1;
}

// ---- the server ----

const server = await serve(siteDir);
const base = server.base;

// ---- the browser ----

// A time zone away from UTC, so that the record's local times show their offset.
const browser = await launch(engine, { timezone: 'Asia/Jerusalem', offline: (on) => server.refuse(on) });
const can = browser.can;
let page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
const complaints = [];
// The test's own reading back of the canvas draws a hint from chromium: not the page's.
page.on('console', (m) => {
  if ((m.type() === 'error' || m.type() === 'warning') && !/^Canvas2D: Multiple readback/.test(m.text()))
    complaints.push(`${m.type()}: ${m.text()}`);
});
page.on('pageerror', (e) => complaints.push(`page error: ${e.message}`));

// The canvas as colour indices, compared with a reference frame: the count of screen
// pixels that differ. The canvas holds the screen scaled by a whole factor: every device
// pixel of a screen pixel's square must have its colour (a colour outside the palette
// differs from every index).
async function screenDiff(name) {
  return page.evaluate((name) => window.screenDiff(name), name);
}

// The reference frames go to the page once: each comparison then costs the page little.
async function sendFrames() {
  const sent = {};
  for (const [name, f] of Object.entries(frames))
    sent[name] = { palette: f.palette, indices: Buffer.from(f.indices).toString('base64') };
  await page.evaluate((sent) => {
    // The canvas scaled down by its whole factor: each screen pixel's colour, or -1 where
    // its square is not all of one colour.
    window.screenColours = () => {
      const canvas = document.getElementById('screen');
      const k = canvas.width / 640;
      const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      const out = new Int32Array(640 * 480);
      for (let y = 0; y < 480; y++)
        for (let x = 0; x < 640; x++) {
          let c = -2;
          for (let dy = 0; dy < k && c !== -1; dy++)
            for (let dx = 0; dx < k; dx++) {
              const p = 4 * ((y * k + dy) * canvas.width + x * k + dx);
              const v = (data[p] << 16) | (data[p + 1] << 8) | data[p + 2];
              if (c === -2) c = v;
              else if (c !== v) { c = -1; break; }
            }
          out[y * 640 + x] = c;
        }
      return out;
    };
    window.screenDiff = (name) => {
      const { palette, indices } = window.referenceFrames[name];
      const colours = window.screenColours();
      const index = new Map(palette.map((c, i) => [c, i]));
      let diff = 0;
      for (let p = 0; p < 640 * 480; p++) if (index.get(colours[p]) !== indices[p]) diff++;
      return diff;
    };
    window.referenceFrames = {};
    for (const [name, f] of Object.entries(sent))
      window.referenceFrames[name] = { palette: f.palette, indices: Uint8Array.from(atob(f.indices), (c) => c.charCodeAt(0)) };
  }, sent);
}

async function waitForScreen(name, what, timeoutMs = 10000) {
  const until = Date.now() + timeoutMs;
  let diff = -1;
  while (Date.now() < until) {
    diff = await screenDiff(name);
    if (diff === 0) break;
    await page.waitForTimeout(100);
  }
  return check(diff === 0, `${what} equals the headless host's (${diff} pixels differ)`);
}

const hook = (expr, arg) => page.evaluate(expr, arg);

// One of the page's own tools, from its menu.
async function tool(selector) {
  await page.click('#menu-button');
  await page.click(selector);
}

// ---- the progress record ----

const RECORD_KEY = 'heshbon-record';
const storedRecord = () => page.evaluate(() => window.heshbonTest.record());

// The screen's text at size 3 stands in cells of 24 by 24 pixels; a cell as the string
// of which of its pixels are lit.
async function cells(spots) {
  return page.evaluate((spots) => {
    const colours = window.screenColours();
    return spots.map(([x0, y0]) => {
      let bits = '';
      for (let y = y0; y < y0 + 24; y++) for (let x = x0; x < x0 + 24; x++) bits += colours[y * 640 + x] ? '1' : '0';
      return bits;
    });
  }, spots);
}

async function litCells(spots, what) {
  const until = Date.now() + 5000;
  for (;;) {
    const found = await cells(spots);
    if (found.every((c) => c.includes('1'))) return found;
    if (Date.now() > until) throw new Error(`${what} did not show`);
    await page.waitForTimeout(50);
  }
}

// The digits of the addition exercise's range question ("<1>..  9", "<2>.. 16",
// "<3>.. 24"), as the program draws them.
async function digitCells() {
  const at = { 1: [34, 100], 9: [178, 100], 2: [34, 150], 6: [178, 150], 3: [34, 200], 4: [178, 200] };
  const found = await litCells(Object.values(at), 'the range question');
  return new Map(Object.keys(at).map((d, i) => [found[i], Number(d)]));
}

// The operands of an addition turn of the smallest range, "J1 + J2 = " under the
// pictures (J1 1 to 5, J2 1 to 4): the one digit the range question lacks is 5.
async function operands(digits) {
  const [a, b] = await litCells([[213, 420], [309, 420], [357, 420]], 'the equation');
  return [digits.get(a) ?? 5, digits.get(b)];
}

// The report in the progress view: the numbers of the table's rows (answers, right,
// wrong, percent) by the row's activity ("all" for the whole record), and its footer.
async function progressTable() {
  const frame = await (await page.$('#progress-frame')).contentFrame();
  await frame.waitForFunction(() => document.querySelector('main') !== null);
  return frame.evaluate(() => {
    const rows = {};
    for (const tr of document.querySelectorAll('table.days tbody tr')) {
      const key = tr.classList.contains('all') ? 'all' : tr.dataset.activity;
      if (key) rows[key] = Array.from(tr.querySelectorAll('td.n'), (td) => td.textContent).join(' ');
    }
    return { rows, empty: document.querySelector('.empty') !== null, footer: document.querySelector('footer')?.textContent ?? '' };
  });
}

// A page of its own browser context, for the runs below.
async function freshPage(options = {}, url = `${base}/index.html?test`) {
  const context = await browser.newContext(options);
  const p = await context.newPage();
  if (url) {
    await p.goto(url);
    await p.waitForFunction(() => window.heshbonTest && window.heshbonTest.firstFrameMs !== null, null, { timeout: 20000 });
  }
  return { context, page: p };
}

// The screen's share of the largest 4:3 area of the viewport, on the screens a page
// meets; on a phone the screen read back, scaled down, is the headless host's. Sound
// starts on a tap's pointerup alone, and on Esc as the first key.
async function devices() {
  const sizes = [
    ['phone, portrait', 360, 800, 3, true],
    ['phone, landscape', 800, 360, 3, true],
    ['1080p browser window, maximised', 1920, 955, 1, false],
    ['Chromebook 1366x768, maximised', 1366, 657, 1, false],
    ['iPad, landscape', 1024, 768, 2, true],
    ['iPad Air, portrait', 820, 1180, 2, true],
    ['Android tablet, portrait', 800, 1280, 1.5, true],
  ];
  if (!can.touch) skip('the key strip of a touch screen at each size', 'no touch emulation');
  if (!can.pixelRatio) skip('device pixel ratios above 1', 'the driver sets none');
  for (const [name, width, height, asked, wanted] of sizes) {
    const touch = wanted && can.touch;
    let opened;
    try {
      opened = await freshPage({ viewport: { width, height }, deviceScaleFactor: asked, isMobile: touch, hasTouch: touch });
    } catch (e) {
      if (!(e instanceof ViewportUnavailable)) throw e;
      skip(`${name} ${width}x${height}`, e.message);
      continue;
    }
    const { context, page: p } = opened;
    const [share, scale, strip, deviceScaleFactor] = await p.evaluate(() => [window.heshbonTest.share, window.heshbonTest.scale(), !document.getElementById('strip').hidden, window.devicePixelRatio]);
    // Beside the key strip the screen is smaller; layout_test.mjs checks it there.
    check(share >= 0.95 || strip, `${name} ${width}x${height} at ${deviceScaleFactor}: the screen spans ${(100 * share).toFixed(1)}% of the largest 4:3 area, ${scale}x in the canvas${strip ? ', key strip shown' : ''}`);
    if (name === 'phone, portrait') {
      const saved = page;
      page = p;
      await sendFrames();
      await waitForScreen('soundMenu', 'the phone\'s screen scaled down');
      page = saved;
    }
    await context.close();
  }

  if (!can.touch) skip('a tap\'s pointerup alone starts the sound', 'no touch emulation');
  else {
    const { context, page: p } = await freshPage({ viewport: { width: 820, height: 1180 }, hasTouch: true, isMobile: true }, null);
    // Only pointerup reaches the page's listeners.
    await p.addInitScript(() => {
      for (const k of ['touchend', 'click', 'keydown']) window.addEventListener(k, (e) => e.stopImmediatePropagation(), true);
    });
    await p.goto(`${base}/index.html?test`);
    await p.waitForFunction(() => window.heshbonTest.firstFrameMs !== null);
    const hint = await p.isVisible('#sound-hint');
    await p.touchscreen.tap(400, 300);
    await p.waitForFunction(() => window.heshbonTest.audioState() === 'running', null, { timeout: 10000 });
    check(hint && !(await p.isVisible('#sound-hint')), 'a tap\'s pointerup alone starts the sound; the "tap for sound" hint shows until then');
    await context.close();
  }
  if (!can.escStartsSound) skip('Esc as the first key starts the sound', 'the engine counts Esc as no gesture');
  else {
    const { context, page: p } = await freshPage();
    await p.keyboard.press('Escape');
    await p.waitForFunction(() => window.heshbonTest.audioState() === 'running', null, { timeout: 10000 });
    await p.waitForFunction(() => window.heshbonTest.rendered(0).some((v) => Math.abs(v) > 0.01), null, { timeout: 10000 });
    check(true, 'Esc as the first key starts the sound, and the title tune sounds');
    await context.close();
  }
}

// Runs `body` with `p` as the page the screen helpers look at.
async function onPage(p, body) {
  const saved = page;
  page = p;
  try {
    await sendFrames();
    return await body();
  } finally {
    page = saved;
  }
}

// From the sound menu to the first equation of the addition exercise in its smallest
// range: `soundKey` ('2' without the card's voice, '1' with it), then 3, 2 and 1.
async function toFirstEquation(soundKey, when) {
  const after = when ? ` ${when}` : '';
  await page.keyboard.press(soundKey);
  await waitForScreen('mainMenu', `the main menu${after}`);
  await page.keyboard.press('3');
  await waitForScreen('additionMenu', `the addition menu${after}`);
  await page.keyboard.press('2');
  await digitCells();
  await page.keyboard.press('1');
  await litCells([[357, 420]], `the equation${after}`);
}

// One wrong answer in the addition exercise from the start: the answers counted by
// the page go up by one.
async function answerOnce(p) {
  return onPage(p, async () => {
    const before = await hook(() => window.heshbonTest.answers);
    await waitForScreen('soundMenu', 'the first screen');
    await toFirstEquation('2', '');
    await page.keyboard.press('1');
    await page.keyboard.press('Enter');
    await page.waitForFunction((n) => window.heshbonTest.answers === n + 1, before, { timeout: 10000 });
  });
}

// A record for each child in the page's storage: the picker before the program starts,
// the session's answers in the chosen child's record, a guest's in none, and the
// progress view's choice of child, each child's download read by the native report.
async function children() {
  const { context, page: p } = await freshPage({}, null);
  const records = () => p.evaluate(() => Object.fromEntries(
    Object.keys(localStorage).filter((k) => /^heshbon-(record|child:)/.test(k)).sort().map((k) => [k, localStorage.getItem(k)])));
  const linesOf = (text) => (text ?? '').split('\n').filter((l) => l !== '').map((l) => JSON.parse(l));
  const pickerNames = () => p.$$eval('#picker-list button', (bs) => bs.map((b) => b.textContent));
  const start = async (query) => {
    await p.goto(`${base}/index.html?test${query}`);
    await p.waitForSelector('#picker:not([hidden])', { timeout: 20000 });
  };
  const started = () => p.waitForFunction(() => window.heshbonTest.firstFrameMs !== null, null, { timeout: 20000 });

  // No child yet: the program starts at once, on the first record.
  await p.goto(`${base}/index.html?test`);
  await started();
  check(await p.isHidden('#picker'), 'without children the program starts without a picker');

  // Asked for, the picker offers the guest; names that cannot be a child's are refused.
  await start('&pick=1');
  const first = await pickerNames();
  const refused = [];
  for (const name of ['', '   ']) {
    await p.fill('#picker-name', name);
    await p.press('#picker-name', 'Enter');
    if (await p.isVisible('#picker-problem') && await p.isVisible('#picker')) refused.push(await p.textContent('#picker-problem'));
  }
  check(first.length === 1 && /guest/.test(first[0]) && refused.length === 2,
    `the picker offers the guest and refuses an empty name (${refused.join(' | ')})`);
  await p.fill('#picker-name', 'דנה');
  await p.press('#picker-name', 'Enter');
  await started();
  await answerOnce(p);

  await start('&pick=1');
  await p.fill('#picker-name', 'Yoni');
  await p.click('#picker-form button');
  await started();
  await answerOnce(p);

  // With two children the picker shows by itself; the second session of דנה follows her first.
  await start('');
  const names = await pickerNames();
  await p.click('#picker-list button:has-text("דנה")');
  await started();
  await answerOnce(p);
  {
    const r = await records();
    const dana = linesOf(r['heshbon-child:דנה.0']), yoni = linesOf(r['heshbon-child:Yoni.0']);
    check(
      names.length === 3 && names.some((n) => n.endsWith('דנה')) && names.some((n) => n.endsWith('Yoni')) &&
        dana.length === 2 && dana.every((e) => e.child === 'דנה') && dana[0].session === 1 && dana[1].session === 2 &&
        yoni.length === 1 && yoni[0].child === 'Yoni' && !('heshbon-record.0' in r),
      `two children picked in turn keep two records (${names.join(', ')}; ${Object.keys(r).join(', ')})`,
    );
  }

  // A guest's answers are kept nowhere.
  {
    const before = await records();
    await start('');
    await p.click('#picker-list button.guest');
    await started();
    await answerOnce(p);
    check(JSON.stringify(await records()) === JSON.stringify(before), 'a guest\'s answer is kept in no record');
  }

  // The progress view: each child's report and download, and the class page of all.
  await start('');
  await p.click('#picker-list button:has-text("Yoni")');
  await started();
  await onPage(p, async () => {
    await tool('#progress-button');
    const yoni = (await progressTable()).rows.all;
    await p.selectOption('#progress-child', 'דנה');
    const dana = (await progressTable()).rows.all;
    let report = '', filename = '';
    if (can.download) {
      const [download] = await Promise.all([p.waitForEvent('download'), p.click('#progress-download')]);
      report = execFileSync(native, ['--report', await download.path()], { encoding: 'utf8' });
      filename = download.suggestedFilename();
    } else {
      skip('a child\'s download read natively', 'the driver saves no download');
    }
    await p.selectOption('#progress-child', { index: 0 });
    const frame = await (await p.$('#progress-frame')).contentFrame();
    await frame.waitForFunction(() => document.body && /דנה/.test(document.body.textContent) && /Yoni/.test(document.body.textContent));
    check(
      yoni === '1 0 1 0%' && dana === '2 0 2 0%' &&
        (!can.download || (/2 answers in 2 sessions/.test(report) && filename === 'דנה.jsonl')),
      `the view shows the session's child first and another on choice${can.download ? ', its download read natively' : ''} (${yoni}; ${dana}; ${report.split('\n')[0]}; ${filename})`,
    );
    await p.click('#progress-close');
  });
  await context.close();
}

// ---- the class a teacher keeps ----

// A class in the page's storage: a child renamed and one removed in the progress view's
// list, "Download all" read by the native --import, "Import" of a file with an answer
// already there, a name typed in another Unicode form and a damaged line; and the class
// page at a phone's width with its questions and names in their own direction.
async function aClass() {
  const { context, page: p } = await freshPage({}, null);
  const line = (child, minute, answer, right) => JSON.stringify({
    session: 1, ...(child ? { child } : {}), start: '2026-12-21T09:00:00+02:00', time: `2026-12-21T09:${minute}:00+02:00`,
    ms: 1000, activity: 2, question: '4 ? 6', expected: '<', answer, right,
  }) + '\n';
  const danaLine = line('דנה', '01', '<', true);
  await p.goto(`${base}/index.html?test`);
  await p.evaluate(([dana, yoni, first]) => {
    localStorage.clear();
    localStorage.setItem('heshbon-child:דנה.0', dana);
    localStorage.setItem('heshbon-child:Yoni.0', yoni);
    localStorage.setItem('heshbon-child:Noa.0', '');
    localStorage.setItem('heshbon-record.0', first);
  }, [danaLine + line('דנה', '02', '<Esc>', false), line('Yoni', '03', '>', false), line('', '04', '<', true)]);
  await p.goto(`${base}/index.html?test`);
  await p.waitForSelector('#picker:not([hidden])', { timeout: 20000 });
  await p.click('#picker-list button.guest');
  await p.waitForFunction(() => window.heshbonTest.firstFrameMs !== null, null, { timeout: 20000 });
  const keys = () => p.evaluate(() => Object.keys(localStorage).filter((k) => /^heshbon-(record|child:|removed:)/.test(k)).sort());
  const options = () => p.$$eval('#progress-child option', (os) => os.map((o) => o.value).filter((v) => v !== '\u0000all'));
  await onPage(p, async () => {
    await tool('#progress-button');

    // Renamed: the record under the new name (typed with blanks around it), its answers
    // carrying it; the old name is gone.
    await p.selectOption('#progress-child', 'Yoni');
    p.once('dialog', (d) => d.accept('  Yoni   Levi '));
    await p.click('#progress-rename');
    const renamed = await p.evaluate(() => localStorage.getItem('heshbon-child:Yoni Levi.0'));
    // Renamed onto a child there: refused, nothing changed.
    await p.selectOption('#progress-child', 'Noa');
    p.once('dialog', (d) => d.accept('דנה'));
    await p.click('#progress-rename');
    const refused = await p.textContent('#progress-status');
    check(JSON.parse(renamed ?? '{}').child === 'Yoni Levi' && !(await keys()).includes('heshbon-child:Yoni.0') &&
      /already has a record/.test(refused) && (await keys()).includes('heshbon-child:Noa.0'),
      `a child renamed in the list takes the new name, a name taken is refused (${await keys()}; ${refused})`);

    // Removed: off the list, its record kept aside.
    await p.selectOption('#progress-child', 'Noa');
    p.once('dialog', (d) => d.accept());
    await p.click('#progress-remove');
    const after = await options();
    check(!after.includes('Noa') && (await keys()).some((k) => k.startsWith('heshbon-removed:Noa@')),
      `a child removed leaves the list and its record is kept aside (${after.join(', ')})`);

    // Download all: one file, which the window's --import takes child by child.
    const [download] = await Promise.all([p.waitForEvent('download'), p.click('#progress-download-all')]);
    const state = fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'heshbon-class-'));
    const env = { ...process.env, XDG_STATE_HOME: state };
    const imported = execFileSync(native, ['--import', await download.path()], { encoding: 'utf8', env });
    const listed = execFileSync(native, ['--children'], { encoding: 'utf8', env });
    fs.rmSync(state, { recursive: true, force: true });
    check(download.suggestedFilename() === 'heshbon-class.jsonl' && /: 4 answers added/.test(imported) &&
      listed === '(default record)\t1 answer\tlast on 2026-12-21\nYoni Levi\t1 answer\tlast on 2026-12-21\n' +
        'דנה\t1 answer, 1 question left with Esc\tlast on 2026-12-21\n',
      `"Download all" is one file the native --import reads (${imported.trim()} | ${JSON.stringify(listed)})`);

    // Import: an answer already there is not added twice; a name in another Unicode form
    // is the same child; a damaged line is named.
    // Shalom with its shin dot typed before its qamats: the other order from NFC's.
    const nfd = '\u05E9\u05C1\u05B8\u05DC\u05D5\u05B9\u05DD';
    const file = path.join(fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'heshbon-import-')), 'tablet.jsonl');
    fs.writeFileSync(file, danaLine + line(nfd, '05', '<', true) + 'not a line\n' + line(`${nfd} `, '06', '>', false));
    await p.setInputFiles('#progress-import-file', file);
    await p.waitForFunction(() => /tablet\.jsonl/.test(document.getElementById('progress-status').textContent));
    const said = await p.textContent('#progress-status');
    const shalom = await p.evaluate((k) => localStorage.getItem(k), `heshbon-child:${nfd.normalize('NFC')}.0`);
    const dana = await p.evaluate(() => localStorage.getItem('heshbon-child:דנה.0'));
    check(/2 answers added, 1 already there, 1 damaged lines skipped \(line 3\)/.test(said) &&
      nfd.normalize('NFC') !== nfd && (shalom ?? '').trim().split('\n').length === 2 && dana.trim().split('\n').length === 2,
      `"Import" adds each answer once, to the child it names, and names a damaged line (${said})`);

    // The class page at a phone's width: nothing wider than the screen, the questions
    // left to right and "(default record)" with its brackets the right way round.
    await p.selectOption('#progress-child', '\u0000all');
    await p.waitForFunction(() => /<table/.test(document.getElementById('progress-frame').srcdoc));
    const html = await p.evaluate(() => document.getElementById('progress-frame').srcdoc);
    let phoneOpened = null;
    try {
      phoneOpened = await freshPage({ viewport: { width: 360, height: 640 } }, null);
    } catch (e) {
      if (!(e instanceof ViewportUnavailable)) throw e;
      skip('the class page at 360 px', e.message);
    }
    if (phoneOpened) {
    const phone = phoneOpened.page;
    // A new page stands at about:blank: the class page is written into it.
    await phone.evaluate((h) => { document.open(); document.write(h); document.close(); return true; }, html);
    const layout = await phone.evaluate(() => {
      const order = (el) => {
        const text = el.firstChild, range = document.createRange();
        const x = (i) => { range.setStart(text, i); range.setEnd(text, i + 1); return range.getBoundingClientRect().left; };
        return x(0) < x(text.length - 1);
      };
      const wide = Array.from(document.querySelectorAll('table'), (t) => t.getBoundingClientRect().right > innerWidth + 0.5 || t.getBoundingClientRect().left < -0.5);
      return {
        page: document.documentElement.scrollWidth <= innerWidth,
        tables: wide.filter((w) => w).length,
        questions: Array.from(document.querySelectorAll('td.q bdi'), (b) => b.textContent.length < 2 || order(b)),
        name: order(document.querySelector('table.children .en bdi')),
        hebrew: Array.from(document.querySelectorAll('td.q .he'), (e) => e.textContent).join('|'),
      };
    });
    await phoneOpened.context.close();
    check(layout.page && layout.tables === 0 && layout.questions.length > 0 && layout.questions.every((o) => o) && layout.name,
      `the class page fits 360 px and keeps questions and "(default record)" left to right (${JSON.stringify(layout)})`);
    }
    await p.click('#progress-close');
  });
  await context.close();
}

// Kiosk mode: full screen at the first key, the program's end starts it again at once,
// and out of full screen the menu turns it off.
async function kiosk() {
  const { context, page: p } = await freshPage({}, `${base}/index.html?test&kiosk=1`);
  await onPage(p, async () => {
    await waitForScreen('soundMenu', 'the first screen in kiosk mode');
    await page.keyboard.press('2');
    await waitForScreen('mainMenu', 'the main menu in kiosk mode');
    await page.waitForFunction(() => document.fullscreenElement !== null, null, { timeout: 5000 });
    const menuHidden = await page.isHidden('#menu-button');
    if (can.escLeavesFullscreen) {
      // This browser keeps Esc in full screen for itself: the key leaves full screen and
      // never reaches the page, and the program runs on; the next Esc is the program's.
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => document.fullscreenElement === null, null, { timeout: 5000 });
      await waitForScreen('mainMenu', 'the main menu after Esc left full screen in kiosk mode');
    }
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.heshbonTest.restarts === 1, null, { timeout: 10000 });
    await waitForScreen('soundMenu', 'the first screen again after the end in kiosk mode');
    check(menuHidden && (await hook(() => window.heshbonTest.ended)) === null && (await page.isHidden('#end')),
      'in kiosk mode the page goes full screen at the first key, hides its menu there, and the end starts the program again');
    await page.evaluate(() => document.fullscreenElement && document.exitFullscreen());
    await tool('#kiosk-button');
    const off = await page.evaluate(() => [document.fullscreenElement, localStorage.getItem('heshbon-kiosk'), new URLSearchParams(location.search).has('kiosk')]);
    // The next machine's sound starts from nothing: what the last one left sounding is gone.
    const mark = await hook(() => window.heshbonTest.renderedSamples);
    await page.keyboard.press('2');
    await waitForScreen('mainMenu', 'the main menu after kiosk mode was turned off');
    await page.waitForFunction((m) => window.heshbonTest.rendered(m).some((v) => Math.abs(v) > 0.01), mark, { timeout: 10000 });
    const again = await hook((m) => Array.from(window.heshbonTest.rendered(m).subarray(0, 4800)), mark);
    check(again.length === 4800 && again.every((v) => v === 0), 'after the end in kiosk mode the next machine is silent until its tune');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => window.heshbonTest.ended !== null, null, { timeout: 10000 });
    check(JSON.stringify(off) === '[null,null,false]' && (await page.isVisible('#end')),
      `out of full screen the menu turns kiosk mode off, and the end is an end again (${JSON.stringify(off)})`);
  });
  await context.close();
}

// The loudness of a voice clip of one sound data block (the page's and the bundled ones):
// the mean power of its 50 ms stretches that are not pauses (above a hundredth of the
// loudest stretch's), in dB of full scale, and its highest sample.
function clipLoudness(bytes) {
  const at = bytes[20] | (bytes[21] << 8);
  const size = bytes[at + 1] | (bytes[at + 2] << 8) | (bytes[at + 3] << 16);
  const data = bytes.slice(at + 6, at + 4 + size).map((v) => (v - 128) / 128);
  const powers = [];
  for (let i = 0; i < data.length; i += 1000) {
    const block = data.slice(i, i + 1000);
    powers.push(block.reduce((sum, v) => sum + v * v, 0) / block.length);
  }
  const loudest = Math.max(...powers);
  const speech = powers.filter((p) => p > loudest / 100);
  return {
    db: 10 * Math.log10(speech.reduce((a, b) => a + b, 0) / speech.length),
    peak: Math.max(...data.map(Math.abs)),
  };
}

// "My voice": a word recorded from the (fake) microphone is kept for the browser, is the
// clip the program plays for a wrong answer (its length in machine time is the kept
// clip's), is as loud as the bundled clips, and "Bundled voice" puts the bundled clip back.
async function myVoice() {
  const { context, page: p } = await freshPage();
  const bundled = Array.from(fs.readFileSync(path.join(refDir, 'data', 'taut.voc'))).join();
  const fileNow = () => p.evaluate(() => Array.from(Module.FS.readFile('/data/taut.voc')).join());
  await onPage(p, () => tool('#voice-button'));
  await p.click('#voice [data-word="taut"] .rec');
  await p.waitForFunction(() => window.heshbonTest.voiceRecording && performance.now() - window.heshbonTest.voiceStartedMs > 1500);
  await p.click('#voice [data-word="taut"] .rec');
  await p.waitForFunction(() => window.heshbonTest.voiceClips.taut > 0, null, { timeout: 10000 });
  const made = await fileNow();
  const status = await p.textContent('#voice-status');
  await p.click('#voice-close');

  // Kept: after a reload the recorded clip is in place before the program starts.
  await p.reload();
  await p.waitForFunction(() => window.heshbonTest.firstFrameMs !== null, null, { timeout: 20000 });
  const kept = await fileNow();
  const samples = made.split(',').length - 33;
  check(made !== bundled && kept === made && samples > 2000,
    `a recorded word is kept as the clip for this browser (${status}; ${samples} samples)`);
  // Made as loud as the bundled clips, whatever the microphone's level: within 3 dB of the
  // bundled clip's loudness, and its peaks below full scale.
  const ours = clipLoudness(made.split(',').map(Number)), theirs = clipLoudness(bundled.split(',').map(Number));
  check(Math.abs(ours.db - theirs.db) < 3 && ours.peak < 1,
    `the recorded clip is as loud as the bundled one (${ours.db.toFixed(1)} and ${theirs.db.toFixed(1)} dB of full scale, peak ${ours.peak.toFixed(2)})`);

  // The sound card's voice ('1' at the sound menu), then a wrong answer: the clip plays.
  await onPage(p, async () => {
    await waitForScreen('soundMenu', 'the first screen');
    await toFirstEquation('1', 'with voice');
    await page.keyboard.press('1');
    await page.keyboard.press('Enter');
  });
  await p.waitForFunction(() => {
    const e = window.heshbonTest.voiceEvents;
    const start = e.findIndex((x) => x.op === 'output' && /taut\.voc$/i.test(x.file));
    return start >= 0 && e.slice(start + 1).some((x) => x.op === 'end');
  }, null, { timeout: 20000 });
  {
    const e = await p.evaluate(() => window.heshbonTest.voiceEvents);
    const start = e.find((x) => x.op === 'output' && /taut\.voc$/i.test(x.file));
    const end = e.find((x) => x.op === 'end' && x.t > start.t);
    const heard = ((end.t - start.t) * 20000) / RATE;
    // The end is seen at the end of the audio block in which the clip's last transfer ends.
    check(heard >= samples - 100 && heard <= samples + 1000,
      `the wrong answer plays the recorded clip: ${Math.round(heard)} samples at the clip rate played, ${samples} recorded`);
  }
  await onPage(p, () => tool('#voice-button'));
  await p.click('#voice-bundled');
  await p.waitForFunction(() => window.heshbonTest.voiceClips.taut === undefined);
  check((await fileNow()) === bundled, '"Bundled voice" puts the bundled clip back');
  await context.close();
}

// Installable and offline: the manifest and its icons, the service worker controlling
// the page after the first visit, and the page starting again with the network off.
async function offline() {
  const { context, page: p } = await freshPage();
  const manifest = await p.evaluate(async () => {
    const m = await (await fetch(document.querySelector('link[rel=manifest]').href)).json();
    const icons = await Promise.all(m.icons.map(async (i) => {
      const r = await fetch(new URL(i.src, location.href));
      return `${i.sizes} ${r.ok ? r.headers.get('content-type') : r.status}`;
    }));
    return { ...m, icons };
  });
  check(
    /חשבון/.test(manifest.name) && /heshbon/.test(manifest.name) && ['fullscreen', 'standalone'].includes(manifest.display) &&
      manifest.orientation === 'landscape' && manifest.icons.join() === '192x192 image/png,512x512 image/png',
    `the manifest names the app in Hebrew and English, with its icons (${manifest.name}, ${manifest.display}, ${manifest.icons.join(', ')})`,
  );
  await p.waitForFunction(() => navigator.serviceWorker.controller !== null, null, { timeout: 20000 });
  await context.setOffline(true);
  await p.reload();
  await p.waitForFunction(() => window.heshbonTest && window.heshbonTest.firstFrameMs !== null, null, { timeout: 20000 });
  const saved = page;
  page = p;
  await sendFrames();
  await waitForScreen('soundMenu', 'the page started again without network, through its service worker,');
  page = saved;

  // A new version of the site (its version changed) installs beside the running one and
  // takes over at the next start, which says so.
  const version = await p.evaluate(() => window.heshbonSite.version);
  const next = fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'heshbon-next-'));
  fs.cpSync(siteDir, next, { recursive: true });
  for (const f of ['index.html', 'sw.js']) {
    fs.writeFileSync(path.join(next, f), fs.readFileSync(path.join(next, f), 'utf8').replaceAll(version, 'a0a0a0a0a0a0'));
    fs.rmSync(path.join(next, f + '.gz'));
  }
  server.serveFrom(next);
  await context.setOffline(false);
  await p.evaluate(async () => (await navigator.serviceWorker.getRegistration()).update());
  await p.waitForFunction(async () => (await navigator.serviceWorker.getRegistration()).waiting !== null, null, { timeout: 20000 });
  const stillOld = await p.evaluate(() => window.heshbonSite.version);
  await p.close();
  // The waiting worker takes over once no page of the old one is open.
  let said = '';
  for (let tries = 0; tries < 10 && !/updated/.test(said); tries++) {
    const q = await context.newPage();
    await q.goto(`${base}/index.html`);
    await q.waitForFunction(() => window.heshbonSite !== undefined);
    said = (await q.evaluate(() => window.heshbonSite.version)) === 'a0a0a0a0a0a0' ? await q.textContent('#notice') : '';
    await q.close();
  }
  check(stillOld === version && /updated/.test(said), `a new version waits, then takes over at the next start and says so (${said})`);
  server.serveFrom(siteDir);
  fs.rmSync(next, { recursive: true });
  await context.close();
}

// From a folder: heshbon.html runs with sound; index.html says to open it instead.
async function oneFile() {
  const folder = `file://${path.resolve(siteDir)}`;
  const { context, page: p } = await freshPage({}, `${folder}/heshbon.html?test`);
  const saved = page;
  page = p;
  await sendFrames();
  await waitForScreen('soundMenu', 'heshbon.html from file://');
  await p.keyboard.press('2');
  await waitForScreen('mainMenu', 'heshbon.html from file:// after 2');
  await p.waitForFunction(() => window.heshbonTest.rendered(0).some((v) => Math.abs(v) > 0.01), null, { timeout: 10000 });
  check((await hook(() => window.heshbonTest.audioOutput())) === 'AudioWorkletNode', 'heshbon.html plays its sound through an audio worklet');
  page = saved;
  await p.goto(`${folder}/index.html`);
  await p.waitForFunction(() => /heshbon\.html/.test(document.getElementById('status').textContent), null, { timeout: 10000 });
  check(true, `index.html from file:// says to open heshbon.html (${await p.textContent('#status')})`);
  await context.close();
}

try {
  await page.goto(`${base}/index.html?test`);
  await page.waitForFunction(() => window.heshbonTest && window.heshbonTest.firstFrameMs !== null, null, {
    timeout: 20000,
  });
  await sendFrames();
  console.log(`first frame ${Math.round(await hook(() => window.heshbonTest.firstFrameMs))} ms after navigation`);
  await waitForScreen('soundMenu', 'the canvas after load');
  check((await hook(() => window.heshbonTest.audioState())) === 'none', 'no sound before the first key');

  // Files picked with "My pictures" replace the bundled ones of the same name.
  {
    const dir = fs.mkdtempSync(path.join(process.env.TMPDIR || '/tmp', 'heshbon-own-'));
    fs.copyFileSync(path.join(refDir, 'data', 'pc35.dat'), path.join(dir, 'PC36.DAT'));
    fs.writeFileSync(path.join(dir, 'notes.txt'), 'not a data file');
    // A picture cut short, a clip that is not one, and a file too large to be read.
    fs.writeFileSync(path.join(dir, 'pc2.dat'), fs.readFileSync(path.join(refDir, 'data', 'pc2.dat')).subarray(0, 1000));
    fs.writeFileSync(path.join(dir, 'tov.voc'), 'not a voice clip at all');
    fs.closeSync(fs.openSync(path.join(dir, 'PC3.DAT'), 'w'));
    fs.truncateSync(path.join(dir, 'PC3.DAT'), 600 * 1024 * 1024);
    await page.setInputFiles('#own-files', dir);
    await page.waitForFunction(() => document.getElementById('notice').textContent !== '');
    const status = await page.textContent('#notice');
    const same = await page.evaluate(
      ([want, pc2, tov]) => Module.FS.readFile('/data/pc36.dat').join() === want &&
        Module.FS.readFile('/data/pc2.dat').join() === pc2 && Module.FS.readFile('/data/tov.voc').join() === tov,
      ['pc35.dat', 'pc2.dat', 'tov.voc'].map((f) => Array.from(fs.readFileSync(path.join(refDir, 'data', f))).join()),
    );
    check(
      same && /^Your files replace: pc36\.dat\. Refused, the bundled ones stay: /.test(status) &&
        ['pc2.dat (not a picture of 2054 bytes)', 'tov.voc (not a voice clip)', 'PC3.DAT (over 4 MB)'].every((t) => status.includes(t)),
      `a picked folder replaces pc36.dat; a short picture, a bad clip and a huge file are refused by name (${status})`,
    );
    fs.rmSync(dir, { recursive: true });
  }

  // The first key starts the sound; the title plays its tune into the main menu.
  await page.keyboard.press('2');
  await waitForScreen('mainMenu', 'the main menu after 2');
  // The context starts, and the worklet's module loads, a moment after the key.
  await page.waitForFunction(() => window.heshbonTest.audioState() === 'running' && window.heshbonTest.audioOutput() !== 'none',
    null, { timeout: 10000 }).catch(() => {});
  check((await hook(() => window.heshbonTest.audioState())) === 'running', 'the audio context runs after the first key');
  check((await hook(() => window.heshbonTest.audioOutput())) === 'AudioWorkletNode', 'the sound plays through an audio worklet');
  await page.waitForTimeout(3000);

  // The tune's pitches, against the native build's: its strongest partials over 1.4 s
  // from its first note, within 5 cents.
  {
    const stream = Float32Array.from(await hook(() => Array.from(window.heshbonTest.rendered(0))));
    const native = readWav(path.join(refDir, 'tune.wav'));
    const at = firstSound(stream), nat = firstSound(native);
    const n = 65536;
    if (check(at >= 0 && at + n <= stream.length && nat >= 0 && nat + n <= native.length, 'the title tune sounds')) {
      const ours = peaks(stream.subarray(at, at + n), 16), theirs = peaks(native.subarray(nat, nat + n), 6);
      let worst = 0;
      for (const p of theirs) {
        const near = ours.filter((q) => Math.abs(q.hz - p.hz) < p.hz * 0.02).sort((a, b) => Math.abs(a.hz - p.hz) - Math.abs(b.hz - p.hz))[0];
        worst = Math.max(worst, near ? Math.abs(1200 * Math.log2(near.hz / p.hz)) : Infinity);
      }
      check(worst <= 5, `the tune's ${theirs.length} strongest partials within 5 cents of the native build's (worst ${worst.toFixed(2)})`);
    }
  }

  // An exercise: addition, practice, the smallest range, a right answer (the sum of the
  // operands read off the screen) and a wrong one (1: the sums are 2 to 9).
  // The silent addition menu: the audio context suspends after a while, and nothing is
  // drawn meanwhile. The tones after it are checked below.
  await page.keyboard.press('3');
  await waitForScreen('additionMenu', 'the addition menu after 3');
  {
    const drawn = await hook(() => window.heshbonTest.framesDrawn);
    await page.waitForFunction(() => window.heshbonTest.audioState() === 'suspended', null, { timeout: 15000 });
    const after = await hook(() => window.heshbonTest.framesDrawn);
    check(after === drawn, `the audio suspends at a silent menu, with no frame drawn meanwhile (${after - drawn} drawn)`);
  }
  const mark = await hook(() => window.heshbonTest.renderedSamples);
  await page.keyboard.press('2');
  const digits = await digitCells();
  await page.keyboard.press('1');
  const [j1, j2] = await operands(digits);
  // Each answer, then Enter for the next turn; Esc after the last leaves the exercise.
  // The next key only once the answer's tones are all in the stream: a key ends them.
  // A right answer's tones rise from 204 Hz, a wrong one's from 404 Hz.
  const RIGHT_RUN = Array.from({ length: 14 }, (_, i) => 204 + 4 * i), WRONG_RUN = RIGHT_RUN.map((hz) => hz + 200);
  for (const [answer, next, run] of [[String(j1 + j2), 'Enter', RIGHT_RUN], ['1', 'Escape', WRONG_RUN]]) {
    await page.keyboard.press(answer);
    await page.keyboard.press('Enter');
    await page.waitForTimeout(1500);
    for (const until = Date.now() + 10000; Date.now() < until; await page.waitForTimeout(250))
      if (runsHeard(tones(await hook((from) => Array.from(window.heshbonTest.rendered(from)), mark)), run) >= 1) break;
    await page.keyboard.press(next);
    await page.waitForTimeout(300);
  }
  await page.keyboard.press('Escape');
  await waitForScreen('mainMenu', 'the main menu after the exercise');
  {
    // The stream is rendered as the audio plays it, which after the context resumes may
    // lag behind the screen: read it until both runs are in it, 10 s at most.
    let found = [];
    const runs = async () => {
      found = tones(await hook((from) => Array.from(window.heshbonTest.rendered(from)), mark));
      return [runsHeard(found, RIGHT_RUN), runsHeard(found, WRONG_RUN)];
    };
    let [right, wrong] = await runs();
    for (const until = Date.now() + 10000; (right < 1 || wrong < 1) && Date.now() < until;) {
      await page.waitForTimeout(250);
      [right, wrong] = await runs();
    }
    check(right === 1 && wrong === 1, `the stream holds the tones of a right and a wrong answer (${right} and ${wrong} runs of 14 tones${right === 1 && wrong === 1 ? '' : `; heard ${found.map((f) => f.toFixed(1)).join(' ')} Hz; resumes replayed ${(await hook(() => window.heshbonTest.replayedMs)).map((ms) => ms.toFixed(0)).join(' ')} ms`})`);
  }

  // The record in the page's storage: both answers with their verdicts, in one session.
  const stored = await storedRecord();
  {
    const lines = (stored ?? '').split('\n');
    const entries = lines.slice(0, -1).map((l) => JSON.parse(l));
    const [a, b] = entries;
    const when = (e) => Date.parse(e.time);
    const fields = (e) => [e.session, e.activity, e.mode, e.level, e.question, e.expected, e.answer, e.right].join('|');
    const second = /^(\d) \+ (\d) = \?$/.exec(b?.question ?? '');
    check(
      entries.length === 2 && lines[2] === '' &&
        fields(a) === `1|3|addition|1|${j1} + ${j2} = ?|${j1 + j2}|${j1 + j2}|true` &&
        second !== null && fields(b) === `1|3|addition|1|${b.question}|${Number(second[1]) + Number(second[2])}|1|false`,
      `the stored record holds the right and the wrong answer${entries.length === 2 ? '' : ` (${JSON.stringify(stored)})`}`,
    );
    const stamp = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+02:00$/;
    check(
      entries.length === 2 && [a.start, a.time, b.time].every((t) => stamp.test(t)) && a.start === b.start &&
        Math.abs(when(b) - Date.now()) < 60000 && when(a) <= when(b) && Date.parse(a.start) <= when(a) &&
        a.ms > 0 && b.ms - a.ms >= 1500,
      'its times are local times with their offset, its milliseconds count from the start',
    );
  }

  // The progress view: the same report --report-html writes, a download of the lines that
  // the native program reads, and clearing them after a question.
  await tool('#progress-button');
  {
    const { rows } = await progressTable();
    check(rows.all === '2 1 1 50%' && rows['3'] === '2 1 1 50%', `the progress view counts them (${JSON.stringify(rows)})`);
    if (!can.download) skip('the download of the record', 'the driver saves no download');
    else {
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#progress-download')]);
      const file = await download.path();
      const got = fs.readFileSync(file, 'utf8');
      const report = execFileSync(native, ['--report', file], { encoding: 'utf8' });
      check(
        got === stored && /2 answers in 1 session on 1 day, 1 right \(50%\)/.test(report),
        `the download holds the stored lines, and the native report reads them (${report.split('\n')[0]})`,
      );
    }
    page.once('dialog', (d) => d.dismiss());
    await page.click('#progress-clear');
    const kept = (await storedRecord()) === stored;
    page.once('dialog', (d) => d.accept());
    await page.click('#progress-clear');
    const cleared = await storedRecord();
    check(kept && cleared === '' && (await progressTable()).empty, 'clearing asks first, then empties the record and the view');
  }
  await page.click('#progress-close');

  // The on-screen key strip types into the same keyboard.
  await tool('#keys-button');
  await page.click('#strip button[data-key="51"]');
  await waitForScreen('additionMenu', 'the addition menu after 3 on the key strip');
  // Esc on the strip types only when held: a tap does nothing, a press held does.
  const typed = await hook(() => window.heshbonTest.typed);
  await page.click('#strip button[data-key="27"]');
  check((await hook(() => window.heshbonTest.typed)) === typed && !(await page.$('#strip .holding')),
    'a tap on Esc on the key strip types nothing');
  await page.hover('#strip button[data-key="27"]');
  await page.mouse.down();
  await waitForScreen('mainMenu', 'the main menu after Esc held on the key strip');
  await page.mouse.up();

  // Esc at the main menu ends the program; the page says so.
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.heshbonTest.ended !== null, null, { timeout: 10000 });
  check((await hook(() => window.heshbonTest.ended)) === 0, 'the program ends with exit code 0');
  check(await page.isVisible('#end'), 'the page shows the end and offers to start again');
  check(complaints.length === 0, `no console error or warning${complaints.length ? ': ' + complaints.join(' | ') : ''}`);

  // A damaged line in the record is skipped: the view reports the rest, the next session
  // follows the last readable one, and a new answer does not join the line cut short.
  // Storage that fails then costs one console line, and the program runs on.
  {
    const good = JSON.stringify({ session: 7, start: '2026-12-20T10:00:00+02:00', time: '2026-12-20T10:01:00+02:00', ms: 60000,
      activity: 2, question: '4 ? 6', expected: '<', answer: '<', right: true });
    const damaged = '{"session":9,"start":"2026-12-21T10:0';
    await page.evaluate(([key, text]) => localStorage.setItem(key, text), [RECORD_KEY, `${good}\n${damaged}`]);
    await page.goto(`${base}/index.html`);
    await page.waitForFunction(() => window.heshbonTest.firstFrameMs !== null);
    await sendFrames();
    await tool('#progress-button');
    const { rows, footer } = await progressTable();
    check(rows.all === '1 1 0 100%' && /1 damaged line/.test(footer), `the view skips a damaged line (${JSON.stringify(rows)}, ${footer})`);
    await page.click('#progress-close');

    const mark = complaints.length;
    await toFirstEquation('2', 'after a reload');
    // A wrong first digit mended on the key strip: 9, then ⌫, then 1.
    await tool('#keys-button');
    await page.click('#strip button[data-key="57"]');
    await page.click('#strip button[aria-label="Backspace"]');
    await tool('#keys-button');
    await page.keyboard.press('1');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.heshbonTest.record().split('\n').length === 4, null, { timeout: 10000 });
    const lines = ((await storedRecord()) ?? '').split('\n');
    const added = lines.length === 4 ? JSON.parse(lines[2]) : {};
    check(
      lines.length === 4 && lines[0] === good && lines[1] === damaged && lines[3] === '' && added.session === 8 && added.right === false,
      `a record of the earlier local storage is taken over; a new answer goes on a line of its own, in the session after the last readable one (session ${added.session})`,
    );
    check(added.answer === '1', `⌫ on the key strip mends the answer (${added.answer})`);
    await page.waitForTimeout(1500);

    await page.evaluate(() => {
      Storage.prototype.setItem = () => { throw new DOMException('The quota has been exceeded.', 'QuotaExceededError'); };
    });
    for (const next of ['Enter', 'Enter', 'Escape']) {
      await page.keyboard.press(next);
      if (next === 'Escape') break;
      await page.waitForTimeout(300);
      await litCells([[357, 420]], 'the equation');
      await page.keyboard.press('1');
      await page.keyboard.press('Enter');
      await page.waitForTimeout(1500);
    }
    await waitForScreen('additionMenu', 'the addition menu after answers the storage refused');
    const said = complaints.slice(mark);
    check(
      said.length === 1 && /warning: heshbon: the progress record cannot be kept .*QuotaExceededError/.test(said[0]),
      `full storage costs one console line (${said.join(' | ')})`,
    );
    const shownOnPage = await page.isVisible('#notice') && /not being recorded.*QuotaExceededError/.test(await page.textContent('#notice'));
    await tool('#progress-button');
    const inView = await page.isVisible('#progress-failed') && /could not be written/.test(await page.textContent('#progress-failed'));
    await page.click('#progress-close');
    check(shownOnPage && inView, 'full storage is said on the page and in the progress view');
  }

  // A data file that cannot be read (cut short): the run-time error's one line shows on the page.
  await page.goto(`${base}/index.html`);
  await page.waitForFunction(() => window.heshbonTest.firstFrameMs !== null);
  await page.evaluate(() => Module.FS.writeFile('/data/pc1.dat', Module.FS.readFile('/data/pc1.dat').subarray(0, 10)));
  await page.keyboard.press('2');
  await page.waitForFunction(() => window.heshbonTest.ended !== null, null, { timeout: 10000 });
  const shown = await page.textContent('#end-text');
  check(
    (await page.isVisible('#end')) && /run-time error 100 .*pc1\.dat/.test(shown),
    `a data file cut short ends the program with its message on the page (${shown})`,
  );

  await children();
  await aClass();
  if (can.fullscreen) await kiosk();
  else skip('kiosk mode', 'the driven browser gets no full screen');
  if (can.microphone) await myVoice();
  else skip('"My voice"', 'the driven browser gets no microphone');
  await devices();
  await offline();
  await oneFile();
} catch (e) {
  check(false, `the run: ${e.message}`);
} finally {
  await browser.close();
  server.close();
}
const took = `${Math.round((Date.now() - startedMs) / 1000)} s`;
console.log(failures === 0 ? `web ${engine}: all checks passed${skipped ? `, ${skipped} skipped` : ''} (${took})` : `web ${engine}: ${failures} check(s) failed (${took})`);
process.exit(failures === 0 ? 0 : 1);
