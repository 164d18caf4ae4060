// Reports the cursor shape the page wants under the pointer: its CSS cursor, else the hand over
// links and the I-beam over text, as a native browser would show them.
(function () {
  var last = '';
  function kind(t) {
    if (!(t instanceof Element)) return 'default';
    var c = getComputedStyle(t).cursor;
    if (c && c !== 'auto') return c;
    if (t.closest('a[href],area[href]')) return 'pointer';
    if (t.isContentEditable || t.matches('textarea,input:not([type]),input[type=text],input[type=search],' +
        'input[type=email],input[type=url],input[type=password],input[type=number],input[type=tel]')) return 'text';
    for (var n = t.firstChild; n; n = n.nextSibling)
      if (n.nodeType === 3 && n.nodeValue.trim()) return 'text';
    return 'default';
  }
  addEventListener('mousemove', function (e) {
    var k = kind(e.target);
    if (k !== last && typeof window.taveskCursor === 'function') { last = k; window.taveskCursor(k); }
  }, true);
})();
