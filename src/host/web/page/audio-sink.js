// The page's audio output: plays the blocks of the machine's stream that the page
// posts, and asks for the next block whenever less than the target is queued, so the
// main thread renders the stream as fast as the device plays it. A block played to its
// end goes back with the next request, for the page to fill again: a stream makes no
// garbage for either side to collect.
'use strict';

class HeshbonSink extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.block = options.processorOptions.block;
    this.target = options.processorOptions.target;
    this.queue = [];
    this.offset = 0;
    this.queued = 0;
    this.pending = 0;
    this.underruns = 0;
    this.started = false;
    this.spare = [];
    this.port.onmessage = (e) => {
      this.pending -= e.data.length;
      this.queue.push(e.data);
      this.queued += e.data.length;
    };
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    let i = 0;
    while (i < out.length && this.queue.length > 0) {
      const c = this.queue[0];
      const n = Math.min(out.length - i, c.length - this.offset);
      out.set(c.subarray(this.offset, this.offset + n), i);
      i += n;
      this.offset += n;
      this.queued -= n;
      if (this.offset === c.length) {
        this.spare.push(this.queue.shift());
        this.offset = 0;
      }
    }
    if (i < out.length) {
      out.fill(0, i);
      // A gap: the stream did not come in time (counted once it has started).
      if (this.started) this.underruns++;
    }
    if (i > 0) this.started = true;
    while (this.queued + this.pending < this.target) {
      const spare = this.spare.pop();
      if (spare) {
        this.port.postMessage({ need: this.block, underruns: this.underruns, buffer: spare }, [spare.buffer]);
      } else {
        this.port.postMessage({ need: this.block, underruns: this.underruns });
      }
      this.pending += this.block;
    }
    return true;
  }
}

registerProcessor('heshbon-sink', HeshbonSink);
