// Measures the site: the gzipped size of its script and wasm, the first frame after a
// page load on localhost, and the CPU use of the tab in each state it waits in, beside
// that of an empty page measured in the same run.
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
const code = ['heshbon.js', 'heshbon.wasm', 'page.js', 'audio-sink.js', 'index.html', 'page.css', 'sw.js'];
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

  // An empty page, before the states and after them: the states are set against the
  // mean of the two, as the browser's own work drifts over a run.
  const emptyPage = async (when) => {
    const blank = await browser.newPage();
    await blank.setContent('<!doctype html><title>empty</title><p>empty');
    // A new page's renderer takes about a second of CPU to start: not the page's cost.
    await new Promise((r) => setTimeout(r, 3000));
    const by = await sample();
    console.log(`CPU of an empty page ${when} over ${seconds} s (one core = 100%): ${show(by)}; in all ${total(by).toFixed(1)}%`);
    await blank.close();
    return total(by);
  };
  const emptyBefore = await emptyPage('before the states');

  const page = await browser.newPage();
  await page.goto(`${server.base}/index.html`);
  await page.waitForFunction(() => window.heshbonTest.firstFrameMs !== null);
  const states = [];
  const state = async (what) => {
    const drawn0 = await page.evaluate(() => [window.heshbonTest.framesDrawn, window.heshbonTest.pixelsDrawn]);
    const by = await sample();
    const drawn = await page.evaluate(() => [window.heshbonTest.framesDrawn, window.heshbonTest.pixelsDrawn]);
    const frames = drawn[0] - drawn0[0], pixels = drawn[1] - drawn0[1];
    console.log(`CPU ${what}: ${show(by)}; in all ${total(by).toFixed(1)}% (${frames} frames drawn, ${frames ? Math.round(pixels / frames) : 0} pixels each)`);
    states.push([what, total(by)]);
  };
  await state('at the sound-mode menu, before any key (no audio yet)');
  await page.keyboard.press('2');
  await page.waitForTimeout(500);
  const gaps = await page.evaluate(() => window.heshbonTest.underruns());
  await state('at the main menu, the tune playing');
  // The addition menu: silent, so the audio suspends.
  await page.keyboard.press('3');
  await page.waitForFunction(() => window.heshbonTest.audioState() === 'suspended', null, { timeout: 30000 });
  await state('at the addition menu, silent, audio suspended');
  // Practice, the smallest range: the number field with its glowing cursor.
  await page.keyboard.press('2');
  await page.waitForTimeout(500);
  await page.keyboard.press('1');
  await page.waitForTimeout(1000);
  await state('at the number field (glowing cursor)');
  console.log(`audio output latency reported by the context: ${(1000 * (await page.evaluate(() => window.heshbonTest.outputLatency()))).toFixed(0)} ms`);
  console.log(`gaps in the sound: ${(await page.evaluate(() => window.heshbonTest.underruns())) - gaps}`);
  await page.close();
  const empty = (emptyBefore + (await emptyPage('after the states'))) / 2;
  for (const [what, cpu] of states) console.log(`above the empty page (${empty.toFixed(1)}%) ${what}: ${(cpu - empty).toFixed(1)}%`);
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
