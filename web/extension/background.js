// The extension's background: reads a file for a page opened from a file. Only the page itself,
// and the player's files (animations, music and sounds) in the page's folder or below it: a page
// from a file, which could come from anywhere, makes it read nothing else of the disk.
const PLAYER_FILES = /\.(nmz|mid|midi|wav)$/i;
const MAX_FILE_BYTES = 32 * 1024 * 1024;

function readable(pageUrl, fileUrl) {
  let page;
  let file;
  try {
    page = new URL(pageUrl);
    file = new URL(fileUrl);
  } catch (e) {
    return false;
  }
  if (page.protocol !== 'file:' || file.protocol !== 'file:' || file.host !== page.host) {
    return false;
  }
  if (file.pathname === page.pathname) return true;
  const folder = page.pathname.slice(0, page.pathname.lastIndexOf('/') + 1);
  return file.pathname.startsWith(folder) && PLAYER_FILES.test(file.pathname);
}

function base64Of(buffer) {
  const bytes = new Uint8Array(buffer);
  let raw = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    raw += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(raw);
}

chrome.runtime.onMessage.addListener((message, sender, reply) => {
  if (!message || typeof message.klavoxRead !== 'string') return false;
  if (!sender.url || !readable(sender.url, message.klavoxRead)) {
    reply({ ok: false, error: 'only the page and the player\'s files in its folder are read' });
    return false;
  }
  fetch(new URL(message.klavoxRead).href.split('#')[0])
    .then(async (response) => {
      if (!response.ok) throw new Error('not found');
      const buffer = await response.arrayBuffer();
      if (buffer.byteLength > MAX_FILE_BYTES) throw new Error('larger than 32 MB');
      reply({ ok: true, data: base64Of(buffer) });
    })
    .catch((e) => reply({ ok: false, error: e.message }));
  return true;
});
