// The page's layout on the screens it meets: tablets and phones with touch, the same
// and desktop windows without. On each, the program's screen lies wholly inside the
// viewport and under nothing (the key strip, the ☰ button, the "tap for sound" hint),
// the strip's keys are large enough for a small child's finger, and without the strip
// the screen spans the largest 4:3 area there is. Where a control has no room beside the
// screen it fades, and the ☰ comes back on a tap in its corner. Where the screen's fit
// is whole, what the browser shows of it is the canvas's pixels exactly.
//   node layout_test.mjs SITE_DIR [ENGINE]
// ENGINE is chromium (the default), firefox or webkit, each driven through browsers.mjs.
// Where an engine cannot emulate touch (WebKitGTK), the strip is shown as a user without
// a touch screen shows it, with the menu's "Keys"; a viewport an engine's window cannot
// take (WebKitGTK's pixel ratio is a whole number, its window has a least width) is
// skipped there with its reason.
import fs from 'node:fs';
import zlib from 'node:zlib';

import { ENGINES, ViewportUnavailable, launch, openPage } from './browsers.mjs';
import { serve } from './serve.mjs';

const [siteDir, engine = 'chromium'] = process.argv.slice(2);
if (!siteDir) {
  console.error('usage: node layout_test.mjs SITE_DIR [chromium|firefox|webkit]');
  process.exit(2);
}

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
  return ok;
}

if (!ENGINES.includes(engine)) {
  console.error(`layout_test: no engine ${engine}`);
  process.exit(2);
}

// Waits until `fn` holds in the page, polling; false after `timeoutMs`.
async function waitFor(page, fn, arg, timeoutMs = 20000) {
  const until = Date.now() + timeoutMs;
  for (;;) {
    if (await page.evaluate(fn, arg)) return true;
    if (Date.now() > until) return false;
    await new Promise((r) => setTimeout(r, 100));
  }
}

const open = (url, options) => openPage(browser, url, options);

// ---- screenshots (8-bit RGB or RGBA PNGs, as the engines write them) ----

function readPng(buf) {
  let pos = 8, width = 0, height = 0, channels = 0;
  const idat = [];
  while (pos < buf.length) {
    const len = buf.readUInt32BE(pos), type = buf.toString('latin1', pos + 4, pos + 8);
    const data = buf.subarray(pos + 8, pos + 8 + len);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0); height = data.readUInt32BE(4);
      if (data[8] !== 8 || (data[9] !== 2 && data[9] !== 6) || data[12] !== 0) throw new Error('a screenshot not in 8-bit RGB(A)');
      channels = data[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      idat.push(data);
    }
    pos += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels, out = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const a = x >= channels ? out[y * stride + x - channels] : 0, b = y > 0 ? out[(y - 1) * stride + x] : 0;
      const c = x >= channels && y > 0 ? out[(y - 1) * stride + x - channels] : 0;
      let v = raw[y * (stride + 1) + 1 + x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * stride + x] = v & 0xff;
    }
  }
  return { width, height, pixel: (x, y) => { const p = (y * width + x) * channels; return (out[p] << 16) | (out[p + 1] << 8) | out[p + 2]; } };
}

// ---- the screens ----

// menu: where the ☰ button is ('strip': a key of the strip; 'beside': in its corner
// beside the screen; 'fades': over the screen, fading). hint: 'beside' or 'fades'.
// whole: the screen's fit is a whole number of device pixels there.
const screens = [
  { name: 'iPad, landscape', width: 1024, height: 768, scale: 2, touch: true, menu: 'strip', hint: 'beside' },
  { name: 'iPad Air, landscape', width: 1180, height: 820, scale: 2, touch: true, menu: 'strip', hint: 'beside' },
  { name: 'iPad Pro 12.9", landscape', width: 1366, height: 1024, scale: 2, touch: true, menu: 'strip', hint: 'beside', whole: true },
  { name: 'iPad mini, portrait', width: 768, height: 1024, scale: 2, touch: true, menu: 'strip', hint: 'beside' },
  { name: 'iPad Air, portrait', width: 820, height: 1180, scale: 2, touch: true, menu: 'strip', hint: 'beside' },
  { name: 'Android tablet, portrait', width: 800, height: 1280, scale: 1.5, touch: true, menu: 'strip', hint: 'beside' },
  { name: 'phone, portrait', width: 360, height: 800, scale: 3, touch: true, menu: 'strip', hint: 'beside' },
  { name: 'phone, landscape', width: 800, height: 360, scale: 3, touch: true, menu: 'strip', hint: 'fades' },
  { name: 'iPad, landscape, no touch', width: 1024, height: 768, scale: 2, touch: false, menu: 'fades', hint: 'fades' },
  { name: 'iPad mini, portrait, no touch', width: 768, height: 1024, scale: 2, touch: false, menu: 'beside', hint: 'beside' },
  { name: 'Android tablet, portrait, no touch', width: 800, height: 1280, scale: 1.5, touch: false, menu: 'beside', hint: 'beside' },
  { name: '1280x1024 monitor', width: 1280, height: 1024, scale: 1, touch: false, menu: 'beside', hint: 'beside', whole: true },
  { name: '1080p browser window, maximised', width: 1920, height: 955, scale: 1, touch: false, menu: 'beside', hint: 'beside' },
  { name: 'Chromebook 1366x768, maximised', width: 1366, height: 657, scale: 1, touch: false, menu: 'beside', hint: 'beside' },
];

// The boxes of the screen, the strip, its keys and the controls, in CSS pixels, with
// what the page shows of them.
const layout = () => {
  const box = (el) => { const r = el.getBoundingClientRect(); return { x: r.x, y: r.y, w: r.width, h: r.height }; };
  const strip = document.getElementById('strip'), menu = document.getElementById('menu-button');
  const hint = document.getElementById('sound-hint');
  return {
    view: { x: 0, y: 0, w: innerWidth, h: innerHeight },
    dpr: devicePixelRatio,
    screen: box(document.getElementById('screen')),
    strip: strip.hidden ? null : box(strip),
    keys: strip.hidden ? [] : Array.from(strip.querySelectorAll('button'), box),
    menu: box(menu),
    menuInStrip: menu.parentElement === strip,
    hint: hint.hidden ? null : box(hint),
  };
};
const transparent = (id) => getComputedStyle(document.getElementById(id)).opacity === '0';

const meets = (a, b) => a.x < b.x + b.w - 0.01 && b.x < a.x + a.w - 0.01 && a.y < b.y + b.h - 0.01 && b.y < a.y + a.h - 0.01;
const inside = (a, b) => a.x >= b.x - 0.01 && a.y >= b.y - 0.01 && a.x + a.w <= b.x + b.w + 0.01 && a.y + a.h <= b.y + b.h + 0.01;
const show = (r) => `${+r.w.toFixed(1)}x${+r.h.toFixed(1)} at ${+r.x.toFixed(1)},${+r.y.toFixed(1)}`;

// Where the fit is whole, each screen pixel shows as a square of the canvas's own
// colours, device pixel for device pixel: the screenshot against the canvas read back.
async function sameAsCanvas(page, at) {
  const canvas = readPng(Buffer.from((await page.evaluate(() => document.getElementById('screen').toDataURL('image/png'))).split(',')[1], 'base64'));
  const shot = readPng(await page.screenshot());
  const k = at.scale * (at.screen.w / canvas.width);
  const x0 = Math.round(at.screen.x * at.scale), y0 = Math.round(at.screen.y * at.scale);
  let differ = 0;
  for (let y = 0; y < Math.round(at.screen.h * at.scale); y++)
    for (let x = 0; x < Math.round(at.screen.w * at.scale); x++)
      if (shot.pixel(x0 + x, y0 + y) !== canvas.pixel(Math.floor(x / k), Math.floor(y / k))) differ++;
  return differ;
}

// The canvas drawn again at another scale (the strip shown or hidden) shows the screen
// as it was, also where only small changes (the number field's cursor, a digit typed)
// went into the canvas since it was last drawn whole.
async function redrawn() {
  const touch = browser.can.touch;
  const { page, close } = await open(`${server.base}/index.html?test`, { width: 1366, height: 1024, scale: 2, touch });
  const label = `${engine}: 1366x1024`;
  try {
    await waitFor(page, () => window.heshbonTest && window.heshbonTest.firstFrameMs !== null);
    await page.evaluate((touch) => {
      if (!touch) document.getElementById('keys-button').click();
      // Each screen pixel's colour, from its square's first device pixel.
      window.screenNow = () => {
        const c = document.getElementById('screen'), k = c.width / 640;
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data, out = new Int32Array(640 * 480);
        for (let y = 0; y < 480; y++)
          for (let x = 0; x < 640; x++) { const p = 4 * (y * k * c.width + x * k); out[y * 640 + x] = (d[p] << 16) | (d[p + 1] << 8) | d[p + 2]; }
        return out;
      };
      // The screen's pixels that differ from `then`, outside the rows that moved.
      window.screenDiffers = (then, moving) => {
        const now = window.screenNow();
        let n = 0;
        for (let i = 0; i < now.length; i++) if (!moving.has(Math.floor(i / 640)) && now[i] !== then[i]) n++;
        return n;
      };
      window.keyDown = (key) => window.dispatchEvent(new KeyboardEvent('keydown', { key }));
    }, touch);
    // To the number field: each key once the screen before it has changed.
    for (const key of ['2', '3', '2', '1']) {
      const drawn = await page.evaluate(() => window.heshbonTest.framesDrawn);
      await page.evaluate((key) => window.keyDown(key), key);
      await waitFor(page, (drawn) => window.heshbonTest.framesDrawn > drawn, drawn);
    }
    // The glowing cursor: the rows that change from one look to the next.
    await waitFor(page, () => {
      const then = window.screenThen, now = window.screenNow();
      window.screenThen = now;
      if (!then) return false;
      window.moving = window.moving || new Set();
      for (let i = 0; i < now.length; i++) if (now[i] !== then[i]) window.moving.add(Math.floor(i / 640));
      return window.moving.size > 0 && (window.looks = (window.looks || 0) + 1) >= 4;
    });
    await page.evaluate(() => window.keyDown('7'));
    const typed = await waitFor(page, () => window.screenDiffers(window.screenThen, window.moving) > 0);
    const [before, after, differ] = await page.evaluate(() => {
      const then = window.screenNow(), before = window.heshbonTest.scale();
      document.getElementById('keys-button').click();
      return [before, window.heshbonTest.scale(), window.screenDiffers(then, window.moving)];
    });
    check(typed && before !== after && differ === 0,
      `${label}: a digit typed at the number field stays when the canvas is drawn again from ${before}x to ${after}x (${differ} pixels differ)`);
  } finally {
    await close();
  }
}

const server = await serve(siteDir);
const browser = await launch(engine);
try {
  for (const s of screens) {
    const touch = s.touch && browser.can.touch;
    const label = `${engine}: ${s.name} ${s.width}x${s.height}${s.touch ? '' : ' (no touch)'}`;
    let opened;
    try {
      opened = await open(`${server.base}/index.html?test`, { ...s, touch });
    } catch (e) {
      if (!(e instanceof ViewportUnavailable)) throw e;
      console.log(`skip ${label}: ${e.message}`);
      continue;
    }
    const { page, close } = opened;
    try {
      if (!(await waitFor(page, () => window.heshbonTest && window.heshbonTest.firstFrameMs !== null))) {
        check(false, `${label}: the page shows its first frame`);
        continue;
      }
      // Without touch emulation, the strip as the menu's "Keys" shows it.
      if (s.touch && !touch) await page.evaluate(() => document.getElementById('keys-button').click());
      const at = await page.evaluate(layout);
      const { screen, view } = at;
      check(inside(screen, view), `${label}: the screen (${show(screen)}) lies inside the viewport`);
      if (s.touch) {
        const small = at.keys.filter((k) => k.w < 56 || k.h < 56);
        check(at.strip && at.keys.length === 18 && small.length === 0 && !meets(at.strip, screen) && inside(at.strip, view),
          `${label}: ${at.keys.length} keys of ${at.keys.length ? show(at.keys[1]).split(' ')[0] : '-'} px in a strip ` +
          `(${at.strip ? show(at.strip) : 'hidden'}) beside the screen, inside the viewport${small.length ? `; ${small.length} smaller than 56 px` : ''}`);
      } else {
        const share = screen.w / Math.min(view.w, (view.h * 4) / 3);
        check(!at.strip && share >= 0.95, `${label}: the screen spans ${(100 * share).toFixed(1)}% of the largest 4:3 area`);
      }
      const menuBeside = !meets(at.menu, screen) && inside(at.menu, view);
      if (s.menu === 'strip') check(at.menuInStrip, `${label}: the ☰ button is the strip's first key`);
      else if (s.menu === 'beside') check(!at.menuInStrip && menuBeside, `${label}: the ☰ button (${show(at.menu)}) lies beside the screen`);
      check(at.hint !== null, `${label}: the "tap for sound" hint shows before the first tap`);
      if (at.hint && s.hint === 'beside') {
        const clear = !meets(at.hint, screen) && inside(at.hint, view) && !meets(at.hint, at.menu) && !at.keys.some((k) => meets(k, at.hint));
        check(clear, `${label}: the hint (${show(at.hint)}) lies beside the screen, clear of the keys and the ☰ button`);
      }
      if (s.hint === 'fades' && at.hint) {
        check(await waitFor(page, transparent, 'sound-hint', 15000), `${label}: the hint over the screen fades`);
      }
      if (s.menu === 'fades') {
        const faded = await waitFor(page, () => getComputedStyle(document.getElementById('menu-button')).opacity === '0' &&
          getComputedStyle(document.getElementById('menu-button')).pointerEvents === 'none', null, 15000);
        // A tap in the corner, where the button was: it lands on the screen, not the button.
        const pressed = await page.evaluate(([x, y]) => {
          const e = { clientX: x, clientY: y, bubbles: true, pointerType: 'touch', isPrimary: true };
          const button = document.getElementById('menu-button');
          document.getElementById('screen').dispatchEvent(new PointerEvent('pointerdown', e));
          const hit = document.elementFromPoint(x, y) === button;
          document.getElementById('screen').dispatchEvent(new PointerEvent('pointerup', e));
          document.getElementById('screen').dispatchEvent(new MouseEvent('click', e));
          return hit || !document.getElementById('menu').hidden;
        }, [at.menu.x + at.menu.w / 2, at.menu.y + at.menu.h / 2]);
        const back = await waitFor(page, () => getComputedStyle(document.getElementById('menu-button')).opacity === '1' &&
          getComputedStyle(document.getElementById('menu-button')).pointerEvents !== 'none', null, 15000);
        check(faded && back && !pressed, `${label}: the ☰ button over the screen fades, and a tap in its corner brings it back without pressing it`);
      }
      if (s.whole) {
        const differ = await sameAsCanvas(page, { ...at, scale: at.dpr });
        check(differ === 0, `${label}: the screen shown is the canvas, every device pixel (${differ} differ)`);
      }
    } finally {
      await close();
    }
  }
  await redrawn();
} catch (e) {
  check(false, `the run: ${e.stack || e.message}`);
} finally {
  await browser.close();
  server.close();
}
console.log(failures === 0 ? `layout (${engine}): all checks passed` : `layout (${engine}): ${failures} check(s) failed`);
process.exit(failures === 0 ? 0 : 1);
