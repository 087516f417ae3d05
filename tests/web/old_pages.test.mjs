// The web build on pages as the era made them: playlists of repeated attributes, the zoom to the
// viewport, several players on a page, saved pages opened as files, one download of each file,
// the page's layout kept, and only the changed pixels painted.
//
// Usage: node --test tests/web/old_pages.test.mjs (the settings: web_support.mjs)
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { startServer } from './static_server.mjs';
import {
  root, dist, klavox, launchBrowser, launchWithExtension, open as openIn, settle, canvas,
  canvasPixels, nativeFrame, decodePng, differingPixels, sameDrawing, runDelivering, CANVASES,
} from './web_support.mjs';

const pages = path.join(root, 'examples', 'pages');
const TAG = '<script src="/dist/klavox.js" data-virtual-time></script>';

let server;
let browser;
let site;

before(async () => {
  site = fs.mkdtempSync(path.join(os.tmpdir(), 'klavox-old-pages-'));
  for (const f of ['star.nmz', 'morph.nmz', 'rings.nmz', 'tile.gif', 'star.mid', 'star.wav']) {
    fs.copyFileSync(path.join(pages, f), path.join(site, f));
  }
  fs.writeFileSync(path.join(site, 'second.html'), '<!DOCTYPE html><title>second</title>');
  server = await startServer({ '/dist/': dist, '/site/': site });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
  fs.rmSync(site, { recursive: true, force: true });
});

// A page of the site, the script tag in its HEAD (or nowhere).
function page(name, body, { bodyAttributes = '', tag = TAG } = {}) {
  fs.writeFileSync(path.join(site, name),
    `<!DOCTYPE html><html><head>${tag}</head><body ${bodyAttributes}>${body}</body></html>`);
  return `${server.origin}/site/${name}`;
}

function open(url, viewport) {
  return openIn(browser, url, viewport);
}

async function clickCanvas(tab, index = 0, count = 1) {
  const box = await canvas(tab, index).boundingBox();
  await tab.mouse.click(box.x + box.width / 2, box.y + box.height / 2, { clickCount: count });
}

// ---- 1. Playlists from the page's own markup ----------------------------------------------------

test('start tags are read as the HTML tokenizer reads them, every attribute kept', async () => {
  const { tab, context } = await open(page('tokens.html', ''));
  const cases = [
    ['repeats in any case', '<EMBED SRC="a.nmz" ANIM="b.nmz" Anim=\'c.nmz\' anim=d.nmz>',
      [['EMBED', [['SRC', 'a.nmz'], ['ANIM', 'b.nmz'], ['Anim', 'c.nmz'], ['anim', 'd.nmz']]]]],
    ['without values', '<embed src=a.nmz hidden loop="" x= >',
      [['EMBED', [['src', 'a.nmz'], ['hidden', ''], ['loop', ''], ['x', '']]]]],
    ['character references', '<embed src="a&amp;b.nmz" anim=&quot;x&quot; link=\'&#x41;&#66;&eacute;\'>',
      [['EMBED', [['src', 'a&b.nmz'], ['anim', '"x"'], ['link', 'AB\u00e9']]]]],
    ['lines, solidus and glued attributes', '<embed\r\n src="a\r\nb.nmz"anim="b.nmz"/anim=c.nmz/>',
      [['EMBED', [['src', 'a\nb.nmz'], ['anim', 'b.nmz'], ['anim', 'c.nmz/']]]]],
    ['">" in a quoted value', '<object data="a>b.nmz" anim=x></object>',
      [['OBJECT', [['data', 'a>b.nmz'], ['anim', 'x']]]]],
    ['comments, scripts and raw text skipped',
      '<!-- <embed src=1.nmz> --><!--><script>"<embed src=2.nmz>"</script><noscript>' +
      '<embed src=3.nmz></noscript><textarea><embed src=4.nmz></textarea><!DOCTYPE x>' +
      '<embedded src=5.nmz><!-- -- --!><embed src=6.nmz>',
      [['EMBED', [['src', '6.nmz']]]]],
    ['a tag the markup ends in', '<embed src=a.nmz><embed src="b.nmz', [['EMBED', [['src', 'a.nmz']]]]],
  ];
  for (const [name, markup, want] of cases) {
    const got = await tab.evaluate((m) => window.klavox.startTags(m), markup);
    assert.deepEqual(got.map((t) => [t.name, t.attributes]), want, name);
  }
  await context.close();
});

test('each player is given the attributes of its own start tag; those a script made, the DOM\'s',
  async () => {
    const url = page('attributes.html',
      '<script>document.write(\'<embed src="star.nmz" anim="written.nmz" width=50 height=40>\')' +
      '</script><p><EMBED SRC="star.nmz" ANIM="a.nmz" Anim="b.nmz" width=50 height=40>' +
      '<embed src="movie.swf" width=10 height=10>' +
      '<OBJECT data="morph.nmz" width=50 height=40 ANIM=c.nmz anim=d.nmz>' +
      '<param name="anim" value="e.nmz"></OBJECT></p>' +
      '<script>const e = document.createElement("embed"); e.setAttribute("src", "rings.nmz");' +
      'e.setAttribute("anim", "added.nmz"); document.body.appendChild(e);</script>');
    const { tab, context } = await open(url);
    await tab.waitForFunction(() => window.klavox.embeds().length === 4);
    const given = await tab.evaluate(() => window.klavox.embeds().map((e) => e.attributes));
    assert.deepEqual(given, [
      [['src', 'star.nmz'], ['anim', 'written.nmz'], ['width', '50'], ['height', '40']],
      [['SRC', 'star.nmz'], ['ANIM', 'a.nmz'], ['Anim', 'b.nmz'], ['width', '50'], ['height', '40']],
      [['src', 'morph.nmz'], ['width', '50'], ['height', '40'], ['ANIM', 'c.nmz'], ['anim', 'd.nmz'],
        ['anim', 'e.nmz']],
      [['src', 'rings.nmz'], ['anim', 'added.nmz']],
    ]);
    await context.close();
  });

const PLAYLIST = '<EMBED SRC="star.nmz" WIDTH=320 HEIGHT=200 ANIM="morph.nmz" Anim="rings.nmz" ' +
  'anim="star.nmz" LINK="second.html">';

test('a playlist of mixed-case ANIM attributes is walked to its third entry, then to the link',
  async () => {
    const url = page('playlist.html', `<p>A playlist: ${PLAYLIST}</p>`);
    const { tab, context, errors } = await open(url);
    await tab.evaluate(() => window.klavox.runTicks(10));  // the player's window shows
    const asked = () => server.requests.filter((r) => r.endsWith('.nmz')).slice(-1)[0];
    for (const next of ['morph.nmz', 'rings.nmz', 'star.nmz']) {
      const before = server.requests.length;
      await clickCanvas(tab);
      await runDelivering(tab, 150);
      assert.ok(server.requests.length > before, `a request after the click for ${next}`);
      assert.equal(asked(), `/site/${next}`);
    }
    const navigated = tab.waitForURL('**/site/second.html');
    await clickCanvas(tab);
    await tab.evaluate(() => window.klavox.runTicks(150));
    await navigated;
    assert.deepEqual(errors, []);
    await context.close();
  });

test('after two clicks the frames are those klavox render shows', { skip: !klavox }, async () => {
  const ticks = 400;
  const file = 'playlist-frames.html';
  const url = page(file, PLAYLIST, { bodyAttributes: 'bgcolor="#336699"' });
  const want = nativeFrame(path.join(site, file), ticks,
    ['--click-at', '0.2', '--click-at', '4']);
  const before = server.requests.length;
  const { tab, context } = await open(url);
  await runDelivering(tab, 10);
  await clickCanvas(tab);
  await runDelivering(tab, 190);
  await clickCanvas(tab);
  await runDelivering(tab, ticks - 200);
  assert.deepEqual(server.requests.slice(before).filter((r) => r.endsWith('.nmz')),
    ['/site/star.nmz', '/site/morph.nmz', '/site/rings.nmz']);
  assert.equal(differingPixels(await canvasPixels(tab, 0), await decodePng(tab, want)), 0);
  await context.close();
});

// ---- 2. Zoom ----------------------------------------------------------------------------------

test('a double click zooms to the viewport and back; resizing while zoomed lays out again',
  async () => {
    const url = page('zoom.html',
      '<p>before</p><embed src="star.nmz" width=160 height=120><span id="after">after</span>');
    const { tab, context } = await open(url, { width: 640, height: 400 });
    const state = () => tab.evaluate((selector) => {
      const c = document.querySelector(selector);
      const r = c.getBoundingClientRect();
      const after = document.getElementById('after').getBoundingClientRect();
      return {
        canvas: [c.width, c.height], box: [r.x, r.y, r.width, r.height],
        fixed: getComputedStyle(c.parentElement).position === 'fixed',
        after: [after.x, after.y], window: window.klavox.embeds()[0].window,
      };
    }, CANVASES);
    await tab.evaluate(() => window.klavox.runTicks(10));
    const flow = await state();
    assert.deepEqual(flow.canvas, [160, 120]);
    assert.equal(flow.fixed, false);

    // The zoom comes with the clock's next second.
    await clickCanvas(tab, 0, 2);
    await tab.evaluate(() => window.klavox.runTicks(60));
    const zoomed = await state();
    assert.deepEqual([zoomed.canvas, zoomed.box, zoomed.fixed], [[640, 400], [0, 0, 640, 400], true]);
    // The player sees the viewport as its browser's client area, less the strip it leaves.
    assert.deepEqual(zoomed.window, [640, 400]);
    assert.deepEqual(zoomed.after, flow.after, 'the page keeps its layout under the zoom');

    await tab.setViewportSize({ width: 800, height: 500 });
    await tab.evaluate(() => window.klavox.runTicks(60));
    await tab.evaluate(() => window.klavox.runTicks(60));
    const resized = await state();
    assert.deepEqual([resized.canvas, resized.box], [[800, 500], [0, 0, 800, 500]]);
    assert.deepEqual(resized.window, [800, 500 - 16]);

    await clickCanvas(tab, 0, 2);
    await tab.evaluate(() => window.klavox.runTicks(60));
    const back = await state();
    assert.deepEqual([back.canvas, back.fixed, back.after], [[160, 120], false, flow.after]);
    await context.close();
  });

// ---- 3. Several players -------------------------------------------------------------------------

test('of three players one plays as in the native build; the others show the page under them',
  async () => {
    const file = 'three.html';
    const url = page(file,
      '<p>One <embed src="star.nmz" width=120 height=90> and two ' +
      '<embed src="morph.nmz" width=100 height=80></p>' +
      '<table><tr><td bgcolor="#802020">three <embed src="rings.nmz" width=110 height=70></td>' +
      '</tr></table>', { bodyAttributes: 'bgcolor="#101848" background="tile.gif"' });
    const ticks = 100;
    const { tab, context, errors } = await open(url);
    const webUnder = await canvasPixels(tab, 0);
    // A picture taken before the player has chosen its window: that of the last window given.
    await tab.evaluate(() => window.klavox.runTicks(0));
    await tab.evaluate((n) => window.klavox.runTicks(n), ticks);
    const players = await tab.evaluate(() => window.klavox.embeds().map((e) => e.playing));
    // The player takes the first window it is given and plays there the animation that came
    // last, as the browser of the time showed it.
    assert.deepEqual(players, [true, false, false]);
    if (klavox) {
      const native = (n) => nativeFrame(path.join(site, file), n, ['--embed', '1']);
      const { animation, wrong } = sameDrawing(webUnder, await canvasPixels(tab, 0),
        await decodePng(tab, native(1)), await decodePng(tab, native(ticks)));
      assert.ok(animation > 50, `the animation drew ${animation} pixels`);
      assert.equal(wrong, 0);
    }

    // What the browser itself paints under the others, the players' frames hidden.
    await tab.addStyleTag({ content: '.klavox-frame { visibility: hidden }' });
    const under = [];
    for (const i of [1, 2]) {
      const box = await canvas(tab, i).boundingBox();
      under[i] = await decodePng(tab, await tab.screenshot({ clip: box }));
    }
    await tab.addStyleTag({ content: '.klavox-frame { visibility: visible }' });
    for (const i of [1, 2]) {
      assert.equal(differingPixels(await canvasPixels(tab, i), under[i]), 0,
        `the player ${i} shows the page under it`);
    }

    // A click on one that does not play makes it play; the one that played keeps its picture.
    await clickCanvas(tab, 2);
    await tab.evaluate(() => window.klavox.runTicks(100));
    const kept = await canvasPixels(tab, 0);
    const first = await canvasPixels(tab, 2);
    await tab.evaluate(() => window.klavox.runTicks(20));
    assert.deepEqual(await tab.evaluate(() => window.klavox.embeds().map((e) => e.playing)),
      [false, false, true]);
    assert.ok(differingPixels(await canvasPixels(tab, 2), first) > 0, 'it moves');
    assert.equal(differingPixels(await canvasPixels(tab, 0), kept), 0);
    assert.deepEqual(errors, []);
    await context.close();
  });

// ---- 4. Pages that are files, and one download of each file ---------------------------------

test('every file the page names is downloaded once, the tag in HEAD', async () => {
  const url = page('once.html',
    '<embed src="star.nmz" width=120 height=90>' +
    '<object type="application/x-KLAVOX" data="morph.nmz" width=80 height=60></object>');
  const before = server.requests.length;
  const { tab, context } = await open(url);
  await tab.evaluate(() => window.klavox.runTicks(10));
  const asked = server.requests.slice(before);
  assert.deepEqual(['/site/star.nmz', '/site/morph.nmz'].map((f) => asked.filter((r) => r === f).length),
    [1, 1], asked.join(' '));
  await context.close();
});

// A saved page in a folder of its own, with the web build beside it.
function savedPage(script) {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'klavox-saved-'));
  for (const f of ['klavox.js', 'klavox.wasm', 'klavox-wasm.js']) {
    fs.copyFileSync(path.join(dist, f), path.join(folder, f));
  }
  fs.copyFileSync(path.join(pages, 'star.nmz'), path.join(folder, 'star.nmz'));
  fs.writeFileSync(path.join(folder, 'saved.html'),
    `<!DOCTYPE html><html><head>${script}</head><body bgcolor="#204060">` +
    '<embed src="star.nmz" width=320 height=200></body></html>');
  return { folder, url: pathToFileURL(path.join(folder, 'saved.html')).href };
}

function colours(tab) {
  return tab.evaluate((selector) => {
    const c = document.querySelector(selector);
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const seen = new Map();
    for (let i = 0; i < d.length; i += 4) {
      const k = (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
      seen.set(k, (seen.get(k) || 0) + 1);
    }
    return Object.fromEntries(seen);
  }, CANVASES);
}

test('a page opened as a file says on its canvas and on the console how to play it', async () => {
  const { folder, url } = savedPage('<script src="klavox.js"></script>');
  const context = await browser.newContext();
  try {
    const tab = await context.newPage();
    const warnings = [];
    tab.on('console', (m) => warnings.push(m.text()));
    await tab.goto(url);
    await settle(tab);
    const seen = await colours(tab);
    const silver = 0xc0c0c0;
    assert.ok(seen[silver] > 320 * 200 / 2, 'a notice covers the canvas');
    assert.ok(seen[0] > 200, 'with its text in black');
    assert.ok(warnings.some((w) => w.includes('klavox serve') && w.includes('http.server')),
      warnings.join('\n'));
  } finally {
    await context.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

test('the extension plays a page opened as a file and fetches a file of a page once',
  async () => {
    const saved = savedPage('');
    const plain = await startServer({ '/pages/': pages });
    const { context, close } = await launchWithExtension();
    try {
      const tab = await context.newPage();
      await tab.goto(saved.url);
      await tab.waitForSelector(CANVASES, { timeout: 20000 });
      await tab.waitForFunction((selector) => {
        const c = document.querySelector(selector);
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const seen = new Set();
        for (let i = 0; i < d.length; i += 4 * 97) seen.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
        return seen.size > 3;
      }, CANVASES, { timeout: 20000 });

      await tab.goto(`${plain.origin}/pages/index.html`);
      await tab.waitForSelector(CANVASES, { timeout: 20000 });
      await tab.waitForFunction(() => window.klavox && window.klavox.ready);
      await tab.evaluate(() => window.klavox.ready());
      await tab.evaluate(() => window.klavox.idle());
      assert.equal(plain.requests.filter((r) => r === '/pages/star.nmz').length, 1,
        plain.requests.join(' '));
    } finally {
      await close();
      await plain.close();
      fs.rmSync(saved.folder, { recursive: true, force: true });
    }
  });

// ---- 5. The page's layout, and status texts over the canvas -------------------------------------

test('the page keeps its layout; status texts show over the bottom of the canvas', async () => {
  const body = '<p class="m">Text <embed src="star.nmz" width=120 height=90> more text ' +
    '<span class="m">after</span></p>' +
    '<p class="m"><embed src="morph.nmz" width=100 height=80 align=left hspace=7 vspace=5>' +
    'Words flow around the animation on its right. '.repeat(6) + '</p>' +
    '<table class="m"><tr><td class="m" bgcolor="#c0ffc0">cell <embed src="rings.nmz" ' +
    'width=90 height=60 style="border: 3px solid red"></td><td class="m">next cell</td></tr></table>' +
    '<hr class="m"><p class="m">The end</p>';
  const where = (tab) => tab.evaluate(() => Array.from(document.querySelectorAll('.m, embed, ' +
    '.klavox-player')).map((e) => {
    const r = e.getBoundingClientRect();
    return [e.tagName === 'SPAN' && e.classList.contains('klavox-player') ? 'EMBED' : e.tagName,
      r.x, r.y, r.width, r.height];
  }));
  // Without the script there is no host to wait for.
  const without = await browser.newContext();
  const tab0 = await without.newPage();
  await tab0.goto(page('layout-plain.html', body, { tag: '' }));
  const expected = await where(tab0);
  await without.close();

  const { tab, context } = await open(page('layout.html', body));
  await tab.clock.install();
  assert.deepEqual(await where(tab), expected);
  await tab.evaluate(() => { window.status = 'the page\'s own'; });
  await tab.evaluate(() => window.klavox.runTicks(10));
  await clickCanvas(tab);
  await runDelivering(tab, 150);
  const strip = await tab.evaluate((selector) => {
    const c = document.querySelector(selector);
    const s = c.parentElement.querySelector('.klavox-status');
    const cr = c.getBoundingClientRect();
    const sr = s.getBoundingClientRect();
    return { text: s.textContent, opacity: getComputedStyle(s).opacity, bottom: [cr.bottom, sr.bottom],
      left: [cr.left, sr.left], width: [cr.width, sr.width], height: sr.height, status: window.status };
  }, CANVASES);
  // The playlist is the last player's, which has none.
  assert.equal(strip.text, 'No new animations available.');
  assert.equal(strip.opacity, '1');
  assert.deepEqual([strip.bottom[1], strip.left[1], strip.width[1]],
    [strip.bottom[0], strip.left[0], strip.width[0]]);
  assert.ok(strip.height > 10 && strip.height < 30, `a strip of ${strip.height} pixels`);
  assert.equal(strip.status, 'the page\'s own');
  assert.deepEqual(await where(tab), expected, 'the status text moved nothing');
  await tab.clock.fastForward(6000);
  assert.equal(await tab.evaluate((selector) => document.querySelector(selector).parentElement
    .querySelector('.klavox-status').style.opacity, CANVASES), '0', 'the strip fades');
  await context.close();
});

// ---- 6. Only what changed is painted -----------------------------------------------------------

test('painting only the changed rectangles gives the picture a whole repaint gives', async () => {
  const url = page('dirty.html', '<embed src="star.nmz" width=320 height=200>',
    { bodyAttributes: 'bgcolor="#336699"' });
  const { tab, context } = await open(url);
  await tab.evaluate(() => {
    window.painted = [];
    const put = CanvasRenderingContext2D.prototype.putImageData;
    CanvasRenderingContext2D.prototype.putImageData = function (...args) {
      if (this.canvas.classList.contains('klavox-canvas')) {
        window.painted.push(args.length > 3 ? args[5] * args[6] : args[0].width * args[0].height);
      }
      return put.apply(this, args);
    };
  });
  await tab.evaluate(async () => {
    for (let i = 0; i < 300; ++i) window.klavox.runTicks(1);
  });
  const dirty = await canvasPixels(tab, 0);
  const areas = await tab.evaluate(() => window.painted);
  assert.ok(areas.length > 100 && areas.filter((a) => a < 320 * 200).length > areas.length / 2,
    `mostly smaller rectangles: ${areas.slice(0, 20).join(' ')}`);
  await tab.evaluate(() => { window.klavox.repaint(); window.klavox.runTicks(0); });
  assert.equal(await tab.evaluate(() => window.painted.slice(-1)[0]), 320 * 200, 'repainted whole');
  assert.equal(differingPixels(await canvasPixels(tab, 0), dirty), 0);
  await context.close();
});
