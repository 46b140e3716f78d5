// The site in a real browser (Debian's chromium, headless), against the native
// headless host's frames and sound:
//   node site_test.mjs SITE_DIR REFERENCE_DIR
// REFERENCE_DIR holds the headless host's frames (menu/0001.png the sound-mode menu,
// menu/0002.png the main menu, menu/0003.png the addition menu), tune.wav (the title
// tune from its first note) and data/, the bundled data files. The site is served from
// 127.0.0.1 on a free port.
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import { serve } from './serve.mjs';

const [siteDir, refDir] = process.argv.slice(2);
if (!siteDir || !refDir) {
  console.error('usage: node site_test.mjs SITE_DIR REFERENCE_DIR');
  process.exit(2);
}

const W = 640, H = 480, RATE = 48000;
let failures = 0;

function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
  return ok;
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

// The strongest spectral peaks between 100 and 2000 Hz of a Hann-windowed stretch, at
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

const browser = await chromium.launch({
  executablePath: process.env.HESHBON_CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--autoplay-policy=user-gesture-required'],
});
const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
const complaints = [];
page.on('console', (m) => {
  if (m.type() === 'error' || m.type() === 'warning') complaints.push(`${m.type()}: ${m.text()}`);
});
page.on('pageerror', (e) => complaints.push(`page error: ${e.message}`));

// The canvas as colour indices, compared with a reference frame: the count of pixels
// that differ (a colour outside the palette differs from every index).
async function screenDiff(name) {
  return page.evaluate(
    (name) => {
      const { palette, indices } = window.referenceFrames[name];
      const data = document.getElementById('screen').getContext('2d').getImageData(0, 0, 640, 480).data;
      const index = new Map(palette.map((c, i) => [c, i]));
      let diff = 0;
      for (let p = 0; p < 640 * 480; p++) {
        const c = (data[4 * p] << 16) | (data[4 * p + 1] << 8) | data[4 * p + 2];
        if (index.get(c) !== indices[p]) diff++;
      }
      return diff;
    },
    name,
  );
}

// The reference frames go to the page once: each comparison then costs the page little.
async function sendFrames() {
  const sent = {};
  for (const [name, f] of Object.entries(frames))
    sent[name] = { palette: f.palette, indices: Buffer.from(f.indices).toString('base64') };
  await page.evaluate((sent) => {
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
    await page.setInputFiles('#own-files', dir);
    await page.waitForFunction(() => document.getElementById('status').textContent !== '');
    const status = await page.textContent('#status');
    const same = await page.evaluate(
      (want) => Module.FS.readFile('/data/pc36.dat').join() === want,
      Array.from(fs.readFileSync(path.join(refDir, 'data', 'pc35.dat'))).join(),
    );
    check(same && status === 'Your files replace: pc36.dat', `a picked folder replaces pc36.dat and nothing else (${status})`);
    fs.rmSync(dir, { recursive: true });
  }

  // The first key starts the sound; the title plays its tune into the main menu.
  await page.keyboard.press('2');
  await waitForScreen('mainMenu', 'the main menu after 2');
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

  // An exercise: addition, practice, the smallest range, two answers.
  await page.keyboard.press('3');
  await waitForScreen('additionMenu', 'the addition menu after 3');
  const mark = await hook(() => window.heshbonTest.renderedSamples);
  for (const key of ['2', '1']) {
    await page.keyboard.press(key);
    await page.waitForTimeout(300);
  }
  // Each answer, then Enter for the next turn; Esc after the last leaves the exercise.
  for (const [answer, next] of [['1', 'Enter'], ['2', 'Escape']]) {
    await page.keyboard.press(answer);
    await page.keyboard.press('Enter');
    await page.waitForTimeout(1500);
    await page.keyboard.press(next);
    await page.waitForTimeout(300);
  }
  await page.keyboard.press('Escape');
  await waitForScreen('mainMenu', 'the main menu after the exercise');
  {
    const found = tones(await hook((from) => Array.from(window.heshbonTest.rendered(from)), mark));
    const right = Array.from({ length: 14 }, (_, i) => 404 + 4 * i);
    const wrong = Array.from({ length: 14 }, (_, i) => 204 + 4 * i);
    const heard = runsHeard(found, right) + runsHeard(found, wrong);
    check(heard === 2, `the stream holds the tones of the two answers (${heard} runs of 14 tones)`);
  }

  // The on-screen key strip types into the same keyboard.
  await page.click('#keys-button');
  await page.click('#strip button[data-key="51"]');
  await waitForScreen('additionMenu', 'the addition menu after 3 on the key strip');
  await page.click('#strip button[data-key="27"]');
  await waitForScreen('mainMenu', 'the main menu after Esc on the key strip');

  // Esc at the main menu ends the program; the page says so.
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.heshbonTest.ended !== null, null, { timeout: 10000 });
  check((await hook(() => window.heshbonTest.ended)) === 0, 'the program ends with exit code 0');
  check(await page.isVisible('#end'), 'the page shows the end and offers to start again');
  check(complaints.length === 0, `no console error or warning${complaints.length ? ': ' + complaints.join(' | ') : ''}`);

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
} catch (e) {
  check(false, `the run: ${e.message}`);
} finally {
  await browser.close();
  server.close();
}
console.log(failures === 0 ? 'web: all checks passed' : `web: ${failures} check(s) failed`);
process.exit(failures === 0 ? 0 : 1);
