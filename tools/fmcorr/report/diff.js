(function () {
  'use strict';
  // The page of `fmcorr diff --report`: the count of each class of change,
  // the totals, then the changed records with a tab per class and a sort.
  // The class and the sort live in the address (#class=WORD&sort=KEY), so
  // that a view can be linked to and reloaded.
  var data = JSON.parse(document.getElementById('report-data').textContent);
  var page = document.getElementById('page');
  var SORTS = [['csn', 'CSN'], ['kind', 'kind'], ['ne', 'NE'], ['class', 'class']];

  // An element: attributes by name ('text' sets its text), then children.
  function el(tag, attributes, children) {
    var node = document.createElement(tag);
    for (var name in attributes || {}) {
      var value = attributes[name];
      if (value === undefined || value === null || value === false) continue;
      if (name === 'text') node.textContent = String(value);
      else node.setAttribute(name, value === true ? '' : String(value));
    }
    (children || []).forEach(function (child) {
      if (child !== null && child !== undefined) node.appendChild(typeof child === 'object' ? child : document.createTextNode(String(child)));
    });
    return node;
  }
  function number(n) { return Number(n).toLocaleString('en-US'); }
  function plural(n, one, many) { return number(n) + ' ' + (n === 1 ? one : many); }
  function section(title, children) { return el('section', {}, [el('h2', { text: title })].concat(children)); }
  function numberCell(value) { return el('td', { class: 'number', text: number(value) }); }

  // The view asked for in the address; anything unknown is the default.
  function view() {
    var asked = { class: 'all', sort: 'csn' };
    location.hash.replace(/^#/, '').split('&').forEach(function (part) {
      var at = part.indexOf('=');
      if (at < 0) return;
      var value;
      try { value = decodeURIComponent(part.substring(at + 1)); } catch (e) { value = part.substring(at + 1); }
      asked[part.substring(0, at)] = value;
    });
    var known = data.classes.some(function (c) { return c.word === asked.class; });
    if (!known) asked.class = 'all';
    if (!SORTS.some(function (s) { return s[0] === asked.sort; })) asked.sort = 'csn';
    return asked;
  }
  function go(changes) {
    var next = view();
    for (var name in changes) next[name] = changes[name];
    location.hash = 'class=' + encodeURIComponent(next.class) + '&sort=' + encodeURIComponent(next.sort);
  }

  document.getElementById('subtitle').textContent = 'old rules ' + data.oldRules + ', new rules ' + data.newRules +
    ', over ' + data.alarms;
  page.textContent = '';

  // ---- Summary: the classes, the totals, the rules ---------------------------
  var rank = {};
  data.classes.forEach(function (c, i) { rank[c.word] = i; });
  var classRows = data.classes.map(function (c) {
    return el('tr', { 'data-class': c.word }, [el('td', {}, [el('code', { text: c.word })]), el('td', { text: c.title }),
      el('td', { class: 'number', 'data-class-alarms': c.word, 'data-value': c.alarms, text: number(c.alarms) })]);
  });
  var classTable = el('table', { class: 'list classes' }, [el('tr', {}, [el('th', { text: 'class' }),
    el('th', { text: 'what changed' }), el('th', { class: 'number', text: 'alarms' })])].concat(classRows));
  var totals = el('table', { class: 'list totals' }, [el('tr', {}, [el('th', { text: '' }),
    el('th', { class: 'number', text: 'old' }), el('th', { class: 'number', text: 'new' }), el('th', { class: 'number', text: 'change' })])]
    .concat(data.totals.map(function (row) {
      var change = row.new - row.old;
      return el('tr', {}, [el('td', { text: row.name }), numberCell(row.old), numberCell(row.new),
        el('td', { class: 'number', text: change ? (change > 0 ? '+' : '') + number(change) : '' })]);
    })));
  var rules = data.rules.length ? el('table', { class: 'list rules' }, [el('tr', {}, [el('th', { text: 'rule' }),
    el('th', { class: 'number', text: 'old' }), el('th', { class: 'number', text: 'new' })])].concat(data.rules.map(function (row) {
      return el('tr', {}, [el('td', { text: 'rule ' + row.rule }), numberCell(row.old), numberCell(row.new)]);
    }))) : el('p', { class: 'note', text: 'every rule fires on as many alarms as before' });
  page.appendChild(section('Summary', [
    el('p', { id: 'changed-count', 'data-value': data.changedAlarms,
      text: number(data.changedAlarms) + ' of ' + plural(data.alarmCount, 'alarm changes', 'alarms change') }),
    el('p', { class: 'note', text: 'Each alarm is counted once, under the first class that applies.' }),
    classTable,
    el('div', { class: 'columns' }, [el('div', {}, [el('h3', { text: 'totals' }), totals]),
      el('div', {}, [el('h3', { text: 'alarms each rule fired on, where it differs' }), rules])])]));

  // ---- The changed records ----------------------------------------------------
  var parts = [];
  var tabs = el('div', { class: 'tabs', role: 'tablist' }, [el('button', { type: 'button', 'data-tab': 'all',
    text: 'all ' + number(data.changedAlarms) })].concat(data.classes.filter(function (c) { return c.alarms > 0; })
    .map(function (c) {
      return el('button', { type: 'button', 'data-tab': c.word, title: c.title, text: c.word + ' ' + number(c.alarms) });
    })));
  tabs.addEventListener('click', function (event) {
    var tab = event.target.closest('button');
    if (tab) go({ class: tab.getAttribute('data-tab') });
  });
  var sort = el('select', { id: 'sort', 'aria-label': 'sort by' }, SORTS.map(function (s) {
    return el('option', { value: s[0], text: s[1] });
  }));
  sort.addEventListener('change', function () { go({ sort: sort.value }); });
  var status = el('p', { id: 'filter-status', class: 'note' });
  parts.push(tabs, el('div', { class: 'sort' }, [el('label', { for: 'sort', text: 'sort by ' }), sort]), status);
  if (data.rowsLeftOut) {
    parts.push(el('p', { class: 'note warn', text: 'Too many changes to list: ' + number(data.rows.length) +
      ' records are listed, the most important classes first, ' + number(data.rowsLeftOut) + ' more are not' +
      (data.cutAtBytes ? ' (the records listed are cut at ' + plural(data.cutAtBytes, 'byte', 'bytes') +
        ' of the page\'s data).' : '.') }));
  }

  var head = el('tr', {}, ['csn', 'class', 'kind', 'NE', 'record', 'old outcome', 'new outcome', 'old level', 'new level',
    'old: handed back after', 'new: handed back after', 'old correlation ID', 'new correlation ID'].map(function (name) {
    return el('th', { text: name });
  }));
  function plain(value) { return value === undefined || value === null ? '' : String(value); }
  function seconds(value) { return value === undefined || value === null ? '' : value + ' s'; }
  var rows = data.rows.map(function (row, index) {
    var was = row.old || {}, is = row.new || {};
    function pair(field, show) {
      var before = was[field], after = is[field];
      var changed = JSON.stringify(before) !== JSON.stringify(after);
      return [el('td', { class: changed ? 'changed' : null, text: show(before) }),
        el('td', { class: changed ? 'changed' : null, text: show(after) })];
    }
    var node = el('tr', { class: 'change', 'data-csn': row.csn, 'data-class': row.class, 'data-kind': row.kind,
      'data-ne': row.ne, title: row.changes.join('; ') },
    [el('td', { text: row.csn }), el('td', { class: 'nowrap', text: row.class }), el('td', { class: 'nowrap', text: row.kind }),
      el('td', { class: 'nowrap', text: row.ne }), el('td', { text: row.record })]
      .concat(pair('outcome', plain), pair('level', plain), pair('after', seconds), pair('corrId', plain)));
    return { node: node, row: row, index: index };
  });
  // Kinds "group/alarm" by their numbers; an alarm's records stay together, in order.
  function kindKey(kind) { return (kind || '').split('/').map(Number); }
  function compare(a, b, key) {
    var x, y;
    if (key === 'kind') { x = kindKey(a.row.kind); y = kindKey(b.row.kind); }
    else if (key === 'ne') { x = a.row.ne || ''; y = b.row.ne || ''; }
    else if (key === 'class') { x = rank[a.row.class]; y = rank[b.row.class]; }
    else { x = 0; y = 0; }
    if (Array.isArray(x)) {
      for (var i = 0; i < Math.max(x.length, y.length); ++i) if ((x[i] || 0) !== (y[i] || 0)) return (x[i] || 0) - (y[i] || 0);
    } else if (x !== y) {
      return x < y ? -1 : 1;
    }
    return a.row.csn - b.row.csn || a.index - b.index;
  }
  var body = el('tbody');
  var table = el('table', { class: 'list changes', id: 'changes' }, [el('thead', {}, [head]), body]);
  parts.push(data.rows.length ? el('div', { class: 'wide' }, [table]) : el('p', { class: 'note', text: 'no alarm changes' }));
  page.appendChild(section('Alarms whose outcome changed, old beside new', parts));

  function draw() {
    var asked = view();
    sort.value = asked.sort;
    Array.prototype.forEach.call(tabs.children, function (tab) {
      tab.setAttribute('aria-selected', tab.getAttribute('data-tab') === asked.class ? 'true' : 'false');
    });
    var sorted = rows.slice().sort(function (a, b) { return compare(a, b, asked.sort); });
    var shownAlarms = {}, shown = 0;
    sorted.forEach(function (entry) {
      var visible = asked.class === 'all' || entry.row.class === asked.class;
      if (visible) entry.node.removeAttribute('hidden');
      else entry.node.setAttribute('hidden', '');
      if (visible) { shownAlarms[entry.row.csn] = true; ++shown; }
      body.appendChild(entry.node);
    });
    var alarms = Object.keys(shownAlarms).length;
    var total = asked.class === 'all' ? data.changedAlarms :
      data.classes[rank[asked.class]].alarms;
    var title = asked.class === 'all' ? 'every class' : asked.class + ' (' + data.classes[rank[asked.class]].title + ')';
    status.setAttribute('data-alarms', alarms);
    status.textContent = plural(alarms, 'alarm', 'alarms') + ' (' + plural(shown, 'record', 'records') + ') of ' +
      title + ' listed' + (alarms < total ? ', of ' + number(total) : '') + ', by ' +
      SORTS.filter(function (s) { return s[0] === asked.sort; })[0][1];
  }
  window.addEventListener('hashchange', draw);
  draw();
  document.body.setAttribute('data-ready', '1');
})();
