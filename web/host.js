// The KLAVOX Player in today's browsers: the page host.
//
// Added to a page with <script src="klavox.js"></script>, it finds every <embed> or <object> of
// type application/x-KLAVOX, or whose source ends in .nmz, also those added later, and puts a
// canvas of the same size in its place. The canvas is the plug-in window of an instance of the
// player, which runs in the WebAssembly module beside this script: one module serves the page,
// as one plug-in library served it in the browser of its time. Files reach the player as streams
// fetched relative to the page; its requests for other pages navigate this one; its status texts
// show in a thin strip under the canvas; its saved data lives in sessionStorage.
(function () {
  'use strict';
  if (typeof window === 'undefined' || typeof document === 'undefined') return;
  if (window.klavox && window.klavox.host) return;

  const script = document.currentScript;
  const scriptBase = script && script.src ? new URL('.', script.src).href : document.baseURI;
  const options = Object.assign({}, window.KLAVOX_OPTIONS || {});
  if (script && script.dataset && 'virtualTime' in script.dataset) options.virtualTime = true;
  const virtualTime = !!options.virtualTime;

  const MIME = 'application/x-klavox';
  const TICK_MS = 20;
  const STATUS_HEIGHT = 16;
  const NPERR_NO_ERROR = 0;
  const NPERR_GENERIC_ERROR = 1;
  const NPERR_INVALID_URL = 10;
  const MAX_EMBEDS = 256;
  const MAX_FILE_BYTES = 64 * 1024 * 1024;

  const embeds = [];  // {id, element, canvas, strip, width, height, image, key}
  let module = null;
  let started = null;
  let cacheCounter = 0;
  let fetching = 0;
  let idleWaiters = [];

  // ---- Which elements are ours ---------------------------------------------------------------

  function sourceOf(el) {
    if (el.tagName === 'EMBED') return el.getAttribute('src');
    if (el.tagName === 'OBJECT') return el.getAttribute('data');
    return null;
  }

  function endsInNmz(url) {
    if (!url) return false;
    const path = url.split(/[?#]/)[0];
    return /\.nmz$/i.test(path);
  }

  function isPlayerElement(el) {
    if (!el || (el.tagName !== 'EMBED' && el.tagName !== 'OBJECT')) return false;
    if (el.klavoxSeen) return false;
    const type = (el.getAttribute('type') || '').trim().toLowerCase();
    return type === MIME || endsInNmz(sourceOf(el));
  }

  // The element's attributes in page order, names and values as the document keeps them; an
  // <object> gives its data as src and its <param>s after its own attributes.
  function attributesOf(el) {
    const list = [];
    for (const a of Array.from(el.attributes)) {
      if (el.tagName === 'OBJECT' && a.name === 'data') list.push(['src', a.value]);
      else list.push([a.name, a.value]);
    }
    if (el.tagName === 'OBJECT') {
      for (const p of Array.from(el.querySelectorAll(':scope > param'))) {
        const name = p.getAttribute('name');
        if (name) list.push([name, p.getAttribute('value') || '']);
      }
    }
    return list;
  }

  function sizeOf(el, name, fallback) {
    const v = parseInt(el.getAttribute(name), 10);
    return Number.isFinite(v) && v > 0 ? Math.min(v, 2048) : fallback;
  }

  // ---- What the document shows under the element ---------------------------------------------

  function parseColour(css) {
    const m = /rgba?\(\s*(\d+)[,\s]+(\d+)[,\s]+(\d+)(?:[,\s/]+([\d.]+))?/.exec(css || '');
    if (!m) return null;
    const alpha = m[4] === undefined ? 1 : parseFloat(m[4]);
    if (alpha === 0) return null;
    return [parseInt(m[1], 10), parseInt(m[2], 10), parseInt(m[3], 10)];
  }

  function loadImage(url) {
    return new Promise((resolve) => {
      const img = new Image();
      img.onload = () => resolve(img);
      img.onerror = () => resolve(null);
      img.src = url;
    });
  }

  // The nearest background colour and image of the element and its ancestors, with the image
  // tiled from its owner's origin, as the browser paints it under the element.
  async function backgroundUnder(el, width, height) {
    let colour = null;
    let image = null;
    let owner = null;
    for (let node = el.parentElement; node; node = node.parentElement) {
      const style = getComputedStyle(node);
      if (!image) {
        const m = /url\(["']?([^"')]+)["']?\)/.exec(style.backgroundImage || '');
        if (m) { image = m[1]; owner = node; }
      }
      if (!colour) colour = parseColour(style.backgroundColor);
      if (colour) break;
    }
    if (!colour) colour = [255, 255, 255];
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext('2d');
    ctx.fillStyle = `rgb(${colour[0]},${colour[1]},${colour[2]})`;
    ctx.fillRect(0, 0, width, height);
    if (image) {
      const img = await loadImage(image);
      if (img && img.width > 0 && img.height > 0) {
        const box = el.getBoundingClientRect();
        const origin = owner === document.body || owner === document.documentElement
          ? { left: -window.scrollX, top: -window.scrollY }
          : owner.getBoundingClientRect();
        const dx = ((Math.round(box.left - origin.left) % img.width) + img.width) % img.width;
        const dy = ((Math.round(box.top - origin.top) % img.height) + img.height) % img.height;
        for (let y = -dy; y < height; y += img.height) {
          for (let x = -dx; x < width; x += img.width) ctx.drawImage(img, x, y);
        }
      }
    }
    return { colour, rgba: ctx.getImageData(0, 0, width, height).data };
  }

  // ---- The module ----------------------------------------------------------------------------

  function withBytes(bytes, fn) {
    const ptr = module._malloc(Math.max(1, bytes.length));
    try {
      module.HEAPU8.set(bytes, ptr);
      return fn(ptr);
    } finally {
      module._free(ptr);
    }
  }

  function zeroJoined(strings) {
    const parts = strings.map((s) => new TextEncoder().encode(String(s) + '\0'));
    const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0) || 1);
    let o = 0;
    for (const p of parts) { out.set(p, o); o += p.length; }
    return out;
  }

  function cString(text) {
    return new TextEncoder().encode(String(text) + '\0');
  }

  function savedKey(index) {
    return 'klavox:' + location.href.split('#')[0] + '#' + index;
  }

  function loadSaved(key) {
    try {
      const text = sessionStorage.getItem(key);
      if (!text) return null;
      const raw = atob(text);
      const bytes = new Uint8Array(raw.length);
      for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
      return bytes;
    } catch (e) {
      return null;
    }
  }

  function storeSaved(key, bytes) {
    try {
      let raw = '';
      for (let i = 0; i < bytes.length; i += 0x8000) {
        raw += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      }
      sessionStorage.setItem(key, btoa(raw));
    } catch (e) {
      // Storage full or refused: the next visit starts afresh.
    }
  }

  function start() {
    if (started) return started;
    if (typeof createKlavoxModule !== 'function') {
      started = Promise.reject(new Error('klavox.js was loaded without its module'));
      return started;
    }
    started = createKlavoxModule({
      locateFile: (file) => new URL(file, scriptBase).href,
      klxHost: {
        getUrl, status, synthMessage, synthSysEx, synthReset, synthSoundOff, synthRender,
        audioBlock,
      },
    }).then((m) => {
      module = m;
      module.FS.mkdirTree('/klavox/c/NETSCAPE/CACHE');
      module.FS.mkdirTree('/klavox/c/WINDOWS');
      const result = module._klx_start(virtualTime ? 1 : 0);
      if (result !== 0) throw new Error('the player refused the browser table: ' + result);
      if (!virtualTime) requestAnimationFrame(frame);
      return module;
    });
    return started;
  }

  // ---- Browser services the player calls -----------------------------------------------------

  function embedById(id) {
    return embeds.find((e) => e.id === id) || null;
  }

  function allowed(url) {
    return url.protocol === 'http:' || url.protocol === 'https:' ||
      (url.protocol === 'file:' && location.protocol === 'file:');
  }

  function getUrl(id, text, target) {
    let url;
    try {
      url = new URL(text, document.baseURI);
    } catch (e) {
      status(id, 'Refused: ' + text);
      return NPERR_INVALID_URL;
    }
    if (!allowed(url)) {
      status(id, 'Refused: ' + url.href);
      return NPERR_INVALID_URL;
    }
    const embed = embedById(id);
    if (!embed) return NPERR_GENERIC_ERROR;
    if (target === null) {
      // Fetched now, delivered later from the event loop, as the browser delivered streams.
      stream(embed, url.href);
      return NPERR_NO_ERROR;
    }
    setTimeout(() => location.assign(url.href), 0);
    return NPERR_NO_ERROR;
  }

  function status(id, text) {
    const embed = embedById(id);
    if (!embed) return;
    embed.strip.textContent = text;
    embed.canvas.title = text;
  }

  // ---- Sound ---------------------------------------------------------------------------------
  //
  // The module's mixer hands over a block of 882 stereo frames for every 20 ms of its clock. Until
  // the page may make sound (browsers allow it only after a gesture: the first click on a canvas)
  // the blocks are dropped, and a speaker mark on each canvas shows that sound is waiting.

  const SAMPLE_RATE = 44100;
  const SYNTH_FILES = ['libfluidsynth-2.4.6.js', 'js-synthesizer.min.js'];
  const SOUNDFONT = 'TimGM6mb.sf2';
  let audio = null;       // {context, node} once sound may play
  let audioStarting = null;
  let soundWaiting = false;
  let synth = null;       // the page's General MIDI synthesizer, once loaded
  let synthLoading = null;
  const synthSettings = [];  // programs, controllers and bends sent before it was ready
  let samplesHeard = 0;

  function loadScript(file) {
    return new Promise((resolve, reject) => {
      const tag = document.createElement('script');
      tag.src = new URL(file, scriptBase).href;
      tag.onload = resolve;
      tag.onerror = () => reject(new Error('cannot load ' + file));
      document.head.appendChild(tag);
    });
  }

  function loadSynth() {
    if (synthLoading) return synthLoading;
    synthLoading = (async () => {
      for (const file of SYNTH_FILES) await loadScript(file);
      await window.JSSynth.waitForReady();
      const s = new window.JSSynth.Synthesizer();
      s.init(SAMPLE_RATE);
      const response = await fetch(new URL(SOUNDFONT, scriptBase).href);
      if (!response.ok) throw new Error('cannot load the soundfont');
      await s.loadSFont(await response.arrayBuffer());
      for (const [status, d1, d2] of synthSettings.splice(0)) sendToSynth(s, status, d1, d2);
      synth = s;
    })().catch((e) => {
      console.warn('KLAVOX: music cannot play here:', e.message);
    });
    return synthLoading;
  }

  function sendToSynth(s, status, d1, d2) {
    const channel = status & 0x0f;
    switch (status & 0xf0) {
      case 0x80: s.midiNoteOff(channel, d1); break;
      case 0x90: s.midiNoteOn(channel, d1, d2); break;
      case 0xa0: s.midiKeyPressure(channel, d1, d2); break;
      case 0xb0: s.midiControl(channel, d1, d2); break;
      case 0xc0: s.midiProgramChange(channel, d1); break;
      case 0xd0: s.midiChannelPressure(channel, d1); break;
      case 0xe0: s.midiPitchBend(channel, d1 | (d2 << 7)); break;
      default: break;
    }
  }

  function synthMessage(status, d1, d2) {
    if (synth) {
      sendToSynth(synth, status, d1, d2);
      return;
    }
    loadSynth();
    // Notes that come before the synthesizer are lost; what they would be played with is kept.
    const kind = status & 0xf0;
    if (kind !== 0x80 && kind !== 0x90 && kind !== 0xa0 && synthSettings.length < 4096) {
      synthSettings.push([status, d1, d2]);
    }
  }

  function synthSysEx(bytes) {
    if (synth) synth.midiSysEx(bytes);
  }

  function synthReset() {
    synthSettings.length = 0;
    if (synth) synth.midiSystemReset();
  }

  function synthSoundOff() {
    if (synth) synth.midiAllSoundsOff();
  }

  function synthRender(left, right) {
    if (!synth) return;
    const l = new Float32Array(left.length);
    const r = new Float32Array(right.length);
    synth.render([l, r]);
    left.set(l);
    right.set(r);
  }

  function audioBlock(samples) {
    if (audio) {
      audio.node.port.postMessage(samples, [samples.buffer]);
      return;
    }
    if (!soundWaiting) {
      for (let i = 0; i < samples.length; ++i) {
        if (samples[i] !== 0) {
          soundWaiting = true;
          for (const e of embeds) e.speaker.style.display = 'block';
          break;
        }
      }
    }
  }

  function isWave(bytes) {
    const text = (a, b) => String.fromCharCode(...bytes.subarray(a, b));
    return bytes.length >= 12 && text(0, 4) === 'RIFF' && text(8, 12) === 'WAVE';
  }

  // The module has no wave decoder of its own: the browser's decodes the sound, at the mix's
  // rate, before the file reaches the player, which then finds it by the file's bytes. Browsers
  // read no ADPCM, so the module first turns such a file into plain PCM.
  function pcmOfAdpcm(bytes) {
    const lengthAt = module._malloc(4);
    try {
      const pcm = withBytes(bytes, (file) => module._klx_wave_as_pcm(file, bytes.length, lengthAt));
      if (!pcm) return null;
      const length = new Uint32Array(module.HEAPU8.buffer, lengthAt, 1)[0];
      const copy = module.HEAPU8.slice(pcm, pcm + length);
      module._free(pcm);
      return copy;
    } finally {
      module._free(lengthAt);
    }
  }

  async function decodeWave(bytes) {
    if (typeof OfflineAudioContext === 'undefined' || !module) return;
    const readable = pcmOfAdpcm(bytes) || bytes;
    let sound;
    try {
      const context = new OfflineAudioContext(2, 1, SAMPLE_RATE);
      sound = await context.decodeAudioData(readable.slice().buffer);
    } catch (e) {
      return;  // the device then refuses the file, as it refuses a damaged one
    }
    if (!module) return;
    const channels = Math.min(2, sound.numberOfChannels);
    const frames = sound.length;
    const interleaved = new Float32Array(frames * channels);
    for (let c = 0; c < channels; ++c) {
      const data = sound.getChannelData(c);
      for (let i = 0; i < frames; ++i) interleaved[i * channels + c] = data[i];
    }
    withBytes(bytes, (file) => withBytes(new Uint8Array(interleaved.buffer), (samples) =>
      module._klx_wave_decoded(file, bytes.length, samples, frames, channels)));
  }

  // Called from the first click: sound may start now.
  function startAudio() {
    if (audio || audioStarting || typeof AudioContext === 'undefined') return audioStarting;
    audioStarting = (async () => {
      const context = new AudioContext({ sampleRate: SAMPLE_RATE });
      await context.audioWorklet.addModule(new URL('klavox-audio.js', scriptBase).href);
      const node = new AudioWorkletNode(context, 'klavox-output', { outputChannelCount: [2] });
      node.port.onmessage = (event) => { samplesHeard = event.data.heard; };
      node.connect(context.destination);
      await context.resume();
      audio = { context, node };
      for (const e of embeds) e.speaker.style.display = 'none';
    })().catch((e) => {
      console.warn('KLAVOX: sound cannot play here:', e.message);
    });
    return audioStarting;
  }

  // ---- Streams -------------------------------------------------------------------------------

  // A name of the browser's own making in its cache, keeping the URL's extension.
  function cacheName(url) {
    const path = new URL(url).pathname;
    const m = /\.([A-Za-z0-9]{1,3})[A-Za-z0-9]*$/.exec(path);
    const ext = m ? m[1].toUpperCase() : 'DAT';
    cacheCounter = (cacheCounter + 1) % 100000000;
    return 'K' + String(cacheCounter).padStart(7, '0') + '.' + ext;
  }

  async function stream(embed, url) {
    ++fetching;
    try {
      await deliver(embed, url);
    } finally {
      if (--fetching === 0) {
        const waiters = idleWaiters;
        idleWaiters = [];
        waiters.forEach((resolve) => resolve());
      }
    }
  }

  async function deliver(embed, url) {
    let bytes = null;
    let type = MIME;
    try {
      const response = await fetch(url, { credentials: 'same-origin' });
      if (response.ok) {
        type = (response.headers.get('Content-Type') || MIME).split(';')[0].trim();
        const length = parseInt(response.headers.get('Content-Length') || '0', 10);
        if (length <= MAX_FILE_BYTES) {
          const buffer = await response.arrayBuffer();
          if (buffer.byteLength <= MAX_FILE_BYTES) bytes = new Uint8Array(buffer);
        }
      }
    } catch (e) {
      bytes = null;
    }
    if (!embeds.includes(embed) || !module) return;
    if (bytes === null) {
      withBytes(cString(url), (u) => withBytes(cString(type), (t) =>
        module._klx_stream_deliver(embed.id, u, t, 0, 0, 0, 0)));
      return;
    }
    if (isWave(bytes)) await decodeWave(bytes);
    if (!embeds.includes(embed)) return;
    const name = cacheName(url);
    module.FS.writeFile('/klavox/c/NETSCAPE/CACHE/' + name, bytes);
    const dosPath = 'C:\\NETSCAPE\\CACHE\\' + name;
    withBytes(cString(url), (u) => withBytes(cString(type), (t) =>
      withBytes(cString(dosPath), (p) => withBytes(bytes, (data) =>
        module._klx_stream_deliver(embed.id, u, t, p, data, bytes.length, 1)))));
  }

  // ---- Embeds --------------------------------------------------------------------------------

  async function adopt(el) {
    if (embeds.length >= MAX_EMBEDS || el.klavoxSeen) return;
    el.klavoxSeen = true;
    const width = sizeOf(el, 'width', 320);
    const height = sizeOf(el, 'height', 240);
    const hidden = /^(true|yes|1)$/i.test(el.getAttribute('hidden') || '');
    const holder = document.createElement('span');
    holder.className = 'klavox-player';
    holder.style.cssText = 'display:inline-block;vertical-align:bottom;line-height:0;' +
      (hidden ? 'display:none;' : '');
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    canvas.style.cssText = `width:${width}px;height:${height}px;display:block;touch-action:none;`;
    const strip = document.createElement('div');
    strip.className = 'klavox-status';
    strip.style.cssText = `height:${STATUS_HEIGHT}px;line-height:${STATUS_HEIGHT}px;` +
      `font:11px sans-serif;overflow:hidden;white-space:nowrap;width:${width}px;` +
      'text-overflow:ellipsis;color:inherit;background:transparent;';
    holder.style.position = 'relative';
    const speaker = document.createElement('div');
    speaker.className = 'klavox-speaker';
    speaker.title = 'Click to hear the sound';
    speaker.textContent = '\u{1F508}';
    speaker.style.cssText = 'position:absolute;right:2px;top:2px;font:14px sans-serif;' +
      'line-height:16px;background:rgba(255,255,255,0.8);padding:0 2px;pointer-events:none;' +
      (soundWaiting && !audio ? 'display:block;' : 'display:none;');
    holder.appendChild(canvas);
    holder.appendChild(strip);
    holder.appendChild(speaker);
    const attributes = attributesOf(el);
    const source = sourceOf(el);
    const background = await backgroundUnder(el, width, height + STATUS_HEIGHT);
    el.replaceWith(holder);
    await start();
    const index = embeds.length;
    const key = savedKey(index);
    const saved = loadSaved(key);
    const names = zeroJoined(attributes.map((a) => a[0]));
    const values = zeroJoined(attributes.map((a) => a[1]));
    const colour = (background.colour[0] << 16) | (background.colour[1] << 8) | background.colour[2];
    const id = withBytes(names, (n) => withBytes(values, (v) =>
      saved ? withBytes(saved, (s) => module._klx_embed_new(width, height, attributes.length,
        n, v, s, saved.length, colour))
        : module._klx_embed_new(width, height, attributes.length, n, v, 0, 0, colour)));
    if (id < 0) {
      strip.textContent = 'The player could not start here.';
      return;
    }
    const embed = {
      id, element: el, holder, canvas, strip, speaker, width, height, key, restored: !!saved,
      context: canvas.getContext('2d'),
      image: new ImageData(width, height),
    };
    embeds.push(embed);
    withBytes(background.rgba, (p) =>
      module._klx_embed_background(id, p, width, height + STATUS_HEIGHT));
    module._klx_embed_set_window(id);
    attachInput(embed);
    if (source) {
      let url = null;
      try { url = new URL(source, document.baseURI); } catch (e) { url = null; }
      if (url && allowed(url)) stream(embed, url.href);
      else status(id, 'Refused: ' + source);
    }
    draw();
  }

  function attachInput(embed) {
    const { canvas } = embed;
    const position = (event) => {
      const box = canvas.getBoundingClientRect();
      return [Math.floor((event.clientX - box.left) * embed.width / Math.max(1, box.width)),
        Math.floor((event.clientY - box.top) * embed.height / Math.max(1, box.height))];
    };
    canvas.addEventListener('pointerdown', (event) => {
      if (event.button !== 0 && event.button !== 2) return;
      event.preventDefault();
      startAudio();
      const [x, y] = position(event);
      module._klx_embed_mouse(embed.id, 0, event.button === 2 ? 1 : 0, x, y);
    });
    canvas.addEventListener('pointerup', (event) => {
      if (event.button !== 0 && event.button !== 2) return;
      event.preventDefault();
      const [x, y] = position(event);
      module._klx_embed_mouse(embed.id, 1, event.button === 2 ? 1 : 0, x, y);
      if (virtualTime) return;
      module._klx_run(0);
      draw();
    });
    canvas.addEventListener('contextmenu', (event) => event.preventDefault());
  }

  // ---- Time and pictures ---------------------------------------------------------------------

  function draw() {
    if (!module) return;
    for (const embed of embeds) {
      const ptr = module._klx_embed_pixels(embed.id);
      if (!ptr) continue;
      embed.image.data.set(module.HEAPU8.subarray(ptr, ptr + embed.width * embed.height * 4));
      embed.context.putImageData(embed.image, 0, 0);
    }
  }

  // Each animation frame runs the module's message loop up to the present. After the tab was
  // hidden the clock has run on, but the player does not replay what it missed: its timer keeps
  // at most one tick waiting, as on its platform, so it catches up by a single tick.
  function frame() {
    module._klx_run(0);
    draw();
    requestAnimationFrame(frame);
  }

  function saveAll() {
    if (!module) return;
    for (const embed of embeds.splice(0)) {
      const capacity = 32 * 1024;
      const out = module._malloc(capacity);
      const length = module._klx_embed_destroy(embed.id, out, capacity);
      if (length > 0) storeSaved(embed.key, module.HEAPU8.slice(out, out + length));
      module._free(out);
    }
  }

  // ---- Finding the elements ------------------------------------------------------------------

  function scan(root) {
    const found = [];
    if (isPlayerElement(root)) found.push(root);
    if (root.querySelectorAll) {
      for (const el of root.querySelectorAll('embed, object')) if (isPlayerElement(el)) found.push(el);
    }
    // One after another, in page order: the one whose window is set last plays.
    return found.reduce((p, el) => p.then(() => adopt(el)), Promise.resolve());
  }

  let queue = Promise.resolve();
  function watch() {
    queue = queue.then(() => scan(document.documentElement));
    new MutationObserver((records) => {
      for (const r of records) {
        for (const node of r.addedNodes) {
          if (node.nodeType === 1) queue = queue.then(() => scan(node));
        }
      }
    }).observe(document.documentElement, { childList: true, subtree: true });
  }

  window.addEventListener('pagehide', saveAll);

  window.klavox = {
    host: true,
    ready: () => queue.then(() => started).then(() => true),
    embeds: () => embeds.map((e) => ({
      id: e.id, width: e.width, height: e.height, restored: e.restored,
    })),
    // With virtual time (data-virtual-time on the script tag): run n ticks of 20 ms at once.
    // `paint` false leaves the canvases as they are (for measuring the module alone).
    runTicks(n, paint = true) {
      if (!module || !virtualTime) return 0;
      const t = module._klx_run(n * TICK_MS);
      if (paint) draw();
      return t;
    },
    // Resolves once no fetch is under way: every requested file has reached the player.
    idle: () => new Promise((resolve) => {
      if (fetching === 0) resolve();
      else idleWaiters.push(resolve);
    }),
    // Frames with sound that the page's audio output has played so far.
    samplesHeard: () => samplesHeard,
    blocksOutstanding: () => (module ? module._klx_blocks_outstanding() : 0),
    saveAll,
  };

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', watch);
  else watch();
})();
