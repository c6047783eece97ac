(function () {
  var errors = [];
  function note(text) {
    errors.push(text);
    document.body.setAttribute('data-errors', errors.join(' | '));
  }
  window.onerror = function (message, source, line) { note(message + ' (line ' + line + ')'); };
  window.addEventListener('unhandledrejection', function (event) { note(String(event.reason)); });
})();
