// Puts the player's page script into the page itself, as the one script tag would: it then
// finds the page's player elements and loads its module and sound from the extension.
(() => {
  const wanted = 'embed[src$=".nmz" i], embed[type="application/x-klavox" i], ' +
    'object[data$=".nmz" i], object[type="application/x-klavox" i]';
  function inject() {
    if (document.documentElement.dataset.klavoxInjected) return;
    document.documentElement.dataset.klavoxInjected = '1';
    const script = document.createElement('script');
    script.src = chrome.runtime.getURL('klavox.js');
    (document.head || document.documentElement).appendChild(script);
  }
  if (document.querySelector(wanted)) {
    inject();
    return;
  }
  // Pages that add their players later get the script when the first one appears.
  const observer = new MutationObserver(() => {
    if (document.querySelector(wanted)) {
      observer.disconnect();
      inject();
    }
  });
  observer.observe(document.documentElement, { childList: true, subtree: true });
})();
