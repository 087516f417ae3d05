// The player in a real browser: headless Chromium, driven by Playwright, against pages served on
// 127.0.0.1 that load dist/web/klavox.js with one script tag.
//
// Usage: node --test tests/web/web_player.test.mjs (the settings: web_support.mjs)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { spawn } from 'node:child_process';
import { startServer } from './static_server.mjs';
import {
  root, dist, klavox, launchBrowser, launchWithExtension, open as openIn, settle, canvas,
  canvasPixels, nativeFrame, decodePng, differingPixels, sameDrawing, animationShows, CANVASES,
} from './web_support.mjs';

const demo = path.join(root, 'examples', 'demo.nmz');

let server;
let examples;  // the example site, served with the script tag added to each page
let browser;
let site;

function page(name, body, bodyStyle = '', bodyAttributes = '') {
  fs.writeFileSync(path.join(site, name),
    `<!DOCTYPE html><html><body style="${bodyStyle}" ${bodyAttributes}>${body}` +
    '<script src="/dist/klavox.js" data-virtual-time></script></body></html>');
  return `${server.origin}/site/${name}`;
}

// A mono 8-bit wave of a square tone at 11,025 frames a second.
function toneWave(seconds) {
  const rate = 11025;
  const frames = Math.round(rate * seconds);
  const b = Buffer.alloc(44 + frames);
  b.write('RIFF', 0);
  b.writeUInt32LE(36 + frames, 4);
  b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(1, 20);  // PCM
  b.writeUInt16LE(1, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate, 28);
  b.writeUInt16LE(1, 32);
  b.writeUInt16LE(8, 34);
  b.write('data', 36);
  b.writeUInt32LE(frames, 40);
  for (let i = 0; i < frames; ++i) b[44 + i] = (i >> 4) & 1 ? 200 : 56;
  return b;
}

// A mono IMA ADPCM wave at 11,025 frames a second, blocks of 256 bytes: each block's nibbles
// climb for eight samples and fall for eight, so that it sounds loud at once.
function adpcmToneWave(blocks) {
  const blockAlign = 256;
  const perBlock = (blockAlign - 4) * 2 + 1;
  const data = Buffer.alloc(blocks * blockAlign);
  for (let b = 0; b < blocks; ++b) {
    const at = b * blockAlign;
    data.writeInt16LE(0, at);
    data[at + 2] = 40;  // step index
    for (let i = 4; i < blockAlign; ++i) data[at + i] = (i >> 2) & 1 ? 0xff : 0x77;
  }
  const head = Buffer.alloc(60);
  head.write('RIFF', 0);
  head.writeUInt32LE(52 + data.length, 4);
  head.write('WAVEfmt ', 8);
  head.writeUInt32LE(20, 16);
  head.writeUInt16LE(0x11, 20);  // IMA ADPCM
  head.writeUInt16LE(1, 22);
  head.writeUInt32LE(11025, 24);
  head.writeUInt32LE(Math.round(11025 * blockAlign / perBlock), 28);
  head.writeUInt16LE(blockAlign, 32);
  head.writeUInt16LE(4, 34);
  head.writeUInt16LE(2, 36);
  head.writeUInt16LE(perBlock, 38);
  head.write('fact', 40);
  head.writeUInt32LE(4, 44);
  head.writeUInt32LE(blocks * perBlock, 48);
  head.write('data', 52);
  head.writeUInt32LE(data.length, 56);
  return Buffer.concat([head, data]);
}

// A Standard MIDI File of one track: four quarter notes on a piano at 120 beats a minute, or
// without the notes.
function tuneMidi(notes = true) {
  const events = [0x00, 0xc0, 0x00];
  if (notes) {
    for (const key of [60, 64, 67, 72])
      events.push(0x00, 0x90, key, 100, 0x83, 0x60, 0x80, key, 0);
  } else {
    events.push(0x87, 0x40, 0xb0, 0x07, 100);
  }
  events.push(0x00, 0xff, 0x2f, 0x00);
  const track = Buffer.from(events);
  const head = Buffer.from([0x4d, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xe0]);
  const len = Buffer.alloc(4);
  len.writeUInt32BE(track.length);
  return Buffer.concat([head, Buffer.from('MTrk'), len, track]);
}

before(async () => {
  site = fs.mkdtempSync(path.join(os.tmpdir(), 'klavox-web-'));
  fs.writeFileSync(path.join(site, 'tone.wav'), toneWave(1.5));
  fs.writeFileSync(path.join(site, 'tune.mid'), tuneMidi());
  fs.writeFileSync(path.join(site, 'quiet.mid'), tuneMidi(false));
  fs.writeFileSync(path.join(site, 'adpcm.wav'), adpcmToneWave(40));
  fs.copyFileSync(demo, path.join(site, 'demo.nmz'));
  fs.copyFileSync(demo, path.join(site, 'next.nmz'));
  server = await startServer({ '/dist/': dist, '/site/': site });
  examples = await startServer({ '/dist/': dist, '/pages/': path.join(root, 'examples', 'pages') },
    { htmlTail: '<script src="/dist/klavox.js" data-virtual-time></script>\n' });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
  await examples?.close();
  fs.rmSync(site, { recursive: true, force: true });
});

function open(url) {
  return openIn(browser, url);
}

test('each player element becomes a canvas of its size; others stay', async () => {
  const url = page('elements.html',
    '<p>before</p><embed src="demo.nmz" width="200" height="150">' +
    '<embed type="application/x-KLAVOX" src="next.nmz?x=1" width="120" height="90">' +
    '<embed src="movie.swf" width="50" height="50">' +
    '<object data="demo.nmz" width="64" height="48"><param name="anim" value="next.nmz"></object>' +
    '<script>setTimeout(() => { const e = document.createElement("embed");' +
    ' e.src = "demo.nmz"; e.width = 80; e.height = 60; document.body.appendChild(e); }, 0);' +
    '</script>');
  const { tab, context, errors } = await open(url);
  await tab.waitForFunction((selector) => document.querySelectorAll(selector).length === 4,
    CANVASES);
  const sizes = await tab.evaluate((selector) =>
    Array.from(document.querySelectorAll(selector)).map((c) => [c.width, c.height]), CANVASES);
  assert.deepEqual(sizes, [[200, 150], [120, 90], [64, 48], [80, 60]]);
  const leftover = await tab.evaluate(() =>
    Array.from(document.querySelectorAll('embed, object')).map((e) => e.getAttribute('src')));
  assert.deepEqual(leftover, ['movie.swf']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('after N ticks the canvas shows what klavox render shows at frame N', { skip: !klavox },
  async () => {
    const ticks = 60;
    const url = page('frames.html', '<embed src="demo.nmz" width="320" height="240">', '',
      'bgcolor="#336699"');
    const want = nativeFrame(path.join(site, 'frames.html'), ticks);
    const { tab, context } = await open(url);
    await tab.evaluate((n) => window.klavox.runTicks(n), ticks);
    const got = await canvasPixels(tab, 0);
    assert.equal(differingPixels(got, await decodePng(tab, want)), 0);
    await context.close();
  });

test('data-depth="8" on the script tag shows the 256-colour screen in the canvas', async () => {
  // The bottom row of the canvas is the page under the player's window: #336699 as it is on
  // today's screen, and on a 256-colour one the nearest of its twenty static colours, the page
  // having no palette of its own.
  const bottomLeft = async (depthAttribute) => {
    const name = `depth${depthAttribute.length}.html`;
    fs.writeFileSync(path.join(site, name),
      '<!DOCTYPE html><html><body bgcolor="#336699"><embed src="demo.nmz" width="160" ' +
      `height="120"><script src="/dist/klavox.js" data-virtual-time ${depthAttribute}>` +
      '</script></body></html>');
    const { tab, context } = await open(`${server.origin}/site/${name}`);
    await tab.evaluate(() => window.klavox.runTicks(60));
    const pixels = await canvasPixels(tab, 0);
    await context.close();
    const at = (119 * 160) * 4;
    return pixels.slice(at, at + 3);
  };
  assert.deepEqual(await bottomLeft(''), [0x33, 0x66, 0x99]);
  assert.deepEqual(await bottomLeft('data-depth="8"'), [0, 128, 128]);
});

test('a click fetches the next playlist entry and shows the status text', async () => {
  const url = page('playlist.html',
    '<embed src="demo.nmz" width="160" height="120" anim="next.nmz">');
  const { tab, context, errors } = await open(url);
  await tab.evaluate(() => window.klavox.runTicks(5));
  const box = await canvas(tab).boundingBox();
  await tab.mouse.click(box.x + 20, box.y + 20);
  await tab.evaluate(() => window.klavox.runTicks(150));
  await tab.evaluate(() => window.klavox.idle());
  assert.ok(server.requests.includes('/site/next.nmz'), server.requests.join(' '));
  const strip = await tab.locator('.klavox-status').textContent();
  assert.equal(strip, 'Getting Animation File..');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the link at the end of the playlist navigates; coming back restores the saved data',
  async () => {
    fs.writeFileSync(path.join(site, 'second.html'), '<!DOCTYPE html><title>second</title>');
    const url = page('link.html',
      '<embed src="demo.nmz" width="160" height="120" link="second.html">');
    const { tab, context } = await open(url);
    await tab.evaluate(() => window.klavox.runTicks(5));
    const box = await canvas(tab).boundingBox();
    await tab.mouse.click(box.x + 20, box.y + 20);
    const navigated = tab.waitForURL('**/site/second.html');
    await tab.evaluate(() => window.klavox.runTicks(150));
    await navigated;
    assert.equal(await tab.title(), 'second');
    // The player handed its playlists back as it went; the page's session keeps them.
    const saved = await tab.evaluate((key) => sessionStorage.getItem(key), `klavox:${url}#0`);
    assert.equal(Buffer.from(saved, 'base64').length, 25618);
    await tab.goBack();
    await tab.waitForFunction(() => window.klavox && window.klavox.ready);
    await tab.evaluate(() => window.klavox.ready());
    assert.deepEqual(await tab.evaluate(() => window.klavox.embeds().map((e) => e.restored)),
      [true]);
    await context.close();
  });

test('a site of two pages with a player on each: the second plays as alone; back, so does the first',
  { skip: !klavox }, async () => {
    const ticks = 60;
    const second = page('two-second.html',
      '<p>Its own show</p><embed src="next.nmz" width="200" height="150">', '',
      'bgcolor="#663399"');
    const first = page('two-first.html',
      '<embed src="demo.nmz" width="160" height="120" link="two-second.html">', '',
      'bgcolor="#336699"');
    const secondAlone = nativeFrame(path.join(site, 'two-second.html'), ticks);
    const firstAlone = nativeFrame(path.join(site, 'two-first.html'), ticks);
    const { tab, context, errors } = await open(first);
    await tab.evaluate(() => window.klavox.runTicks(5));
    const box = await canvas(tab).boundingBox();
    await tab.mouse.click(box.x + 20, box.y + 20);
    const navigated = tab.waitForURL('**/site/two-second.html');
    await tab.evaluate(() => window.klavox.runTicks(150));
    await navigated;
    assert.equal(tab.url(), second);
    await settle(tab);
    await tab.evaluate((n) => window.klavox.runTicks(n), ticks);
    assert.equal(differingPixels(await canvasPixels(tab, 0), await decodePng(tab, secondAlone)), 0,
      'the second page\'s player draws as when its page is shown alone');
    await tab.goBack();
    await settle(tab);
    assert.deepEqual(await tab.evaluate(() => window.klavox.embeds().map((e) => e.restored)),
      [true]);
    await tab.evaluate((n) => window.klavox.runTicks(n), ticks);
    assert.equal(differingPixels(await canvasPixels(tab, 0), await decodePng(tab, firstAlone)), 0,
      'back, the first page\'s player draws as it did');
    assert.deepEqual(errors, []);
    await context.close();
  });

test('the example site plays through the one script tag with the native pictures',
  { skip: !klavox }, async () => {
    // The page around the embed is laid out by each browser in its own way, so what lies under
    // the embed differs with its place; what the player draws over it must not.
    const ticks = 75;
    const index = path.join(root, 'examples', 'pages', 'index.html');
    const nativeUnder = nativeFrame(index, 1);
    const nativeDrawn = nativeFrame(index, ticks);
    const { tab, context, errors } = await open(`${examples.origin}/pages/index.html`);
    const size = await tab.evaluate((selector) => {
      const c = document.querySelector(selector);
      return [c.width, c.height];
    }, CANVASES);
    assert.deepEqual(size, [320, 200]);
    await tab.evaluate(() => window.klavox.runTicks(1));
    const webUnder = await canvasPixels(tab, 0);
    await tab.evaluate((n) => window.klavox.runTicks(n), ticks - 1);
    const webDrawn = await canvasPixels(tab, 0);
    const { animation, wrong } = sameDrawing(webUnder, webDrawn,
      await decodePng(tab, nativeUnder), await decodePng(tab, nativeDrawn));
    assert.ok(animation > 1000, `the animation drew ${animation} pixels`);
    assert.equal(wrong, 0);
    assert.deepEqual(errors, []);
    await context.close();
  });

for (const [name, midi, wave] of [['music and a wave', 'tune.mid', 'tone.wav'],
  ['an ADPCM wave, which browsers cannot decode, under silent music', 'quiet.mid', 'adpcm.wav']]) {
  test(`after a click the sound reaches the page audio output: ${name}`, async () => {
    const url = page(`sound-${wave}.html`,
      `<embed src="demo.nmz" width="160" height="120" midi="${midi}" wave="${wave}">`);
    await playsSound(url, midi, wave);
  });
}

async function playsSound(url, midi, wave) {
  const { tab, context, errors } = await open(url);
  await tab.evaluate(() => window.klavox.runTicks(5));
  const box = await canvas(tab).boundingBox();
  // The right button asks for the entry's music; the tick asks for its sound after it.
  await tab.mouse.click(box.x + 20, box.y + 20, { button: 'right' });
  await tab.evaluate(() => window.klavox.runTicks(1));
  assert.equal(await tab.locator('.klavox-status').textContent(), 'Getting Music File..');
  await tab.evaluate(() => window.klavox.idle());
  await tab.evaluate(() => window.klavox.runTicks(150));
  await tab.evaluate(() => window.klavox.idle());
  assert.ok(server.requests.includes(`/site/${midi}`));
  assert.ok(server.requests.includes(`/site/${wave}`));
  await tab.evaluate(() => window.klavox.runTicks(25));
  await tab.waitForFunction(() => window.klavox.samplesHeard() > 0, null, { timeout: 10000 });
  assert.deepEqual(errors, []);
  await context.close();
}

test('the browser extension brings the unchanged example site to life', async () => {
  const plain = await startServer({ '/pages/': path.join(root, 'examples', 'pages') });
  const { context, close } = await launchWithExtension();
  try {
    const tab = await context.newPage();
    await tab.goto(`${plain.origin}/pages/index.html`);
    await tab.waitForSelector(CANVASES, { timeout: 20000 });
    assert.deepEqual(await tab.evaluate((selector) => {
      const c = document.querySelector(selector);
      return [c.width, c.height, document.querySelectorAll('embed').length];
    }, CANVASES), [320, 200, 0]);
    await animationShows(tab);
  } finally {
    await close();
    await plain.close();
  }
});

test('a picture that has not changed is not copied to its canvas again', async () => {
  const url = page('still.html', '<embed src="demo.nmz" width="160" height="120">');
  const context = await browser.newContext();
  const tab = await context.newPage();
  await tab.addInitScript(() => {
    window.paints = 0;
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (...args) {
      window.paints += 1;
      return put.apply(this, args);
    };
  });
  await tab.goto(url);
  await tab.waitForFunction(() => window.klavox && window.klavox.ready);
  await tab.evaluate(() => window.klavox.ready());
  await tab.evaluate(() => window.klavox.idle());
  const paints = () => tab.evaluate(() => window.paints);
  await tab.evaluate(() => window.klavox.runTicks(10));
  const moving = await paints();
  assert.ok(moving > 0);
  const before = await canvasPixels(tab, 0);
  // No time passes: nothing on the screen changes, so nothing is painted and the canvas keeps
  // its picture.
  await tab.evaluate(() => window.klavox.runTicks(0));
  await tab.evaluate(() => window.klavox.runTicks(0));
  assert.equal(await paints(), moving);
  assert.deepEqual(await canvasPixels(tab, 0), before);
  // The animation moves on: painted again.
  await tab.evaluate(() => window.klavox.runTicks(10));
  assert.ok(await paints() > moving);
  await context.close();
});

test('klavox serve gives a saved site folder, unchanged, players that play', { skip: !klavox },
  async () => {
    const data = fs.mkdtempSync(path.join(os.tmpdir(), 'klavox-serve-'));
    const served = spawn(klavox, ['serve', path.join(root, 'examples', 'pages'), '--port', '0'],
      { env: { ...process.env, KLAVOX_WEB: dist, XDG_DATA_HOME: data },
        stdio: ['ignore', 'pipe', 'inherit'] });
    const ended = new Promise((resolve) => served.on('exit', (code, signal) => resolve(signal)));
    try {
      const origin = await new Promise((resolve, reject) => {
        let out = '';
        served.stdout.on('data', (chunk) => {
          out += chunk;
          const line = out.match(/^(http:\/\/127\.0\.0\.1:\d+)\//);
          if (line) resolve(line[1]);
        });
        served.on('exit', () => reject(new Error(`klavox serve ended: ${out}`)));
      });
      const { tab, context, errors } = await open(`${origin}/index.html`);
      assert.deepEqual(await tab.evaluate((selector) => {
        const c = document.querySelector(selector);
        return [c.width, c.height];
      }, CANVASES), [320, 200]);
      // Real time: the animation moves on from one look to the next.
      const first = await canvasPixels(tab, 0);
      await tab.waitForFunction(([selector, before]) => {
        const c = document.querySelector(selector);
        const now = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        return now.some((v, i) => v !== before[i]);
      }, [CANVASES, first], { timeout: 20000 });
      assert.deepEqual(errors, []);
      await context.close();
    } finally {
      served.kill('SIGINT');
      assert.equal(await ended, 'SIGINT');
      fs.rmSync(data, { recursive: true, force: true });
    }
  });
