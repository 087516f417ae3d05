// Benchmark of the player in today's browsers: the demo's tick in headless Chromium at 640 x 480
// and at 1280 x 960 (the module's own work, under virtual time, and with the canvas painted after
// each tick as the page host paints it: the changed rectangle only), and the sizes of what a page
// downloads, gzipped. The goal: with the canvas, at most 1.5 times the module's own tick at both
// sizes, and at most 2 ms a tick at 1280 x 960.
//
// Usage: scripts/web && node bench/web_bench.mjs [--ticks N]
//   KLX_WEB_DIST   the built dist/web folder (default dist/web)
//   KLX_CHROMIUM   the browser (default: chromium on PATH)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { startServer } from '../tests/web/static_server.mjs';
import { root, dist, chromium, findChromium, QUIET_FLAGS } from '../tests/web/web_support.mjs';

const ticksArg = process.argv.indexOf('--ticks');
const ticks = ticksArg > 0 ? parseInt(process.argv[ticksArg + 1], 10) : 1500;

const site = fs.mkdtempSync(path.join(os.tmpdir(), 'klavox-bench-'));
fs.copyFileSync(path.join(root, 'examples', 'demo.nmz'), path.join(site, 'demo.nmz'));
const server = await startServer({ '/dist/': dist, '/site/': site });
const browser = await chromium.launch({ executablePath: findChromium(), args: QUIET_FLAGS });

console.log(`${'scene'.padEnd(24)} ${'ms per tick'.padStart(12)} ${'ticks a second'.padStart(15)}` +
  ` ${'x module'.padStart(9)}`);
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
  // Rounds of module-only and painted ticks in turn, so that both see the same animation and
  // the same load on the machine; each the median of its rounds. A painted round starts with an
  // untimed tick, which paints what the module-only ticks before it changed.
  const rounds = 15;
  const perRound = Math.max(1, Math.round(ticks / rounds));
  const times = await tab.evaluate(([r, n]) => {
    const out = { module: [], canvas: [] };
    for (let k = 0; k < r; ++k) {
      for (const paint of [false, true]) {
        if (paint) window.klavox.runTicks(1, true);
        const start = performance.now();
        for (let i = 0; i < n; ++i) window.klavox.runTicks(1, paint);
        out[paint ? 'canvas' : 'module'].push((performance.now() - start) / n);
      }
    }
    return out;
  }, [rounds, perRound]);
  const median = (v) => v.slice().sort((a, b) => a - b)[Math.floor(v.length / 2)];
  const moduleMs = median(times.module);
  for (const paint of [false, true]) {
    const ms = paint ? median(times.canvas) : moduleMs;
    const scene = `tick at ${w} x ${h}` + (paint ? ', canvas' : '');
    console.log(`${scene.padEnd(24)} ${ms.toFixed(3).padStart(12)} ` +
      `${(1000 / ms).toFixed(0).padStart(15)} ${(ms / moduleMs).toFixed(2).padStart(9)}`);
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
