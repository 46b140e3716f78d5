// Measures the site: the gzipped size of its script and wasm, the first frame after a
// page load on localhost, and the CPU use of the tab in each state it waits in, beside
// that of an empty page measured in the same run, and beside what the browser itself
// takes for the two things the page cannot do without: a sound stream (an audio worklet
// playing, alone and fed by the page's thread in blocks of 512 samples, as the page fed its
// worklet before the worklet made the sound itself) and a small change
// on every animation frame (the number field's cursor changes colour faster than that).
//   node measure.mjs SITE_DIR [REPO_DIR NATIVE_BUILD_DIR]
// (from the folder where tests/web/run.sh installed playwright-core). With REPO_DIR and
// NATIVE_BUILD_DIR the window host's figures follow in the same run, taken by
// REPO_DIR/bench/measure.sh over the same window (SECONDS_PER_STATE, default 10).
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import { serve } from './serve.mjs';

const [siteDir, repoDir, nativeBuild] = process.argv.slice(2);
if (!siteDir) {
  console.error('usage: node measure.mjs SITE_DIR');
  process.exit(2);
}

const gz = (files) => files.reduce((n, f) => n + zlib.gzipSync(fs.readFileSync(path.join(siteDir, f)), { level: 9 }).length, 0);
const code = ['heshbon.js', 'heshbon.wasm', 'heshbon-synth.wasm', 'page.js', 'audio-sink.js', 'index.html', 'page.css', 'sw.js'];
console.log(`the one-file page heshbon.html: ${(fs.statSync(path.join(siteDir, 'heshbon.html')).size / 1024).toFixed(0)} KiB, gzipped ${(gz(['heshbon.html']) / 1024).toFixed(1)} KiB`);
console.log(`script and wasm, gzipped: ${(gz(['heshbon.js', 'heshbon.wasm']) / 1024).toFixed(1)} KiB`);
console.log(`all code of the page, gzipped: ${(gz(code) / 1024).toFixed(1)} KiB; the data: ${(gz(['heshbon.data']) / 1024).toFixed(1)} KiB`);

const server = await serve(siteDir);
const browser = await chromium.launch({ executablePath: process.env.HESHBON_CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
try {
  const firsts = [];
  for (let i = 0; i < 7; i++) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(`${server.base}/index.html`);
    await page.waitForFunction(() => window.heshbonTest.firstFrameMs !== null);
    firsts.push(await page.evaluate(() => window.heshbonTest.firstFrameMs));
    await context.close();
  }
  firsts.sort((a, b) => a - b);
  console.log(`first frame after navigation: median ${firsts[3].toFixed(0)} ms (of ${firsts.map((f) => f.toFixed(0)).join(', ')})`);

  // CPU per state, each against an empty page measured in the same run: the processes
  // of the browser by kind (renderer, gpu, utility: the audio service), over `seconds`.
  const cdp = await browser.newBrowserCDPSession();
  const cpu = async () => {
    const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
    const by = {};
    for (const p of processInfo) by[p.type] = (by[p.type] || 0) + p.cpuTime;
    return by;
  };
  const seconds = Number(process.env.SECONDS_PER_STATE || 10);
  const sample = async () => {
    const before = await cpu();
    await new Promise((r) => setTimeout(r, seconds * 1000));
    const after = await cpu();
    const out = {};
    for (const k of Object.keys(after)) out[k] = (100 * (after[k] - (before[k] || 0))) / seconds;
    return out;
  };
  const show = (by) => Object.keys(by).sort().map((k) => `${k} ${by[k].toFixed(1)}%`).join(', ');
  const total = (by) => Object.values(by).reduce((a, b) => a + b, 0);

  // A new page's renderer takes about a second of CPU to start: not the page's cost.
  const settle = () => new Promise((r) => setTimeout(r, 3000));

  // A page of its own with nothing but what `setup` (the text of a function, run on the
  // page) puts there, ready once it sets window.floorReady; its CPU over `seconds`.
  const floor = async (what, setup) => {
    const p = await browser.newPage();
    // A page of the site's origin, so that the worklet's module loads from it.
    await p.goto(`${server.base}/audio-sink.js`);
    await p.setContent('<!doctype html><title>floor</title><body style="margin:0;background:#000">');
    await p.evaluate(`(${setup})()`);
    // A click: the gesture browsers want before they start sound.
    await p.mouse.click(5, 5);
    await p.waitForFunction(() => window.floorReady === true, null, { timeout: 10000 });
    await settle();
    const by = await sample();
    console.log(`CPU of ${what} over ${seconds} s (one core = 100%): ${show(by)}; in all ${total(by).toFixed(1)}%`);
    await p.close();
    return total(by);
  };

  // An empty page, before the states and after them: the states are set against the
  // mean of the two, as the browser's own work drifts over a run.
  const emptyPage = (when) => floor(`an empty page ${when}`, '() => { window.floorReady = true; }');
  const emptyBefore = await emptyPage('before the states');

  // The browser's floors for what the page cannot do without.
  const sound = (fed) => `() => {
    document.onclick = async () => {
      const context = new AudioContext({ sampleRate: 48000, latencyHint: 'interactive' });
      let node;
      if (${fed}) {
        // A queue of two blocks, each asked for when less is queued and handed back to be filled again.
        const sink = 'class S extends AudioWorkletProcessor { constructor() { super(); this.q = []; this.o = 0; this.n = 0; this.p = 0; this.s = []; ' +
          'this.port.onmessage = (e) => { this.p -= e.data.length; this.q.push(e.data); this.n += e.data.length; }; } ' +
          'process(i, o) { const c = o[0][0]; let k = 0; while (k < c.length && this.q.length) { const b = this.q[0]; const m = Math.min(c.length - k, b.length - this.o); ' +
          'c.set(b.subarray(this.o, this.o + m), k); k += m; this.o += m; this.n -= m; if (this.o === b.length) { this.s.push(this.q.shift()); this.o = 0; } } ' +
          'c.fill(0, k); while (this.n + this.p < 1024) { const s = this.s.pop(); if (s) this.port.postMessage({ need: 512, buffer: s }, [s.buffer]); ' +
          'else this.port.postMessage({ need: 512 }); this.p += 512; } return true; } } registerProcessor("fed", S);';
        await context.audioWorklet.addModule(URL.createObjectURL(new Blob([sink], { type: 'text/javascript' })));
        node = new AudioWorkletNode(context, 'fed', { numberOfInputs: 0, outputChannelCount: [1] });
        let phase = 0;
        node.port.onmessage = (e) => {
          const out = e.data.buffer || new Float32Array(e.data.need);
          for (let i = 0; i < out.length; i++, phase += 0.06) out[i] = 0.1 * Math.sin(phase);
          node.port.postMessage(out, [out.buffer]);
        };
      } else {
        const tone = 'class T extends AudioWorkletProcessor { constructor() { super(); this.p = 0; } ' +
          'process(i, o) { const c = o[0][0]; for (let k = 0; k < c.length; k++, this.p += 0.06) c[k] = 0.1 * Math.sin(this.p); ' +
          'return true; } } registerProcessor("tone", T);';
        await context.audioWorklet.addModule(URL.createObjectURL(new Blob([tone], { type: 'text/javascript' })));
        node = new AudioWorkletNode(context, 'tone', { numberOfInputs: 0, outputChannelCount: [1] });
      }
      node.connect(context.destination);
      await context.resume();
      window.floorReady = context.state === 'running';
    };
  }`;
  // A canvas as the page's in this viewport (the screen at 2x, shown at 1.5x), of which a
  // 38x6 rectangle changes colour on every animation frame.
  const frames = `() => {
    const c = document.createElement('canvas');
    c.width = 1280; c.height = 960;
    c.style.cssText = 'position:absolute;left:160px;top:0;width:960px;height:720px';
    document.body.append(c);
    const g = c.getContext('2d', { alpha: false });
    g.fillStyle = '#000'; g.fillRect(0, 0, c.width, c.height);
    let k = 0;
    const step = () => { g.fillStyle = ++k & 1 ? '#55f' : '#f5f'; g.fillRect(600, 400, 38, 6); requestAnimationFrame(step); };
    requestAnimationFrame(step);
    window.floorReady = true;
  }`;
  const floors = {
    sound: await floor('a page playing a tone from an audio worklet', sound(false)),
    fed: await floor('a page playing a tone fed to the worklet by its thread in blocks of 512 samples, as the page does', sound(true)),
    frames: await floor('a page changing a small area of its canvas on every animation frame', frames),
  };

  const page = await browser.newPage();
  await page.goto(`${server.base}/index.html`);
  await page.waitForFunction(() => window.heshbonTest.firstFrameMs !== null);
  const states = [];
  const state = async (what, against) => {
    // As for the floors, not the cost of the state: the page's start (its renderer, the
    // wasm's optimising compile), what the last state left behind (its garbage collected,
    // a stream's end in the audio service).
    await settle();
    const drawn0 = await page.evaluate(() => [window.heshbonTest.framesDrawn, window.heshbonTest.pixelsDrawn]);
    const by = await sample();
    const drawn = await page.evaluate(() => [window.heshbonTest.framesDrawn, window.heshbonTest.pixelsDrawn]);
    const frames = drawn[0] - drawn0[0], pixels = drawn[1] - drawn0[1];
    console.log(`CPU ${what}: ${show(by)}; in all ${total(by).toFixed(1)}% (${frames} frames drawn, ${frames ? Math.round(pixels / frames) : 0} pixels each)`);
    states.push([what, total(by), against]);
  };
  await state('at the sound-mode menu, before any key (no audio yet)');
  await page.keyboard.press('2');
  await page.waitForTimeout(500);
  const late = await page.evaluate(() => window.heshbonTest.late());
  await state('at the main menu, the tune playing', ['sound', 'fed']);
  // The addition menu: silent, so the audio suspends.
  await page.keyboard.press('3');
  await page.waitForFunction(() => window.heshbonTest.audioState() === 'suspended', null, { timeout: 30000 });
  await state('at the addition menu, silent, audio suspended');
  // Practice, the smallest range: the number field with its glowing cursor.
  await page.keyboard.press('2');
  await page.waitForTimeout(500);
  await page.keyboard.press('1');
  await page.waitForTimeout(1000);
  await state('at the number field (glowing cursor)', ['frames']);
  console.log(`audio output latency reported by the context: ${(1000 * (await page.evaluate(() => window.heshbonTest.outputLatency()))).toFixed(0)} ms`);
  console.log(`commands that reached the worklet after their sample: ${(await page.evaluate(() => window.heshbonTest.late())) - late}`);
  await page.close();
  const empty = (emptyBefore + (await emptyPage('after the states'))) / 2;
  for (const [what, cpu, against] of states) {
    const beside = (against || []).map((k) => `, above the ${k === 'fed' ? 'fed sound' : k} floor (${floors[k].toFixed(1)}%) ${(cpu - floors[k]).toFixed(1)}%`);
    console.log(`above the empty page (${empty.toFixed(1)}%) ${what}: ${(cpu - empty).toFixed(1)}%${beside.join('')}`);
  }
} finally {
  await browser.close();
  server.close();
}

if (repoDir && nativeBuild) {
  console.log('the window host, by bench/measure.sh:');
  const seconds = process.env.SECONDS_PER_STATE || '10';
  process.stdout.write(execFileSync(path.join(repoDir, 'bench', 'measure.sh'), [nativeBuild], {
    encoding: 'utf8', env: { ...process.env, SECONDS_PER_STATE: seconds },
  }));
}
