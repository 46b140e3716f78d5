// The three browser engines the site's tests run in, behind one small interface shaped
// like playwright-core's, so that a test's checks read the same in each:
//   Debian's chromium through playwright-core (its own objects, unchanged);
//   Firefox ESR over WebDriver BiDi through puppeteer-core;
//   WebKitGTK (its MiniBrowser) through WebKitWebDriver and selenium-webdriver, on an X
//   display of its own (Xvfb), since WebKitGTK has no headless mode.
// Firefox and WebKitGTK play their sound to a sound server of the run's own (a null
// sink): without an audio device their audio context never runs.
//
//   const browser = await launch('firefox', { timezone: 'Asia/Jerusalem', offline });
//   const context = await browser.newContext({ viewport, deviceScaleFactor, hasTouch });
//   const page = await context.newPage();
//   browser.can.touch   // what the engine can be driven to do here (see CAN)
//
// A page offers goto, reload, close, evaluate(fn, arg), waitForFunction(fn, arg,
// { timeout }), waitForTimeout, waitForSelector, keyboard.press, click, hover,
// mouse.down/up, textContent, isVisible/isHidden, fill, press, selectOption, $ (an
// element, and an iframe's contentFrame), $$eval, setInputFiles (a folder or files),
// waitForEvent('download'), on/once('console' | 'pageerror' | 'dialog'), screenshot()
// (a PNG of the viewport in device pixels), with
// playwright's meaning. `boxes(page, selectors)` reads element boxes in any engine.
import { chromium } from 'playwright-core';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

export const ENGINES = ['chromium', 'firefox', 'webkit'];

// What each engine can be driven to do here. WebKitGTK emulates no touch screen for a
// page, and its pixel ratio is GTK's scale, a whole number (see HACKING.md). Firefox
// and WebKit keep Esc in full screen for themselves: it leaves full screen, the page
// never sees it.
// WebKit counts Esc as no user gesture (as the HTML standard says), so Esc as the first
// key cannot start the sound there.
export const CAN = {
  chromium: { touch: true, pixelRatio: true, download: true, microphone: true, fullscreen: true, addInitScript: true,
    escLeavesFullscreen: false, escStartsSound: true },
  firefox: { touch: true, pixelRatio: true, download: true, microphone: true, fullscreen: true, addInitScript: true,
    escLeavesFullscreen: true, escStartsSound: true },
  webkit: { touch: false, pixelRatio: true, download: true, microphone: true, fullscreen: true, addInitScript: false,
    escLeavesFullscreen: true, escStartsSound: false },
};

const root = process.getuid?.() === 0;

// A viewport the engine's window cannot take (WebKitGTK's MiniBrowser keeps its own
// toolbar, which sets its least width).
export class ViewportUnavailable extends Error {}
const DEFAULT_VIEWPORT = { width: 1280, height: 720 };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The boxes of elements (null where none matches), in CSS pixels of the viewport.
export async function boxes(page, selectors) {
  return page.evaluate((selectors) => selectors.map((s) => {
    const e = document.querySelector(s);
    if (!e) return null;
    const r = e.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  }), selectors);
}

// A page in a context of its own at a viewport, loaded from `url`; `close` ends the
// context (in WebKitGTK its browser).
export async function openPage(browser, url, { width, height, scale = 1, touch = false }) {
  const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: scale, isMobile: touch, hasTouch: touch });
  try {
    const page = await context.newPage();
    await page.goto(url);
    return { page, close: () => context.close() };
  } catch (e) {
    await context.close();
    throw e;
  }
}

// ---- services a run starts for itself ----

const cleanups = [];
const cleanUp = () => { for (const c of cleanups.splice(0)) try { c(); } catch { /* already gone */ } };
process.on('exit', cleanUp);
// Stopped from outside (a time limit, ^C), the services go too.
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, () => { cleanUp(); process.exit(1); });

function tempDir(name) {
  const dir = fs.mkdtempSync(path.join(process.env.TMPDIR || os.tmpdir(), `heshbon-${name}-`));
  cleanups.push(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

function started(child, what) {
  cleanups.push(() => child.kill('SIGKILL'));
  return new Promise((resolve, reject) => {
    child.once('error', (e) => reject(new Error(`${what} did not start: ${e.message}`)));
    child.once('spawn', resolve);
  });
}

// A virtual X display of its own: Xvfb names the display it took on a pipe (-displayfd),
// so that runs beside it never pick the same one.
async function startXvfb() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '4000x4000x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  await started(xvfb, 'Xvfb');
  let said = '', err = '';
  xvfb.stderr.on('data', (b) => { err += b; });
  const display = await new Promise((resolve, reject) => {
    xvfb.stdio[3].on('data', (b) => {
      said += b;
      if (said.includes('\n')) resolve(`:${said.trim()}`);
    });
    xvfb.once('exit', () => reject(new Error(`Xvfb ended: ${err.trim()}`)));
  });
  return display;
}

// A sound server of the run's own with a null sink, everything it keeps in its own folder.
async function startSoundServer() {
  const dir = tempDir('pulse');
  const runtime = path.join(dir, 'run');
  fs.mkdirSync(runtime, { mode: 0o700 });
  const socket = path.join(dir, 'pulse.sock');
  const env = { ...process.env, HOME: dir, XDG_RUNTIME_DIR: runtime, XDG_CONFIG_HOME: path.join(dir, 'config') };
  const server = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--log-target=stderr',
    '-L', `module-native-protocol-unix socket=${socket}`,
    '-L', 'module-null-sink sink_name=heshbon format=s16le rate=48000 channels=1'],
  { env, stdio: ['ignore', 'ignore', 'pipe'] });
  await started(server, 'pulseaudio');
  let log = '';
  server.stderr.on('data', (b) => { log += b; });
  // The server is up once its socket takes a connection.
  const until = Date.now() + 20000;
  for (;;) {
    const up = await new Promise((resolve) => {
      const c = net.connect(socket, () => { c.destroy(); resolve(true); });
      c.once('error', () => resolve(false));
    });
    if (up) break;
    if (server.exitCode !== null || Date.now() > until) throw new Error(`the sound server did not start: ${log.trim()}`);
    await sleep(50);
  }
  // A null sink left idle sleeps up to 2 s before it takes up a new stream, which would
  // hold back each sound after the page suspended its audio: a silent stream of low
  // latency keeps it awake.
  const silence = spawn('pacat', ['--playback', '--raw', '--format=s16le', '--rate=48000', '--channels=1',
    '--latency-msec=20', '--device=heshbon'], { env: { ...env, PULSE_SERVER: `unix:${socket}` }, stdio: ['pipe', 'ignore', 'ignore'] });
  await started(silence, 'pacat');
  const zeros = Buffer.alloc(4800);
  const feed = () => { while (silence.stdin.write(zeros)); };
  silence.stdin.on('drain', feed);
  silence.stdin.on('error', () => {});
  feed();
  return `unix:${socket}`;
}

async function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// ---- launching ----

// `timezone`: the time zone the pages live in. `offline(on)`: how the network is taken
// away from Firefox and WebKitGTK pages (their drivers cannot): the test's server refuses
// every request meanwhile.
export async function launch(engine, { timezone, offline } = {}) {
  if (engine === 'chromium') return launchChromium(timezone);
  const sound = await startSoundServer();
  const env = { ...process.env, TZ: timezone ?? process.env.TZ ?? 'UTC', PULSE_SERVER: sound };
  if (engine === 'firefox') return launchFirefox(env, offline);
  if (engine === 'webkit') {
    // A home of its own, where its downloads go (the home is the download folder where no
    // other is set).
    const home = tempDir('webkit-home');
    return launchWebKit({ ...env, DISPLAY: await startXvfb(), HOME: home, XDG_CONFIG_HOME: path.join(home, '.config'),
      XDG_DATA_HOME: path.join(home, '.local/share'), XDG_CACHE_HOME: path.join(home, '.cache') }, offline, home);
  }
  throw new Error(`no browser engine '${engine}' (one of ${ENGINES.join(', ')})`);
}

async function launchChromium(timezone) {
  const browser = await chromium.launch({
    executablePath: process.env.HESHBON_CHROMIUM || '/usr/bin/chromium',
    // A fake microphone (a beeping tone), granted without asking, for "My voice".
    args: [...(root ? ['--no-sandbox'] : []), '--autoplay-policy=user-gesture-required',
      '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream'],
  });
  const newContext = (options = {}) => browser.newContext({ timezoneId: timezone, ...options });
  return {
    engine: 'chromium',
    can: CAN.chromium,
    newContext,
    newPage: async (options = {}) => (await newContext(options)).newPage(),
    close: () => browser.close(),
  };
}

// ---- what the Firefox and WebKitGTK pages share: playwright's meaning on evaluate ----

// Runs in the page: the elements a selector names, with playwright's `:has-text("...")`
// at its end.
const FIND = `(sel) => {
  const m = /^(.*):has-text\\("(.*)"\\)$/.exec(sel);
  const all = Array.from(document.querySelectorAll(m ? m[1] : sel));
  return m ? all.filter((e) => e.textContent.includes(m[2])) : all;
}`;
const VISIBLE = `(e) => !!e && e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden' &&
  (() => { const r = e.getBoundingClientRect(); return r.width > 0 && r.height > 0; })()`;

class Page {
  // `impl`: the engine's few primitives (see FirefoxImpl and WebKitImpl).
  constructor(impl) {
    this.impl = impl;
    this.keyboard = { press: (key) => impl.key(key) };
    this.mouse = { down: () => impl.mouseDown(), up: () => impl.mouseUp() };
    this.touchscreen = { tap: (x, y) => impl.tap(x, y) };
  }

  goto(url) { return this.impl.goto(url); }
  reload() { return this.impl.reload(); }
  close() { return this.impl.close(); }
  waitForTimeout(ms) { return sleep(ms); }
  on(kind, handler) { this.impl.on(kind, handler); return this; }
  once(kind, handler) { this.impl.once(kind, handler); return this; }
  // A script run before the page's own at every load.
  addInitScript(fn) { return this.impl.addInitScript(String(fn)); }

  evaluate(fn, arg) { return this.impl.evaluate(String(fn), arg); }
  screenshot() { return this.impl.screenshot(); }

  // Polls the condition (which may be async) until it is true; playwright's default of 30 s.
  async waitForFunction(fn, arg, { timeout = 30000 } = {}) {
    const until = Date.now() + timeout;
    for (;;) {
      let value;
      try {
        value = await this.evaluate(fn, arg);
      } catch (e) {
        // A page that is navigating has no context to run in for a moment.
        if (!/context|navigat|destroyed|discarded|unload|JavaScript/i.test(e.message)) throw e;
      }
      if (value) return value;
      if (Date.now() > until) throw new Error(`waitForFunction: timeout ${timeout} ms exceeded: ${String(fn).slice(0, 120)}`);
      await sleep(50);
    }
  }

  waitForSelector(selector, { timeout = 30000 } = {}) {
    return this.waitForFunction(`([find, sel]) => (0, eval)(find)(sel).length > 0`, [FIND, selector], { timeout });
  }

  async $(selector) {
    const there = await this.evaluate(`([find, sel]) => (0, eval)(find)(sel).length > 0`, [FIND, selector]);
    if (!there) return null;
    // An iframe's document, same-origin, read from the page around it: the function's
    // `document` is the frame's.
    const inFrame = (fn, arg) => this.evaluate(`([find, sel, fn, arg]) => {
      const doc = (0, eval)(find)(sel)[0].contentDocument;
      return new Function('document', 'arg', 'return (' + fn + ')(arg)')(doc, arg);
    }`, [FIND, selector, String(fn), arg]);
    return {
      contentFrame: async () => ({
        evaluate: inFrame,
        waitForFunction: async (fn, arg, { timeout = 30000 } = {}) => {
          const until = Date.now() + timeout;
          for (;;) {
            if (await inFrame(fn, arg)) return;
            if (Date.now() > until) throw new Error('frame waitForFunction: timeout');
            await sleep(50);
          }
        },
      }),
    };
  }

  $$eval(selector, fn) {
    return this.evaluate(`([find, sel, fn]) => (0, eval)('(' + fn + ')')((0, eval)(find)(sel))`, [FIND, selector, String(fn)]);
  }

  textContent(selector) {
    return this.evaluate(`([find, sel]) => { const e = (0, eval)(find)(sel)[0]; return e ? e.textContent : null; }`, [FIND, selector]);
  }

  isVisible(selector) {
    return this.evaluate(`([find, visible, sel]) => (0, eval)(visible)((0, eval)(find)(sel)[0])`, [FIND, VISIBLE, selector]);
  }

  async isHidden(selector) { return !(await this.isVisible(selector)); }

  // The centre of the element once it is visible, in the viewport, and takes the pointer
  // there (nothing lies over it), as playwright waits before it clicks.
  async target(selector) {
    return this.waitForFunction(`([find, visible, sel]) => {
      const e = (0, eval)(find)(sel)[0];
      if (!(0, eval)(visible)(e)) return null;
      e.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      const r = e.getBoundingClientRect();
      const x = Math.round(r.x + r.width / 2), y = Math.round(r.y + r.height / 2);
      const hit = document.elementFromPoint(x, y);
      return hit && (hit === e || e.contains(hit)) ? { x, y } : null;
    }`, [FIND, VISIBLE, selector], { timeout: 10000 });
  }

  async click(selector) {
    const { x, y } = await this.target(selector);
    await this.impl.click(x, y);
  }

  async hover(selector) {
    const { x, y } = await this.target(selector);
    await this.impl.move(x, y);
  }

  // As playwright fills a field: focused, its value set, an input event.
  async fill(selector, text) {
    await this.target(selector);
    await this.evaluate(`([find, sel, text]) => {
      const e = (0, eval)(find)(sel)[0];
      e.focus();
      e.value = text;
      e.dispatchEvent(new Event('input', { bubbles: true }));
    }`, [FIND, selector, text]);
  }

  async press(selector, key) {
    await this.evaluate(`([find, sel]) => (0, eval)(find)(sel)[0].focus()`, [FIND, selector]);
    await this.impl.key(key);
  }

  // As playwright selects: by value or { index }, then input and change events.
  selectOption(selector, choice) {
    return this.evaluate(`([find, sel, choice]) => {
      const e = (0, eval)(find)(sel)[0];
      if (typeof choice === 'object') e.selectedIndex = choice.index;
      else e.value = choice;
      e.dispatchEvent(new Event('input', { bubbles: true }));
      e.dispatchEvent(new Event('change', { bubbles: true }));
    }`, [FIND, selector, choice]);
  }

  // A folder's files (neither driver hands a folder to an input), or the files given.
  setInputFiles(selector, what) {
    const files = [what].flat().flatMap((p) => fs.statSync(p).isDirectory()
      ? fs.readdirSync(p).sort().map((f) => path.join(p, f)) : [p]);
    return this.impl.setFiles(selector, files);
  }

  waitForEvent(kind) {
    if (kind !== 'download') throw new Error(`waitForEvent('${kind}') is not offered`);
    return this.impl.nextDownload();
  }
}

// A download saved by the browser into its folder: taken out of it at once (so that the
// next one of the same name keeps its name), with the name the page gave it.
function downloadsIn(dir) {
  return async () => {
    // Files only, and none of a browser's own (dot files, a download still being written).
    const files = () => fs.readdirSync(dir).filter((f) => !f.startsWith('.') && !/\.(part|wkdownload)$/.test(f) &&
      fs.statSync(path.join(dir, f)).isFile());
    const before = new Set(files());
    const until = Date.now() + 30000;
    let seen = null;
    for (;;) {
      const found = files().filter((f) => !before.has(f));
      // Taken once its size holds between two looks.
      const size = found.length ? fs.statSync(path.join(dir, found[0])).size : -1;
      if (found.length && seen === `${found[0]}:${size}`) {
        const keep = tempDir('download');
        const to = path.join(keep, found[0]);
        fs.renameSync(path.join(dir, found[0]), to);
        return { path: async () => to, suggestedFilename: () => found[0] };
      }
      seen = found.length ? `${found[0]}:${size}` : null;
      if (Date.now() > until) throw new Error('no download within 30 s');
      await sleep(50);
    }
  };
}

// ---- Firefox, over WebDriver BiDi ----

async function launchFirefox(env, offline) {
  const { default: puppeteer } = await import('puppeteer-core');
  const downloads = tempDir('firefox-downloads');
  const start = (prefs) => puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.HESHBON_FIREFOX || '/usr/bin/firefox-esr',
    headless: true,
    env,
    extraPrefsFirefox: {
      // A fake microphone (a tone), granted without asking, for "My voice".
      'media.navigator.streams.fake': true,
      'media.navigator.permission.disabled': true,
      // Downloads go to the run's folder without a question.
      'browser.download.dir': downloads,
      'browser.download.folderList': 2,
      'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false,
      'browser.download.start_downloads_in_tmp_dir': false,
      'browser.helperApps.neverAsk.saveToDisk': 'application/x-ndjson',
      ...prefs,
    },
  });
  const browser = await start({});
  // Firefox emulates a touch screen for a whole browser, not a page: a touch screen's
  // contexts live in a second browser, started when one is first asked for, whose pointer
  // is coarse and which reports touch points. Its taps are touch input over BiDi.
  let touchBrowser = null;
  const touch = () => (touchBrowser ??= start({
    'ui.primaryPointerCapabilities': 1, 'ui.allPointerCapabilities': 1, 'dom.maxtouchpoints.testing.value': 5,
    'dom.w3c_touch_events.enabled': 1,
  }));
  const nextDownload = downloadsIn(downloads);
  const newContext = async (options = {}) => {
    const context = await (options.hasTouch ? await touch() : browser).createBrowserContext();
    return {
      newPage: async () => {
        const page = await context.newPage();
        const v = options.viewport ?? DEFAULT_VIEWPORT;
        await page.setViewport({ width: v.width, height: v.height, deviceScaleFactor: options.deviceScaleFactor ?? 1 });
        return new Page(new FirefoxImpl(page, nextDownload));
      },
      setOffline: async (on) => offline(on),
      close: () => context.close(),
    };
  };
  return {
    engine: 'firefox',
    can: CAN.firefox,
    newContext,
    newPage: async (options = {}) => (await newContext(options)).newPage(),
    close: async () => {
      if (touchBrowser) await (await touchBrowser).close();
      await browser.close();
    },
  };
}

class FirefoxImpl {
  constructor(page, nextDownload) {
    this.engine = 'firefox';
    this.page = page;
    this.nextDownload = nextDownload;
  }
  async goto(url) { await this.page.goto(url); }
  async reload() { await this.page.reload(); }
  async close() { await this.page.close(); }
  evaluate(src, arg) {
    return this.page.evaluate(new Function('fn', 'arg', 'return (0, eval)("(" + fn + ")")(arg)'), src, arg);
  }
  async screenshot() { return Buffer.from(await this.page.screenshot()); }
  key(key) { return this.page.keyboard.press(key); }
  click(x, y) { return this.page.mouse.click(x, y); }
  move(x, y) { return this.page.mouse.move(x, y); }
  mouseDown() { return this.page.mouse.down(); }
  mouseUp() { return this.page.mouse.up(); }
  tap(x, y) { return this.page.touchscreen.tap(x, y); }
  async addInitScript(src) { await this.page.evaluateOnNewDocument(`(${src})()`); }
  async setFiles(selector, files) {
    const input = await this.page.$(selector);
    await input.uploadFile(...files);
  }
  // Playwright's names of the console's kinds ('warning', not 'warn').
  wrap(kind, handler) {
    if (kind === 'console') return (m) => handler({ type: () => (m.type() === 'warn' ? 'warning' : m.type()), text: () => m.text() });
    return handler;
  }
  on(kind, handler) { this.page.on(kind, this.wrap(kind, handler)); }
  once(kind, handler) { this.page.once(kind, this.wrap(kind, handler)); }
}

// ---- WebKitGTK, through WebKitWebDriver ----

const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

async function launchWebKit(env, offline, downloads) {
  const nextDownload = downloadsIn(downloads);
  const { Builder, Key } = await import('selenium-webdriver');
  const keys = { Escape: Key.ESCAPE, Enter: Key.ENTER, Backspace: Key.BACK_SPACE, Tab: Key.TAB };
  const contexts = [];
  // Each context is a session of its own: its own driver and browser, whose storage
  // lives and ends with it, and whose console is the driver's output.
  const newContext = async (options = {}) => {
    const port = await freePort();
    // GTK's scale, a whole number, is the page's device pixel ratio.
    const scale = options.deviceScaleFactor ?? 1;
    if (!Number.isInteger(scale)) throw new ViewportUnavailable(`WebKitGTK's pixel ratio is a whole number, not ${scale}`);
    const driverProcess = spawn(process.env.HESHBON_WEBKITWEBDRIVER || 'WebKitWebDriver', [`--port=${port}`],
      { env: { ...env, GDK_SCALE: String(scale) }, stdio: ['ignore', 'pipe', 'pipe'] });
    await started(driverProcess, 'WebKitWebDriver');
    const listeners = { console: [], pageerror: [] };
    driverProcess.stdout.resume();
    driverProcess.stderr.resume();
    const url = `http://127.0.0.1:${port}`;
    const until = Date.now() + 20000;
    while (!(await fetch(`${url}/status`).then((r) => r.ok, () => false))) {
      if (driverProcess.exitCode !== null || Date.now() > until) throw new Error('WebKitWebDriver did not start');
      await sleep(50);
    }
    const driver = await new Builder().usingServer(url).withCapabilities({
      browserName: 'MiniBrowser',
      unhandledPromptBehavior: 'ignore',
      'webkitgtk:browserOptions': {
        binary: process.env.HESHBON_MINIBROWSER || MINIBROWSER,
        // A fake microphone (a tone), for "My voice".
        args: ['--automation', '--enable-media-stream=true', '--enable-mock-capture-devices=true'],
      },
    }).build();
    const context = {
      driver,
      listeners,
      options,
      newPage: async () => {
        const v = options.viewport ?? DEFAULT_VIEWPORT;
        try {
          await sizeViewport(driver, v);
        } catch (e) {
          await context.close();
          throw e;
        }
        return new Page(new WebKitImpl(driver, keys, listeners, nextDownload));
      },
      setOffline: async (on) => offline(on),
      // The session's end closes its browser; a driver that does not answer within 10 s
      // is ended all the same.
      close: async () => {
        await Promise.race([driver.quit().catch(() => {}), sleep(10000)]);
        driverProcess.kill('SIGKILL');
      },
    };
    contexts.push(context);
    return context;
  };
  return {
    engine: 'webkit',
    can: CAN.webkit,
    newContext,
    newPage: async (options = {}) => (await newContext(options)).newPage(),
    close: async () => { for (const c of contexts) await c.close(); },
  };
}

// The window sized so that its viewport is `v`: the browser's own bar takes some of it
// (learnt from the first window, the same in every later one). The page learns its new
// size a moment after the driver returns: the viewport is read until it has the size
// asked for, 5 s at most.
const chrome = { width: 0, height: 0 };
async function sizeViewport(driver, v) {
  const win = driver.manage().window();
  const read = () => driver.executeScript('return [innerWidth, innerHeight, outerWidth, outerHeight]');
  let got;
  for (let attempt = 0; attempt < 2; attempt++) {
    const outer = { width: v.width + chrome.width, height: v.height + chrome.height };
    await win.setRect(outer);
    for (const until = Date.now() + 5000; Date.now() < until; await sleep(50)) {
      got = await read();
      if (got[0] === v.width && got[1] === v.height) return;
      if (got[2] === outer.width && got[3] === outer.height && attempt === 0) {
        // The window has its size and the page may not yet: wait a little for the page.
        const settled = Date.now() + 1000;
        while (Date.now() < settled && (got[0] !== v.width || got[1] !== v.height)) {
          await sleep(50);
          got = await read();
        }
        if (got[0] === v.width && got[1] === v.height) return;
        chrome.width = got[2] - got[0];
        chrome.height = got[3] - got[1];
        break;
      }
    }
  }
  throw new ViewportUnavailable(`WebKitGTK's window gives ${got[0]}x${got[1]}, not ${v.width}x${v.height}`);
}

class WebKitImpl {
  constructor(driver, keys, listeners, nextDownload) {
    this.engine = 'webkit';
    this.driver = driver;
    this.keys = keys;
    this.listeners = listeners;
    this.dialogs = [];
    this.nextDownload = nextDownload;
  }
  async goto(url) { await this.driver.get(url); }
  async reload() { await this.driver.navigate().refresh(); }
  async close() { await this.driver.get('about:blank'); }
  // Through the asynchronous script, so that a promise's value comes back too; values go
  // both ways as JSON, as they do to playwright. The driver hands out no console: the
  // page's console warnings and errors and its uncaught errors are kept in the page from
  // the first evaluation after a load on (the test's first wait), and collected with each.
  async evaluate(src, arg) {
    // Under load WebKitGTK's driver now and then loses a script's result while the page is
    // still settling after a load ("Could not parse script result"): the evaluation is
    // tried once more. The tests' evaluations read, or write what is the same written twice.
    try {
      return await this.evaluateOnce(src, arg);
    } catch (e) {
      if (!/Could not parse script result/.test(String(e && e.message))) throw e;
      await sleep(200);
      return this.evaluateOnce(src, arg);
    }
  }
  async evaluateOnce(src, arg) {
    const r = await this.driver.executeAsyncScript(`
      const [fn, arg, done] = arguments;
      if (!window.__heshbonConsole) {
        const kept = window.__heshbonConsole = [];
        for (const [name, type] of [['warn', 'warning'], ['error', 'error']]) {
          const was = console[name];
          console[name] = function (...args) {
            kept.push({ type, text: args.map(String).join(' ') });
            return was.apply(this, args);
          };
        }
        window.addEventListener('error', (e) => kept.push({ type: 'pageerror', text: e.message }));
        window.addEventListener('unhandledrejection', (e) => kept.push({ type: 'pageerror', text: String(e.reason) }));
      }
      const said = () => window.__heshbonConsole.splice(0);
      Promise.resolve().then(() => (0, eval)('(' + fn + ')')(arg)).then(
        (value) => done({ value: value === undefined ? null : value, said: said() }),
        (e) => done({ error: String(e && e.stack || e), said: said() }));`,
    src, arg === undefined ? null : arg);
    for (const m of r.said) {
      if (m.type === 'pageerror') for (const h of this.listeners.pageerror) h({ message: m.text });
      else for (const h of this.listeners.console) h({ type: () => m.type, text: () => m.text });
    }
    if (r.error) throw new Error(`evaluate: ${r.error}`);
    return r.value;
  }
  async screenshot() { return Buffer.from(await this.driver.takeScreenshot(), 'base64'); }
  async key(key) {
    const k = this.keys[key] ?? key;
    await this.driver.actions().keyDown(k).keyUp(k).perform();
  }
  async click(x, y) {
    await this.driver.actions().move({ x, y, origin: 'viewport' }).press().release().perform();
    await this.promptsAfter();
  }
  move(x, y) { return this.driver.actions().move({ x, y, origin: 'viewport' }).perform(); }
  mouseDown() { return this.driver.actions().press().perform(); }
  mouseUp() { return this.driver.actions().release().perform(); }
  tap() { throw new Error('WebKitGTK emulates no touch screen here'); }
  addInitScript() { throw new Error('WebKitGTK\'s driver runs no script before the page\'s own'); }
  async setFiles(selector, files) {
    const { By } = await import('selenium-webdriver');
    await (await this.driver.findElement(By.css(selector))).sendKeys(files.join('\n'));
  }
  // A dialog the click opened goes to the handler waiting for one, as playwright's
  // 'dialog' event: the driver sees it only after the click.
  async promptsAfter() {
    if (!this.dialogs.length) return;
    const until = Date.now() + 10000;
    for (;;) {
      try {
        const alert = await this.driver.switchTo().alert();
        const handler = this.dialogs.shift();
        // A prompt's text is typed into it before it is accepted, as playwright's accept(text).
        await handler({
          accept: async (text) => {
            if (text !== undefined) await alert.sendKeys(text);
            await alert.accept();
          },
          dismiss: () => alert.dismiss(),
        });
        return;
      } catch (e) {
        if (!/alert|prompt|dialog/i.test(e.name + e.message) || Date.now() > until) throw e;
        await sleep(50);
      }
    }
  }
  on(kind, handler) {
    if (kind === 'dialog') throw new Error('dialog handlers here are once only');
    this.listeners[kind].push(handler);
  }
  once(kind, handler) {
    if (kind !== 'dialog') throw new Error(`once('${kind}') is not offered`);
    this.dialogs.push(handler);
  }
}
