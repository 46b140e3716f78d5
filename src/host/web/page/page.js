// The page around the program: the screen in a canvas, keys and the on-screen key
// strip, sound through Web Audio, loading, full screen, the progress record and its
// view, offline use and the end of the program.
'use strict';

(function () {
  const W = 640, H = 480;
  const SAMPLE_RATE = 48000;
  // Picked files above this size are refused before they are read.
  const OWN_FILE_MAX = 4 * 1024 * 1024;
  // Esc on the key strip types only when held this long.
  const ESC_HOLD_MS = 600;

  // The files of the site with their content-hashed addresses and sizes (written into
  // the page by the build), and in the one-file page the files themselves.
  const site = window.heshbonSite || { version: 'dev', files: {} };
  const embedded = window.heshbonEmbedded || null;
  const fileUrl = (name) => (site.files[name] ? site.files[name].url : name);

  const canvas = document.getElementById('screen');
  const screen2d = canvas.getContext('2d', { alpha: false });
  // The program's screen at its own size; the canvas shows it scaled.
  const source = document.createElement('canvas');
  source.width = W;
  source.height = H;
  const source2d = source.getContext('2d', { alpha: false });
  const statusBox = document.getElementById('status');
  const noticeBox = document.getElementById('notice');
  const strip = document.getElementById('strip');
  const endBox = document.getElementById('end');
  const soundHint = document.getElementById('sound-hint');
  const stageBox = document.getElementById('stage');
  const params = new URLSearchParams(location.search);
  const recording = params.has('test');

  let ready = false;
  let running = false;
  let ended = false;
  let audio = null;
  let synthBytes = null; // heshbon-synth.wasm, the worklet's module
  let lastError = '';
  let scale = 1; // device pixels of the canvas per screen pixel

  // What the page did, for its tests: frames drawn, the sound rendered, the end.
  const hook = {
    firstFrameMs: null,
    framesDrawn: 0,
    typed: 0,
    pixelsDrawn: 0,
    renderedSamples: 0, // the samples the worklet played, with the page's ?test
    lateCommands: 0, // commands the worklet applied after their sample (the page's thread was late)
    latestSamples: 0, // the most samples one of them came late
    suspensions: 0,
    replayedMs: [], // at each resume, how far back the sound queued meanwhile started
    chunks: [],
    ended: null,
    restarts: 0,
    answers: 0,
    voiceClips: {},
    voiceEvents: [],
    voiceRecording: false,
    voiceStartedMs: 0,
    scale: () => scale,
    audioState: () => (audio ? audio.context.state : 'none'),
    audioOutput: () => (audio && audio.node ? audio.node.constructor.name : 'none'),
    late: () => hook.lateCommands,
    sampleRate: () => (audio ? audio.context.sampleRate : 0),
    outputLatency: () => (audio ? (audio.context.baseLatency || 0) + (audio.context.outputLatency || 0) : 0),
    record: () => heshbonRecord.read(),
    // The stream the worklet played from sample `from` on, as one array.
    rendered(from) {
      const out = new Float32Array(Math.max(0, hook.renderedSamples - from));
      let at = 0, pos = 0;
      for (const c of hook.chunks) {
        const start = Math.max(0, from - at), end = c.length;
        if (start < end) { out.set(c.subarray(start), pos); pos += end - start; }
        at += c.length;
      }
      return out;
    },
  };
  window.heshbonTest = hook;

  function setStatus(text, isError) {
    statusBox.textContent = text;
    statusBox.classList.toggle('error', !!isError);
  }

  // A line on the page: a trouble (the record not kept, files refused) stays, news
  // (files taken, an update) goes after a few seconds.
  let noticeTimer = null;
  function notice(text, isError) {
    clearTimeout(noticeTimer);
    if (!isError && noticeBox.classList.contains('error') && !noticeBox.hidden) return;
    noticeBox.textContent = text;
    noticeBox.classList.toggle('error', !!isError);
    noticeBox.hidden = text === '';
    if (text !== '' && !isError) noticeTimer = setTimeout(() => notice(''), 8000);
  }

  // ---- the screen ----

  // The screen fills the largest 4:3 area there is: scaled by a whole number of device
  // pixels into the canvas (crisp), and the canvas fitted to the area by the browser,
  // smoothly where the fit is not whole. On a touch screen the key strip takes a band
  // beside the screen (columns) or below it (rows), whichever leaves the larger screen
  // with keys of KEY_MIN px at least; the keys then grow into what the screen leaves free.
  // Everything lies inside the display's safe area (a notch, rounded corners).
  const GAP = 4; // the strip's gap between keys and its padding
  const KEY_MIN = 56; // a small child's fingertip
  const KEY_MAX = 80;
  // The ☰ button in its corner (44 px and its margin), kept this far from the screen.
  const MENU_ROOM = 52;
  // A control that has to lie over the screen fades after this long.
  const FADE_MS = 4000;
  const span = (n, size) => n * size + (n + 1) * GAP; // n keys of `size` with gaps and padding
  const fitKeys = (extent, n) => Math.floor((extent - 2 * GAP - (n - 1) * GAP) / n);
  const safeProbe = document.createElement('div');
  safeProbe.style.cssText = 'position:fixed;visibility:hidden;pointer-events:none;padding:env(safe-area-inset-top) ' +
    'env(safe-area-inset-right) env(safe-area-inset-bottom) env(safe-area-inset-left)';
  document.body.appendChild(safeProbe);

  // Where the strip goes in an area of vw by vh for `n` keys: the band's side ('side' or
  // 'below'), its lines of keys, and the screen's scale in CSS pixels; null when it fits
  // nowhere with keys of `size`.
  function stripPlace(vw, vh, n, size) {
    let best = null;
    for (let lines = 1; lines <= n; lines++) {
      const across = Math.ceil(n / lines);
      const options = [
        { side: 'below', cols: across, rows: lines, sw: vw, sh: vh - span(lines, size), fits: span(across, size) <= vw },
        { side: 'side', cols: lines, rows: across, sw: vw - span(lines, size), sh: vh, fits: span(across, size) <= vh },
      ];
      for (const o of options) {
        if (!o.fits || o.sw <= 0 || o.sh <= 0) continue;
        o.fit = Math.min(o.sw / W, o.sh / H);
        if (!best || o.fit > best.fit + 1e-9) best = o;
      }
    }
    return best;
  }

  // The places beside the screen and the keys: rectangles of the viewport that hold
  // nothing.
  const rect = (x, y, w, h) => ({ x, y, w, h });
  function freePlaces(stage, shown, band, keys) {
    const out = [
      rect(stage.x, shown.y + shown.h, stage.w, stage.y + stage.h - shown.y - shown.h),
      rect(stage.x, stage.y, stage.w, shown.y - stage.y),
      rect(stage.x, stage.y, shown.x - stage.x, stage.h),
      rect(shown.x + shown.w, stage.y, stage.x + stage.w - shown.x - shown.w, stage.h),
    ];
    if (band && keys) {
      out.push(rect(band.x, band.y, band.w, keys.y - band.y), rect(band.x, keys.y + keys.h, band.w, band.y + band.h - keys.y - keys.h),
        rect(band.x, band.y, keys.x - band.x, band.h), rect(keys.x + keys.w, band.y, band.x + band.w - keys.x - keys.w, band.h));
    }
    return out.filter((r) => r.w > 0 && r.h > 0);
  }

  const place = (el, r) => {
    el.style.left = r.x + 'px';
    el.style.top = r.y + 'px';
  };
  const meets = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

  function fit() {
    const dpr = window.devicePixelRatio || 1;
    // Positions fall on whole device pixels, so that a whole fit stays crisp.
    const snap = (v) => Math.round(v * dpr) / dpr;
    const safeStyle = getComputedStyle(safeProbe);
    const inset = (side) => parseFloat(safeStyle['padding' + side]) || 0;
    const view = rect(inset('Left'), inset('Top'), window.innerWidth - inset('Left') - inset('Right'),
      window.innerHeight - inset('Top') - inset('Bottom'));
    // With the strip shown, the menu's button is its first key; else it sits in a corner.
    if (strip.hidden !== (menuButton.parentElement !== strip)) {
      if (strip.hidden) document.body.insertBefore(menuButton, strip);
      else strip.insertBefore(menuButton, strip.firstChild);
    }
    const n = strip.querySelectorAll('button').length;
    let stage = view, band = null, keys = null;
    strip.classList.remove('side', 'below');
    if (!strip.hidden) {
      // The smallest keys that fit at all, where KEY_MIN do not (a small window).
      let size = KEY_MIN, at = stripPlace(view.w, view.h, n, size);
      while (!at && size > 16) at = stripPlace(view.w, view.h, n, --size);
      at = at || { side: 'below', cols: n, rows: 1, fit: 0 };
      // The keys grow into what the screen leaves of the band's side, up to KEY_MAX.
      if (at.side === 'below') {
        const room = Math.floor(view.h - H * at.fit);
        size = Math.max(size, Math.min(KEY_MAX, fitKeys(view.w, at.cols), fitKeys(room, at.rows)));
        const thick = span(at.rows, size);
        band = rect(view.x, view.y + view.h - thick, view.w, thick);
        stage = rect(view.x, view.y, view.w, view.h - thick);
      } else {
        const room = Math.floor(view.w - W * at.fit);
        size = Math.max(size, Math.min(KEY_MAX, fitKeys(room, at.cols), fitKeys(view.h, at.rows)));
        const thick = span(at.cols, size);
        band = rect(view.x + view.w - thick, view.y, thick, view.h);
        stage = rect(view.x, view.y, view.w - thick, view.h);
      }
      const kw = span(at.cols, size), kh = span(at.rows, size);
      keys = rect(band.x + (band.w - kw) / 2, band.y + (band.h - kh) / 2, kw, kh);
      strip.classList.add(at.side);
      strip.style.gridTemplateColumns = `repeat(${at.cols}, ${size}px)`;
      strip.style.gridAutoRows = `${size}px`;
      place(strip, band);
      strip.style.width = band.w + 'px';
      strip.style.height = band.h + 'px';
    }
    place(stageBox, stage);
    stageBox.style.width = stage.w + 'px';
    stageBox.style.height = stage.h + 'px';

    const fitCss = Math.min(stage.w / W, stage.h / H);
    const device = fitCss * dpr;
    const whole = Math.abs(device - Math.round(device)) < 1e-6 && Math.round(device) >= 1;
    // The next whole factor up: the fit then only ever shrinks the canvas a little,
    // which keeps the edges sharper than growing it would.
    const next = Math.max(1, Math.min(8, Math.ceil(device - 1e-6)));
    // The canvas's size in device pixels, whole: its CSS size is that over the ratio.
    const cssW = Math.floor(W * device + 1e-6) / dpr, cssH = Math.floor(H * device + 1e-6) / dpr;
    canvas.style.width = cssW + 'px';
    canvas.style.height = cssH + 'px';
    canvas.classList.toggle('whole', whole);
    hook.share = cssW / Math.min(window.innerWidth, (window.innerHeight * W) / H);

    // The screen in the middle of its area; where the ☰ button in its corner would lie
    // over it, the screen moves aside to leave it the margin, if the margin is wide
    // enough; else the button lies over the screen and fades.
    // (In kiosk mode in full screen there is no button.)
    const menuInCorner = strip.hidden && getComputedStyle(menuButton).display !== 'none';
    const mx = stage.w - cssW, my = stage.h - cssH;
    let x = mx / 2, y = my / 2, menuOver = false;
    if (menuInCorner && mx / 2 < MENU_ROOM && my / 2 < MENU_ROOM) {
      if (mx >= MENU_ROOM) x = 0;
      else if (my >= MENU_ROOM) y = my;
      else menuOver = true;
    }
    const shown = rect(stage.x + snap(x), stage.y + snap(y), cssW, cssH);
    canvas.style.left = shown.x - stage.x + 'px';
    canvas.style.top = shown.y - stage.y + 'px';
    const menuBox = menuInCorner ? rect(view.x + view.w - MENU_ROOM, view.y, MENU_ROOM, MENU_ROOM) : null;
    menuButton.style.right = window.innerWidth - view.x - view.w + GAP + 'px';
    menuButton.style.top = view.y + GAP + 'px';
    menuButton.classList.toggle('over', menuOver);
    if (menuOver) showMenuButton();
    else menuButton.classList.remove('faded', 'waking');

    // The hint: in the roomiest free place that holds it, wrapped to its width; else at
    // the foot of the screen, fading.
    const wasHidden = soundHint.hidden;
    soundHint.style.visibility = 'hidden';
    soundHint.hidden = false;
    soundHint.style.maxWidth = 'none';
    // Wrapped to three lines at most, never word by word.
    const lineH = soundHint.offsetHeight, lineW = soundHint.offsetWidth;
    let hintAt = null;
    for (const r of freePlaces(stage, shown, band, keys).sort((a, b) => b.w * b.h - a.w * a.h)) {
      // Not beside the ☰ button's corner.
      const room = menuBox && meets(r, menuBox)
        ? (r.y + r.h > menuBox.y + menuBox.h && r.w <= menuBox.w + 2 * GAP
          ? rect(r.x, menuBox.y + menuBox.h, r.w, r.y + r.h - menuBox.y - menuBox.h)
          : rect(r.x, r.y, menuBox.x - r.x, r.h))
        : r;
      if (room.w - 2 * GAP < lineW / 2 || room.h - 2 * GAP < lineH) continue;
      soundHint.style.maxWidth = room.w - 2 * GAP + 'px';
      const hw = soundHint.offsetWidth, hh = soundHint.offsetHeight;
      if (hw > room.w - 2 * GAP || hh > room.h - 2 * GAP || hh > 2.5 * lineH) continue;
      // Low in a tall place (beside the screen), in the middle of a flat one.
      const hy = room.h > 4 * hh ? room.y + room.h - hh - 2 * GAP : room.y + (room.h - hh) / 2;
      hintAt = rect(room.x + (room.w - hw) / 2, hy, hw, hh);
      break;
    }
    if (!hintAt) {
      soundHint.style.maxWidth = shown.w - 4 * GAP + 'px';
      const hw = soundHint.offsetWidth, hh = soundHint.offsetHeight;
      hintAt = rect(shown.x + (shown.w - hw) / 2, shown.y + shown.h - hh - 2 * GAP, hw, hh);
    }
    soundHint.classList.toggle('over', meets(hintAt, shown));
    place(soundHint, rect(snap(hintAt.x), snap(hintAt.y), 0, 0));
    soundHint.hidden = wasHidden;
    soundHint.style.visibility = '';

    if (next !== scale || canvas.width !== W * next) {
      scale = next;
      canvas.width = W * scale;
      canvas.height = H * scale;
      screen2d.imageSmoothingEnabled = false;
      freshSource();
      screen2d.drawImage(source, 0, 0, W * scale, H * scale);
    }
  }

  // The ☰ button where it lies over the screen: shown for a while, at the start and
  // again on a tap (or the mouse) in its corner, or when it takes the focus.
  let menuFade = null;
  function showMenuButton() {
    clearTimeout(menuFade);
    menuButton.classList.remove('faded');
    menuFade = setTimeout(() => {
      if (menuButton.classList.contains('over') && document.activeElement !== menuButton) menuButton.classList.add('faded');
    }, FADE_MS);
  }
  const inMenuCorner = (e) => {
    const r = menuButton.getBoundingClientRect();
    return e.clientX >= r.left - MENU_ROOM && e.clientY <= r.bottom + MENU_ROOM;
  };
  const wake = () => setTimeout(() => menuButton.classList.remove('waking'));
  for (const kind of ['pointerdown', 'pointermove']) {
    window.addEventListener(kind, (e) => {
      if (!menuButton.classList.contains('over') || (kind === 'pointermove' && e.pointerType !== 'mouse') || !inMenuCorner(e)) return;
      // The tap that brings the button back does not press it too: it takes taps from
      // the one after on.
      if (kind === 'pointerdown' && menuButton.classList.contains('faded')) {
        menuButton.classList.add('waking');
        for (const end of ['click', 'pointercancel']) window.addEventListener(end, wake, { once: true, capture: true });
      }
      showMenuButton();
    }, true);
  }
  document.getElementById('menu-button').addEventListener('focus', showMenuButton);

  // Draws what changed on the screen since the last draw, into the canvas. The screen
  // calls for it at its first change after a draw, so nothing is drawn, and no frame is
  // asked for, while nothing changes. A large change goes through the program's-size copy
  // (`source`), scaled into the canvas by the browser; a small one (the number field's
  // glowing cursor changes a line of 57 pixels on every frame) is scaled here and put
  // straight into the canvas, which costs every engine measured less than the copy
  // (docs/PERFORMANCE.md) and gives the same pixels. The copy then lags behind where
  // small changes went, until the canvas is drawn again from it.
  const SMALL_AREA = 4096;
  let frameAt = 0; // the program's frame in the wasm's memory (RGBA, 640x480)
  let stale = null; // [x0, y0, x1, y1]: where the copy lags behind the frame
  let frameAsked = false;
  function copyToSource(x0, y0, x1, y1) {
    const w = x1 - x0, h = y1 - y0;
    const part = source2d.createImageData(w, h);
    for (let y = 0; y < h; y++) {
      const from = frameAt + 4 * ((y0 + y) * W + x0);
      part.data.set(Module.HEAPU8.subarray(from, from + 4 * w), 4 * w * y);
    }
    source2d.putImageData(part, x0, y0);
  }
  // The copy, brought up to date before the canvas is drawn again from it.
  function freshSource() {
    if (stale) copyToSource(...stale);
    stale = null;
  }
  function draw() {
    frameAsked = false;
    if (!running) return false;
    const p = Module._heshbon_frame();
    if (!p) return false;
    frameAt = p;
    const a = Module._heshbon_frame_area() >> 2;
    const [x0, y0, x1, y1] = Module.HEAP32.subarray(a, a + 4);
    const w = x1 - x0, h = y1 - y0;
    if (w * h <= SMALL_AREA) {
      // Each pixel as a square of scale x scale: a row scaled, then copied down.
      const k = scale, rowLength = w * k;
      const part = screen2d.createImageData(rowLength, h * k);
      const from32 = Module.HEAP32, out = new Int32Array(part.data.buffer);
      for (let y = 0; y < h; y++) {
        const from = (p >> 2) + (y0 + y) * W + x0, at = y * k * rowLength;
        for (let x = 0; x < w; x++) out.fill(from32[from + x], at + x * k, at + (x + 1) * k);
        for (let r = 1; r < k; r++) out.copyWithin(at + r * rowLength, at, at + rowLength);
      }
      screen2d.putImageData(part, x0 * k, y0 * k);
      stale = stale ? [Math.min(stale[0], x0), Math.min(stale[1], y0), Math.max(stale[2], x1), Math.max(stale[3], y1)]
        : [x0, y0, x1, y1];
    } else {
      copyToSource(x0, y0, x1, y1);
      screen2d.imageSmoothingEnabled = false;
      screen2d.drawImage(source, x0, y0, w, h, x0 * scale, y0 * scale, w * scale, h * scale);
    }
    hook.framesDrawn++;
    hook.pixelsDrawn += w * h;
    if (hook.firstFrameMs === null) hook.firstFrameMs = performance.now();
    return true;
  }

  function askFrame() {
    if (frameAsked || ended) return;
    frameAsked = true;
    requestAnimationFrame(draw);
  }

  // ---- sound ----

  // Browsers start sound only from a user gesture: every key or tap tries until the
  // audio context runs (Safari grants a tap when the finger lifts). The sound is made in
  // an audio worklet (audio-sink.js with its module heshbon-synth.wasm) from the commands
  // the program's machine hands over (heshbonSoundCommands), ahead of the sound: this
  // thread has nothing to deliver on time. After a while of silence the program's side
  // has the context suspended (nothing runs then), and resumed when it queues its next
  // sound (heshbonPlay): that sound is stamped a little ahead, time enough to resume.
  function startAudio() {
    if (audio || !running) {
      if (audio && !audio.quiet && audio.context.state !== 'running' && audio.context.state !== 'closed')
        audio.context.resume().then(showSoundHint, showSoundHint);
      return;
    }
    const Ctx = window.AudioContext || window.webkitAudioContext;
    if (!Ctx || !synthBytes) return;
    let context;
    try {
      // At the machine's rate the browser resamples only if the device's rate differs.
      context = new Ctx({ sampleRate: SAMPLE_RATE, latencyHint: 'interactive' });
    } catch (e) {
      context = new Ctx();
    }
    audio = {
      context, node: null, quiet: false, held: false,
      // Machine time is the context's frame at 48 kHz less offset, once the worklet has
      // answered the last start; null until then.
      offset: null, starting: false, starts: 0, fresh: false, unplayed: null, silent: true, silentSince: null,
    };
    if (!context.audioWorklet || !window.AudioWorkletNode) {
      notice('אין קול בדפדפן הזה · No sound: this browser cannot run the page\'s audio worklet.', true);
      return;
    }
    addSink(context).then(() => {
      const node = new AudioWorkletNode(context, 'heshbon-sink', {
        numberOfInputs: 0,
        outputChannelCount: [1],
        processorOptions: { synth: synthBytes, record: recording },
      });
      node.port.onmessage = (e) => fromSink(e.data);
      node.connect(context.destination);
      audio.node = node;
      for (const m of early) sendCommands(m.events, m.bytes);
      early = [];
      earlyWords = 0;
      startStream();
    }).catch((e) => notice('אין קול · No sound: the page\'s audio worklet did not load (' + e.message + ').', true));
    context.onstatechange = () => {
      showSoundHint();
      startStream();
    };
    context.resume().then(showSoundHint, showSoundHint);
  }

  // The worklet plays on once the context runs (for a new machine with its sources as at
  // power-on): from the first command it got while it did not play, so that a sound
  // queued while the context was resuming plays whole, a little late, but from no
  // further back than REPLAY_SAMPLES; else the stream's latency behind the machine's
  // audio side, as while it streams. Until the page hears where the worklet plays, the
  // wall clock drives the machine and its commands go out only as they fall due: that
  // latency is what brings them to the worklet ahead of their samples. A resume takes
  // from a few milliseconds to a third of a second on a busy machine; the program waits
  // meanwhile for the stream to catch up, so the sound keeps with the screen.
  const REPLAY_SAMPLES = 1.0 * SAMPLE_RATE;
  function startStream() {
    if (!audio || !audio.node || audio.offset !== null || audio.starting || audio.context.state !== 'running') return;
    audio.starting = true;
    const now = Module._heshbon_audio_time(), behind = now - Module._heshbon_audio_latency();
    const from = audio.unplayed === null ? behind : Math.min(behind, Math.max(audio.unplayed, now - REPLAY_SAMPLES));
    if (audio.unplayed !== null) hook.replayedMs.push(((now - audio.unplayed) * 1000) / SAMPLE_RATE);
    audio.unplayed = null;
    audio.node.port.postMessage({ start: Math.max(0, from), id: ++audio.starts, fresh: audio.fresh });
    audio.fresh = false;
  }

  function fromSink(m) {
    // Only the answer to the last start counts: a new machine (kiosk mode) starts again.
    if (m.offset !== undefined && m.id === audio.starts) {
      audio.offset = m.offset;
      audio.starting = false;
    }
    if (m.late !== undefined) {
      hook.lateCommands = m.late;
      hook.latestSamples = m.latest;
    }
    if (m.silent !== undefined) {
      audio.silent = m.silent;
      audio.silentSince = m.silent ? performance.now() : null;
    }
    if (m.samples) record(m.samples);
  }

  // The machine time of the worklet's next sample, or -1 while it does not play.
  function streamPosition() {
    if (!audio || audio.offset === null || audio.quiet || audio.context.state !== 'running') return -1;
    return Math.floor(audio.context.currentTime * SAMPLE_RATE) - audio.offset;
  }

  function streamLost(fresh) {
    // A new machine's sound owes nothing to the last one's.
    if (fresh) {
      early = [];
      earlyWords = 0;
    }
    if (!audio) return;
    audio.fresh = audio.fresh || fresh;
    if (fresh) audio.unplayed = null;
    audio.offset = null;
    audio.starting = false;
    startStream();
  }

  // Commands made before the worklet exists wait here for it (the state its sources
  // start from), at most this many numbers.
  const EARLY_COMMANDS_MAX = 1 << 20;
  let early = [], earlyWords = 0;
  function sendCommands(words, bytes) {
    const events = words.slice(), data = bytes.slice();
    if (!audio || !audio.node) {
      if (earlyWords + events.length <= EARLY_COMMANDS_MAX) {
        early.push({ events, bytes: data });
        earlyWords += events.length;
      }
      return;
    }
    // While the worklet does not play, it starts from the first of these (see startStream).
    if (audio.offset === null && (audio.unplayed === null || events[0] < audio.unplayed)) audio.unplayed = events[0];
    audio.node.port.postMessage({ events, bytes: data }, [events.buffer, data.buffer]);
  }

  // Adds the worklet's module: the site's file, or in the one-file page its text, as a
  // Blob and, where the browser takes no Blob there (file://), as a data: address.
  function addSink(context) {
    if (!embedded) return context.audioWorklet.addModule(fileUrl('audio-sink.js'));
    const blob = URL.createObjectURL(new Blob([embedded.sink], { type: 'text/javascript' }));
    return context.audioWorklet.addModule(blob).catch(() =>
      context.audioWorklet.addModule('data:text/javascript;base64,' + btoa(embedded.sink)));
  }

  function showSoundHint() {
    const silentByChoice = audio && audio.quiet;
    soundHint.hidden = ended || !running || silentByChoice || (audio !== null && audio.context.state === 'running');
  }

  // Since when the worklet is silent (the page's clock), or -1 while it sounds or does
  // not play: the program's side pauses the audio after a while of it (heshbonPlay).
  function silentSince() {
    if (!audio || audio.quiet || !running || !audio.silent || audio.silentSince === null) return -1;
    return audio.silentSince;
  }

  // Suspends (true) or resumes (false) the audio context on the page's own account.
  function quiet(on) {
    if (!audio || audio.quiet === on || audio.context.state === 'closed') return;
    audio.quiet = on;
    if (on) {
      hook.suspensions++;
      // The worklet starts again from the machine's time on resume; an answer still on its
      // way is for a start that no longer counts.
      audio.offset = null;
      audio.starting = false;
      audio.starts++;
      audio.context.suspend();
      Module._heshbon_audio_suspended();
    } else {
      audio.context.resume();
    }
  }

  function record(block) {
    hook.renderedSamples += block.length;
    hook.chunks.push(block);
  }

  // A tab in the background plays nothing: its audio is suspended (browsers slow its
  // timers, which would break the tune up) and resumed when it shows again.
  document.addEventListener('visibilitychange', () => {
    if (!audio) return;
    if (document.hidden) quiet(true);
    else if (!audio.held) quiet(false);
  });

  // ---- keys ----

  const NAMED = {
    Escape: [27], Enter: [13], Tab: [9], Backspace: [8], ' ': [32],
    ArrowLeft: [0, 75], ArrowRight: [0, 77], ArrowUp: [0, 72], ArrowDown: [0, 80],
    Home: [0, 71], End: [0, 79], Delete: [0, 83],
  };

  // The keystroke of a key event: its character (printable ASCII as itself, the Hebrew
  // letters as their code page 862 bytes) or a named key; null for any other key.
  function keystroke(e) {
    if (e.ctrlKey || e.altKey || e.metaKey) return null;
    if (NAMED[e.key]) return NAMED[e.key];
    const f = /^F([1-9]|10)$/.exec(e.key);
    if (f) return [0, 58 + Number(f[1])];
    if (e.key.length === 1) {
      const c = e.key.charCodeAt(0);
      if (c >= 0x20 && c <= 0x7e) return [c];
      if (c >= 0x5d0 && c <= 0x5ea) return [0x80 + c - 0x5d0];
    }
    return null;
  }

  function type(chars) {
    if (!running || ended) return;
    Module._heshbon_type(chars[0], chars.length > 1 ? chars[1] : 0);
    hook.typed++;
    if (Module.heshbonWake) Module.heshbonWake();
  }

  window.addEventListener('keydown', (e) => {
    startAudio();
    // The picker takes its own keys: a digit chooses that child.
    if (!pickerBox.hidden) {
      if (/^[1-9]$/.test(e.key) && e.target.tagName !== 'INPUT') {
        const b = pickerBox.querySelectorAll('#picker-list button')[Number(e.key) - 1];
        if (b) b.click();
      }
      return;
    }
    // The menu and the progress view take no keys of the program's; Esc closes them.
    if (!menu.hidden) {
      if (e.key === 'Escape') {
        e.preventDefault();
        openMenu(false);
      }
      return;
    }
    if (!progressView.hidden) {
      if (e.key === 'Escape') {
        e.preventDefault();
        closeProgress();
      }
      return;
    }
    if (!voiceBox.hidden) {
      if (e.key === 'Escape') {
        e.preventDefault();
        closeVoice();
      }
      return;
    }
    if (e.key === 'F11') {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    const chars = keystroke(e);
    if (!chars) return;
    // The page neither scrolls nor navigates on a key the program takes.
    e.preventDefault();
    if (e.repeat) return;
    type(chars);
  });
  for (const kind of ['pointerup', 'touchend', 'click']) window.addEventListener(kind, startAudio, true);

  // The strip types on the press; Esc only when held, with its progress shown, so that
  // a stray tap does not leave an exercise or end the program.
  let escHold = null;
  const endEscHold = () => {
    if (!escHold) return;
    clearTimeout(escHold.timer);
    escHold.button.classList.remove('holding');
    escHold = null;
  };
  strip.addEventListener('pointerdown', (e) => {
    const button = e.target.closest('button[data-key]');
    if (!button) return;
    e.preventDefault();
    // A key's keystrokes: ⌫ is Left and Delete, which the number entry takes.
    const keys = button.dataset.key.split(';').map((k) => k.split(',').map(Number));
    const typeAll = () => keys.forEach(type);
    if (button.classList.contains('hold')) {
      endEscHold();
      button.classList.add('holding');
      escHold = { button, timer: setTimeout(() => { endEscHold(); typeAll(); }, ESC_HOLD_MS) };
      return;
    }
    typeAll();
  });
  for (const kind of ['pointerup', 'pointercancel', 'pointerleave']) strip.addEventListener(kind, endEscHold);
  strip.addEventListener('contextmenu', (e) => e.preventDefault());
  canvas.addEventListener('pointerdown', () => canvas.focus());
  canvas.addEventListener('contextmenu', (e) => e.preventDefault());

  // The menu of the page's own tools.
  const menuButton = document.getElementById('menu-button');
  const menu = document.getElementById('menu');
  function openMenu(open) {
    menu.hidden = !open;
    menuButton.setAttribute('aria-expanded', String(open));
    if (open) document.getElementById('progress-button').focus();
    else canvas.focus();
  }
  menuButton.addEventListener('click', () => openMenu(menu.hidden));
  document.getElementById('menu-close').addEventListener('click', () => openMenu(false));
  // Each tool closes the menu first.
  for (const b of menu.querySelectorAll('button')) b.addEventListener('click', () => openMenu(false), true);

  // The key strip shows on touch screens and on request elsewhere.
  strip.hidden = !window.matchMedia('(pointer: coarse)').matches;
  document.getElementById('keys-button').addEventListener('click', () => {
    strip.hidden = !strip.hidden;
    fit();
  });

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }
  document.getElementById('full-button').addEventListener('click', toggleFullscreen);

  // Kiosk mode (?kiosk=1, or the menu's switch, kept for this browser): the page asks
  // for full screen at the first gesture and again at the next gesture after full screen
  // was left (browsers grant it only on a gesture), the menu's button shows only out of
  // full screen, and the program's end starts it again at once. The browser's own way
  // out of full screen (Esc, F11) stays: the menu then turns kiosk mode off.
  const KIOSK_KEY = 'heshbon-kiosk';
  const kioskButton = document.getElementById('kiosk-button');
  let kiosk = params.get('kiosk') === '1';
  try {
    kiosk = kiosk || storage().getItem(KIOSK_KEY) === '1';
  } catch (e) {
    // Without storage only the address sets it.
  }
  function showKiosk() {
    kioskButton.setAttribute('aria-pressed', String(kiosk));
    kioskButton.querySelector('.state').textContent = kiosk ? 'פועל · on' : 'כבוי · off';
    document.body.classList.toggle('kiosk', kiosk);
    document.body.classList.toggle('full', !!document.fullscreenElement);
  }
  kioskButton.addEventListener('click', () => {
    kiosk = !kiosk;
    try {
      if (kiosk) storage().setItem(KIOSK_KEY, '1');
      else storage().removeItem(KIOSK_KEY);
    } catch (e) {
      // The switch then holds for this visit only.
    }
    if (!kiosk && params.has('kiosk')) {
      params.delete('kiosk');
      history.replaceState(null, '', location.pathname + (params.toString() ? '?' + params : '') + location.hash);
    }
    showKiosk();
  });
  const kioskGesture = (e) => {
    if (!kiosk || document.fullscreenElement || !document.documentElement.requestFullscreen) return;
    // The way out stays open: the menu, and the key that leaves full screen.
    if (e.target && e.target.closest && e.target.closest('#menu, #menu-button')) return;
    if (e.key === 'F11' || e.key === 'Escape') return;
    document.documentElement.requestFullscreen().catch(() => {});
  };
  for (const kind of ['pointerup', 'keydown']) window.addEventListener(kind, kioskGesture, true);
  document.addEventListener('fullscreenchange', showKiosk);
  showKiosk();
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);

  document.getElementById('again').addEventListener('click', () => location.reload());

  // "My pictures": files picked from a folder replace the bundled data files of the same
  // name (pc1.dat to pc36.dat and the others) for this visit, each once the program's
  // code has checked that it can use it. The program reads each file when it needs it,
  // so a replacement counts from its next use on.
  const ownFiles = document.getElementById('own-files');
  document.getElementById('own-button').addEventListener('click', () => ownFiles.click());
  ownFiles.addEventListener('change', async () => {
    if (!running) return;
    const bundled = new Map(Module.FS.readdir('/data').map((n) => [n.toLowerCase(), n]));
    const taken = [], refused = [];
    for (const file of ownFiles.files) {
      const name = bundled.get(file.name.toLowerCase());
      if (!name) continue;
      if (file.size > OWN_FILE_MAX) {
        refused.push(`${file.name} (over ${OWN_FILE_MAX / 1024 / 1024} MB)`);
        continue;
      }
      let bytes;
      try {
        bytes = new Uint8Array(await file.arrayBuffer());
      } catch (e) {
        refused.push(`${file.name} (cannot be read)`);
        continue;
      }
      const why = checkData(name.toLowerCase(), bytes);
      if (why) {
        refused.push(`${file.name} (${why})`);
        continue;
      }
      Module.FS.writeFile('/data/' + name, bytes);
      taken.push(name);
    }
    ownFiles.value = '';
    const lines = [];
    if (taken.length) lines.push('Your files replace: ' + taken.join(', '));
    if (refused.length) lines.push('Refused, the bundled ones stay: ' + refused.join(', '));
    if (!lines.length) lines.push('No file of the folder has the name of a data file (pc1.dat to pc36.dat, ...).');
    notice(lines.join('. '), refused.length > 0);
    canvas.focus();
  });

  // The program's own check of a data file: '' when it can use it, else why not.
  function checkData(name, bytes) {
    const size = Module.lengthBytesUTF8(name) + 1;
    const namePtr = Module._malloc(size);
    const dataPtr = Module._malloc(Math.max(1, bytes.length));
    try {
      Module.stringToUTF8(name, namePtr, size);
      Module.HEAPU8.set(bytes, dataPtr);
      return Module.UTF8ToString(Module._heshbon_check_data(namePtr, dataPtr, bytes.length));
    } finally {
      Module._free(namePtr);
      Module._free(dataPtr);
    }
  }

  // ---- my voice ----

  // "My voice": the two words the program says, "tov" (well done) and "ta'ut" (wrong),
  // recorded with the microphone (the browser asks first), turned into voice clips as the
  // program reads them (decoded at the bundled clips' rate of 20000 Hz by the browser,
  // then by heshbon-voice's own steps, compiled in: the silence at both ends cut, the
  // level made the bundled clips', 8-bit unsigned mono) and kept in the page's IndexedDB
  // for this browser. They take the place of tov.voc and taut.voc before the program
  // starts, and at once when made; "Bundled voice" forgets them and puts the bundled
  // clips back.
  const VOICE_DB = 'heshbon-voice';
  const VOICE_STORE = 'clips';
  const CLIP_RATE = 20000;
  // A recording stops by itself after this long.
  const VOICE_MAX_MS = 5000;
  const voiceBox = document.getElementById('voice');
  const voiceStatus = document.getElementById('voice-status');
  const bundledClips = {};
  let recorder = null;

  function sayVoice(text, isError) {
    voiceStatus.textContent = text;
    voiceStatus.classList.toggle('error', !!isError);
  }

  function voiceDb() {
    return new Promise((resolve, reject) => {
      if (!window.indexedDB) {
        reject(new Error('no IndexedDB'));
        return;
      }
      const open = indexedDB.open(VOICE_DB, 1);
      open.onupgradeneeded = () => open.result.createObjectStore(VOICE_STORE);
      open.onsuccess = () => resolve(open.result);
      open.onerror = () => reject(open.error);
    });
  }

  // Runs `what` on the clips' store: 'get' a word's clip, 'put' one, 'delete' one.
  async function voiceStore(mode, what, ...args) {
    const db = await voiceDb();
    try {
      return await new Promise((resolve, reject) => {
        const t = db.transaction(VOICE_STORE, mode);
        const request = t.objectStore(VOICE_STORE)[what](...args);
        t.oncomplete = () => resolve(request.result);
        t.onerror = () => reject(t.error);
        t.onabort = () => reject(t.error);
      });
    } finally {
      db.close();
    }
  }

  // Puts a word's clip in the program's files (null: the bundled one back).
  function placeClip(word, bytes) {
    const file = `/data/${word}.voc`;
    if (!bundledClips[word]) bundledClips[word] = Module.FS.readFile(file);
    Module.FS.writeFile(file, bytes || bundledClips[word]);
  }

  // The kept clips, in place before the program starts; a store that cannot be read
  // leaves the bundled voice.
  async function loadVoice() {
    try {
      for (const word of ['tov', 'taut']) {
        const bytes = await voiceStore('readonly', 'get', word);
        if (bytes instanceof Uint8Array && checkData(`${word}.voc`, bytes) === '') {
          placeClip(word, bytes);
          hook.voiceClips[word] = bytes.length;
        }
      }
    } catch (e) {
      console.log(`heshbon: the recorded voice cannot be read (${e.message}); the bundled voice plays`);
    }
  }

  // A recording as a voice clip: decoded to one channel at the clip rate, then made a clip
  // by the program's code. Null when it holds no sound.
  async function clipOf(blob) {
    const decoder = new OfflineAudioContext(1, 1, CLIP_RATE);
    const buffer = await decoder.decodeAudioData(await blob.arrayBuffer());
    const n = buffer.length;
    const mono = new Float32Array(n);
    for (let c = 0; c < buffer.numberOfChannels; c++) {
      const data = buffer.getChannelData(c);
      for (let i = 0; i < n; i++) mono[i] += data[i] / buffer.numberOfChannels;
    }
    const p = Module._malloc(Math.max(4, 4 * n));
    try {
      Module.HEAPF32.set(mono, p >> 2);
      const file = Module._heshbon_voice_clip(p, n, buffer.sampleRate);
      if (!file) {
        if (Module._heshbon_voice_silent()) return null;
        throw new Error(Module.UTF8ToString(Module._heshbon_voice_error()));
      }
      return Module.HEAPU8.slice(file, file + Module._heshbon_voice_file_size());
    } finally {
      Module._free(p);
    }
  }

  async function recordWord(word, button) {
    if (recorder) {
      recorder.stop();
      return;
    }
    if (!ready) {
      sayVoice('טוען… · Still loading; try again in a moment.');
      return;
    }
    if (!navigator.mediaDevices || !window.MediaRecorder) {
      sayVoice('הדפדפן אינו מקליט · This browser cannot record.', true);
      return;
    }
    let stream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    } catch (e) {
      sayVoice(`אין גישה למיקרופון · The microphone was refused or is missing (${e.name}).`, true);
      return;
    }
    const chunks = [];
    const r = new MediaRecorder(stream);
    recorder = r;
    const limit = setTimeout(() => r.state === 'recording' && r.stop(), VOICE_MAX_MS);
    r.ondataavailable = (e) => chunks.push(e.data);
    r.onstop = async () => {
      clearTimeout(limit);
      stream.getTracks().forEach((t) => t.stop());
      recorder = null;
      hook.voiceRecording = false;
      button.classList.remove('recording');
      try {
        const bytes = await clipOf(new Blob(chunks, { type: r.mimeType }));
        if (!bytes) {
          sayVoice('לא נשמע דבר · Nothing was heard; the clip stays as it was.', true);
          return;
        }
        await voiceStore('readwrite', 'put', bytes, word);
        placeClip(word, bytes);
        hook.voiceClips[word] = bytes.length;
        sayVoice(`נשמר · Kept: ${word}.voc, ${clipSeconds(bytes).toFixed(1)} s.`);
      } catch (e) {
        sayVoice(`ההקלטה לא נשמרה · The recording was not kept (${e.message}).`, true);
      }
    };
    r.start();
    hook.voiceRecording = true;
    hook.voiceStartedMs = performance.now();
    button.classList.add('recording');
    sayVoice('מקליט… לחצו שוב לסיום · Recording… press again to stop.');
  }

  // The sound of a clip the page makes, or of a bundled one: one sound data block after
  // the header. Null for another clip.
  function clipSound(bytes) {
    const at = bytes[20] | (bytes[21] << 8);
    if (bytes[at] !== 1) return null;
    const size = bytes[at + 1] | (bytes[at + 2] << 8) | (bytes[at + 3] << 16);
    const rate = Math.round(1000000 / (256 - bytes[at + 4]));
    return { rate, data: bytes.subarray(at + 6, Math.min(bytes.length, at + 4 + size)) };
  }

  function clipSeconds(bytes) {
    const sound = clipSound(bytes);
    return sound ? sound.data.length / sound.rate : 0;
  }

  // Plays the word's clip as the program has it (the recorded one, or the bundled one).
  function playWord(word) {
    const sound = clipSound(Module.FS.readFile(`/data/${word}.voc`));
    if (!sound) return;
    const { rate, data } = sound;
    const Ctx = window.AudioContext || window.webkitAudioContext;
    const context = audio && audio.context.state !== 'closed' ? audio.context : new Ctx();
    if (audio && audio.quiet) quiet(false);
    const buffer = context.createBuffer(1, Math.max(1, data.length), rate);
    const out = buffer.getChannelData(0);
    for (let i = 0; i < data.length; i++) out[i] = (data[i] - 128) / 128;
    const node = context.createBufferSource();
    node.buffer = buffer;
    node.connect(context.destination);
    node.start();
  }

  for (const row of voiceBox.querySelectorAll('[data-word]')) {
    const word = row.dataset.word;
    const rec = row.querySelector('.rec');
    rec.addEventListener('click', () => recordWord(word, rec));
    row.querySelector('.play').addEventListener('click', () => ready && playWord(word));
  }
  document.getElementById('voice-bundled').addEventListener('click', async () => {
    try {
      for (const word of ['tov', 'taut']) {
        await voiceStore('readwrite', 'delete', word);
        if (ready) placeClip(word, null);
        delete hook.voiceClips[word];
      }
      sayVoice('הקול המקורי חזר · The bundled voice is back.');
    } catch (e) {
      sayVoice(`הקול המקורי לא חזר · The bundled voice could not be put back (${e.message}).`, true);
    }
  });
  function closeVoice() {
    if (recorder) recorder.stop();
    voiceBox.hidden = true;
    canvas.focus();
  }
  document.getElementById('voice-button').addEventListener('click', () => {
    sayVoice('');
    voiceBox.hidden = false;
    voiceBox.querySelector('.rec').focus();
  });
  document.getElementById('voice-close').addEventListener('click', closeVoice);

  // ---- the progress records ----

  // The program's judged answers, one JSON line each (the lines the window host appends
  // to its record file), in the page's local storage in pieces of about 32 KB: an answer
  // rewrites only the last piece. Each child has a record of its own: the first record
  // (the one of earlier versions, heshbon-record.N, whose answers carry no name) and one
  // for each child named in the picker (heshbon-child:NAME.N; a child just added has an
  // empty piece 0). A record kept under the one key of earlier versions becomes the
  // first record's first piece. Nothing leaves the computer; clearing the site's data
  // clears the records. Storage that is full or not allowed is said on the page and in
  // the progress view, and nothing more is recorded in this visit.
  const RECORD_KEY = 'heshbon-record';
  const CHILD_KEY = 'heshbon-child:';
  const PIECE_BYTES = 32 * 1024;
  // The longest name, in UTF-8 bytes, as the window's --child takes it (the picker's
  // field takes 64 characters, 256 bytes at most).
  const LONGEST_NAME = 256;
  let recordFailed = '';

  function storage() {
    return window.localStorage;
  }

  // The record under `key` (RECORD_KEY for the first record); null for a guest's.
  function makeRecord(key) {
    const pieceKey = (i) => `${key}.${i}`;
    let pieces = null; // the pieces' texts, read once
    function loadPieces() {
      if (pieces) return pieces;
      pieces = [];
      if (key === null) return pieces;
      try {
        const s = storage();
        const old = key === RECORD_KEY ? s.getItem(RECORD_KEY) : null;
        if (old !== null && s.getItem(pieceKey(0)) === null) {
          s.setItem(pieceKey(0), old);
          s.removeItem(RECORD_KEY);
        }
        for (let i = 0; ; i++) {
          const text = s.getItem(pieceKey(i));
          if (text === null) break;
          pieces.push(text);
        }
      } catch (e) {
        // Storage that cannot be reached holds no record; writing says why.
      }
      return pieces;
    }
    return {
      read() {
        return loadPieces().join('');
      },
      // Keeps an empty first piece: a child just added is in the list from now on.
      create() {
        if (key === null || key === RECORD_KEY || loadPieces().length > 0) return;
        try {
          storage().setItem(pieceKey(0), '');
          pieces = null;
        } catch (e) {
          // Writing the first answer says why, should storage refuse.
        }
      },
      append(line) {
        hook.answers++;
        this.add(line);
      },
      // Adds a line that is not this session's answer (an imported one).
      add(line) {
        if (recordFailed || key === null) return;
        const all = loadPieces();
        const last = all.length > 0 ? all[all.length - 1] : '';
        // A record cut short in its last line keeps the new line apart from it.
        const apart = last !== '' && !last.endsWith('\n') ? '\n' : '';
        const join = all.length > 0 && last.length + line.length < PIECE_BYTES;
        const index = join ? all.length - 1 : all.length;
        const text = (join ? last : '') + apart + line + '\n';
        try {
          storage().setItem(pieceKey(index), text);
          all[index] = text;
        } catch (e) {
          recordFailed = e.name || 'Error';
          console.warn(`heshbon: the progress record cannot be kept in this browser's storage (${recordFailed}); answers are not recorded`);
          notice(`התשובות אינן נשמרות: האחסון של הדפדפן מלא או חסום. · Answers are not being recorded: the browser's storage is full or refused (${recordFailed}).`, true);
        }
      },
      // Empties the record; a named child stays in the list with an empty record.
      clear() {
        if (key === null) return;
        try {
          for (let i = 0; i < loadPieces().length; i++) storage().removeItem(pieceKey(i));
          if (key === RECORD_KEY) storage().removeItem(RECORD_KEY);
          else storage().setItem(pieceKey(0), '');
        } catch (e) {
          // Storage that cannot be reached holds no record either.
        }
        pieces = null;
      },
    };
  }

  // The child of a name typed in the picker ('' for the first record).
  const childKey = (name) => (name === '' ? RECORD_KEY : CHILD_KEY + name);

  // The name the first record's answers carry, if any (records of the window's --child
  // copied over carry one).
  function firstRecordName(text) {
    for (const line of text.split('\n')) {
      try {
        const child = JSON.parse(line).child;
        if (typeof child === 'string' && child !== '') return child;
      } catch (e) {
        // A damaged line names nobody.
      }
    }
    return '';
  }

  // The children with a record: the first record when it holds answers, then the named
  // children by name. Each as { name, label, record }.
  function listChildren() {
    const out = [];
    const first = makeRecord(RECORD_KEY);
    const text = first.read();
    if (text !== '') {
      const named = firstRecordName(text);
      out.push({ name: '', label: named || DEFAULT_LABEL, record: first });
    }
    const names = [];
    try {
      const s = storage();
      for (let i = 0; i < s.length; i++) {
        const k = s.key(i);
        if (k.startsWith(CHILD_KEY) && k.endsWith('.0')) names.push(k.slice(CHILD_KEY.length, -2));
      }
    } catch (e) {
      // Without storage there are no children to list.
    }
    names.sort((a, b) => a.localeCompare(b));
    for (const name of names) out.push({ name, label: name, record: makeRecord(childKey(name)) });
    return out;
  }

  // The default record's name, as the reports and the window's class commands give it.
  const DEFAULT_NAME = '(default record)';
  const DEFAULT_LABEL = `רשומה כללית · ${DEFAULT_NAME}`;

  // A child's name as the records keep it, as the window keeps it: Unicode NFC (the same
  // Hebrew name with its points typed in another order is one child), blanks at both ends
  // trimmed and every run of blanks inside made one space. Letters keep their case.
  const normalName = (name) => name.normalize('NFC').replace(/[\t\n\v\f\r\u0085\u2028\u2029\p{Zs}]+/gu, ' ').trim();

  // Why a name (normalised) cannot be a child's: '' when it can.
  function nameProblem(name) {
    if (name === '') return 'שם ריק · The name is empty.';
    if (name === DEFAULT_NAME) return `שם שמור · ${DEFAULT_NAME} is the default record's name.`;
    if (/[\u0000-\u001f\u007f-\u009f]/.test(name)) return 'תו שאינו מותר · The name holds a control character.';
    if (new TextEncoder().encode(name).length > LONGEST_NAME) return `שם ארוך מדי · The name is too long (${LONGEST_NAME} bytes at most).`;
    return '';
  }

  // The session's record: the chosen child's, a guest's (nothing kept), or the first.
  let heshbonRecord = makeRecord(RECORD_KEY);
  let sessionChild = { name: '', label: '', guest: false };

  // The picker before the program starts: shown when more than one child has a record,
  // or when asked for (?pick, the menu's "Who plays?"); ?child=NAME chooses a child at
  // once. Resolves once a child is chosen.
  const pickerBox = document.getElementById('picker');
  function chooseChild() {
    const choose = (name, guest) => {
      sessionChild = { name, guest };
      heshbonRecord = makeRecord(guest ? null : childKey(name));
      heshbonRecord.create();
    };
    const asked = params.get('child');
    if (asked !== null && nameProblem(normalName(asked)) === '') {
      choose(normalName(asked), false);
      return Promise.resolve();
    }
    const children = listChildren();
    if (children.length <= 1 && !params.has('pick')) {
      choose(children.length === 1 ? children[0].name : '', false);
      return Promise.resolve();
    }
    return new Promise((resolve) => {
      const list = document.getElementById('picker-list');
      const field = document.getElementById('picker-name');
      const problem = document.getElementById('picker-problem');
      list.textContent = '';
      const done = (name, guest) => {
        choose(name, guest);
        pickerBox.hidden = true;
        canvas.focus();
        resolve();
      };
      const add = (label, cls, onPick) => {
        const b = document.createElement('button');
        b.type = 'button';
        b.className = cls;
        b.dir = 'auto';
        b.textContent = label;
        b.addEventListener('click', onPick);
        list.appendChild(b);
      };
      children.forEach((c, i) => add(`${i + 1}. ${c.label}`, 'child', () => done(c.name, false)));
      add('אורח · guest', 'guest', () => done('', true));
      document.getElementById('picker-form').onsubmit = (e) => {
        e.preventDefault();
        const name = normalName(field.value);
        const why = nameProblem(name);
        problem.textContent = why;
        problem.hidden = why === '';
        if (!why) done(name, false);
      };
      pickerBox.hidden = false;
      const first = list.querySelector('button');
      if (first) first.focus();
    });
  }
  // Asks the browser to keep the site's storage (without it Safari may clear it after
  // a week without a visit); the progress view says what it answered.
  let persisted = null;
  if (navigator.storage && navigator.storage.persist) {
    navigator.storage.persisted()
      .then((p) => (p ? p : navigator.storage.persist()))
      .then((p) => { persisted = p; }, () => {});
  }

  // The progress view: the report of the record (the page --report-html writes, made by
  // the program's own code), a download of the lines and a way to clear them.
  const progressView = document.getElementById('progress');
  const progressFrame = document.getElementById('progress-frame');
  const downloadButton = document.getElementById('progress-download');
  const clearButton = document.getElementById('progress-clear');
  const whereText = document.getElementById('progress-where');
  const failText = document.getElementById('progress-failed');

  const childSelect = document.getElementById('progress-child');
  const ALL = '\u0000all';
  // The record the view shows: the session's child's at first, else the one chosen in
  // its selector (every child's on one page with "all").
  let viewed = null;

  function fillChildSelect() {
    const children = listChildren();
    childSelect.textContent = '';
    const option = (value, label) => {
      const o = document.createElement('option');
      o.value = value;
      o.textContent = label;
      o.dir = 'auto';
      childSelect.appendChild(o);
    };
    if (children.length > 1) option(ALL, 'כולם · all children');
    for (const c of children) option(c.name, c.label);
    if (viewed === null) viewed = sessionChild.guest ? (children[0] ? children[0].name : '') : sessionChild.name;
    if (!children.some((c) => c.name === viewed) && viewed !== ALL) option(viewed, viewed || DEFAULT_LABEL);
    childSelect.value = viewed;
    childSelect.hidden = children.length <= 1;
    return children;
  }

  const viewedRecord = () => (viewed === sessionChild.name && !sessionChild.guest ? heshbonRecord : makeRecord(childKey(viewed)));

  function reportPage(text) {
    const size = Module.lengthBytesUTF8(text) + 1;
    const p = Module._malloc(size);
    try {
      Module.stringToUTF8(text, p, size);
      return Module.UTF8ToString(Module._heshbon_report_page(p));
    } finally {
      Module._free(p);
    }
  }

  function classPage(children) {
    for (const c of children) {
      const args = [c.name, c.record.read()].map((t) => {
        const size = Module.lengthBytesUTF8(t) + 1;
        const p = Module._malloc(size);
        Module.stringToUTF8(t, p, size);
        return p;
      });
      Module._heshbon_class_add(args[0], args[1]);
      args.forEach((p) => Module._free(p));
    }
    return Module.UTF8ToString(Module._heshbon_class_page());
  }

  function showProgress() {
    const children = fillChildSelect();
    const all = viewed === ALL;
    const empty = all || viewedRecord().read() === '';
    downloadButton.disabled = empty;
    clearButton.disabled = empty;
    showClassButtons(children);
    failText.hidden = !recordFailed;
    failText.textContent = recordFailed
      ? `התשובות האחרונות לא נשמרו: האחסון מלא או חסום. · The latest answers could not be written: the browser's storage is full or refused (${recordFailed}).`
      : '';
    whereText.textContent = persisted
      ? 'The browser keeps this storage until you clear the site\'s data.'
      : 'The browser may clear this storage when space runs low or, in Safari, after a week without a visit; installing the page (Add to Home Screen, Install) keeps it.';
    // The report is made by the program's code, there once the wasm is.
    if (!ready) {
      progressFrame.srcdoc = '<p style="font:16px sans-serif">טוען… Loading…</p>';
      return;
    }
    progressFrame.srcdoc = all ? classPage(children) : reportPage(viewedRecord().read());
  }

  function openProgress() {
    progressView.hidden = false;
    viewed = null;
    showProgress();
    document.getElementById('progress-close').focus();
  }

  function closeProgress() {
    progressView.hidden = true;
    progressFrame.srcdoc = '';
    canvas.focus();
  }

  childSelect.addEventListener('change', () => {
    viewed = childSelect.value;
    showProgress();
  });
  document.getElementById('progress-button').addEventListener('click', openProgress);
  document.getElementById('progress-close').addEventListener('click', closeProgress);
  downloadButton.addEventListener('click', () => {
    const url = URL.createObjectURL(new Blob([viewedRecord().read()], { type: 'application/x-ndjson' }));
    const a = document.createElement('a');
    a.href = url;
    // The window's file name for the child (letters, digits, - and _ kept; the rest as %XX).
    a.download = viewed === '' ? 'heshbon-record.jsonl' : `${fileNameOf(viewed)}.jsonl`;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  });
  clearButton.addEventListener('click', () => {
    const whose = viewed === '' ? '' : ` · ${viewed}`;
    if (!window.confirm(`למחוק את התשובות שנשמרו בדפדפן הזה?${whose}\nClear the answers kept in this browser?${whose}`)) return;
    viewedRecord().clear();
    showProgress();
  });

  // A child's name as a file name: letters and digits of any script, '-' and '_' as
  // they are, every other byte as %XX.
  function fileNameOf(name) {
    let out = '';
    for (const ch of name) {
      if (/^[\p{L}\p{N}_-]$/u.test(ch)) out += ch;
      else for (const b of new TextEncoder().encode(ch)) out += '%' + b.toString(16).toUpperCase().padStart(2, '0');
    }
    return out;
  }

  // ---- the class: a child renamed or removed, one download of all, an import ----

  const renameButton = document.getElementById('progress-rename');
  const removeButton = document.getElementById('progress-remove');
  const downloadAllButton = document.getElementById('progress-download-all');
  const importButton = document.getElementById('progress-import');
  const importFile = document.getElementById('progress-import-file');
  const classStatus = document.getElementById('progress-status');
  // A removed child's record is kept under this key (as the window keeps it in removed/).
  const REMOVED_KEY = 'heshbon-removed:';

  function say(text, isError) {
    classStatus.textContent = text;
    classStatus.classList.toggle('error', !!isError);
    classStatus.hidden = text === '';
  }

  // The child playing now keeps its record under its name until the session ends.
  function showClassButtons(children) {
    const one = viewed !== ALL && children.some((c) => c.name === viewed);
    const playing = !sessionChild.guest && viewed === sessionChild.name;
    renameButton.disabled = removeButton.disabled = !one || playing;
    renameButton.title = removeButton.title = playing ? 'The child playing now: choose another in "Who plays?" first.' : '';
    downloadAllButton.disabled = children.length === 0;
    importButton.disabled = !ready;
  }

  // A record's line with its answer's child set to `child` ('' takes the name out); a
  // line that is not an object is kept as it is.
  function withChild(line, child) {
    try {
      const e = JSON.parse(line);
      if (e === null || typeof e !== 'object' || Array.isArray(e)) return line;
      if (child) e.child = child;
      else delete e.child;
      return JSON.stringify(e);
    } catch (err) {
      return line;
    }
  }

  // Moves the record under `from` (a record's key) to the key `to`, each line's child set
  // to `child` unless it is undefined; all is written before anything is taken away, so
  // full storage loses nothing. '' when done, else why not.
  function moveRecord(from, to, child) {
    const text = makeRecord(from).read(); // an old single-key first record is moved into pieces first
    const s = storage();
    const pieces = [];
    for (let i = 0; s.getItem(`${from}.${i}`) !== null; i++) pieces.push(s.getItem(`${from}.${i}`));
    if (pieces.length === 0 && text !== '') pieces.push(text);
    const written = [];
    try {
      pieces.forEach((piece, i) => {
        const moved = child === undefined ? piece : piece.split('\n').map((l) => (l.trim() === '' ? l : withChild(l, child))).join('\n');
        s.setItem(`${to}.${i}`, moved);
        written.push(`${to}.${i}`);
      });
      if (pieces.length === 0) {
        s.setItem(`${to}.0`, '');
        written.push(`${to}.0`);
      }
    } catch (e) {
      written.forEach((k) => s.removeItem(k));
      return `האחסון מלא · The browser's storage refused it (${e.name || 'Error'}).`;
    }
    pieces.forEach((_, i) => s.removeItem(`${from}.${i}`));
    if (from === RECORD_KEY) s.removeItem(RECORD_KEY);
    return '';
  }

  renameButton.addEventListener('click', () => {
    const from = viewed;
    const shown = from === '' ? DEFAULT_NAME : from;
    const typed = window.prompt(`שם חדש ל${shown} · A new name for ${shown}:`, from);
    if (typed === null) return;
    const to = normalName(typed);
    let why = nameProblem(to);
    if (!why && to === from) why = 'אותו שם · That is the name already.';
    if (!why && listChildren().some((c) => c.name === to)) why = `${to} already has a record.`;
    if (!why) why = moveRecord(childKey(from), childKey(to), to);
    if (why) {
      say(why, true);
      return;
    }
    viewed = to;
    showProgress();
    say(`השם שונה · ${shown} is now ${to}.`);
  });

  removeButton.addEventListener('click', () => {
    const name = viewed;
    const shown = name === '' ? DEFAULT_NAME : name;
    if (!window.confirm(`להסיר את ${shown} מהרשימה? · Take ${shown} off the list? The record is kept in this browser.`)) return;
    const why = moveRecord(childKey(name), `${REMOVED_KEY}${shown}@${new Date().toISOString()}`, undefined);
    if (why) {
      say(why, true);
      return;
    }
    viewed = null;
    showProgress();
    say(`הוסר · ${shown} was taken off the list (the record is kept).`);
  });

  // Every child's record in one file, each answer carrying its child's name (the default
  // record's as they are): the window's --import reads it, and so does Import here.
  function classText() {
    let out = '';
    for (const c of listChildren())
      for (const line of c.record.read().split('\n')) if (line.trim() !== '') out += (c.name === '' ? line : withChild(line, c.name)) + '\n';
    return out;
  }

  downloadAllButton.addEventListener('click', () => {
    const url = URL.createObjectURL(new Blob([classText()], { type: 'application/x-ndjson' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = 'heshbon-class.jsonl';
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  });

  // The lines of a text checked by the program's own reader: for each line in, the answer
  // as the program writes it, '' for a blank line, '!' for a damaged one.
  function checkedLines(text) {
    const size = Module.lengthBytesUTF8(text) + 1;
    const p = Module._malloc(size);
    try {
      Module.stringToUTF8(text, p, size);
      return Module.UTF8ToString(Module._heshbon_check_lines(p)).split('\n').slice(0, -1);
    } finally {
      Module._free(p);
    }
  }

  // What identifies an answer whoever's record it is in: its line without the child.
  const answerKey = (line) => withChild(line, '');

  // Brings in a record made elsewhere (a Download, the window's files): each answer into
  // the record of the child it names (the default record for none), an answer already
  // there not twice, a damaged line named and skipped.
  function importText(fileName, text) {
    const held = new Map(); // record key -> the keys of its answers
    const heldBy = (key) => {
      if (!held.has(key)) held.set(key, new Set(checkedLines(makeRecord(key).read()).filter((l) => l !== '' && l !== '!').map(answerKey)));
      return held.get(key);
    };
    let added = 0, there = 0;
    const damaged = [];
    checkedLines(text).forEach((line, i) => {
      if (line === '') return;
      let child = '';
      if (line !== '!') {
        const named = JSON.parse(line).child;
        child = typeof named === 'string' ? normalName(named) : '';
      }
      if (line === '!' || (child !== '' && nameProblem(child) !== '')) {
        damaged.push(i + 1);
        return;
      }
      const key = childKey(child);
      const answer = withChild(line, child);
      if (heldBy(key).has(answerKey(answer))) {
        there++;
        return;
      }
      heldBy(key).add(answerKey(answer));
      const record = makeRecord(key);
      record.create();
      record.add(answer);
      added++;
    });
    const lines = damaged.length ? ` (line${damaged.length > 1 ? 's' : ''} ${damaged.slice(0, 5).join(', ')}${damaged.length > 5 ? ', …' : ''})` : '';
    say(`ייבוא: ${added} נוספו, ${there} כבר היו, ${damaged.length} פגומות · ${fileName}: ${added} answers added, ${there} already there, ${damaged.length} damaged lines skipped${lines}.` +
      (recordFailed ? ` The browser's storage refused some (${recordFailed}).` : ''), damaged.length > 0 || !!recordFailed);
  }

  importButton.addEventListener('click', () => importFile.click());
  importFile.addEventListener('change', async () => {
    for (const file of importFile.files) importText(file.name, await file.text());
    importFile.value = '';
    const status = classStatus.textContent;
    showProgress();
    classStatus.textContent = status;
  });

  // "Who plays?": the page again, with the picker.
  document.getElementById('child-button').addEventListener('click', () => {
    const next = new URLSearchParams(location.search);
    next.delete('child');
    next.set('pick', '1');
    location.search = next.toString();
  });

  // ---- offline ----

  // Served over http(s), a service worker keeps the site's files for use without
  // network. A new version installs beside the running one and takes over at the next
  // start; the page then says it was updated.
  const VERSION_KEY = 'heshbon-version';
  if (location.protocol !== 'file:' && 'serviceWorker' in navigator && site.version !== 'dev' && !embedded) {
    navigator.serviceWorker.register('sw.js').catch((e) => console.log(`heshbon: works online only (${e.message})`));
  }
  try {
    const seen = storage().getItem(VERSION_KEY);
    if (seen !== site.version) {
      storage().setItem(VERSION_KEY, site.version);
      if (seen !== null) notice(`עודכן · heshbon was updated (version ${site.version}).`);
    }
  } catch (e) {
    // Without storage there is no earlier version to speak of.
  }

  // ---- the program ----

  function stopped(text) {
    ended = true;
    running = false;
    setStatus(text, true);
    showSoundHint();
  }

  // The child is chosen before the program starts (the picker waits for the wasm as
  // little as the wasm for the picker).
  const childChosen = chooseChild();
  function startProgram() {
    setStatus('');
    running = true;
    fit();
    Module.callMain(Module.arguments);
    Module._heshbon_watch_screen();
    draw();
    showSoundHint();
  }

  window.Module = {
    arguments: params.getAll('p'),
    print: (text) => console.log(text),
    // The program's one-line messages (a data file that cannot be read) go to the page too.
    printErr: (text) => {
      if (text.startsWith('heshbon: ')) lastError = text.slice(9);
      console.error(text);
    },
    setStatus: () => {},
    locateFile: (name) => fileUrl(name),
    onRuntimeInitialized: () => {
      ready = true;
      if (!progressView.hidden) showProgress();
      childChosen.then(loadVoice).then(startProgram);
    },
    onAbort: (what) => stopped('heshbon stopped: ' + what),
    heshbonConsole: (text) => console.log(text),
    // The session's record, whichever child's it is.
    heshbonRecord: {
      read: () => heshbonRecord.read(),
      append: (line) => heshbonRecord.append(line),
    },
    heshbonChild: () => (sessionChild.guest ? '' : sessionChild.name),
    heshbonScreenChanged: askFrame,
    heshbonVoice: (op, file, t) => hook.voiceEvents.push({ op, file, t }),
    // Kiosk mode: the program's end starts it again at once.
    heshbonAgain: () => {
      if (!kiosk) return false;
      hook.restarts++;
      return true;
    },
    // The program's side pauses the audio while all is silent (false), and plays it again
    // ahead of its next sound (true).
    heshbonPlay: (on) => {
      if (!audio) return;
      audio.held = !on;
      if (!on) quiet(true);
      else if (audio.quiet && !document.hidden) quiet(false);
    },
    heshbonSilentSince: silentSince,
    heshbonStreamPosition: streamPosition,
    heshbonStreamLost: () => streamLost(false),
    heshbonNewMachine: () => streamLost(true),
    heshbonSoundCommands: sendCommands,
    heshbonEnded: (code) => {
      draw();
      running = false;
      ended = true;
      hook.ended = code;
      document.getElementById('end-text').textContent =
        code === 0 ? 'התוכנית הסתיימה. · The program has ended.' : lastError || 'The program stopped (exit code ' + code + ').';
      endBox.hidden = false;
      showSoundHint();
      if (audio) audio.context.close();
    },
  };

  window.addEventListener('error', (e) => { if (!ended) stopped('heshbon stopped: ' + e.message); });

  // ---- loading ----

  const fromBase64 = (text) => {
    const bin = atob(text);
    const out = new Uint8Array(bin.length);
    for (let i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  };

  // Fetches the wasms and the data with the bar counting their bytes, then the script.
  async function load() {
    const names = ['heshbon.wasm', 'heshbon.data', 'heshbon-synth.wasm'];
    const total = names.reduce((n, f) => n + (site.files[f] ? site.files[f].size : 0), 0);
    let loaded = 0;
    const show = () => setStatus(total ? `טוען · Loading… ${Math.min(100, Math.round((100 * loaded) / total))}%` : 'טוען · Loading…');
    show();
    const fetchOne = async (name) => {
      const response = await fetch(fileUrl(name));
      if (!response.ok) throw new Error(`${name}: ${response.status} ${response.statusText}`);
      const reader = response.body.getReader();
      const parts = [];
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        parts.push(value);
        loaded += value.length;
        show();
      }
      const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
      let at = 0;
      for (const p of parts) { out.set(p, at); at += p.length; }
      return out;
    };
    const [wasm, data, synth] = await Promise.all(names.map(fetchOne));
    synthBytes = synth;
    Module.wasmBinary = wasm;
    Module.getPreloadedPackage = () => data.buffer;
    const script = document.createElement('script');
    script.src = fileUrl('heshbon.js');
    script.onerror = () => stopped('heshbon stopped: the program\'s script could not be loaded.');
    document.body.appendChild(script);
  }

  fit();
  showSoundHint();
  if (embedded) {
    // The one-file page: everything is here; its script follows this one.
    Module.wasmBinary = fromBase64(embedded.wasm);
    synthBytes = fromBase64(embedded.synth);
    const data = fromBase64(embedded.data);
    Module.getPreloadedPackage = () => data.buffer;
    setStatus('טוען · Loading…');
  } else if (location.protocol === 'file:') {
    stopped('פתחו את heshbon.html שבתיקייה הזאת. · Opened from a folder: open heshbon.html in this folder instead.');
  } else {
    load().catch((e) => stopped('heshbon stopped: ' + e.message + (navigator.onLine ? '' : ' (no network)')));
  }
})();
