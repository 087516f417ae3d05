// The extension's content script, in a world of its own beside the page's. It tells the page
// host (klavox.js, which the extension runs in the page itself from the start) where the
// extension's files are. In a page opened from a file, which cannot read the files beside it, it
// reads them for the page host through the extension's background, which may read file URLs once
// the user allowed the extension to.
(() => {
  const root = document.documentElement;
  if (!root) return;
  root.dataset.klavoxBase = chrome.runtime.getURL('');
  if (location.protocol !== 'file:') return;
  root.dataset.klavoxBridge = '1';

  function bytesOf(base64) {
    const raw = atob(base64);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
    return bytes.buffer;
  }

  window.addEventListener('message', (event) => {
    const data = event.data;
    if (event.source !== window || !data || typeof data.klavoxRead !== 'number' ||
        typeof data.url !== 'string') return;
    chrome.runtime.sendMessage({ klavoxRead: data.url }, (reply) => {
      const answer = { klavoxReply: data.klavoxRead, ok: false };
      if (!chrome.runtime.lastError && reply && reply.ok && typeof reply.data === 'string') {
        answer.ok = true;
        answer.type = reply.type || '';
        answer.bytes = bytesOf(reply.data);
      } else if (reply && reply.error) {
        console.warn('KLAVOX: cannot read ' + data.url + ': ' + reply.error);
      }
      window.postMessage(answer, '*', answer.bytes ? [answer.bytes] : []);
    });
  });
})();
