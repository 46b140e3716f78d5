// The page around the program: the screen in a canvas, keys and the on-screen key
// strip, sound through Web Audio, loading, full screen, the progress record and its
// view, and the end of the program.
'use strict';

(function () {
  const W = 640, H = 480;
  // The stream is rendered in blocks of this many samples (the host's buffer), and the
  // output keeps this many queued (21 ms).
  const AUDIO_BLOCK = 512;
  const AUDIO_QUEUE = 2 * AUDIO_BLOCK;
  const SAMPLE_RATE = 48000;

  const canvas = document.getElementById('screen');
  const context2d = canvas.getContext('2d', { alpha: false, willReadFrequently: true });
  const image = context2d.createImageData(W, H);
  const statusBox = document.getElementById('status');
  const strip = document.getElementById('strip');
  const endBox = document.getElementById('end');
  const params = new URLSearchParams(location.search);
  const recording = params.has('test');

  let ready = false;
  let running = false;
  let ended = false;
  let audio = null;
  let lastError = '';

  // What the page did, for its tests: frames drawn, the sound rendered, the end.
  const hook = {
    firstFrameMs: null,
    framesDrawn: 0,
    renderedSamples: 0,
    chunks: [],
    ended: null,
    audioState: () => (audio ? audio.context.state : 'none'),
    audioOutput: () => (audio && audio.node ? audio.node.constructor.name : 'none'),
    underruns: () => (audio ? audio.underruns : 0),
    sampleRate: () => (audio ? audio.context.sampleRate : 0),
    outputLatency: () => (audio ? (audio.context.baseLatency || 0) + (audio.context.outputLatency || 0) : 0),
    // The rendered stream from sample `from` on, as one array.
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

  // ---- the screen ----

  function fit() {
    const strip_h = strip.hidden ? 0 : strip.offsetHeight;
    const w = window.innerWidth, h = window.innerHeight - strip_h;
    const dpr = window.devicePixelRatio || 1;
    // The largest whole number of device pixels per screen pixel that fits; smaller
    // than one, a fitted scale.
    let scale = Math.min(w / W, h / H) * dpr;
    scale = scale >= 1 ? Math.floor(scale) : scale;
    canvas.style.width = (W * scale) / dpr + 'px';
    canvas.style.height = (H * scale) / dpr + 'px';
  }

  function draw() {
    if (!running) return false;
    const p = Module._heshbon_frame();
    if (!p) return false;
    image.data.set(Module.HEAPU8.subarray(p, p + W * H * 4));
    context2d.putImageData(image, 0, 0);
    hook.framesDrawn++;
    if (hook.firstFrameMs === null) hook.firstFrameMs = performance.now();
    return true;
  }

  function frameLoop() {
    if (ended) return;
    draw();
    requestAnimationFrame(frameLoop);
  }

  // ---- sound ----

  // Browsers start sound only from a user gesture: the first key or tap starts it. The
  // stream is rendered on this thread in blocks, on demand of an audio worklet that
  // plays them; where worklets are not available (a page not served from localhost or
  // over https), by a script processor.
  function startAudio() {
    if (audio || !running) {
      if (audio && audio.context.state === 'suspended') audio.context.resume();
      return;
    }
    const Ctx = window.AudioContext || window.webkitAudioContext;
    if (!Ctx) return;
    let context;
    try {
      // At the machine's rate the browser resamples only if the device's rate differs.
      context = new Ctx({ sampleRate: SAMPLE_RATE, latencyHint: 'interactive' });
    } catch (e) {
      context = new Ctx();
    }
    audio = { context, node: null, carry: 0, last: 0, underruns: 0 };
    const rate = context.sampleRate;
    const fill = (out) => {
      if (!running) out.fill(0);
      else if (rate === SAMPLE_RATE) out.set(render(out.length));
      else resample(out, rate);
    };
    const useProcessor = () => {
      const node = context.createScriptProcessor(2 * AUDIO_BLOCK, 0, 1);
      node.onaudioprocess = (e) => fill(e.outputBuffer.getChannelData(0));
      node.connect(context.destination);
      audio.node = node;
    };
    if (context.audioWorklet && window.AudioWorkletNode) {
      context.audioWorklet.addModule('audio-sink.js').then(() => {
        const node = new AudioWorkletNode(context, 'heshbon-sink', {
          numberOfInputs: 0,
          outputChannelCount: [1],
          processorOptions: { block: AUDIO_BLOCK, target: AUDIO_QUEUE },
        });
        node.port.onmessage = (e) => {
          const out = new Float32Array(e.data.need);
          fill(out);
          audio.underruns = e.data.underruns;
          node.port.postMessage(out, [out.buffer]);
        };
        node.connect(context.destination);
        audio.node = node;
      }, useProcessor);
    } else {
      useProcessor();
    }
    context.resume();
  }

  function render(n) {
    const p = Module._heshbon_render(n) >> 2;
    const block = Module.HEAPF32.subarray(p, p + n);
    record(block);
    return block;
  }

  // A device that cannot run at 48 kHz: linear interpolation from the machine's stream.
  // Position 0 is the last sample of the previous block, position j + 1 this block's j.
  function resample(out, rate) {
    const step = SAMPLE_RATE / rate;
    const need = Math.floor(audio.carry + out.length * step);
    const src = need > 0 ? render(need) : new Float32Array(0);
    const value = (k) => (k === 0 ? audio.last : src[Math.min(k, need) - 1]);
    let pos = audio.carry;
    for (let i = 0; i < out.length; i++, pos += step) {
      const k = Math.floor(pos), f = pos - k;
      out[i] = value(k) + (value(k + 1) - value(k)) * f;
    }
    audio.carry = pos - need;
    if (need > 0) audio.last = src[need - 1];
  }

  function record(block) {
    hook.renderedSamples += block.length;
    if (recording) hook.chunks.push(block.slice());
  }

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
    if (Module.heshbonWake) Module.heshbonWake();
  }

  window.addEventListener('keydown', (e) => {
    // The progress view takes no keys of the program's; Esc closes it.
    if (!progressView.hidden) {
      if (e.key === 'Escape') {
        e.preventDefault();
        closeProgress();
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
    startAudio();
    type(chars);
  });

  strip.addEventListener('pointerdown', (e) => {
    const button = e.target.closest('button[data-key]');
    if (!button) return;
    e.preventDefault();
    startAudio();
    type([Number(button.dataset.key)]);
  });
  canvas.addEventListener('pointerdown', () => { startAudio(); canvas.focus(); });

  // The key strip shows on touch screens and on request elsewhere.
  strip.hidden = !window.matchMedia('(pointer: coarse)').matches;
  document.getElementById('keys-button').addEventListener('click', (e) => {
    strip.hidden = !strip.hidden;
    e.currentTarget.blur();
    fit();
  });

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }
  document.getElementById('full-button').addEventListener('click', (e) => {
    e.currentTarget.blur();
    toggleFullscreen();
  });
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);

  document.getElementById('again').addEventListener('click', () => location.reload());

  // "My pictures": files picked from a folder replace the bundled data files of the same
  // name (pc1.dat to pc36.dat and the others) for this visit. The program reads each
  // file when it needs it, so a replacement counts from its next use on.
  const ownFiles = document.getElementById('own-files');
  document.getElementById('own-button').addEventListener('click', (e) => {
    e.currentTarget.blur();
    ownFiles.click();
  });
  ownFiles.addEventListener('change', async () => {
    if (!running) return;
    const bundled = new Map(Module.FS.readdir('/data').map((n) => [n.toLowerCase(), n]));
    const taken = [];
    for (const file of ownFiles.files) {
      const name = bundled.get(file.name.toLowerCase());
      if (!name) continue;
      Module.FS.writeFile('/data/' + name, new Uint8Array(await file.arrayBuffer()));
      taken.push(name);
    }
    ownFiles.value = '';
    setStatus(taken.length ? 'Your files replace: ' + taken.join(', ') : 'No file of the folder has the name of a data file (pc1.dat to pc36.dat, ...).');
    setTimeout(() => setStatus(''), 4000);
    canvas.focus();
  });

  // ---- the progress record ----

  // The program's judged answers, one JSON line each, in the page's local storage under
  // one key: the lines the window host appends to its record file. Nothing leaves the
  // computer; clearing the site's data clears the record. Storage that is full or not
  // allowed costs one console line, and nothing more is recorded in this visit.
  const RECORD_KEY = 'heshbon-record';
  let recordFailed = false;

  const heshbonRecord = {
    read() {
      try {
        return window.localStorage.getItem(RECORD_KEY) || '';
      } catch (e) {
        return '';
      }
    },
    append(line) {
      if (recordFailed) return;
      try {
        let text = window.localStorage.getItem(RECORD_KEY) || '';
        // A record cut short in its last line keeps the new line apart from it.
        if (text !== '' && !text.endsWith('\n')) text += '\n';
        window.localStorage.setItem(RECORD_KEY, text + line + '\n');
      } catch (e) {
        recordFailed = true;
        console.warn(`heshbon: the progress record cannot be kept in this browser's storage (${e.name}); answers are not recorded`);
      }
    },
    clear() {
      try {
        window.localStorage.removeItem(RECORD_KEY);
      } catch (e) {
        // Storage that cannot be reached holds no record either.
      }
    },
  };

  // The progress view: the report of the record (the page --report-html writes, made by
  // the program's own code), a download of the lines and a way to clear them.
  const progressView = document.getElementById('progress');
  const progressFrame = document.getElementById('progress-frame');
  const downloadButton = document.getElementById('progress-download');
  const clearButton = document.getElementById('progress-clear');

  function showProgress() {
    const empty = heshbonRecord.read() === '';
    downloadButton.disabled = empty;
    clearButton.disabled = empty;
    // The report is made by the program's code, there once the wasm is.
    if (!ready) {
      progressFrame.srcdoc = '<p style="font:16px sans-serif">טוען… Loading…</p>';
      return;
    }
    progressFrame.srcdoc = Module.UTF8ToString(Module._heshbon_report_page());
  }

  function openProgress() {
    progressView.hidden = false;
    showProgress();
    document.getElementById('progress-close').focus();
  }

  function closeProgress() {
    progressView.hidden = true;
    progressFrame.srcdoc = '';
    canvas.focus();
  }

  document.getElementById('progress-button').addEventListener('click', (e) => {
    e.currentTarget.blur();
    openProgress();
  });
  document.getElementById('progress-close').addEventListener('click', closeProgress);
  downloadButton.addEventListener('click', () => {
    const url = URL.createObjectURL(new Blob([heshbonRecord.read()], { type: 'application/x-ndjson' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = 'heshbon-record.jsonl';
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  });
  clearButton.addEventListener('click', () => {
    if (!window.confirm('למחוק את כל התשובות שנשמרו בדפדפן הזה?\nClear all answers kept in this browser?')) return;
    heshbonRecord.clear();
    showProgress();
  });

  // ---- the program ----

  function stopped(text) {
    ended = true;
    running = false;
    setStatus(text, true);
  }

  window.Module = {
    arguments: params.getAll('p'),
    print: (text) => console.log(text),
    // The program's one-line messages (a data file that cannot be read) go to the page too.
    printErr: (text) => {
      if (text.startsWith('heshbon: ')) lastError = text.slice(9);
      console.error(text);
    },
    setStatus: (text) => {
      if (running || ended) return;
      const m = /\((\d+(\.\d+)?)\/(\d+)\)/.exec(text);
      setStatus(m ? 'Loading… ' + Math.round((100 * m[1]) / m[3]) + '%' : text ? 'Loading…' : '');
    },
    onRuntimeInitialized: () => {
      ready = true;
      if (!progressView.hidden) showProgress();
      setStatus('');
      running = true;
      fit();
      requestAnimationFrame(frameLoop);
      Module.callMain(Module.arguments);
    },
    onAbort: (what) => stopped('heshbon stopped: ' + what),
    heshbonConsole: (text) => console.log(text),
    heshbonRecord,
    heshbonEnded: (code) => {
      draw();
      running = false;
      ended = true;
      hook.ended = code;
      document.getElementById('end-text').textContent =
        code === 0 ? 'The program has ended.' : lastError || 'The program stopped (exit code ' + code + ').';
      endBox.hidden = false;
      if (audio) audio.context.close();
    },
  };

  window.addEventListener('error', (e) => { if (!ended) stopped('heshbon stopped: ' + e.message); });
  fit();
})();
