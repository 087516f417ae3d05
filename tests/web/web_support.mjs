// What the web tests share: the browser (Debian's Chromium through Playwright), the pages'
// players' canvases, and the native klavox's frames to compare them with.
//   KLX_WEB_DIST   the built dist/web folder
//   KLX_KLAVOX     the native klavox program (for the frames to compare with)
//   KLX_CHROMIUM   the browser (default: chromium on PATH)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(path.join(root, 'web', 'package.json'));
export const dist = process.env.KLX_WEB_DIST || path.join(root, 'dist', 'web');

// Without the web build there is nothing to test: the test is skipped (exit status 77, which
// CTest reports as skipped) with what to do about it.
function missingWebBuild() {
  if (!fs.existsSync(path.join(dist, 'klavox.js'))) return `${dist}/klavox.js is missing`;
  try {
    require.resolve('playwright-core');
  } catch {
    return 'playwright-core is not installed in web/node_modules';
  }
  return '';
}
const missing = missingWebBuild();
if (missing) {
  const name = path.basename(process.argv[1] || 'web test', '.test.mjs');
  console.log(`${name} skipped: ${missing}; run scripts/web to build the player for the web`);
  process.exit(77);
}
export const { chromium } = require('playwright-core');

export const klavox = process.env.KLX_KLAVOX || '';

export function findChromium() {
  if (process.env.KLX_CHROMIUM) return process.env.KLX_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      if (fs.existsSync(p)) return p;
    }
  }
  throw new Error('chromium not found on PATH (set KLX_CHROMIUM)');
}

// Flags that keep the browser from reaching anything but the test's own server.
export const QUIET_FLAGS = ['--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

export function launchBrowser() {
  return chromium.launch({
    executablePath: findChromium(),
    args: [...QUIET_FLAGS, '--autoplay-policy=no-user-gesture-required'],
  });
}

// A browser with the extension loaded, in a profile of its own (removed by close()); `args`
// are more of the browser's flags.
export async function launchWithExtension(args = []) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'klavox-profile-'));
  const extension = path.join(dist, 'extension');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: findChromium(),
    args: ['--headless=new', `--disable-extensions-except=${extension}`,
      `--load-extension=${extension}`, ...QUIET_FLAGS, ...args],
  });
  return {
    context,
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Waits for the page host to have made every embed and delivered their files.
export async function settle(tab) {
  await tab.waitForFunction(() => window.klavox && window.klavox.ready);
  await tab.evaluate(() => window.klavox.ready());
  await tab.evaluate(() => window.klavox.idle());
}

export async function open(browser, url, viewport) {
  const context = await browser.newContext(viewport ? { viewport } : {});
  const tab = await context.newPage();
  const errors = [];
  tab.on('pageerror', (e) => errors.push(String(e)));
  await tab.goto(url);
  await settle(tab);
  return { tab, context, errors };
}

// The players' canvases, in page order.
export const CANVASES = 'canvas.klavox-canvas';

// Runs the player tick by tick (virtual time), as the native browser does, each requested file
// delivered before the next tick; paints at the end. `tab` is a page or a frame.
export async function runDelivering(tab, ticks) {
  await tab.evaluate(async (n) => {
    for (let i = 0; i < n; ++i) {
      window.klavox.runTicks(1, i === n - 1);
      await window.klavox.idle();
    }
  }, ticks);
}

// In real time: waits for the first player's animation to show (its canvas of more than three
// colours) within a few seconds.
export async function animationShows(tab) {
  await tab.waitForFunction((selector) => {
    const c = document.querySelector(selector);
    if (!c) return false;
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const colours = new Set();
    for (let i = 0; i < d.length; i += 4 * 97) colours.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
    return colours.size > 3;
  }, CANVASES, { timeout: 20000 });
}

export async function canvasPixels(tab, index) {
  return tab.evaluate(([selector, i]) => {
    const c = document.querySelectorAll(selector)[i];
    return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
  }, [CANVASES, index]);
}

export function canvas(tab, index = 0) {
  return tab.locator(CANVASES).nth(index);
}

// The same page in the native browser, rendered by klavox: its frame k is the picture after tick
// k + 1, as the canvas after k + 1 ticks.
export function nativeFrame(pagePath, ticks, extra = []) {
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'klavox-frames-'));
  // Drive C: with the browser's cache in a folder of this run, not in the user's data directory.
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'klavox-data-'));
  try {
    execFileSync(klavox, ['render', pagePath, '--frames', String(ticks), '--out', out, ...extra],
      { env: { ...process.env, XDG_DATA_HOME: data } });
    return fs.readFileSync(path.join(out, `frame-${String(ticks - 1).padStart(4, '0')}.png`));
  } finally {
    fs.rmSync(out, { recursive: true, force: true });
    fs.rmSync(data, { recursive: true, force: true });
  }
}

export async function decodePng(tab, png) {
  return tab.evaluate(async (data) => {
    const img = new Image();
    img.src = 'data:image/png;base64,' + data;
    await img.decode();
    const c = document.createElement('canvas');
    c.width = img.width;
    c.height = img.height;
    c.getContext('2d').drawImage(img, 0, 0);
    return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
  }, png.toString('base64'));
}

export function differingPixels(a, b) {
  assert.equal(a.length, b.length, 'the same size');
  let n = 0;
  for (let i = 0; i < a.length; i += 4) {
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2]) ++n;
  }
  return n;
}

// What a player drew over the page, in the web build and in the native one, each over the page as
// its browser laid it out (what lies under the embed differs with its place; what the player
// draws over it must not): the pixels the native player drew (`animation`), and those where the
// web build's picture differs from the native one's (`wrong`): where the native player drew, or
// where it did not but the web build's picture is neither the native picture nor its own page.
export function sameDrawing(webUnder, webDrawn, nativeUnder, nativeDrawn) {
  assert.equal(webDrawn.length, nativeDrawn.length, 'the same size');
  let animation = 0;
  let wrong = 0;
  for (let i = 0; i < nativeDrawn.length; i += 4) {
    const same = (a, b) => a[i] === b[i] && a[i + 1] === b[i + 1] && a[i + 2] === b[i + 2];
    if (!same(nativeDrawn, nativeUnder)) {
      ++animation;
      if (!same(webDrawn, nativeDrawn)) ++wrong;
    } else if (!same(webDrawn, webUnder) && !same(webDrawn, nativeDrawn)) {
      ++wrong;
    }
  }
  return { animation, wrong };
}
