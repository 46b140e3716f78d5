// Measures what the number field's glowing cursor costs in each browser engine: the CPU
// of the browser (all its processes) over SECONDS (default 10) with the page at the
// number field, beside pages of a few lines that change a line of the cursor's size on
// a canvas of the page's size on every animation frame, each in another way of drawing
// it, and beside a page asking for frames and drawing nothing, and an empty one.
//   node measure_cursor.mjs SITE_DIR [ENGINE...]
// (from the folder where tests/web/run.sh installed the test's packages; each engine is
// driven through browsers.mjs, Firefox and WebKitGTK with a sound server of their own and
// WebKitGTK on an X server of its own, which count as the browser's: they work for it). ENGINE: chromium, firefox, webkit (all three by default). SECONDS and
// WAYS (some of the floors' names, comma-separated) may be set, and VIEWPORT=WxH for the
// page (the floors are laid out for the default). The viewport is
// 1280x720 at one device pixel per CSS pixel: the screen at 2x in the canvas, shown at
// 1.5x, the cursor's line of 57x1 screen pixels 114x2 in the canvas.
import fs from 'node:fs';

import { launch, openPage } from './browsers.mjs';
import { serve } from './serve.mjs';

const [siteDir, ...asked] = process.argv.slice(2);
if (!siteDir) {
  console.error('usage: node measure_cursor.mjs SITE_DIR [chromium|firefox|webkit...]');
  process.exit(2);
}
const seconds = Number(process.env.SECONDS || 10);
// The page's viewport (VIEWPORT=WxH); the floors' pages are laid out for 1280x720.
const [width, height] = (process.env.VIEWPORT || '1280x720').split('x').map(Number);
const TICK = 100; // the kernel's clock ticks a second (USER_HZ)

// The CPU time, in seconds, of every process below this one (the browsers, their
// drivers and helpers, the X and sound servers started for them), from /proc.
function childrenCpu() {
  const stats = [];
  for (const pid of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
      const f = text.slice(text.lastIndexOf(')') + 2).split(' ');
      stats.push({ pid: Number(pid), ppid: Number(f[1]), cpu: (Number(f[11]) + Number(f[12])) / TICK });
    } catch (e) {
      // A process that ended meanwhile.
    }
  }
  const below = new Set([process.pid]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const s of stats) if (!below.has(s.pid) && below.has(s.ppid)) { below.add(s.pid); grew = true; }
  }
  return stats.filter((s) => s.pid !== process.pid && below.has(s.pid)).reduce((n, s) => n + s.cpu, 0);
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// CPU in % of one core over `seconds`, from 3 s after the state is reached (a page's
// start is not the state's cost), with the frames the page drew meanwhile.
async function sample(page) {
  await sleep(3000);
  const f0 = await page.evaluate(() => window.drawn || (window.heshbonTest ? window.heshbonTest.framesDrawn : 0));
  const c0 = childrenCpu(), t0 = Date.now();
  await sleep(seconds * 1000);
  const c1 = childrenCpu(), t1 = Date.now();
  const f1 = await page.evaluate(() => window.drawn || (window.heshbonTest ? window.heshbonTest.framesDrawn : 0));
  return { cpu: (100 * (c1 - c0)) / ((t1 - t0) / 1000), fps: (f1 - f0) / ((t1 - t0) / 1000) };
}

// The pages of a few lines: a canvas of 1280x960 shown at 960x720, as the page's; on
// every animation frame a line of 114x2 canvas pixels (the cursor's) takes the next of
// five colours, drawn in the way named.
const floor = (way) => `(${(way) => {
  document.body.style.cssText = 'margin:0;background:#000';
  const canvas = document.createElement('canvas');
  canvas.width = 1280;
  canvas.height = 960;
  canvas.style.cssText = 'position:absolute;left:160px;top:0;width:960px;height:720px';
  if (way !== 'alone') document.body.append(canvas);
  const g = canvas.getContext('2d', { alpha: false });
  g.fillStyle = '#000';
  g.fillRect(0, 0, 1280, 960);
  const colours = [[0x55, 0x55, 0xff], [0x55, 0xff, 0x55], [0x55, 0xff, 0xff], [0xff, 0x55, 0x55], [0xff, 0x55, 0xff]];
  const source = document.createElement('canvas');
  source.width = 640;
  source.height = 480;
  const s2d = source.getContext('2d', { alpha: false });
  const small = document.createElement('canvas');
  small.width = 114;
  small.height = 2;
  small.style.cssText = 'position:absolute;left:385.5px;top:499.5px;width:85.5px;height:1.5px';
  if (way === 'small') document.body.append(small);
  const line = document.createElement('div');
  line.style.cssText = small.style.cssText;
  if (way === 'div' || way === 'alone') document.body.append(line);
  const sm2d = small.getContext('2d', { alpha: false });
  window.drawn = 0;
  let k = 0;
  const step = () => {
    const [r, gr, b] = colours[k++ % 5];
    if (way === 'page') {
      // As the page draws: the changed part into a canvas of the screen's size, then
      // that part scaled into the shown canvas.
      const part = s2d.createImageData(57, 1);
      for (let i = 0; i < 57; i++) part.data.set([r, gr, b, 255], 4 * i);
      s2d.putImageData(part, 200, 333);
      g.imageSmoothingEnabled = false;
      g.drawImage(source, 200, 333, 57, 1, 400, 666, 114, 2);
    } else if (way === 'div' || way === 'alone') {
      line.style.background = `rgb(${r},${gr},${b})`;
    } else if (way === 'put' || way === 'small') {
      // The part scaled by hand and put straight into the shown canvas, or into a small
      // canvas of its own over it.
      const part = (way === 'put' ? g : sm2d).createImageData(114, 2);
      for (let i = 0; i < 228; i++) part.data.set([r, gr, b, 255], 4 * i);
      if (way === 'put') g.putImageData(part, 400, 666);
      else sm2d.putImageData(part, 0, 0);
    }
    if (way !== 'none') window.drawn++;
    requestAnimationFrame(step);
  };
  if (way !== 'idle') requestAnimationFrame(step);
}})(${JSON.stringify(way)})`;

const ways = (process.env.WAYS ? process.env.WAYS.split(',') : null);
const allWays = [
  ['idle', 'an empty page'],
  ['none', 'a page asking for every animation frame and drawing nothing'],
  ['page', 'the line drawn as the page draws (into a 640x480 canvas, then scaled into the shown one)'],
  ['put', 'the line scaled by hand and put straight into the shown canvas'],
  ['small', 'the line in a small canvas of its own over the shown one'],
  ['div', 'the line as an element of its own whose colour changes'],
  ['alone', 'that element alone on the page, without the canvas'],
];

const server = await serve(siteDir);
const results = {};
try {
  for (const engine of asked.length ? asked : ['chromium', 'firefox', 'webkit']) {
    const browser = await launch(engine);
    const at = (what, r) => {
      console.log(`${engine}: ${what}: ${r.cpu.toFixed(1)}% of a core (${r.fps.toFixed(0)} frames drawn a second)`);
      (results[engine] = results[engine] || []).push([what, r]);
    };
    try {
      for (const [way, what] of allWays.filter(([w]) => !ways || ways.includes(w))) {
        const { page, close } = await openPage(browser, 'data:text/html,<!doctype html><title>floor</title><body>', { width: 1280, height: 720 });
        await page.evaluate((text) => (0, eval)(text), floor(way));
        at(what, await sample(page));
        await close();
      }
      // The page: keys as a user types them, each once the screen it is for shows.
      const { page, close } = await openPage(browser, `${server.base}/index.html`, { width, height });
      for (const key of ['2', '3', '2', '1']) {
        await sleep(2500);
        await page.evaluate((key) => window.dispatchEvent(new KeyboardEvent('keydown', { key })), key);
      }
      at('the page at the number field', await sample(page));
      await close();
    } finally {
      await browser.close();
    }
  }
} finally {
  server.close();
}
