// The player's sound in the page: the module's mixer hands blocks of interleaved stereo samples
// to the page, which posts them here; this processor plays them in order. It keeps at most about
// half a second queued, so that a page that fell behind catches up rather than lags for ever.
class KlavoxOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.blocks = [];
    this.offset = 0;  // frames of blocks[0] already played
    this.queued = 0;  // frames waiting
    this.heard = 0;   // frames with sound played, reported to the page
    this.port.onmessage = (event) => {
      const block = event.data;
      if (!(block instanceof Float32Array)) return;
      this.blocks.push(block);
      this.queued += block.length / 2;
      while (this.queued > sampleRate / 2 && this.blocks.length > 1) {
        const dropped = this.blocks.shift();
        this.queued -= dropped.length / 2 - this.offset;
        this.offset = 0;
      }
    };
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out[1] || out[0];
    let loud = false;
    for (let i = 0; i < left.length; ++i) {
      const block = this.blocks[0];
      if (!block) {
        left[i] = 0;
        right[i] = 0;
        continue;
      }
      left[i] = block[2 * this.offset];
      right[i] = block[2 * this.offset + 1];
      if (left[i] !== 0 || right[i] !== 0) loud = true;
      if (++this.offset * 2 >= block.length) {
        this.blocks.shift();
        this.offset = 0;
      }
      --this.queued;
    }
    if (loud) {
      this.heard += left.length;
      this.port.postMessage({ heard: this.heard });
    }
    return true;
  }
}

registerProcessor('klavox-output', KlavoxOutput);
