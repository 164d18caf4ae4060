// Reports the document's title as it changes: the browser's target events name a page after its
// address and do not follow titles a script sets.
(function () {
  var last = null;
  function report() {
    var t = document.title;
    if (t !== last && typeof window.taveskTitle === 'function') { last = t; window.taveskTitle(t); }
  }
  new MutationObserver(report).observe(document, { subtree: true, childList: true, characterData: true });
})();
