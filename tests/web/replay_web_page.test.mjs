// The web build inside ReplayWeb.page: the archived test site (a WACZ that make_test_archive
// writes) replayed in Chromium by the npm package's service worker, served on 127.0.0.1, which
// injects klavox.js into every page it replays; and the browser extension doing the same in the
// replay's frame.
//
// Usage: node tests/web/replay_web_page.test.mjs (the settings: web_support.mjs, and
// KLX_MAKE_TEST_ARCHIVE, the program that writes the archive)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startServer } from './static_server.mjs';
import {
  root, dist, klavox, findChromium, chromium, QUIET_FLAGS, launchWithExtension, settle, canvas,
  canvasPixels, nativeFrame, decodePng, sameDrawing, runDelivering, animationShows,
} from './web_support.mjs';

// ReplayWeb.page, from the npm registry through web/package-lock.json (scripts/web installs it).
const replayPackage = path.join(root, 'web', 'node_modules', 'replaywebpage');
if (!fs.existsSync(path.join(replayPackage, 'sw.js'))) {
  console.log('replay_web_page skipped: web/node_modules/replaywebpage is not installed; ' +
    'run scripts/web');
  process.exit(77);
}
const makeArchive = process.env.KLX_MAKE_TEST_ARCHIVE || '';
const SITE = 'http://klavox.example/site/';
// No host name resolves: nothing can be fetched from anywhere but the server on 127.0.0.1.
const OFFLINE = '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1';
// The service worker of the replay, told to put klavox.js (beside it, in replay/klavox/) into
// every page it replays and to let that script load the files beside it. The component adds
// "?serveIndex=1" to the name; the last, empty parameter takes it in.
const INJECTING = 'sw.js?serveIndex=1&injectScripts=klavox/klavox.js&allowProxyPaths=klavox/&_=';

let served;   // the embedding pages and the archive
let archive;
let server;
let browser;
let context;  // of the injected script's tests, in virtual time
let tab;
const fetched = [];  // [url, status, kind] of what the browser's pages and workers asked for
let asked;           // every request they made
let player;   // the replay's frame of the first page, once shown
let webUnder; // its canvas after the first tick

before(async () => {
  assert.ok(makeArchive, 'KLX_MAKE_TEST_ARCHIVE names the program that writes the archive');
  served = fs.mkdtempSync(path.join(os.tmpdir(), 'klavox-replay-'));
  archive = path.join(served, 'site.wacz');
  execFileSync(makeArchive, [archive, '--base', SITE]);
  fs.writeFileSync(path.join(served, 'moved.warc'), centredPageArchive());
  embeddingPage('injected.html', INJECTING);
  embeddingPage('moved.html', INJECTING, 'moved.warc');
  embeddingPage('plain.html', 'sw.js?serveIndex=1&_=');
  // The more particular mount first: the web build beside the replay's service worker.
  server = await startServer({ '/replay/klavox/': dist, '/replay/': replayPackage, '/': served });
  browser = await chromium.launch({
    executablePath: findChromium(),
    args: [...QUIET_FLAGS, OFFLINE],
  });
  context = await browser.newContext({ viewport: { width: 900, height: 700 } });
  await context.addInitScript(() => { window.KLAVOX_OPTIONS = { virtualTime: true }; });
  context.on('response', (r) => fetched.push([r.url(), r.status(), r.request().resourceType()]));
  context.on('requestfailed', (r) => fetched.push([r.url(), 0, r.resourceType()]));
  asked = requestsOf(context);
  tab = await context.newPage();
});

after(async () => {
  await context?.close();
  await browser?.close();
  await server?.close();
  if (served) fs.rmSync(served, { recursive: true, force: true });
});

function embeddingPage(name, swName, source = 'site.wacz') {
  const amp = (text) => text.replace(/&/g, '&amp;');
  fs.writeFileSync(path.join(served, name), '<!DOCTYPE html><html><head><meta charset="utf-8">' +
    '<script src="replay/ui.js"></script></head><body style="margin:0">' +
    `<replay-web-page source="${source}" url="${SITE}index.html" embed="replayonly" ` +
    `swName="${amp(swName)}" style="display:block;width:800px;height:600px">` +
    '</replay-web-page></body></html>');
}

// A WARC file of a page whose player is centred, and whose music was captured behind a redirect
// to an absolute URL, as the servers of the time sent them.
function centredPageArchive() {
  const record = (url, status, fields, body) => {
    const head = `HTTP/1.1 ${status}\r\n` + fields.map(([k, v]) => `${k}: ${v}\r\n`).join('') +
      `Content-Length: ${body.length}\r\n\r\n`;
    const block = Buffer.concat([Buffer.from(head, 'latin1'), body]);
    return Buffer.concat([Buffer.from('WARC/1.0\r\nWARC-Type: response\r\n' +
      `WARC-Record-ID: <urn:uuid:${crypto.randomUUID()}>\r\nWARC-Date: 2024-05-01T10:00:00Z\r\n` +
      `WARC-Target-URI: ${url}\r\nContent-Type: application/http; msgtype=response\r\n` +
      `Content-Length: ${block.length}\r\n\r\n`, 'latin1'), block, Buffer.from('\r\n\r\n')]);
  };
  const example = (name) => fs.readFileSync(path.join(root, 'examples', 'pages', name));
  return Buffer.concat([
    record(SITE + 'index.html', '200 OK', [['Content-Type', 'text/html']], Buffer.from(
      '<html><body><center><embed src="star.nmz" width=320 height=200 midi="tune.mid">' +
      '</center><p id="after">After the player</p></body></html>')),
    record(SITE + 'star.nmz', '200 OK', [['Content-Type', 'application/octet-stream']],
      example('star.nmz')),
    record(SITE + 'tune.mid', '302 Found', [['Location', 'http://klavox.example/music/star.mid']],
      Buffer.from('moved')),
    record('http://klavox.example/music/star.mid', '200 OK', [['Content-Type', 'audio/midi']],
      example('star.mid')),
  ]);
}

// The replay's frame showing an archived page, once its player host has made its embeds.
async function replayed(page, url) {
  const deadline = Date.now() + 60000;
  for (;;) {
    const frame = page.frames().find((f) => f.url().endsWith('mp_/' + url));
    if (frame) {
      try {
        await frame.waitForFunction(() => document.readyState === 'complete' && window.klavox);
        await settle(frame);
        return frame;
      } catch (e) {
        if (!frame.isDetached()) throw e;
      }
    }
    assert.ok(Date.now() < deadline, `the replay shows ${url}`);
    await page.waitForTimeout(50);
  }
}

// The requests of a browser's pages and workers; offSite() names those that went anywhere but
// the test's server (the replay needs no font or script from elsewhere, and reads the archive
// alone). A redirect that the page did not follow, as it asked, was never sent.
function requestsOf(browserContext) {
  const made = [];
  const unsent = new Set();
  browserContext.on('request', (r) => made.push(r));
  browserContext.on('requestfailed', (r) => {
    if (r.redirectedFrom() && r.failure()?.errorText === 'net::ERR_ABORTED') unsent.add(r);
  });
  return {
    offSite: () => made.filter((r) => !unsent.has(r)).map((r) => r.url())
      .filter((url) => !url.startsWith(server.origin + '/') && !/^(data|blob):/.test(url)),
  };
}

// What the replayed pages fetched through the replay, from `from` on: the URLs in the archive,
// in order, with the replay's status; the files they were given (status 200), or all.
function captures(from = 0, all = false) {
  return fetched.slice(from)
    .filter(([, status, kind]) => kind === 'fetch' && (all || status === 200))
    .map(([url, status]) => [/\d*(?:id|mp)_\/(https?:\/\/.*)$/.exec(url), status])
    .filter(([m]) => m).map(([m, status]) => [m[1], status]);
}

async function clickCanvas(frame, options = {}) {
  const box = await canvas(frame).boundingBox();
  await tab.mouse.click(box.x + box.width / 2, box.y + box.height / 2, options);
}

// The frame's canvas, and the native one's of the same archive, over what lay under each.
async function drawnAsNative(frame, webUnder, ticks, extra = []) {
  return sameDrawing(webUnder, await canvasPixels(frame, 0),
    await decodePng(frame, nativeFrame(archive, 1)),
    await decodePng(frame, nativeFrame(archive, ticks, extra)));
}

test('injected by the replay, klavox.js plays the archived page from the archive', async () => {
  await tab.goto(`${server.origin}/injected.html`);
  player = await replayed(tab, SITE + 'index.html');
  // The attributes of the page's own start tag, read from the capture: the playlist's repeats.
  const [embed] = await player.evaluate(() => window.klavox.embeds());
  assert.deepEqual(embed.attributes, [['src', 'star.nmz'], ['width', '320'], ['height', '200'],
    ['midi', 'tune.mid'], ['wave', 'star.wav'], ['anim', 'morph.nmz'], ['midi', 'morph.mid'],
    ['wave', 'morph.wav'], ['anim', 'rings.nmz'], ['midi', 'rings.mid'], ['wave', 'rings.wav'],
    ['link', 'second.html']]);
  // The rest of the page, which the replay's frame for the EMBED took in, is back after it.
  const rest = await player.evaluate(() => {
    const link = document.querySelector('a[href]');
    const box = document.querySelector('.klavox-player').getBoundingClientRect();
    return link && [link.textContent, link.getBoundingClientRect().top >= box.bottom];
  });
  assert.deepEqual(rest, ['The second page', true]);
  assert.deepEqual(captures(), [[SITE + 'index.html', 200], [SITE + 'star.nmz', 200]]);
  await player.evaluate(() => window.klavox.runTicks(1));
  webUnder = await canvasPixels(player, 0);
  await player.evaluate(() => window.klavox.runTicks(9));
  if (klavox) {
    const { animation, wrong } = await drawnAsNative(player, webUnder, 10);
    assert.ok(animation > 1000, `the animation drew ${animation} pixels`);
    assert.equal(wrong, 0, 'drawn as klavox render draws the archive');
  }
  // The music, from the archive behind a redirect.
  const from = fetched.length;
  await clickCanvas(player, { button: 'right' });
  await runDelivering(player, 40);
  assert.deepEqual(captures(from), [[SITE + 'star.mid', 200]]);
  assert.ok(captures(from, true).some(([url, status]) => url === SITE + 'tune.mid' &&
    status === 302));
  assert.deepEqual(asked.offSite(), []);
});

test('clicks walk the playlist from the archive, its link opens the next archived page in the ' +
  'replay, and the saved data is there on coming back', async () => {
  assert.ok(player, 'the first page is shown');
  const nmz = () => captures().filter(([url]) => url.endsWith('.nmz'));
  // As klavox render clicks, after the right click at 0.2 s, at 1 s and 4 s.
  await clickCanvas(player);
  await runDelivering(player, 150);
  await clickCanvas(player);
  await runDelivering(player, 200);
  assert.deepEqual(nmz().slice(1), [[SITE + 'morph.nmz', 200], [SITE + 'rings.nmz', 200]]);
  // The sound, once the music has ended: a resource record in the archive.
  assert.deepEqual(captures().filter(([url]) => /\.(mid|wav)$/.test(url)).slice(1),
    [[SITE + 'star.wav', 200]]);
  if (klavox) {
    const { animation, wrong } = await drawnAsNative(player, webUnder, 400,
      ['--right-click-at', '0.2', '--click-at', '1', '--click-at', '4']);
    assert.ok(animation > 100, `the animation drew ${animation} pixels`);
    assert.equal(wrong, 0, 'drawn as klavox render draws the archive');
  }
  // At the end of the playlist the link, to the second page, inside the replay.
  await clickCanvas(player);
  await player.evaluate(() => window.klavox.runTicks(150));
  const second = await replayed(tab, SITE + 'second.html');
  const embeds = await second.evaluate(() => window.klavox.embeds());
  assert.deepEqual(embeds.map((e) => e.attributes), [[['type', 'application/x-KLAVOX'],
    ['src', 'star.nmz'], ['width', '160'], ['height', '100']]]);
  // Its animation is a revisit of the first page's.
  assert.deepEqual(nmz().slice(-1), [[SITE + 'star.nmz', 200]]);

  await second.click('a[href]');
  const back = await replayed(tab, SITE + 'index.html');
  assert.deepEqual(await back.evaluate(() => window.klavox.embeds().map((e) => e.restored)),
    [true]);
  assert.deepEqual(asked.offSite(), []);
});

test('a centred player plays, the page after it outside the centre, and its music captured ' +
  'behind a redirect to an absolute URL comes from the archive', async () => {
  const page = await context.newPage();
  await page.goto(`${server.origin}/moved.html`);
  const frame = await replayed(page, SITE + 'index.html');
  assert.deepEqual(await frame.evaluate(() => [document.querySelector('.klavox-player')
    .parentElement.localName, document.getElementById('after').parentElement.localName]),
  ['center', 'body']);
  await runDelivering(frame, 10);
  const from = fetched.length;
  const box = await canvas(frame).boundingBox();
  await page.mouse.click(box.x + 20, box.y + 20, { button: 'right' });
  await runDelivering(frame, 20);
  assert.deepEqual(captures(from), [['http://klavox.example/music/star.mid', 200]]);
  await page.close();
  assert.deepEqual(asked.offSite(), []);
});

test('the extension plays the archived page inside the replay\'s frame', async () => {
  const { context: withExtension, close } = await launchWithExtension([OFFLINE]);
  try {
    const seen = requestsOf(withExtension);
    const page = await withExtension.newPage();
    // A replay that injects nothing of its own.
    await page.goto(`${server.origin}/plain.html`);
    const frame = await replayed(page, SITE + 'index.html');
    const embeds = await frame.evaluate(() => window.klavox.embeds());
    assert.deepEqual(embeds.map((e) => e.attributes.filter(([name]) => name === 'anim')),
      [[['anim', 'morph.nmz'], ['anim', 'rings.nmz']]]);
    assert.equal(await frame.evaluate(() => document.querySelector('a[href]').textContent),
      'The second page');
    await animationShows(frame);
    assert.deepEqual(seen.offSite().filter((url) => !url.startsWith('chrome-extension://')), []);
  } finally {
    await close();
  }
});

