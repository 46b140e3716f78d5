// The page's audio output, which makes the sound itself: the machine's speaker, sound card
// and output stage run here, in a WebAssembly module of their own (heshbon-synth.wasm,
// whose bytes come with the processor's options), on the audio thread. The page's thread
// runs the machine ahead of the sound and posts what reached its sources, each command
// with the machine time it took effect at; this processor applies each at that sample.
// A late command (the page's thread was busy) takes effect at once: what sounds goes on
// sounding meanwhile.
//
// Messages from the page: {start: T, id, fresh} (the next sample played is machine time T,
// with fresh the sources as at power-on for a new machine;
// answered with {offset, id}: machine time is the context's frame at 48 kHz less it), {events, bytes}
// (six numbers a command: time, source, op, a, b, c; the bytes of the transfers among
// them, in order). To the page: {silent, late, latest} whenever the sound falls silent or sounds
// again, and with the option `record`, the samples played in batches ({samples}).
'use strict';

const RATE = 48000;
const RECORD_BATCH = 2048;

class HeshbonSink extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const imports = {};
    const module = new WebAssembly.Module(options.processorOptions.synth);
    // The module calls out for nothing it needs: whatever it imports is a stub.
    for (const i of WebAssembly.Module.imports(module)) {
      (imports[i.module] = imports[i.module] || {})[i.name] = () => 0;
    }
    this.wasm = new WebAssembly.Instance(module, imports).exports;
    this.wasm._initialize();
    this.started = false;
    this.startAt = null;
    this.silent = true;
    this.carry = 0;
    this.last = 0;
    this.record = options.processorOptions.record ? { batch: new Float32Array(RECORD_BATCH), at: 0 } : null;
    this.port.onmessage = (e) => this.take(e.data);
  }

  take(m) {
    if (m.start !== undefined) {
      if (m.fresh) this.wasm.synth_reset();
      this.wasm.synth_start(m.start);
      this.started = true;
      this.startAt = m.start;
      this.startId = m.id;
      return;
    }
    const n = m.events.length / 6;
    const events = this.wasm.synth_events(n);
    const bytes = this.wasm.synth_bytes(m.bytes.length);
    // Views after both calls: either may have grown the module's memory.
    new Float64Array(this.wasm.memory.buffer, events, m.events.length).set(m.events);
    new Uint8Array(this.wasm.memory.buffer, bytes, m.bytes.length).set(m.bytes);
    this.wasm.synth_push(n);
  }

  render(n) {
    const p = this.wasm.synth_render(n);
    return new Float32Array(this.wasm.memory.buffer, p, n);
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    if (!this.started) return true;
    // Machine time startAt is this quantum's first sample.
    if (this.startAt !== null) {
      this.port.postMessage({ offset: Math.floor((currentFrame * RATE) / sampleRate) - this.startAt, id: this.startId });
      this.startAt = null;
    }
    if (sampleRate === RATE) {
      out.set(this.render(out.length));
    } else {
      this.resample(out);
    }
    const silent = this.wasm.synth_silent() !== 0;
    if (silent !== this.silent) {
      this.silent = silent;
      this.port.postMessage({ silent, late: this.wasm.synth_late(), latest: this.wasm.synth_latest() });
    }
    if (this.record) this.keep(out);
    return true;
  }

  // A device that cannot run at 48 kHz: linear interpolation from the machine's stream.
  // Position 0 is the last sample of the previous piece, position j + 1 this piece's j.
  resample(out) {
    const step = RATE / sampleRate;
    const need = Math.floor(this.carry + out.length * step);
    const src = need > 0 ? this.render(need).slice() : new Float32Array(0);
    const value = (k) => (k === 0 ? this.last : src[Math.min(k, need) - 1]);
    let pos = this.carry;
    for (let i = 0; i < out.length; i++, pos += step) {
      const k = Math.floor(pos), f = pos - k;
      out[i] = value(k) + (value(k + 1) - value(k)) * f;
    }
    this.carry = pos - need;
    if (need > 0) this.last = src[need - 1];
  }

  keep(out) {
    const r = this.record;
    r.batch.set(out, r.at);
    r.at += out.length;
    if (r.at + out.length > r.batch.length) {
      const samples = r.batch.slice(0, r.at);
      this.port.postMessage({ samples, late: this.wasm.synth_late(), latest: this.wasm.synth_latest() }, [samples.buffer]);
      r.at = 0;
    }
  }
}

registerProcessor('heshbon-sink', HeshbonSink);
