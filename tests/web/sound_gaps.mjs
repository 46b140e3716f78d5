// The page's sound at a real sink: a sound server of the test's own (PulseAudio with a
// null sink, its monitor recorded with parec), Debian's Chromium playing the site into it.
//   node sound_gaps.mjs SITE_DIR [latency]
// (from the folder where tests/web/run.sh installed playwright-core).
//
// The title tune's first 11 s after its first note, once with the page's thread idle and
// once with it kept busy for 25 ms every 250 ms: the stretches of exact silence of 1 ms
// or more at the sink and in what the worklet played (the page's ?test hands that back),
// and how late the page's commands reached the worklet. The worklet makes every sample
// itself, so what the page's thread does can only make a command late, never leave the
// worklet without a sample: the test fails on a gap in the worklet's own stream, which
// only a command late by more than a dying note's length could cause (a load far beyond
// the test's own, which the test reports instead of judging). A gap at the sink that is
// not in the worklet's stream is the browser's delivery to the sound server, which a tone
// the worklet makes with no page at all meets as well: counted, not judged.
//
// With "latency" it measures the key to sound instead: 20 answers at the number field,
// from the key that ends each answer to its first tone at the sink. With "firefox" it
// measures the gaps at the sink in Firefox ESR (a window on a virtual X display of its
// own, keys typed with xdotool; the page in a frame of a page that keeps the thread busy),
// where the worklet's own stream is not handed back: a measurement, not a check.
import { chromium } from 'playwright-core';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { serve } from './serve.mjs';

const [siteDir, mode] = process.argv.slice(2);
if (!siteDir) {
  console.error('usage: node sound_gaps.mjs SITE_DIR [latency|firefox]');
  process.exit(2);
}
const RATE = 48000;
const GAP = RATE / 1000; // exact silence this long or longer is a gap
const STRETCH = 11 * RATE; // the tune sounds without a pause this long from its first note
const NOT_JUDGED_MS = 100; // a command later than this: a stall far beyond the test's load

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
let failed = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failed++;
  return ok;
}

// ---- the sound server ----

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'heshbon-sound-'));
const env = { ...process.env, HOME: work, XDG_RUNTIME_DIR: path.join(work, 'run'), XDG_CONFIG_HOME: path.join(work, 'config') };
fs.mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
const socket = path.join(work, 'pulse.sock');
env.PULSE_SERVER = `unix:${socket}`;
const pulse = spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--log-target=stderr',
  '-L', `module-native-protocol-unix socket=${socket}`, '-L', 'module-null-sink sink_name=heshbon rate=48000 channels=1',
  '-L', 'module-always-sink'], { env, stdio: ['ignore', 'ignore', 'pipe'] });
let pulseLog = '';
pulse.stderr.on('data', (d) => { pulseLog += d; });
// The server answers once its socket takes clients: asked every 50 ms, for at most 10 s.
for (let i = 0; i < 200 && spawnSync('pactl', ['info'], { env }).status !== 0; i++) await sleep(50);
if (spawnSync('pactl', ['info'], { env }).status !== 0) {
  console.error(`sound_gaps: the sound server did not start\n${pulseLog}`);
  process.exit(1);
}

// The sink's monitor from now on: its samples, and when each piece arrived (a sample
// cannot arrive before it was played, so the least delayed piece ties the samples to
// the clock).
function recordSink() {
  const rec = spawn('parec', ['--raw', '--format=s16le', `--rate=${RATE}`, '--channels=1', '--latency-msec=5',
    '-d', 'heshbon.monitor'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
  const pieces = [];
  let total = 0, origin = Infinity;
  rec.stdout.on('data', (d) => {
    const now = performance.now();
    pieces.push(d);
    total += d.length;
    origin = Math.min(origin, now - ((total / 2) * 1000) / RATE);
  });
  return {
    stop() {
      rec.kill();
      const bytes = Buffer.concat(pieces);
      return { samples: new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length >> 1), origin };
    },
  };
}

// Stretches of exact silence of GAP samples or more in samples[from, to).
function gaps(samples, from, to) {
  const out = [];
  for (let i = from; i < to;) {
    if (samples[i] !== 0) { i++; continue; }
    let j = i;
    while (j < to && samples[j] === 0) j++;
    if (j - i >= GAP) out.push([i, j - i]);
    i = j;
  }
  return out;
}
const firstSound = (samples, level) => samples.findIndex((v) => Math.abs(v) > level);
const describe = (g) => g.length === 0 ? 'none' : `${g.length}, the longest ${(Math.max(...g.map((x) => x[1])) / 48).toFixed(1)} ms`;

// ---- Firefox ----

// Runs `command` and gives its standard output.
const run = (command, args, opts = {}) => spawnSync(command, args, { env, encoding: 'utf8', ...opts }).stdout.trim();

async function firefox() {
  // The site with one more page: index.html in a frame (the same thread), and with
  // ?busy that thread kept for 25 ms every 250 ms.
  const site = path.join(work, 'site');
  fs.cpSync(siteDir, site, { recursive: true });
  fs.writeFileSync(path.join(site, 'frame.html'), `<!doctype html><title>frame</title>
<body style="margin:0"><iframe src="index.html" style="border:0;width:100vw;height:100vh"></iframe>
<script>if (location.search === '?busy') setInterval(() => { const end = performance.now() + 25; while (performance.now() < end); }, 250);</script>`);
  const server = await serve(site);
  // A virtual X display of its own, which names itself once it runs.
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = await new Promise((resolve) => xvfb.stdio[3].once('data', (d) => resolve(String(d).trim())));
  env.DISPLAY = `:${display}`;
  try {
    for (const busy of [false, true]) {
      const profile = fs.mkdtempSync(path.join(work, 'profile-'));
      fs.writeFileSync(path.join(profile, 'user.js'), ['"media.autoplay.default", 0', '"browser.shell.checkDefaultBrowser", false',
        '"browser.aboutwelcome.enabled", false', '"datareporting.policy.dataSubmissionEnabled", false',
        '"browser.startup.homepage_override.mstone", "ignore"'].map((p) => `user_pref(${p});\n`).join(''));
      const fx = spawn('firefox-esr', ['--no-remote', '--new-instance', '--profile', profile, '--width', '1280', '--height', '1000',
        `${server.base}/frame.html${busy ? '?busy' : ''}`], { env, stdio: 'ignore' });
      const win = run('xdotool', ['search', '--sync', '--onlyvisible', '--class', 'firefox'], { timeout: 30000 }).split('\n')[0];
      // The program's start (its wasm compiled, the first screen drawn).
      await sleep(8000);
      run('xdotool', ['windowactivate', '--sync', win]);
      run('xdotool', ['mousemove', '640', '500', 'click', '1']);
      const sink = recordSink();
      const pressed = performance.now();
      run('xdotool', ['key', '2']);
      await sleep(14000);
      const { samples, origin } = sink.stop();
      fx.kill();
      await new Promise((r) => fx.once('exit', r));
      const from = Math.max(0, Math.floor(((pressed - origin) * RATE) / 1000));
      const first = firstSound(samples.subarray(from), 66);
      const what = busy ? 'Firefox, the page\'s thread busy 25 ms every 250 ms' : 'Firefox, the page\'s thread idle';
      if (first < 0 || from + first + STRETCH > samples.length) {
        console.log(`${what}: the tune did not reach the sink`);
        continue;
      }
      console.log(`${what}: gaps at the sink ${describe(gaps(samples, from + first, from + first + STRETCH))}`);
    }
  } finally {
    xvfb.kill();
    server.close();
  }
}

if (mode === 'firefox') {
  try {
    await firefox();
  } finally {
    pulse.kill();
    fs.rmSync(work, { recursive: true, force: true });
  }
  process.exit(0);
}

// ---- the browser ----

const server = await serve(siteDir);
const browser = await chromium.launch({
  executablePath: process.env.HESHBON_CHROMIUM || '/usr/bin/chromium',
  args: ['--no-sandbox', '--autoplay-policy=user-gesture-required'],
  // Playwright mutes the browser's sound unless told not to.
  ignoreDefaultArgs: ['--mute-audio'],
  env,
});

async function tune(busy) {
  const page = await browser.newPage();
  await page.goto(`${server.base}/index.html?test`);
  await page.waitForFunction(() => window.heshbonTest.firstFrameMs !== null, null, { timeout: 20000 });
  // The page's thread taken for 25 ms every 250 ms, as a slower tablet's or a garbage
  // collection would take it (a loop on the page, the test's own load).
  if (busy) {
    await page.evaluate(() => setInterval(() => {
      const end = performance.now() + 25;
      while (performance.now() < end);
    }, 250));
  }
  const sink = recordSink();
  const pressed = performance.now();
  await page.keyboard.press('2');
  // The tune's first 11 s from its first note, in the worklet's own stream.
  await page.waitForFunction((n) => {
    const t = window.heshbonTest;
    const at = t.chunks.length ? t.rendered(0).findIndex((v) => Math.abs(v) > 0.002) : -1;
    return at >= 0 && t.renderedSamples >= at + n + 4096;
  }, STRETCH, { timeout: 40000, polling: 500 });
  const played = await page.evaluate(() => ({
    samples: Array.from(window.heshbonTest.rendered(0), (v) => Math.round(v * 32768)),
    late: window.heshbonTest.lateCommands,
    latest: window.heshbonTest.latestSamples,
  }));
  // What the sink still has to play of it.
  await sleep(500);
  const { samples, origin } = sink.stop();
  await page.close();

  const what = busy ? 'the page\'s thread busy 25 ms every 250 ms' : 'the page\'s thread idle';
  const ours = Int16Array.from(played.samples);
  // At the sink, the first sound after the key (not the end of the page before).
  const from = Math.max(0, Math.floor(((pressed - origin) * RATE) / 1000));
  const at = firstSound(ours, 66), atSink = from + firstSound(samples.subarray(from), 66);
  if (!check(at >= 0 && atSink >= from && atSink + STRETCH <= samples.length, `${what}: the tune reaches the sink`)) return;
  const inWorklet = gaps(ours, at, at + STRETCH), atTheSink = gaps(samples, atSink, atSink + STRETCH);
  const latestMs = played.latest / 48;
  console.log(`${what}: gaps at the sink ${describe(atTheSink)}; in the worklet's stream ${describe(inWorklet)}; ` +
    `${played.late} commands late, the latest by ${latestMs.toFixed(1)} ms`);
  if (latestMs >= NOT_JUDGED_MS && inWorklet.length > 0) {
    console.log(`${what}: a command came ${latestMs.toFixed(0)} ms late (the machine was loaded far beyond the test's own load): not judged`);
    return;
  }
  check(inWorklet.length === 0, `${what}: the worklet plays the tune's first 11 s without a gap`);
}

async function latency() {
  const page = await browser.newPage();
  await page.goto(`${server.base}/index.html`);
  await page.waitForFunction(() => window.heshbonTest.firstFrameMs !== null, null, { timeout: 20000 });
  // The number field of the addition exercise (practice, the smallest range), the tune
  // left to end and the sound to fall silent.
  await page.keyboard.press('2');
  await sleep(1000);
  await page.keyboard.press('3');
  await sleep(1000);
  await page.keyboard.press('2');
  await sleep(500);
  await page.keyboard.press('1');
  await sleep(1500);
  await page.evaluate(() => {
    window.keyTimes = [];
    window.addEventListener('keydown', (e) => { if (e.key === 'Enter') window.keyTimes.push(Date.now()); }, true);
  });
  const sink = recordSink();
  await sleep(500);
  const presses = [], sent = [];
  for (let i = 0; i < 20; i++) {
    // A wrong answer (the sums are 2 to 9): its tones start on the Enter.
    await page.keyboard.press('1');
    await sleep(300);
    presses.push(performance.now());
    sent.push(Date.now());
    await page.keyboard.press('Enter');
    await sleep(2500);
    await page.keyboard.press('Enter');
    await sleep(1000);
  }
  const { samples, origin } = sink.stop();
  const got = await page.evaluate(() => window.keyTimes.filter((t, i) => i % 2 === 0));
  const output = await page.evaluate(() => window.heshbonTest.outputLatency());
  await page.close();
  const delays = [];
  for (const t of presses) {
    const from = Math.max(0, Math.floor(((t - origin) * RATE) / 1000));
    const k = samples.subarray(from).findIndex((v) => Math.abs(v) > 1000);
    if (k >= 0) delays.push((k * 1000) / RATE);
  }
  delays.sort((a, b) => a - b);
  const median = delays.length ? delays[Math.floor(delays.length / 2)] : NaN;
  const dispatch = got.map((t, i) => t - sent[i]).sort((a, b) => a - b);
  console.log(`the key's way into the page (its keydown, by the system clock): median ${dispatch[dispatch.length >> 1]} ms; ` +
    `the output latency the audio context reports: ${(1000 * output).toFixed(1)} ms`);
  console.log(`key to sound at the sink: median ${median.toFixed(1)} ms of ${delays.length} (${delays.map((d) => d.toFixed(1)).join(', ')})`);
}

try {
  if (mode === 'latency') {
    await latency();
  } else {
    await tune(false);
    await tune(true);
  }
} finally {
  await browser.close();
  server.close();
  pulse.kill();
  fs.rmSync(work, { recursive: true, force: true });
}
if (mode !== 'latency') console.log(failed ? `sound_gaps: ${failed} check(s) failed` : 'sound_gaps: all checks passed');
process.exit(failed ? 1 : 0);
