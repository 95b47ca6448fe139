// The card's sound on the audio thread. Blocks arrive from the page with
// the machine time of their first frame; the context runs at the card's
// rate, so the browser's own resampler takes them to the device.
//
// The position reported back is the machine time of the next frame to be
// played: the clock the page paces the machine by. When no sound is there
// to play (an underrun) the position stands still, so the machine, which is
// kept a little ahead of it, can never fall behind the clock.
//
// The volume is a gain on what is played (after the card, so that nothing
// the machine makes changes); a reset drops the blocks not yet played when
// the show begins again elsewhere, and the reports after it carry its
// number.
class OrbSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.blocks = [];
    this.offset = 0;      // frames of blocks[0] already played
    this.position = null; // machine time of the next frame
    this.underruns = 0;   // render quanta that ran out of sound
    this.ended = false;   // the show has ended: no more sound comes
    this.quanta = 0;
    this.gain = 1;
    this.generation = 0;
    this.port.onmessage = (e) => {
      const m = e.data;
      if (m.reset !== undefined) {
        this.blocks = [];
        this.offset = 0;
        this.position = null;
        this.ended = false;
        this.generation = m.reset;
      }
      if (m.gain !== undefined) this.gain = m.gain;
      if (m.samples) this.blocks.push(m);
      if (m.end) this.ended = true;
    };
  }

  bufferedSeconds() {
    let s = 0;
    for (const b of this.blocks) s += (b.samples.length >> 1) / b.rate;
    return s;
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || left;
    const n = left.length;
    let i = 0;
    // The first sound plays once a quarter of the buffer the page keeps is
    // there, so that it does not start with an underrun.
    if (this.position === null && this.bufferedSeconds() < 0.012) {
      left.fill(0);
      if (right !== left) right.fill(0);
      return true;
    }
    const g = this.gain;
    while (i < n && this.blocks.length > 0) {
      const b = this.blocks[0];
      const s = b.samples;
      const frames = s.length >> 1;
      const take = Math.min(n - i, frames - this.offset);
      for (let k = 0; k < take; ++k) {
        const j = (this.offset + k) << 1;
        left[i + k] = s[j] * g;
        right[i + k] = s[j + 1] * g;
      }
      i += take;
      this.offset += take;
      this.position = b.t + this.offset / b.rate;
      if (this.offset === frames) {
        this.blocks.shift();
        this.offset = 0;
      }
    }
    if (i < n) {
      left.fill(0, i);
      if (right !== left) right.fill(0, i);
      if (this.position !== null && !this.ended) {
        ++this.underruns;
        this.port.postMessage({ underrun: this.position, generation: this.generation });
      }
    }
    if (this.position !== null && (++this.quanta % 4 === 0 || i < n)) {
      let buffered = -this.offset;
      for (const b of this.blocks) buffered += b.samples.length >> 1;
      this.port.postMessage({ position: this.position, underruns: this.underruns, buffered, generation: this.generation });
    }
    return true;
  }
}

registerProcessor('orb-sound', OrbSound);
