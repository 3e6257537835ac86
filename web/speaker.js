// The board's speaker in the browser: an AudioWorklet processor fed with the
// emulated codec's output after the board's amplifier (16-bit stereo frames at
// the codec's 31,250 Hz). The page's AudioContext runs at that rate when the
// browser allows it, and the browser resamples to the sound card; otherwise
// the frames are resampled here, linearly.
//
// It keeps at most a quarter of a second queued (a touch's answer is heard at
// once; a page that falls behind loses the oldest frames) and answers a
// 'stats' message with what it received and played.
const MAX_LEAD_SECONDS = 0.25;

class Speaker extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.inputRate = (options.processorOptions && options.processorOptions.inputRate) || sampleRate;
    this.step = this.inputRate / sampleRate; // input frames per output frame
    this.chunks = []; // Int16Array, interleaved left and right
    this.offset = 0; // frame position in chunks[0], fractional when resampling
    this.queued = 0; // frames queued
    this.received = 0;
    this.dropped = 0;
    this.played = 0; // output frames that carried the board's sound
    this.peak = 0; // largest magnitude received, of 32768
    this.port.onmessage = (e) => {
      if (e.data === 'stats') {
        this.port.postMessage({
          received: this.received, dropped: this.dropped, played: this.played, peak: this.peak,
          queued: this.queued, inputRate: this.inputRate, outputRate: sampleRate,
        });
        return;
      }
      const samples = e.data;
      const frames = samples.length >> 1;
      this.received += frames;
      for (let i = 0; i < samples.length; i++) {
        const v = Math.abs(samples[i]);
        if (v > this.peak) this.peak = v;
      }
      this.chunks.push(samples);
      this.queued += frames;
      const max = MAX_LEAD_SECONDS * this.inputRate;
      while (this.queued > max && this.chunks.length > 1) {
        const gone = (this.chunks.shift().length >> 1) - Math.floor(this.offset);
        this.offset = 0;
        this.queued -= gone;
        this.dropped += gone;
      }
    };
  }

  frame(k) {
    // Frame k after the current position, across chunk boundaries.
    let pos = Math.floor(this.offset) + k;
    for (const c of this.chunks) {
      const n = c.length >> 1;
      if (pos < n) return c.subarray(2 * pos, 2 * pos + 2);
      pos -= n;
    }
    return null;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0], right = out[1] || out[0];
    for (let i = 0; i < left.length; i++) {
      const a = this.chunks.length ? this.frame(0) : null;
      if (!a) {
        left[i] = right[i] = 0;
        continue;
      }
      const b = this.frame(1) || a;
      const f = this.offset - Math.floor(this.offset);
      left[i] = (a[0] + (b[0] - a[0]) * f) / 32768;
      right[i] = (a[1] + (b[1] - a[1]) * f) / 32768;
      this.played++;
      const before = Math.floor(this.offset);
      this.offset += this.step;
      this.queued -= Math.floor(this.offset) - before;
      while (this.chunks.length && Math.floor(this.offset) >= this.chunks[0].length >> 1) {
        this.offset -= this.chunks.shift().length >> 1;
      }
    }
    return true;
  }
}

registerProcessor('speaker', Speaker);
