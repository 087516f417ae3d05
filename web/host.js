// The KLAVOX Player in today's browsers: the page host.
//
// Added to a page with <script src="klavox.js"></script> (best in its HEAD), or put into every
// page by the browser extension, it finds every <embed> or <object> of type
// application/x-KLAVOX, or whose source ends in .nmz, also those added later, and takes it out of
// the page before the browser loads its file, leaving in its place a box of exactly its size. The
// box holds a canvas: the plug-in window of an instance of the player, which runs in the
// WebAssembly module beside this script. One module serves the page, as one plug-in library
// served it in the browser of its time, and one instance plays at a time; the others show the
// last picture they had, or the page under them. The attributes each instance is given are read
// from the element's start tag in the page's own markup, as the browser of the time read them,
// so that repeated ones (the playlists) are all there. Files reach the player as streams fetched
// relative to the page; its requests for other pages navigate this one; its status texts show on
// a strip over the bottom of its canvas; its zoom covers the viewport; its saved data lives in
// sessionStorage. Inside a web archive's replay (ReplayWeb.page, which injects this script into
// every page it replays) the page, its files and its links all come from the archive.
(function () {
  'use strict';
  if (typeof window === 'undefined' || typeof document === 'undefined') return;
  if (window.klavox && window.klavox.host) return;

  const script = document.currentScript;
  const options = Object.assign({}, window.KLAVOX_OPTIONS || {});
  if (script && script.dataset && 'virtualTime' in script.dataset) options.virtualTime = true;
  // data-depth="8" (or "16"): the screen of a 256-colour (or a high-colour) display of the time.
  if (script && script.dataset && script.dataset.depth) options.depth = Number(script.dataset.depth);
  const virtualTime = !!options.virtualTime;
  const depth = options.depth === 8 || options.depth === 16 ? options.depth : 24;

  const MIME = 'application/x-klavox';
  const TICK_MS = 20;
  const NPERR_NO_ERROR = 0;
  const NPERR_GENERIC_ERROR = 1;
  const NPERR_INVALID_URL = 10;
  const MAX_EMBEDS = 256;
  const MAX_SIDE = 2048;
  const MAX_FILE_BYTES = 64 * 1024 * 1024;
  const MAX_MARKUP_CHARS = 16 * 1024 * 1024;
  const MAX_TAGS = 4096;
  const MAX_ATTRIBUTES = 1024;
  const STATUS_SHOWN_MS = 4000;
  const BRIDGE_WAIT_MS = 30000;
  const NOTICE_FILE = 'This page was opened from a file, and the browser does not let such a ' +
    'page read the files beside it, so its animation cannot play here. Serve its folder over ' +
    'http and open the page from there: for instance run "klavox serve FOLDER", or ' +
    '"python3 -m http.server" in the folder and open http://127.0.0.1:8000/ and the page. ' +
    'The KLAVOX Player browser extension, allowed to read file URLs, plays it as it is.';

  const embeds = [];   // the player's embeds, in the order they were made
  const parked = [];   // elements taken out of the page, waiting for their embeds
  let module = null;
  let started = null;
  let cacheCounter = 0;
  let fetching = 0;
  let idleWaiters = [];
  let rectAt = 0;      // four words in the module's memory: a changed rectangle
  let stripHeight = 16;

  // Where the module and its sound files are: beside this script, or, when the extension put
  // the script into the page, in the extension (its content script writes the place on the
  // document element).
  function filesBase() {
    if (script && script.src) return new URL('.', script.src).href;
    const root = document.documentElement;
    return (root && root.dataset.klavoxBase) || document.baseURI;
  }

  // ---- Reading files --------------------------------------------------------------------------
  //
  // The page's own markup and the player's streams. Over http the page fetches them itself. A
  // page opened from a file cannot: there the extension's content script reads them for it (it
  // marks the document element with data-klavox-bridge), and without the extension nothing can.
  // A replay of a web archive puts its own readers in KLAVOX_OPTIONS: `pageSource()`, resolving
  // to the page's original markup (or null), and `readFile(url)`, resolving to {type, bytes}
  // (null when the file is not there).

  const bridgeReplies = new Map();
  let bridgeCounter = 0;

  function bridged() {
    return location.protocol === 'file:' && !!document.documentElement &&
      document.documentElement.dataset.klavoxBridge === '1';
  }

  window.addEventListener('message', (event) => {
    const data = event.data;
    if (event.source !== window || !data || typeof data.klavoxReply !== 'number') return;
    const resolve = bridgeReplies.get(data.klavoxReply);
    if (!resolve) return;
    bridgeReplies.delete(data.klavoxReply);
    resolve(data.ok && data.bytes instanceof ArrayBuffer
      ? { type: data.type || '', bytes: new Uint8Array(data.bytes) } : null);
  });

  // The extension's content script answers on the same window; a request it never answers
  // (the extension gone) fails after a while.
  function readThroughBridge(url) {
    return new Promise((resolve) => {
      const id = ++bridgeCounter;
      const timer = setTimeout(() => {
        bridgeReplies.delete(id);
        resolve(null);
      }, BRIDGE_WAIT_MS);
      bridgeReplies.set(id, (file) => {
        clearTimeout(timer);
        resolve(file);
      });
      window.postMessage({ klavoxRead: id, url }, '*');
    });
  }

  async function fetchFile(url, redirect = 'follow') {
    const response = await fetch(url, { credentials: 'same-origin', redirect });
    if (!response.ok) return null;
    const type = (response.headers.get('Content-Type') || '').split(';')[0].trim();
    const length = parseInt(response.headers.get('Content-Length') || '0', 10);
    if (length > MAX_FILE_BYTES) return null;
    const buffer = await response.arrayBuffer();
    return buffer.byteLength <= MAX_FILE_BYTES ? { type, bytes: new Uint8Array(buffer) } : null;
  }

  // Whether the page can read the files it names at all.
  function filesReadable() {
    return !!options.readFile || location.protocol !== 'file:' || bridged();
  }

  function readFile(url) {
    if (options.readFile) return Promise.resolve(options.readFile(url));
    if (replay()) return readArchived(url);
    if (bridged()) return readThroughBridge(url);
    return fetchFile(url);
  }

  // In the page's character set, or in the one `charset` names.
  function decodeMarkup(bytes, charset) {
    for (const label of [charset, document.characterSet]) {
      try {
        if (label) return new TextDecoder(label).decode(bytes);
      } catch (e) {
        // Not a label the browser knows: the next one.
      }
    }
    return new TextDecoder().decode(bytes);
  }

  async function readPageSource() {
    if (options.pageSource) return options.pageSource();
    if (replay()) return archivedPageSource();
    const url = document.URL.split('#')[0];
    if (bridged()) {
      const file = await readThroughBridge(url);
      return file ? decodeMarkup(file.bytes) : null;
    }
    if (location.protocol === 'file:') return null;
    // From the browser's cache where it can: the page has just been loaded.
    const response = await fetch(url, { cache: 'force-cache', credentials: 'same-origin' });
    return response.ok ? decodeMarkup(new Uint8Array(await response.arrayBuffer())) : null;
  }

  // ---- Inside a web archive's replay -----------------------------------------------------------
  //
  // ReplayWeb.page replays an archived page in a frame through its service worker, which puts
  // this script into the page after its own, wombat. Wombat makes the page see the archive's
  // URLs (document.baseURI, and the URLs getAttribute gives) and has fetch() of them answered
  // from the archive. There the host reads the page's markup and the player's files as they were
  // captured, navigates through wombat's location (the real one is the replay's, and an archived
  // URL given to it would leave the replay), and keeps saved data in the tab's session storage
  // under the archived page's URL (the storage wombat gives the page lasts as long as the page).
  // The replay rewrote the player elements: an EMBED without a type became an IFRAME with the
  // EMBED's attributes (their repeats dropped) and two of the replay's own, and one not written
  // as <EMBED .../> took the rest of the page into that frame as its text.

  // The attributes the replay adds to a frame it made of an EMBED.
  const REPLAY_FRAME = new Map([['sandbox', 'allow-same-origin allow-scripts'],
    ['style', 'border: none']]);

  // The replay's description of the page (wombat has it before the page's own content comes),
  // or null outside a replay.
  let replayInfo = null;
  function replay() {
    const info = window.wbinfo;
    if (!replayInfo && info && typeof info.prefix === 'string' && typeof info.url === 'string' &&
        typeof info.timestamp === 'string' && window.WB_wombat_location) replayInfo = info;
    return replayInfo;
  }

  // Where the replay answers with the capture of `url` nearest the page's own: as it was
  // captured ("id_": not rewritten for the replay, whatever its type says it is), or rewritten
  // for the replay ("mp_").
  function capturedUrl(url, modifier = 'id_') {
    const info = replay();
    return new URL(info.prefix + info.timestamp + modifier + '/' + url.split('#')[0],
      location.href).href;
  }

  async function readArchived(url) {
    // A capture that redirects names its Location as it was, absolute perhaps, which this page
    // is not to reach: the replay's rewriting follows it inside the archive.
    return (await fetchFile(capturedUrl(url), 'manual').catch(() => null)) ||
      fetchFile(capturedUrl(url, 'mp_'));
  }

  async function archivedPageSource() {
    const response = await fetch(capturedUrl(replay().url));
    if (!response.ok) return null;
    const type = response.headers.get('Content-Type') || '';
    const charset = /;\s*charset\s*=\s*["']?([^;"'\s]+)/i.exec(type);
    return decodeMarkup(new Uint8Array(await response.arrayBuffer()), charset && charset[1]);
  }

  function navigate(href) {
    if (replay()) window.WB_wombat_location.assign(href);
    else location.assign(href);
  }

  // The page the saved data belongs to: in a replay the archived page, of that archive.
  function pageAddress() {
    const info = replay();
    return (info ? 'replay:' + info.coll + ':' + info.url : location.href).split('#')[0];
  }

  // The tab's session storage, shared by the frames of one origin: in a replay, that of the
  // nearest frame above that is not a replayed page (none when one of another origin comes
  // first; the page's own then keeps the data while it is shown).
  function savedStorage() {
    if (!replay()) return sessionStorage;
    try {
      for (let w = window; w !== w.parent;) {
        w = w.parent;
        if (!w.wbinfo) return w.sessionStorage;
      }
    } catch (e) {
      // A frame of another origin.
    }
    return sessionStorage;
  }

  // A frame the replay made of a player's EMBED: its source (wombat gives the archived URL) is
  // an animation.
  function isReplayFrame(el) {
    return el.tagName === 'IFRAME' && !!replay() && endsInNmz(el.getAttribute('src'));
  }

  // The element's attributes as the document keeps them (those the replay added to its frame
  // left out, the archived URLs wombat gives for those it rewrote).
  function attributesKept(el) {
    const frame = isReplayFrame(el);
    return Array.from(el.attributes)
      .filter((a) => !(frame && REPLAY_FRAME.get(a.name) === a.value))
      .map((a) => [a.name, el.getAttribute(a.name)]);
  }

  function sameUrl(a, b) {
    if (a === b) return true;
    try {
      return new URL(a, document.baseURI).href === new URL(b, document.baseURI).href;
    } catch (e) {
      return false;
    }
  }

  // Whether the replay made the element of a start tag whose attributes, by their first values,
  // are `first`: the same attributes but those the replay added to its frame, and the same
  // source. The replay may have rewritten other values for itself.
  function replayMadeBy(first, el) {
    const names = attributesKept(el).map((a) => a[0]);
    if (names.length !== first.size || names.some((n) => !first.has(n))) return false;
    const name = el.tagName === 'OBJECT' ? 'data' : 'src';
    return first.has(name) === el.hasAttribute(name) &&
      (!first.has(name) || sameUrl(first.get(name), sourceOf(el)));
  }

  // Markup parsed as a document of its own, in this page's mode, not rewritten again for the
  // replay (which made the markup already); its scripts inert.
  function parsedApart(markup) {
    const html = (document.compatMode === 'BackCompat' ? '' : '<!DOCTYPE html>') + markup;
    if (typeof Document.parseHTMLUnsafe === 'function') return Document.parseHTMLUnsafe(html);
    const doc = document.implementation.createHTMLDocument('');
    doc.documentElement.innerHTML = html;
    return doc;
  }

  // The rest of the page that a frame the replay made of an EMBED took in as its text, as the
  // replay rewrote it, goes back into the page where the parser would have put it, after the
  // player's box: it is parsed inside the elements the box stands in, and what the parser put
  // after each of them goes after it here (so that what closes them, by an end tag or by a
  // block, is outside them). Its scripts stay inert: their time, the parsing, has passed.
  function giveBackSwallowed(entry) {
    const { element: el, holder } = entry;
    if (el.tagName !== 'IFRAME' || !el.firstChild) return;
    const text = el.textContent;
    el.textContent = '';
    if (!document.body || !document.body.contains(holder)) return;
    const around = [];  // from the body's child down to the box's parent
    for (let e = holder.parentElement; e !== document.body; e = e.parentElement) around.unshift(e);
    const doc = parsedApart('<body>' + around.map((e) => '<' + e.localName + '>').join('') +
      '<klavox-here></klavox-here>' + text);
    const marker = doc.getElementsByTagName('klavox-here')[0];
    // Where the parser put the box, the copies of the elements around it stand as they do here.
    const copies = [];
    for (let e = marker && marker.parentElement; e && e !== doc.body; e = e.parentElement) {
      copies.unshift(e);
    }
    const moveAfter = (at, nodes) => {
      for (const next of Array.from(nodes)) {
        at.after(next);
        at = next;
      }
    };
    if (!marker || copies.length !== around.length ||
        copies.some((c, k) => c.localName !== around[k].localName)) {
      // Elements the parser would not have nested so: the rest comes right after the box.
      moveAfter(holder, doc.body.childNodes);
      return;
    }
    const following = (node) => {
      const nodes = [];
      for (let n = node.nextSibling; n; n = n.nextSibling) nodes.push(n);
      return nodes;
    };
    moveAfter(holder, following(marker));
    for (let level = around.length - 1; level >= 0; --level) {
      moveAfter(around[level], following(copies[level]));
    }
  }

  // ---- The page's own markup: start tags with every attribute as written -----------------------

  function isSpace(c) {
    return c === ' ' || c === '\n' || c === '\t' || c === '\f' || c === '\r';
  }

  function isLetter(c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }

  function asciiLower(text) {
    return text.replace(/[A-Z]/g, (c) => c.toLowerCase());
  }

  // Elements whose content is text up to their end tag, as the parser of a page with scripts
  // reads them.
  const RAW_TEXT = new Set(['script', 'style', 'xmp', 'iframe', 'noembed', 'noframes', 'noscript',
    'textarea', 'title']);

  // The tag starting at `at` ("<" and a letter, or "</" and a letter), read as the HTML tokenizer
  // reads it, but with every attribute kept, in order: its name as written and its value as
  // written (with its quotes, not yet decoded; null for an attribute without a value). `end` is
  // the index after the tag; `complete` is false when the markup ended inside it.
  function readTag(text, at) {
    let i = at + (text[at + 1] === '/' ? 2 : 1);
    const nameFrom = i;
    while (i < text.length && !isSpace(text[i]) && text[i] !== '/' && text[i] !== '>') ++i;
    const tag = { name: text.slice(nameFrom, i), attributes: [], end: text.length, complete: false };
    for (;;) {
      while (i < text.length && (isSpace(text[i]) || text[i] === '/')) ++i;
      if (i >= text.length) return tag;
      if (text[i] === '>') break;
      // A name runs to a space, "/", ">" or "="; its first character may be "=".
      const from = i++;
      while (i < text.length && !isSpace(text[i]) && text[i] !== '/' && text[i] !== '>' &&
             text[i] !== '=') ++i;
      const name = text.slice(from, i);
      let j = i;
      while (j < text.length && isSpace(text[j])) ++j;
      if (text[j] !== '=') {
        if (tag.attributes.length < MAX_ATTRIBUTES) tag.attributes.push([name, null]);
        continue;
      }
      ++j;
      while (j < text.length && isSpace(text[j])) ++j;
      let value;
      if (text[j] === '"' || text[j] === "'") {
        const close = text.indexOf(text[j], j + 1);
        if (close < 0) return tag;
        value = text.slice(j, close + 1);
        i = close + 1;
      } else if (text[j] === '>' || j >= text.length) {
        value = '""';  // "=" and no value: an empty one
        i = j;
      } else {
        i = j;
        while (i < text.length && !isSpace(text[i]) && text[i] !== '>') ++i;
        value = text.slice(j, i);
      }
      if (tag.attributes.length < MAX_ATTRIBUTES) tag.attributes.push([name, value]);
    }
    tag.end = i + 1;
    tag.complete = true;
    return tag;
  }

  // The start tags of the EMBED and OBJECT elements in the markup, in document order, skipping
  // comments, declarations and the text of raw-text elements. Values are still as written.
  function playerTagsIn(markup) {
    const text = markup.replace(/\r\n?/g, '\n');
    const lower = text.toLowerCase();
    const tags = [];
    let i = 0;
    const past = (from, what) => {
      const k = text.indexOf(what, from);
      return k < 0 ? text.length : k + what.length;
    };
    while (tags.length < MAX_TAGS && (i = text.indexOf('<', i)) >= 0) {
      const c = text[i + 1];
      if (text.startsWith('<!--', i)) {
        if (text.startsWith('<!-->', i)) {
          i += 5;
        } else if (text.startsWith('<!--->', i)) {
          i += 6;
        } else {
          // Up to "-->" or "--!>".
          let k = text.indexOf('--', i + 4);
          while (k >= 0 && text[k + 2] !== '>' && !text.startsWith('!>', k + 2)) {
            k = text.indexOf('--', k + 1);
          }
          i = k < 0 ? text.length : k + (text[k + 2] === '>' ? 3 : 4);
        }
      } else if (c === '!' || c === '?' || (c === '/' && !isLetter(text[i + 2]))) {
        i = past(i + 2, '>');  // a declaration, or a bogus comment
      } else if (c === '/' || isLetter(c)) {
        const tag = readTag(text, i);
        if (!tag.complete) break;
        i = tag.end;
        if (c === '/') continue;
        const name = asciiLower(tag.name);
        if (name === 'embed' || name === 'object') {
          tags.push({ name: name.toUpperCase(), attributes: tag.attributes });
        } else if (name === 'plaintext') {
          break;
        } else if (RAW_TEXT.has(name)) {
          // Up to the element's own end tag.
          for (let k = lower.indexOf('</' + name, i); ; k = lower.indexOf('</' + name, k + 2)) {
            const after = k < 0 ? '' : text[k + 2 + name.length];
            if (k < 0 || after === undefined || isSpace(after) || after === '/' || after === '>') {
              i = k < 0 ? text.length : k;
              break;
            }
          }
        }
      } else {
        ++i;
      }
    }
    return tags;
  }

  // The tags' values decoded by the browser's own tokenizer (character references as in any
  // attribute), which parses the same values under generated names; inert, as template content
  // is. Each tag gets `pairs`: [name as written, decoded value].
  function decodeTags(tags) {
    const template = document.createElement('template');
    template.innerHTML = tags.map((t) => '<span ' + t.attributes.map(([, raw], k) =>
      'a' + k + (raw === null ? '' : '=' + raw)).join(' ') + '></span>').join('');
    const items = template.content.querySelectorAll('span');
    return tags.map((t, n) => ({
      name: t.name,
      pairs: t.attributes.map(([name], k) => [name, (items[n] && items[n].getAttribute('a' + k)) || '']),
    }));
  }

  let pageTagsRead = null;
  function pageTags() {
    if (!pageTagsRead) {
      pageTagsRead = (async () => {
        const markup = await readPageSource();
        if (typeof markup !== 'string' || markup.length > MAX_MARKUP_CHARS) return [];
        return decodeTags(playerTagsIn(markup));
      })().catch((e) => {
        console.warn('KLAVOX: the page\'s markup cannot be read (' + e.message + '); ' +
          'repeated attributes count once');
        return [];
      });
    }
    return pageTagsRead;
  }

  // Whether a tag of the markup made this element: the parser keeps the first of each attribute
  // name, lower-cased, with its value.
  function madeBy(tag, el) {
    if (tag.name !== (isReplayFrame(el) ? 'EMBED' : el.tagName)) return false;
    const first = new Map();
    for (const [name, value] of tag.pairs) {
      const key = asciiLower(name);
      if (!first.has(key)) first.set(key, value);
    }
    if (replay()) return replayMadeBy(first, el);
    if (first.size !== el.attributes.length) return false;
    for (const a of Array.from(el.attributes)) if (first.get(a.name) !== a.value) return false;
    return true;
  }

  // The element's own start tag: the tag at its place among the page's EMBED and OBJECT
  // elements, or, where scripts added or moved some, the next one that made it. Null for an
  // element no tag of the markup made (one added by a script).
  const tagsTaken = new Set();
  function startTagOf(tags, el, place) {
    const order = [];
    for (let k = place; k < tags.length; ++k) order.push(k);
    for (let k = 0; k < Math.min(place, tags.length); ++k) order.push(k);
    for (const k of order) {
      if (!tagsTaken.has(k) && madeBy(tags[k], el)) {
        tagsTaken.add(k);
        return tags[k];
      }
    }
    return null;
  }

  // ---- Which elements are ours, and taking them out of the page ----------------------------

  function sourceOf(el) {
    if (el.tagName === 'EMBED' || el.tagName === 'IFRAME') return el.getAttribute('src');
    if (el.tagName === 'OBJECT') return el.getAttribute('data');
    return null;
  }

  function endsInNmz(url) {
    if (!url) return false;
    const path = url.split(/[?#]/)[0];
    return /\.nmz$/i.test(path);
  }

  function isPlayerElement(el) {
    if (!el || !el.isConnected) return false;
    if (el.tagName === 'IFRAME') return isReplayFrame(el);
    if (el.tagName !== 'EMBED' && el.tagName !== 'OBJECT') return false;
    const type = (el.getAttribute('type') || '').trim().toLowerCase();
    return type === MIME || endsInNmz(sourceOf(el));
  }

  function sizeOf(el, name, fallback) {
    const v = parseInt(el.getAttribute(name), 10);
    return Number.isFinite(v) && v > 0 ? Math.min(v, MAX_SIDE) : fallback;
  }

  // Hidden as the browser of the time hid it: unless its value is "false" or "no".
  function isHidden(el) {
    if (!el.hasAttribute('hidden')) return false;
    return !/^(false|no)$/i.test(el.getAttribute('hidden').trim());
  }

  // The place the element's ALIGN gave it, as today's browsers map it.
  function alignStyle(align) {
    switch (asciiLower((align || '').trim())) {
      case 'left': return 'float:left;vertical-align:top;';
      case 'right': return 'float:right;vertical-align:top;';
      case 'top': return 'vertical-align:top;';
      case 'middle': return 'vertical-align:-webkit-baseline-middle;';
      case 'absmiddle': case 'center': return 'vertical-align:middle;';
      case 'absbottom': return 'vertical-align:bottom;';
      case 'texttop': return 'vertical-align:text-top;';
      default: return '';
    }
  }

  function spaceStyle(el, name, sides) {
    const v = parseInt(el.getAttribute(name), 10);
    return Number.isFinite(v) && v >= 0 ? sides.map((s) => `margin-${s}:${v}px;`).join('') : '';
  }

  // The box that takes the element's place: in the flow exactly as the element stood there, an
  // inline box of its width and height on the baseline, with what its ALIGN, HSPACE, VSPACE, id,
  // class, title and style gave it. Its content is positioned over it and takes no room.
  function holderFor(el, width, height) {
    const holder = document.createElement('span');
    if (el.id) holder.id = el.id;
    holder.className = ('klavox-player ' + (el.getAttribute('class') || '')).trim();
    if (el.hasAttribute('title')) holder.title = el.getAttribute('title');
    holder.style.cssText =
      `display:inline-block;width:${width}px;height:${height}px;vertical-align:baseline;` +
      'padding:0;' + alignStyle(el.getAttribute('align')) +
      spaceStyle(el, 'hspace', ['left', 'right']) + spaceStyle(el, 'vspace', ['top', 'bottom']) +
      (el.getAttribute('style') || '');
    if (isHidden(el)) holder.style.display = 'none';
    const position = holder.style.position;
    if (!position || position === 'static') holder.style.position = 'relative';
    return holder;
  }

  // Takes a player element out of the page, before the browser loads its file, and puts its box
  // in its place; the element waits, detached, for its embed. Past the most embeds a page can
  // have, elements stay as they are.
  let parkedCount = 0;
  function park(el) {
    if (el.klavoxParked || parkedCount >= MAX_EMBEDS) return;
    el.klavoxParked = true;
    ++parkedCount;
    const width = sizeOf(el, 'width', 320);
    const height = sizeOf(el, 'height', 240);
    const holder = holderFor(el, width, height);
    el.replaceWith(holder);
    // Its place among the page's EMBED and OBJECT elements, the boxes of those parked counting.
    const place = Array.from(document.querySelectorAll('embed, object, span.klavox-player'))
      .indexOf(holder);
    parked.push({ element: el, holder, width, height, place });
  }

  function parkPlayers(root) {
    if (isPlayerElement(root)) park(root);
    if (root.getElementsByTagName) {
      for (const name of replay() ? ['embed', 'object', 'iframe'] : ['embed', 'object']) {
        for (const el of Array.from(root.getElementsByTagName(name))) {
          if (isPlayerElement(el)) park(el);
        }
      }
    }
  }

  // The element's attributes in page order, names and values as written in its start tag, the
  // repeated ones too; an element no tag made gives those the document keeps. An <object> gives
  // its data as src and its <param>s after its own attributes.
  async function attributesOf(entry) {
    const el = entry.element;
    const tag = startTagOf(await pageTags(), el, entry.place);
    const list = tag ? tag.pairs.map((pair) => pair.slice()) : attributesKept(el);
    if (el.tagName === 'OBJECT') {
      for (const a of list) if (asciiLower(a[0]) === 'data') a[0] = 'src';
      for (const p of Array.from(el.querySelectorAll(':scope > param'))) {
        const name = p.getAttribute('name');
        if (name) list.push([name, p.getAttribute('value') || '']);
      }
    }
    return list;
  }

  // ---- What the document shows under an element ---------------------------------------------

  function parseColour(css) {
    const m = /rgba?\(\s*(\d+)[,\s]+(\d+)[,\s]+(\d+)(?:[,\s/]+([\d.]+))?/.exec(css || '');
    if (!m) return null;
    const alpha = m[4] === undefined ? 1 : parseFloat(m[4]);
    if (alpha === 0) return null;
    return [parseInt(m[1], 10), parseInt(m[2], 10), parseInt(m[3], 10)];
  }

  const images = new Map();  // url -> {loaded: Promise, image: the loaded image or null}
  function imageOf(url) {
    let entry = images.get(url);
    if (!entry) {
      entry = { image: null };
      entry.loaded = new Promise((resolve) => {
        const img = new Image();
        img.onload = () => {
          if (img.width > 0 && img.height > 0) entry.image = img;
          resolve();
        };
        img.onerror = () => resolve();
        img.src = url;
      });
      images.set(url, entry);
    }
    return entry;
  }

  function backgroundOf(node) {
    const style = getComputedStyle(node);
    const m = /url\(["']?([^"')]+)["']?\)/.exec(style.backgroundImage || '');
    return {
      node, colour: parseColour(style.backgroundColor), image: m ? m[1] : null,
      fixed: style.backgroundAttachment === 'fixed',
    };
  }

  // The backgrounds painted under an element, farthest first: those of its ancestors from the
  // nearest outwards, up to the first with a colour. The root's, or the body's when the root has
  // none, is the whole document's, its tiles starting at the document's origin.
  function backgroundLayers(el) {
    const layers = [];
    const root = backgroundOf(document.documentElement);
    const rootPainted = !!(root.colour || root.image);
    for (let node = el.parentElement; node; node = node.parentElement) {
      const layer = backgroundOf(node);
      if (!layer.colour && !layer.image) continue;
      layer.whole = node === document.documentElement || (node === document.body && !rootPainted);
      layers.push(layer);
      if (layer.colour) break;
    }
    return layers.reverse();
  }

  // Where a layer's tiles start, in viewport coordinates: at the padding box of its element.
  function tileOrigin(layer) {
    if (layer.fixed) return { left: 0, top: 0 };
    if (layer.whole) return { left: -window.scrollX, top: -window.scrollY };
    const box = layer.node.getBoundingClientRect();
    return { left: box.left + layer.node.clientLeft, top: box.top + layer.node.clientTop };
  }

  // The layers painted into a `width` x `height` picture whose top left corner stands at `at` in
  // the viewport, over white. Returns the picture's RGBA bytes and the colour nearest the top
  // (the page's colour there). Images not loaded yet are left out.
  function paintLayers(layers, at, width, height) {
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext('2d');
    let colour = [255, 255, 255];
    ctx.fillStyle = 'rgb(255,255,255)';
    ctx.fillRect(0, 0, width, height);
    for (const layer of layers) {
      if (layer.colour) {
        colour = layer.colour;
        ctx.fillStyle = `rgb(${colour[0]},${colour[1]},${colour[2]})`;
        ctx.fillRect(0, 0, width, height);
      }
      const img = layer.image && imageOf(layer.image).image;
      if (!img) continue;
      const origin = tileOrigin(layer);
      const dx = ((Math.round(at.left - origin.left) % img.width) + img.width) % img.width;
      const dy = ((Math.round(at.top - origin.top) % img.height) + img.height) % img.height;
      for (let y = -dy; y < height; y += img.height) {
        for (let x = -dx; x < width; x += img.width) ctx.drawImage(img, x, y);
      }
    }
    return { colour, rgba: ctx.getImageData(0, 0, width, height).data };
  }

  function colourWord(colour) {
    return (colour[0] << 16) | (colour[1] << 8) | colour[2];
  }

  // What the document shows under the box, once the images of its backgrounds have loaded.
  async function backgroundUnder(holder, width, height) {
    const layers = backgroundLayers(holder);
    await Promise.all(layers.filter((l) => l.image).map((l) => imageOf(l.image).loaded));
    const box = holder.getBoundingClientRect();
    return paintLayers(layers, { left: box.left, top: box.top }, width, height);
  }

  // ---- The viewport: the browser's client area -------------------------------------------------
  //
  // Its size is what the players see as their browser's window, and a zoomed player covers it.
  // Under a zoomed player lies the document's own background.

  function viewportSize() {
    const root = document.documentElement;
    return [Math.max(1, Math.min(root.clientWidth || window.innerWidth, MAX_SIDE)),
      Math.max(1, Math.min(root.clientHeight || window.innerHeight, MAX_SIDE))];
  }

  // The document's own background: the root's, or the body's when the root has none.
  function rootLayers() {
    const root = backgroundOf(document.documentElement);
    const layer = root.colour || root.image || !document.body ? root : backgroundOf(document.body);
    layer.whole = true;
    return layer.colour || layer.image ? [layer] : [];
  }

  let viewportWanted = false;   // the viewport changed since the module was told
  let backgroundStale = false;  // the document scrolled under the viewport since
  let placementWanted = false;  // the player's window is to be placed again
  let viewportTold = [0, 0];    // the viewport's size as the module was last told it

  // Tells the module the viewport's size and background; the images of the background are
  // loaded first, the next time round.
  function applyViewport() {
    if (!module) return;
    viewportWanted = false;
    backgroundStale = false;
    const [width, height] = viewportSize();
    viewportTold = [width, height];
    const layers = rootLayers();
    const missing = layers.filter((l) => l.image && !imageOf(l.image).image);
    const picture = paintLayers(layers, { left: 0, top: 0 }, width, height);
    withBytes(picture.rgba, (p) =>
      module._klx_viewport(width, height, p, colourWord(picture.colour)));
    if (missing.length > 0) {
      Promise.all(missing.map((l) => imageOf(l.image).loaded)).then(() => {
        if (missing.some((l) => imageOf(l.image).image)) applyViewport();
      });
    }
  }

  function viewportChanged() {
    if (!module) return;
    viewportWanted = true;
    placementWanted = true;
    if (virtualTime) prepareRun();
  }

  window.addEventListener('resize', viewportChanged);
  // Scrolling moves the document's tiles under the viewport. What lies there matters only once a
  // player zooms, which a click on it starts: the click takes the new background to the module.
  window.addEventListener('scroll', () => { backgroundStale = true; }, { passive: true });

  // Before the player runs: the viewport it sees, and the window of the one that plays placed
  // again after the viewport changed (as the browser of the time placed its plug-in windows when
  // its window was resized). The player places a window at most once a second; until it has
  // taken the zoomed size, the placement is asked for again.
  function prepareRun() {
    if (!module) return;
    // The browser tells of a new size by an event that may come after ticks were asked for.
    const [width, height] = viewportSize();
    if (width !== viewportTold[0] || height !== viewportTold[1]) {
      viewportWanted = true;
      placementWanted = true;
    }
    if (viewportWanted) applyViewport();
    if (!placementWanted) return;
    const embed = embedById(module._klx_front_embed());
    if (!embed) {
      placementWanted = false;
      return;
    }
    module._klx_embed_set_window(embed.id);
    const view = viewOf(embed);
    placementWanted = view.zoomed && !view.placed;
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

  // A text in the system font's characters (Latin-1), NUL-terminated.
  function systemText(text) {
    const s = String(text);
    const out = new Uint8Array(s.length + 1);
    for (let i = 0; i < s.length; ++i) {
      const c = s.charCodeAt(i);
      out[i] = c < 256 ? c : 0x3f;
    }
    return out;
  }

  function savedKey(index) {
    return 'klavox:' + pageAddress() + '#' + index;
  }

  function bytesOfBase64(text) {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }

  function loadSaved(key) {
    try {
      const text = savedStorage().getItem(key);
      return text ? bytesOfBase64(text) : null;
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
      savedStorage().setItem(key, btoa(raw));
    } catch (e) {
      // Storage full or refused: the next visit starts afresh.
    }
  }

  // A page opened from a file cannot fetch the module's code; a script can still bring it, as
  // text (klavox-wasm.js, beside this script), so that the page can at least say why it cannot
  // play.
  async function moduleCode() {
    if (new URL(filesBase()).protocol !== 'file:') return undefined;
    await loadScript('klavox-wasm.js');
    const text = window.klavoxWasm;
    delete window.klavoxWasm;
    if (typeof text !== 'string') throw new Error('klavox-wasm.js holds no module');
    return bytesOfBase64(text);
  }

  function start() {
    if (started) return started;
    if (typeof createKlavoxModule !== 'function') {
      started = Promise.reject(new Error('klavox.js was loaded without its module'));
      return started;
    }
    started = moduleCode().then((wasmBinary) => createKlavoxModule({
      locateFile: (file) => new URL(file, filesBase()).href,
      wasmBinary,
      klxHost: {
        getUrl, status, synthMessage, synthSysEx, synthReset, synthSoundOff, synthRender,
        audioBlock,
      },
    })).then(async (m) => {
      module = m;
      module.FS.mkdirTree('/klavox/c/NETSCAPE/CACHE');
      module.FS.mkdirTree('/klavox/c/WINDOWS');
      const result = module._klx_start(virtualTime ? 1 : 0, depth);
      if (result !== 0) throw new Error('the player refused the browser table: ' + result);
      rectAt = module._malloc(16);
      stripHeight = module._klx_strip_height();
      await Promise.all(rootLayers().filter((l) => l.image).map((l) => imageOf(l.image).loaded));
      applyViewport();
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
    setTimeout(() => navigate(url.href), 0);
    return NPERR_NO_ERROR;
  }

  // The browser's one status line: the text shows on the strip of the embed that plays (where
  // the player's clicks and pictures are), drawn once the player's call has returned.
  function status(id, text) {
    const embed = embedById(module ? module._klx_front_embed() : -1) || embedById(id);
    if (!embed) return;
    embed.statusText = String(text);
    embed.strip.text.textContent = embed.statusText;
    if (embed.statusQueued) return;
    embed.statusQueued = true;
    queueMicrotask(() => {
      embed.statusQueued = false;
      showStatus(embed);
    });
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
      tag.src = new URL(file, filesBase()).href;
      tag.onload = resolve;
      tag.onerror = () => reject(new Error('cannot load ' + file));
      (document.head || document.documentElement).appendChild(tag);
    });
  }

  function loadSynth() {
    if (synthLoading) return synthLoading;
    synthLoading = (async () => {
      for (const file of SYNTH_FILES) await loadScript(file);
      await window.JSSynth.waitForReady();
      const s = new window.JSSynth.Synthesizer();
      s.init(SAMPLE_RATE);
      const response = await fetch(new URL(SOUNDFONT, filesBase()).href);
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
      await context.audioWorklet.addModule(new URL('klavox-audio.js', filesBase()).href);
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
    let file = null;
    try {
      file = await readFile(url);
    } catch (e) {
      file = null;
    }
    if (!embeds.includes(embed) || !module) return;
    const type = (file && file.type) || MIME;
    if (!file || !(file.bytes instanceof Uint8Array) || file.bytes.length > MAX_FILE_BYTES) {
      withBytes(cString(url), (u) => withBytes(cString(type), (t) =>
        module._klx_stream_deliver(embed.id, u, t, 0, 0, 0, 0)));
      return;
    }
    const bytes = file.bytes;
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
  //
  // In the box: a frame that holds the canvas, the status strip over its bottom and the speaker
  // mark. While the player is zoomed the frame leaves the box and covers the viewport.

  function frameStyle() {
    return 'position:absolute;left:0;top:0;width:100%;height:100%;display:block;margin:0;' +
      'padding:0;border:0;';
  }

  function buildFrame(holder) {
    const frame = document.createElement('span');
    frame.className = 'klavox-frame';
    frame.style.cssText = frameStyle();
    const canvas = document.createElement('canvas');
    canvas.className = 'klavox-canvas';
    canvas.style.cssText = 'display:block;width:100%;height:100%;touch-action:none;' +
      'image-rendering:pixelated;';
    const strip = document.createElement('span');
    strip.className = 'klavox-status';
    strip.setAttribute('role', 'status');
    strip.style.cssText = 'position:absolute;left:0;right:0;bottom:0;display:block;opacity:0;' +
      'pointer-events:none;overflow:hidden;line-height:0;';
    const stripCanvas = document.createElement('canvas');
    stripCanvas.style.cssText = 'display:block;';
    // The text itself, for whoever reads the page without seeing it.
    const text = document.createElement('span');
    text.style.cssText = 'position:absolute;width:1px;height:1px;overflow:hidden;' +
      'clip:rect(0 0 0 0);white-space:nowrap;';
    strip.appendChild(stripCanvas);
    strip.appendChild(text);
    const speaker = document.createElement('span');
    speaker.className = 'klavox-speaker';
    speaker.title = 'Click to hear the sound';
    speaker.textContent = '\u{1F508}';
    speaker.style.cssText = 'position:absolute;right:2px;top:2px;font:14px sans-serif;' +
      'line-height:16px;background:rgba(255,255,255,0.8);padding:0 2px;pointer-events:none;' +
      (soundWaiting && !audio ? 'display:block;' : 'display:none;');
    frame.appendChild(canvas);
    frame.appendChild(strip);
    frame.appendChild(speaker);
    holder.appendChild(frame);
    return { frame, canvas, strip: { element: strip, canvas: stripCanvas, text }, speaker };
  }

  function putPicture(context, rgba, width, height) {
    context.putImageData(new ImageData(new Uint8ClampedArray(rgba), width, height), 0, 0);
  }

  // A text of the host in the system font over the whole canvas, and on the console.
  function showNotice(parts, text) {
    console.warn('KLAVOX: ' + text);
    parts.strip.text.textContent = text;
    const { canvas } = parts;
    if (!module) {
      // Without the module there is no system font: the text shows as the page's.
      Object.assign(parts.strip.text.style, { position: 'static', width: 'auto', height: 'auto',
        clip: 'auto', whiteSpace: 'normal', font: '12px sans-serif', lineHeight: 'normal' });
      parts.strip.element.style.opacity = '1';
      parts.strip.element.style.background = '#c0c0c0';
      return;
    }
    const picture = withBytes(systemText(text), (t) =>
      module._klx_text_picture(t, canvas.width, canvas.height, 1));
    if (!picture) return;
    putPicture(canvas.getContext('2d', { alpha: false }),
      module.HEAPU8.subarray(picture, picture + canvas.width * canvas.height * 4),
      canvas.width, canvas.height);
  }

  async function adopt(entry) {
    const { element: el, holder, width, height } = entry;
    if (embeds.length >= MAX_EMBEDS) return;
    const attributes = await attributesOf(entry);
    const background = await backgroundUnder(holder, width, height);
    const parts = buildFrame(holder);
    parts.canvas.width = width;
    parts.canvas.height = height;
    const context = parts.canvas.getContext('2d', { alpha: false });
    // Before it has a picture of its own the canvas shows the page under it.
    putPicture(context, background.rgba, width, height);
    try {
      await start();
    } catch (e) {
      showNotice(parts, 'The player could not start here: ' + e.message);
      return;
    }
    if (!filesReadable()) {
      showNotice(parts, NOTICE_FILE);
      return;
    }
    const index = embeds.length;
    const key = savedKey(index);
    const saved = loadSaved(key);
    const names = zeroJoined(attributes.map((a) => a[0]));
    const values = zeroJoined(attributes.map((a) => a[1]));
    const colour = colourWord(background.colour);
    const id = withBytes(names, (n) => withBytes(values, (v) =>
      saved ? withBytes(saved, (s) => module._klx_embed_new(width, height, attributes.length,
        n, v, s, saved.length, colour))
        : module._klx_embed_new(width, height, attributes.length, n, v, 0, 0, colour)));
    if (id < 0) {
      showNotice(parts, 'The player could not start here.');
      return;
    }
    const embed = Object.assign(parts, {
      id, element: el, holder, width, height, key, restored: !!saved, context, attributes,
      image: null, zoomed: false, statusText: '', statusQueued: false, fadeTimer: 0,
    });
    embeds.push(embed);
    withBytes(background.rgba, (p) => module._klx_embed_background(id, p, width, height));
    module._klx_embed_set_window(id);
    attachInput(embed);
    const source = sourceOf(el);
    if (source) {
      let url = null;
      try { url = new URL(source, document.baseURI); } catch (e) { url = null; }
      if (url && allowed(url)) stream(embed, url.href);
      else status(id, 'Refused: ' + source);
    }
  }

  function attachInput(embed) {
    const { canvas } = embed;
    const position = (event) => {
      const box = canvas.getBoundingClientRect();
      return [Math.floor((event.clientX - box.left) * canvas.width / Math.max(1, box.width)),
        Math.floor((event.clientY - box.top) * canvas.height / Math.max(1, box.height))];
    };
    // A click on an embed that does not play gives it its window (the browser would have set
    // it), and goes no further.
    let activating = false;
    canvas.addEventListener('pointerdown', (event) => {
      if (event.button !== 0 && event.button !== 2) return;
      event.preventDefault();
      startAudio();
      if (module._klx_front_embed() !== embed.id) {
        activating = true;
        module._klx_embed_set_window(embed.id);
        return;
      }
      if (backgroundStale && rootLayers().some((l) => l.image && !l.fixed)) applyViewport();
      const [x, y] = position(event);
      module._klx_embed_mouse(embed.id, 0, event.button === 2 ? 1 : 0, x, y);
    });
    canvas.addEventListener('pointerup', (event) => {
      if (event.button !== 0 && event.button !== 2) return;
      event.preventDefault();
      if (activating) {
        activating = false;
        return;
      }
      const [x, y] = position(event);
      module._klx_embed_mouse(embed.id, 1, event.button === 2 ? 1 : 0, x, y);
      if (virtualTime) return;
      module._klx_run(0);
      paint();
    });
    canvas.addEventListener('contextmenu', (event) => event.preventDefault());
    canvas.addEventListener('contextrestored', () => module._klx_embed_repaint(embed.id));
  }

  // ---- Zoom ----------------------------------------------------------------------------------

  function viewOf(embed) {
    const at = module._klx_embed_view(embed.id);
    if (!at) return { zoomed: false, width: embed.width, height: embed.height, placed: true };
    const v = new Int32Array(module.HEAPU8.buffer, at, 6);
    return {
      zoomed: v[0] !== 0, width: v[1], height: v[2], placed: v[3] !== 0, window: [v[4], v[5]],
    };
  }

  // Zoomed, the frame covers the viewport above everything else; zoomed out it is back in its
  // box. The canvas takes the picture's size.
  function showView(embed, view) {
    const zoomed = view.zoomed && module._klx_front_embed() === embed.id;
    const width = zoomed ? view.width : embed.width;
    const height = zoomed ? view.height : embed.height;
    if (zoomed !== embed.zoomed) {
      embed.zoomed = zoomed;
      if (zoomed) {
        embed.frame.style.cssText = frameStyle() +
          'position:fixed;z-index:2147483647;';
        document.documentElement.appendChild(embed.frame);
      } else {
        embed.frame.style.cssText = frameStyle();
        embed.holder.appendChild(embed.frame);
      }
    }
    if (zoomed) {
      embed.frame.style.width = width + 'px';
      embed.frame.style.height = height + 'px';
    }
    if (embed.canvas.width !== width || embed.canvas.height !== height) {
      embed.canvas.width = width;
      embed.canvas.height = height;
      embed.image = null;
      module._klx_embed_repaint(embed.id);
      if (embed.statusText) showStatus(embed);
    }
  }

  // ---- Status strips -------------------------------------------------------------------------

  // The strip appears with a text, drawn in the system font over the bottom of the canvas, and
  // fades a few seconds after the last one.
  function showStatus(embed) {
    const { strip } = embed;
    const width = embed.canvas.width;
    const picture = withBytes(systemText(embed.statusText), (t) =>
      module._klx_text_picture(t, width, stripHeight, 0));
    if (!picture) return;
    strip.canvas.width = width;
    strip.canvas.height = stripHeight;
    strip.canvas.style.width = '100%';
    strip.canvas.style.height = stripHeight + 'px';
    putPicture(strip.canvas.getContext('2d'),
      module.HEAPU8.subarray(picture, picture + width * stripHeight * 4), width, stripHeight);
    Object.assign(strip.element.style, { transition: 'none', opacity: '1' });
    clearTimeout(embed.fadeTimer);
    embed.fadeTimer = setTimeout(() => {
      Object.assign(strip.element.style, { transition: 'opacity 0.5s', opacity: '0' });
    }, STATUS_SHOWN_MS);
  }

  // ---- Time and pictures ---------------------------------------------------------------------

  // Paints what changed of the picture of the embed that plays: only that rectangle of its
  // canvas, straight from the module's memory; nothing when nothing changed. The others keep
  // the last picture they showed.
  function paint() {
    if (!module) return;
    const front = embedById(module._klx_front_embed());
    for (const embed of embeds) {
      if (embed.zoomed && embed !== front) showView(embed, { zoomed: false });
    }
    if (!front) return;
    showView(front, viewOf(front));
    const ptr = module._klx_embed_pixels(front.id, rectAt);
    if (!ptr) return;
    const [left, top, right, bottom] = new Int32Array(module.HEAPU8.buffer, rectAt, 4);
    const { width, height } = front.canvas;
    if (!front.image || front.image.data.buffer !== module.HEAPU8.buffer ||
        front.image.data.byteOffset !== ptr || front.image.width !== width ||
        front.image.height !== height) {
      front.image = new ImageData(
        new Uint8ClampedArray(module.HEAPU8.buffer, ptr, width * height * 4), width, height);
    }
    front.context.putImageData(front.image, 0, 0, left, top, right - left, bottom - top);
  }

  function run(ms) {
    prepareRun();
    return module._klx_run(ms);
  }

  // Each animation frame runs the module's message loop up to the present. After the tab was
  // hidden the clock has run on, but the player does not replay what it missed: its timer keeps
  // at most one tick waiting, as on its platform, so it catches up by a single tick.
  function frame() {
    run(0);
    paint();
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
  //
  // From the moment this script runs, every player element is taken out of the page as soon as
  // the parser or a script puts it in, before the browser asks for its file. Those the parser
  // made before this script ran may have been fetched once already. Their embeds are made one
  // after another, in page order, once the document is parsed (its layout gives their
  // backgrounds); those added later, right away.

  let queue = Promise.resolve();
  let parsed = document.readyState !== 'loading';

  function adoptParked() {
    if (!parsed) return;
    for (const entry of parked.splice(0)) {
      giveBackSwallowed(entry);
      queue = queue.then(() => adopt(entry));
    }
  }

  // Until they are taken out, the player elements have no box: the browser loads a plug-in
  // element's file as soon as it lays it out, also when a script removes it.
  const unlaid = document.createElement('style');
  unlaid.textContent = ['embed[src$=".nmz" i]', 'embed[src*=".nmz?" i]', 'embed[src*=".nmz#" i]',
    'object[data$=".nmz" i]', 'object[data*=".nmz?" i]', 'object[data*=".nmz#" i]',
    `embed[type="${MIME}" i]`, `object[type="${MIME}" i]`].join(',') +
    '{display:none !important}';
  (document.head || document.documentElement).appendChild(unlaid);
  parkPlayers(document.documentElement);
  new MutationObserver((records) => {
    for (const r of records) {
      for (const node of r.addedNodes) {
        if (node.nodeType === 1 && node.isConnected) parkPlayers(node);
      }
    }
    adoptParked();
  }).observe(document, { childList: true, subtree: true });
  if (!parsed) {
    document.addEventListener('DOMContentLoaded', () => {
      parsed = true;
      adoptParked();
    });
  }
  adoptParked();

  window.addEventListener('pagehide', saveAll);

  window.klavox = {
    host: true,
    ready: () => queue.then(() => started).then(() => true),
    // The embeds: their size, the attributes their instances were given, whether they were
    // restored from saved data, which one plays, and where the player's window is (its size,
    // and whether it is zoomed).
    embeds: () => embeds.map((e) => ({
      id: e.id, width: e.width, height: e.height, attributes: e.attributes.map((a) => a.slice()),
      restored: e.restored, zoomed: e.zoomed, playing: module._klx_front_embed() === e.id,
      window: viewOf(e).window,
    })),
    // With virtual time (data-virtual-time on the script tag): run n ticks of 20 ms at once.
    // `paint` false leaves the canvases as they are (for measuring the module alone).
    runTicks(n, painted = true) {
      if (!module || !virtualTime) return 0;
      const t = run(n * TICK_MS);
      if (painted) paint();
      return t;
    },
    // Resolves once no fetch is under way: every requested file has reached the player.
    idle: () => new Promise((resolve) => {
      if (fetching === 0) resolve();
      else idleWaiters.push(resolve);
    }),
    // The next paint copies the whole picture again, not only what changed.
    repaint() {
      for (const e of embeds) module._klx_embed_repaint(e.id);
    },
    // The EMBED and OBJECT start tags of a page's markup with their attributes as written, the
    // repeated ones too, and their values decoded: [{name, attributes: [[name, value], ...]}].
    startTags: (markup) => decodeTags(playerTagsIn(String(markup)))
      .map((t) => ({ name: t.name, attributes: t.pairs })),
    // Frames with sound that the page's audio output has played so far.
    samplesHeard: () => samplesHeard,
    blocksOutstanding: () => (module ? module._klx_blocks_outstanding() : 0),
    saveAll,
  };
})();
