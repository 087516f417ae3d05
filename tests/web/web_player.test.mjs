// The player in a real browser: headless Chromium, driven by Playwright, against pages served on
// 127.0.0.1 that load dist/web/klavox.js with one script tag.
//
// Usage: node --test tests/web/web_player.test.mjs
//   KLX_WEB_DIST   the built dist/web folder
//   KLX_KLAVOX     the native klavox program (for the frames to compare with)
//   KLX_CHROMIUM   the browser (default: chromium on PATH)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { startServer } from './static_server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const require = createRequire(path.join(root, 'web', 'package.json'));
const { chromium } = require('playwright-core');

const dist = process.env.KLX_WEB_DIST || path.join(root, 'dist', 'web');
const klavox = process.env.KLX_KLAVOX || '';
const demo = path.join(root, 'examples', 'demo.nmz');

function findChromium() {
  if (process.env.KLX_CHROMIUM) return process.env.KLX_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      if (fs.existsSync(p)) return p;
    }
  }
  throw new Error('chromium not found on PATH (set KLX_CHROMIUM)');
}

let server;
let browser;
let site;

function page(name, body, bodyStyle = '') {
  fs.writeFileSync(path.join(site, name),
    `<!DOCTYPE html><html><body style="${bodyStyle}">${body}` +
    '<script src="/dist/klavox.js" data-virtual-time></script></body></html>');
  return `${server.origin}/site/${name}`;
}

before(async () => {
  site = fs.mkdtempSync(path.join(os.tmpdir(), 'klavox-web-'));
  fs.copyFileSync(demo, path.join(site, 'demo.nmz'));
  fs.copyFileSync(demo, path.join(site, 'next.nmz'));
  server = await startServer({ '/dist/': dist, '/site/': site });
  browser = await chromium.launch({
    executablePath: findChromium(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
  });
});

after(async () => {
  await browser?.close();
  await server?.close();
  fs.rmSync(site, { recursive: true, force: true });
});

async function open(url) {
  const context = await browser.newContext();
  const tab = await context.newPage();
  const errors = [];
  tab.on('pageerror', (e) => errors.push(String(e)));
  await tab.goto(url);
  await tab.waitForFunction(() => window.klavox && window.klavox.ready);
  await tab.evaluate(() => window.klavox.ready());
  await tab.evaluate(() => window.klavox.idle());
  return { tab, context, errors };
}

async function canvasPixels(tab, index) {
  return tab.evaluate((i) => {
    const c = document.querySelectorAll('canvas')[i];
    return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
  }, index);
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
  await tab.waitForFunction(() => document.querySelectorAll('canvas').length === 4);
  const sizes = await tab.evaluate(() =>
    Array.from(document.querySelectorAll('canvas')).map((c) => [c.width, c.height]));
  assert.deepEqual(sizes, [[200, 150], [120, 90], [64, 48], [80, 60]]);
  const leftover = await tab.evaluate(() =>
    Array.from(document.querySelectorAll('embed, object')).map((e) => e.getAttribute('src')));
  assert.deepEqual(leftover, ['movie.swf']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('after N ticks the canvas shows what klavox render shows at frame N', { skip: !klavox },
  async () => {
    const ticks = 40;
    const out = fs.mkdtempSync(path.join(os.tmpdir(), 'klavox-frames-'));
    execFileSync(klavox, ['render', demo, '--size', '320x240', '--frames', String(ticks),
      '--page-color', '#C0C0C0', '--out', out]);
    const frames = fs.readdirSync(out).filter((f) => f.endsWith('.png')).sort();
    assert.equal(frames.length, ticks);
    const url = page('frames.html', '<embed src="demo.nmz" width="320" height="240">',
      'margin:0;background:#C0C0C0');
    const { tab, context } = await open(url);
    await tab.evaluate((n) => window.klavox.runTicks(n), ticks);
    const got = await canvasPixels(tab, 0);
    const want = await tab.evaluate(async (png) => {
      const img = new Image();
      img.src = 'data:image/png;base64,' + png;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      c.getContext('2d').drawImage(img, 0, 0);
      return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
    }, fs.readFileSync(path.join(out, frames[ticks - 1])).toString('base64'));
    assert.equal(got.length, want.length);
    let differing = 0;
    for (let i = 0; i < got.length; ++i) if (got[i] !== want[i]) ++differing;
    assert.equal(differing, 0);
    await context.close();
    fs.rmSync(out, { recursive: true, force: true });
  });

test('a click fetches the next playlist entry and shows the status text', async () => {
  const url = page('playlist.html',
    '<embed src="demo.nmz" width="160" height="120" anim="next.nmz">');
  const { tab, context, errors } = await open(url);
  await tab.evaluate(() => window.klavox.runTicks(5));
  const box = await tab.locator('canvas').boundingBox();
  await tab.mouse.click(box.x + 20, box.y + 20);
  await tab.evaluate(() => window.klavox.runTicks(150));
  await tab.evaluate(() => window.klavox.idle());
  assert.ok(server.requests.includes('/site/next.nmz'), server.requests.join(' '));
  const strip = await tab.locator('.klavox-status').textContent();
  assert.equal(strip, 'Getting Animation File..');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the link at the end of the playlist navigates the page', async () => {
  fs.writeFileSync(path.join(site, 'second.html'), '<!DOCTYPE html><title>second</title>');
  const url = page('link.html', '<embed src="demo.nmz" width="160" height="120" link="second.html">');
  const { tab, context } = await open(url);
  await tab.evaluate(() => window.klavox.runTicks(5));
  const box = await tab.locator('canvas').boundingBox();
  await tab.mouse.click(box.x + 20, box.y + 20);
  const navigated = tab.waitForURL('**/site/second.html');
  await tab.evaluate(() => window.klavox.runTicks(150));
  await navigated;
  assert.equal(await tab.title(), 'second');
  await context.close();
});
