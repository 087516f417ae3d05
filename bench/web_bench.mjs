// Benchmark of the player in today's browsers: the demo's tick in headless Chromium at 640 x 480
// and at 1280 x 960 (the module's own work, under virtual time, with the canvas drawn after each
// tick as the page host draws it), and the sizes of what a page downloads, gzipped.
//
// Usage: scripts/web && node bench/web_bench.mjs [--ticks N]
//   KLX_WEB_DIST   the built dist/web folder (default dist/web)
//   KLX_CHROMIUM   the browser (default: chromium on PATH)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { startServer } from '../tests/web/static_server.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(path.join(root, 'web', 'package.json'));
const { chromium } = require('playwright-core');
const dist = process.env.KLX_WEB_DIST || path.join(root, 'dist', 'web');
const ticksArg = process.argv.indexOf('--ticks');
const ticks = ticksArg > 0 ? parseInt(process.argv[ticksArg + 1], 10) : 1500;

function chromiumPath() {
  if (process.env.KLX_CHROMIUM) return process.env.KLX_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const p = path.join(dir, 'chromium');
    if (fs.existsSync(p)) return p;
  }
  throw new Error('chromium not found on PATH (set KLX_CHROMIUM)');
}

const site = fs.mkdtempSync(path.join(os.tmpdir(), 'klavox-bench-'));
fs.copyFileSync(path.join(root, 'examples', 'demo.nmz'), path.join(site, 'demo.nmz'));
const server = await startServer({ '/dist/': dist, '/site/': site });
const browser = await chromium.launch({
  executablePath: chromiumPath(),
  args: ['--disable-gpu', '--no-first-run', '--disable-background-networking'],
});

console.log(`${'scene'.padEnd(24)} ${'ms per tick'.padStart(12)} ${'ticks a second'.padStart(15)}`);
for (const [w, h] of [[640, 480], [1280, 960]]) {
  const name = `demo-${w}x${h}.html`;
  fs.writeFileSync(path.join(site, name),
    `<!DOCTYPE html><body style="margin:0"><embed src="demo.nmz" width="${w}" height="${h}">` +
    '<script src="/dist/klavox.js" data-virtual-time></script>');
  const tab = await (await browser.newContext({ viewport: { width: w + 20, height: h + 40 } }))
    .newPage();
  await tab.goto(`${server.origin}/site/${name}`);
  await tab.waitForFunction(() => window.klavox && window.klavox.ready);
  await tab.evaluate(() => window.klavox.ready());
  await tab.evaluate(() => window.klavox.idle());
  await tab.evaluate(() => window.klavox.runTicks(50));  // the first presentation, warm-up
  for (const paint of [false, true]) {
    const ms = await tab.evaluate(([n, p]) => {
      const start = performance.now();
      for (let i = 0; i < n; ++i) window.klavox.runTicks(1, p);
      return (performance.now() - start) / n;
    }, [ticks, paint]);
    const scene = `tick at ${w} x ${h}` + (paint ? ', canvas' : '');
    console.log(`${scene.padEnd(24)} ${ms.toFixed(3).padStart(12)} ` +
      `${(1000 / ms).toFixed(0).padStart(15)}`);
  }
  await tab.context().close();
}

console.log(`\n${'file'.padEnd(24)} ${'bytes'.padStart(12)} ${'gzipped'.padStart(15)}`);
for (const file of ['klavox.wasm', 'klavox.js', 'klavox-audio.js']) {
  const bytes = fs.readFileSync(path.join(dist, file));
  const gz = zlib.gzipSync(bytes, { level: 9 }).length;
  console.log(`${file.padEnd(24)} ${String(bytes.length).padStart(12)} ${String(gz).padStart(15)}`);
}

await browser.close();
await server.close();
fs.rmSync(site, { recursive: true, force: true });
