// Measures the site: the gzipped size of its script and wasm, the first frame after a
// page load on localhost, and the CPU use of the tab at the main menu.
//   node measure.mjs SITE_DIR
// (from the folder where tests/web/run.sh installed playwright-core).
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import { serve } from './serve.mjs';

const siteDir = process.argv[2];
if (!siteDir) {
  console.error('usage: node measure.mjs SITE_DIR');
  process.exit(2);
}

const gz = (files) => files.reduce((n, f) => n + zlib.gzipSync(fs.readFileSync(path.join(siteDir, f)), { level: 9 }).length, 0);
const code = ['heshbon.js', 'heshbon.wasm', 'page.js', 'audio-sink.js', 'index.html', 'page.css'];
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

  // At the main menu: the tune plays on, the program waits for a key.
  const page = await browser.newPage();
  await page.goto(`${server.base}/index.html`);
  await page.waitForFunction(() => window.heshbonTest.firstFrameMs !== null);
  await page.keyboard.press('2');
  await page.waitForTimeout(4000);
  const cdp = await browser.newBrowserCDPSession();
  const cpu = async () => {
    const { processInfo } = await cdp.send('SystemInfo.getProcessInfo');
    const by = {};
    for (const p of processInfo) by[p.type] = (by[p.type] || 0) + p.cpuTime;
    return by;
  };
  const seconds = 10;
  const measure = async (what) => {
    const before = await cpu();
    await page.waitForTimeout(seconds * 1000);
    const after = await cpu();
    const parts = Object.keys(after).map((k) => `${k} ${((100 * (after[k] - (before[k] || 0))) / seconds).toFixed(1)}%`);
    console.log(`CPU ${what} over ${seconds} s (one core = 100%): ${parts.join(', ')}`);
  };
  const gaps = await page.evaluate(() => window.heshbonTest.underruns());
  await measure('at the main menu, the tune playing');
  // The addition menu: silent, waiting for a key.
  await page.keyboard.press('3');
  await page.waitForTimeout(1000);
  await measure('at the addition menu, silent');
  console.log(`gaps in the sound over those ${2 * seconds} s: ${(await page.evaluate(() => window.heshbonTest.underruns())) - gaps}`);
  console.log(`audio output latency reported by the context: ${(1000 * (await page.evaluate(() => window.heshbonTest.outputLatency()))).toFixed(0)} ms`);
} finally {
  await browser.close();
  server.close();
}
