// The selected text of the focused field, or of the page; with cut true the selection is deleted
// as well. The runtime appends the argument list: (function (cut) { ... })(true).
(function (cut) {
  var e = document.activeElement, text = '';
  if (e && (e.tagName === 'INPUT' || e.tagName === 'TEXTAREA') && typeof e.selectionStart === 'number')
    text = e.value.substring(e.selectionStart, e.selectionEnd);
  else
    text = String(window.getSelection());
  if (cut && text) document.execCommand('delete');
  return text;
})
