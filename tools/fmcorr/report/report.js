(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('report-data').textContent);
  var page = document.getElementById('page');
  var SVG = 'http://www.w3.org/2000/svg';
  var COLORS = ['#2f6fdf', '#e0782d', '#2e9e5b', '#a142c9', '#c9384c', '#7a8494', '#18a3b0', '#b59a12'];

  // An element: attributes by name ('text' sets its text), then children.
  function el(tag, attributes, children) {
    var node = document.createElement(tag);
    setAll(node, attributes);
    append(node, children);
    return node;
  }
  function svg(tag, attributes, children) {
    var node = document.createElementNS(SVG, tag);
    setAll(node, attributes);
    append(node, children);
    return node;
  }
  function setAll(node, attributes) {
    for (var name in attributes || {}) {
      var value = attributes[name];
      if (value === undefined || value === null || value === false) continue;
      if (name === 'text') node.textContent = String(value);
      else node.setAttribute(name, value === true ? '' : String(value));
    }
  }
  function append(node, children) {
    if (children === undefined || children === null) return;
    if (!Array.isArray(children)) children = [children];
    children.forEach(function (child) {
      if (child === null || child === undefined) return;
      node.appendChild(typeof child === 'object' ? child : document.createTextNode(String(child)));
    });
  }
  function number(n) { return Number(n).toLocaleString('en-US'); }
  function plural(n, one, many) { return number(n) + ' ' + (n === 1 ? one : many); }
  function clock(second) { return new Date(second * 1000).toISOString().substring(11, 19); }
  function date(second) { return new Date(second * 1000).toISOString().substring(0, 10); }
  function section(title, children) { return el('section', {}, [el('h2', { text: title })].concat(children)); }
  function figureTable(rows) {
    return el('table', { class: 'figures' }, rows.map(function (row) {
      return el('tr', {}, [el('th', { text: row[0] }),
        el('td', { class: 'number', 'data-figure': row[2], 'data-value': row[1], text: number(row[1]) }),
        el('td', { class: 'note', text: row[3] || '' })]);
    }));
  }
  // The step between an axis's ticks, 1, 2 or 5 times a power of ten (whole
  // numbers: every series counts something), for about four ticks up to `top`.
  function tickStep(top) {
    var rough = Math.max(top / 4, 1);
    var power = Math.pow(10, Math.floor(Math.log10(rough)));
    var steps = [1, 2, 5, 10];
    for (var i = 0; i < steps.length; ++i) if (steps[i] * power >= rough) return steps[i] * power;
    return 10 * power;
  }

  // A chart drawn at the width it is shown at, so that its text keeps its
  // size on a narrow screen; drawn again when the window is resized.
  var charts = [];
  function chartWidth(node) {
    return Math.max(280, Math.round((node && node.clientWidth) || page.clientWidth || 1000));
  }
  function responsive(className, draw) {
    var holder = el('div', { class: 'chart ' + className });
    holder.redraw = function () {
      holder.textContent = '';
      append(holder, draw(chartWidth(holder.parentNode ? holder : null)));
    };
    charts.push(holder);
    return holder;
  }
  function drawCharts() { charts.forEach(function (holder) { holder.redraw(); }); }
  var resizing = null;
  window.addEventListener('resize', function () {
    clearTimeout(resizing);
    resizing = setTimeout(drawCharts, 150);
  });
  // Text cut to about the characters that fit in `pixels` at the charts' size.
  function fitted(text, pixels) {
    var most = Math.max(4, Math.floor(pixels / 6.5));
    return text.length <= most ? text : text.substring(0, most - 1) + '\u2026';
  }

  // Horizontal bars: rows of [label, value, name]; the name, when there is
  // one, above its bar.
  function barChart(rows, unit) {
    return responsive('bars', function (width) {
      var left = 72, right = 64, bar = 16, gap = 6, named = rows.some(function (row) { return row[2]; });
      var line = bar + gap + (named ? 15 : 0);
      var top = Math.max.apply(null, rows.map(function (row) { return row[1]; }).concat([1]));
      var height = rows.length * line + gap;
      var chart = svg('svg', { viewBox: '0 0 ' + width + ' ' + height, width: width, height: height, role: 'img', 'aria-label': unit });
      rows.forEach(function (row, i) {
        var y = gap + i * line + (named ? 15 : 0);
        var length = Math.max(1, (width - left - right) * row[1] / top);
        var title = row[0] + (row[2] ? ' \'' + row[2] + '\'' : '') + ': ' + number(row[1]) + ' ' + unit;
        if (row[2]) chart.appendChild(svg('text', { x: left, y: y - 4, class: 'name', text: fitted(row[2], width - left) }));
        chart.appendChild(svg('text', { x: left - 8, y: y + bar - 4, 'text-anchor': 'end', text: row[0] }));
        chart.appendChild(svg('rect', { x: left, y: y, width: length, height: bar, fill: COLORS[0], rx: 2 },
          svg('title', { text: title })));
        chart.appendChild(svg('text', { x: left + length + 6, y: y + bar - 4, text: number(row[1]) }));
      });
      return chart;
    });
  }

  // Lines over the timeline's buckets: series of {name, values, area, dashed}
  // (an area is filled under its line, so that a line drawn over it leaves it
  // seen); `line` a level marked across the chart ({value, label}).
  function lineChart(timeline, series, options) {
    var legend = el('div', { class: 'legend' }, series.map(function (line, n) {
      return el('span', { class: line.dashed ? 'dashed' : null, style: '--swatch: ' + COLORS[n % COLORS.length], text: line.name });
    }));
    var readout = el('div', { class: 'readout' });
    var drawn = responsive('lines', function (width) {
      var height = width < 600 ? 200 : 220, left = 56, right = 12, top = 12, bottom = 26;
      var count = series.length ? series[0].values.length : 0;
      var highest = 0;
      series.forEach(function (line) { line.values.forEach(function (v) { if (v > highest) highest = v; }); });
      if (options.line && highest >= options.line.value / 2) highest = Math.max(highest, options.line.value);
      var step = tickStep(highest * 1.05);
      var yTop = step * Math.max(1, Math.ceil(highest * 1.05 / step));
      var plotWidth = width - left - right, plotHeight = height - top - bottom;
      function x(i) { return left + (count <= 1 ? 0 : plotWidth * i / (count - 1)); }
      function y(v) { return top + plotHeight * (1 - v / yTop); }
      var chart = svg('svg', { viewBox: '0 0 ' + width + ' ' + height, width: width, height: height, role: 'img',
        'aria-label': options.title });
      for (var value = 0; value <= yTop; value += step) {
        chart.appendChild(svg('line', { class: value ? 'grid' : 'axis', x1: left, x2: width - right, y1: y(value), y2: y(value) }));
        chart.appendChild(svg('text', { x: left - 6, y: y(value) + 4, 'text-anchor': 'end', text: number(value) }));
      }
      // A clock label takes about 60 pixels: as many as fit, at most seven.
      var ticks = Math.min(count, 7, Math.max(2, Math.floor(plotWidth / 90)));
      for (var k = 0; k < ticks; ++k) {
        var index = ticks === 1 ? 0 : Math.round((count - 1) * k / (ticks - 1));
        chart.appendChild(svg('text', { x: x(index), y: height - 8, 'text-anchor': k === 0 ? 'start' : k === ticks - 1 ? 'end' : 'middle',
          text: clock(timeline.start + index * timeline.step) }));
      }
      if (options.line && options.line.value <= yTop) {
        chart.appendChild(svg('line', { class: 'ceiling', x1: left, x2: width - right, y1: y(options.line.value), y2: y(options.line.value) }));
        chart.appendChild(svg('text', { x: width - right - 4, y: y(options.line.value) - 5, 'text-anchor': 'end', text: options.line.label }));
      }
      series.forEach(function (line, n) {
        var points = line.values.map(function (v, i) { return x(i).toFixed(1) + ',' + y(v).toFixed(1); });
        if (points.length === 1) points.push((width - right) + ',' + y(line.values[0]).toFixed(1));
        var color = COLORS[n % COLORS.length];
        if (line.area && points.length) {
          var last = points[points.length - 1].split(',')[0], first = points[0].split(',')[0];
          chart.appendChild(svg('polygon', { points: first + ',' + y(0) + ' ' + points.join(' ') + ' ' + last + ',' + y(0),
            fill: color, 'fill-opacity': 0.18, stroke: 'none', class: 'area' }));
        }
        chart.appendChild(svg('polyline', { points: points.join(' '), fill: 'none', stroke: color,
          'stroke-width': line.area ? 2.5 : 1.5, 'stroke-dasharray': line.dashed ? '5 3' : null,
          'stroke-linejoin': 'round', class: 'series', 'data-series': line.name }));
      });
      var cursor = svg('line', { class: 'cursor', y1: top, y2: top + plotHeight, x1: -10, x2: -10 });
      chart.appendChild(cursor);
      chart.addEventListener('mousemove', function (event) {
        var box = chart.getBoundingClientRect();
        var at = (event.clientX - box.left) * width / box.width;
        var i = Math.max(0, Math.min(count - 1, Math.round((at - left) / plotWidth * (count - 1))));
        if (!count) return;
        cursor.setAttribute('x1', x(i));
        cursor.setAttribute('x2', x(i));
        readout.textContent = clock(timeline.start + i * timeline.step) + '   ' + series.map(function (line) {
          return line.name + ' ' + number(line.values[i]);
        }).join('   ');
      });
      return chart;
    });
    return el('div', { class: 'chart-block' }, [el('h3', { text: options.title }), drawn, legend, readout]);
  }

  // ---- The replay report ----------------------------------------------------

  // A rule by its ID, with the name its author gave it beside it.
  function ruleName(rule) { return (data.ruleNames && data.ruleNames[String(rule)]) || ''; }
  function ruleLabel(rule) { var name = ruleName(rule); return 'rule ' + rule + (name ? ' \'' + name + '\'' : ''); }

  function replayReport() {
    var summary = data.summary, forest = data.forest, timeline = data.timeline;
    var started = timeline.read.length ? 'clock ' + date(timeline.start) + ' ' + clock(timeline.start) + ' UTC' : 'no alarms';
    document.getElementById('subtitle').textContent = started + (summary.wallSeconds ?
      ', replayed in ' + summary.wallSeconds.toFixed(2) + ' s' : '');
    page.textContent = '';
    page.appendChild(summarySection(summary, forest));
    page.appendChild(timelineSection(summary, timeline));
    page.appendChild(forestSection(forest));
    drawCharts();
  }

  function summarySection(summary, forest) {
    var figures = figureTable([
      ['alarms read', summary.read, 'read'],
      ['records handed back', summary.handedBack, 'handedBack'],
      ['masked', summary.masked, 'masked'],
      ['discarded', summary.discarded, 'discarded'],
      ['clear records added', summary.clearsAdded, 'clearsAdded'],
      ['level changes', summary.levelChanges, 'levelChanges'],
      ['skipped, engine full', summary.engineFull, 'engineFull',
        summary.engineFull ? 'uncorrelated: their engine held its ceiling of facts' : ''],
      ['rule firings', summary.firings, 'firings', plural(summary.rulesFired, 'rule fired', 'rules fired')],
      ['correlation roots', forest.roots, 'roots', 'alarms that masked others and were not masked themselves']
    ]);
    var rules = data.busiestRules.map(function (rule) { return ['rule ' + rule[0], rule[1], ruleName(rule[0])]; });
    var busiest = el('div', {}, [el('h3', { text: 'busiest rules (firings)' }),
      rules.length ? barChart(rules, 'firings') : el('p', { class: 'note', text: 'no rule fired' }),
      data.otherRules.rules ? el('p', { class: 'note', text: plural(data.otherRules.rules, 'more rule', 'more rules') +
        ' fired ' + number(data.otherRules.firings) + ' times' }) : null]);
    return section('Summary', el('div', { class: 'columns' }, [el('div', {}, figures), busiest]));
  }

  function timelineSection(summary, timeline) {
    if (!timeline.read.length && !timeline.handedBack.length) {
      return section('Timeline', el('p', { class: 'note', text: 'no alarm was read' }));
    }
    var per = timeline.step === 1 ? 'per second' : 'per ' + timeline.step + ' seconds';
    var parts = [];
    if (timeline.step > 1) {
      parts.push(el('p', { class: 'note', text: 'The replay spans too many seconds to draw one by one: each point is ' +
        timeline.step + ' seconds of clock (alarms summed, facts the most held).' }));
    }
    parts.push(lineChart(timeline, [{ name: 'read', values: timeline.read, area: true },
      { name: 'handed back', values: timeline.handedBack, dashed: true }],
      { title: 'alarms ' + per }));
    var engines = timeline.facts.map(function (values, engine) { return { name: 'engine ' + engine, values: values }; });
    var ceiling = timeline.factsCeiling;
    parts.push(lineChart(timeline, engines, {
      title: 'facts held per engine (peak ' + number(timeline.factsPeak) + ', ceiling ' + number(ceiling) + ')',
      line: { value: ceiling, label: 'ceiling ' + number(ceiling) + ' facts' } }));
    if (summary.engineFull) {
      parts.push(el('p', { class: 'note warn', text: plural(summary.engineFull, 'alarm', 'alarms') +
        ' skipped correlation because their engine held its ceiling of facts.' }));
    }
    var masked = timeline.maskedRules.map(function (rule, i) { return { name: ruleLabel(rule), values: timeline.masked[i] }; });
    if (timeline.maskedOthers) masked.push({ name: 'other rules', values: timeline.masked[timeline.masked.length - 1] });
    if (masked.length) parts.push(lineChart(timeline, masked, { title: 'alarms masked ' + per + ', by rule' }));
    return section('Timeline', parts);
  }

  // ---- The correlation forest ----

  function describe(csn) { return data.forest.alarms[String(csn)] || null; }
  function when(alarm) {
    if (!alarm) return '';
    var back = alarm.handedBack / 1000;
    return 'arrived ' + clock(alarm.arrived) + ', handed back ' + clock(Math.floor(back)) +
      ' (+' + Math.max(0, Math.round(back - alarm.arrived)) + ' s)';
  }

  function forestSection(forest) {
    var parts = [];
    if (!forest.roots) {
      parts.push(el('p', { class: 'note', text: 'no alarm was masked' }));
    } else {
      parts.push(el('p', { class: 'note', text: plural(forest.roots, 'root', 'roots') + ', the largest first. ' +
        'Open a root for the alarms masked under it; an alarm indented further is masked under the one above it. ' +
        'A CSN searched for is answered with its outcome, whether or not its root is listed.' }));
    }
    if (forest.rest) {
      var byRule = forest.rest.byRule.map(function (rule) {
        return (rule[0] ? ruleLabel(rule[0]) : 'rule unknown') + ': ' + number(rule[1]);
      }).join(', ');
      parts.push(el('p', { class: 'note warn rest', 'data-roots': forest.rest.roots, 'data-masked': forest.rest.masked,
        text: 'Too many roots to list: the ' + number(forest.listed.length) + ' largest are listed; the other ' +
          plural(forest.rest.roots, 'root', 'roots') + ', with ' + plural(forest.rest.masked, 'masked alarm', 'masked alarms') +
          ' under them, are only counted (' + byRule + ').' }));
    }
    if (forest.cutAtBytes) {
      parts.push(el('p', { class: 'note warn cut', 'data-bytes': forest.cutAtBytes,
        text: 'The alarms listed are cut at ' + (forest.cutAtBytes >= 1048576 ? number(Math.round(forest.cutAtBytes / 1048576)) +
          ' MiB' : plural(forest.cutAtBytes, 'byte', 'bytes')) + ' of the page\'s data, ' +
          'to keep the page quick to open: the roots and alarms past it are counted, not listed.' }));
    }
    var input = el('input', { type: 'search', id: 'search', placeholder: 'CSN, NE or FDN, or "rule 102"',
      'aria-label': 'search the alarms and the forest' });
    var status = el('span', { class: 'note', id: 'search-status' });
    var answer = el('div', { id: 'search-answer', hidden: true });
    parts.push(el('div', { class: 'search' }, [input, status]), answer);
    var list = el('div', { id: 'forest' });
    var roots = forest.listed.map(function (root) { return rootElement(root, list); });
    parts.push(list);

    var index = forestIndex(forest);
    function apply(query, fromInput) {
      status.textContent = search(query.trim(), roots, index, forest, answer);
      if (fromInput) history.replaceState(null, '', query.trim() ? '#search=' + encodeURIComponent(query.trim()) : '#');
    }
    var timer = null;
    input.addEventListener('input', function () {
      clearTimeout(timer);
      timer = setTimeout(function () { apply(input.value, true); }, 200);
    });
    function fromAddress() {
      var match = /^#search=(.*)$/.exec(location.hash);
      input.value = match ? decodedOrAsWritten(match[1]) : '';
      apply(input.value, false);
    }
    window.addEventListener('hashchange', fromAddress);
    fromAddress();
    return section('Correlation forest', parts);
  }

  function rootElement(root, list) {
    var alarm = describe(root.csn);
    var head = el('summary', {}, [el('b', { text: 'csn ' + root.csn }), '  ',
      alarm ? alarm.kind + '  ' + alarm.ne + (alarm.fdn && alarm.fdn !== alarm.ne ? '  ' + alarm.fdn : '') : '',
      '  ', el('span', { class: 'size', text: '[' + number(root.size) + ' masked]  ' + when(alarm) })]);
    var node = el('details', { class: 'root', 'data-csn': root.csn }, head);
    node.root = root;
    node.addEventListener('toggle', function () { if (node.open) fill(node); });
    list.appendChild(node);
    return node;
  }

  // The table of a root's masked alarms, made when it is first opened.
  function fill(node) {
    if (node.filled) return;
    node.filled = true;
    var root = node.root;
    var rows = root.masked.map(function (entry) {
      var alarm = describe(entry[0]) || {};
      return el('tr', { 'data-csn': entry[0] }, [
        el('td', { style: 'padding-left: ' + (entry[2] - 1) * 18 + 'px', text: (entry[2] > 1 ? '\u2514 ' : '') + 'csn ' + entry[0] }),
        el('td', { class: 'rule', text: entry[1] ? ruleLabel(entry[1]) : '' }),
        el('td', { text: alarm.kind || '' }), el('td', { text: alarm.ne || '' }),
        el('td', { class: 'fdn', text: alarm.fdn || '' }),
        el('td', { text: alarm.arrived !== undefined ? clock(alarm.arrived) : '' }),
        el('td', { text: alarm.handedBack !== undefined ? clock(Math.floor(alarm.handedBack / 1000)) : '' })]);
    });
    var table = el('table', { class: 'list masked' }, [el('tr', {}, ['masked alarm', 'by', 'group/alarm', 'NE', 'FDN',
      'arrived', 'handed back'].map(function (name) { return el('th', { text: name }); }))].concat(rows));
    node.appendChild(el('div', { class: 'scroll' }, table));
    markHits(node);
    if (root.more) {
      node.appendChild(el('p', { class: 'note', text: plural(root.more, 'more alarm', 'more alarms') +
        ' under this root are not listed.' }));
    }
  }

  // Which listed roots hold each CSN, rule and text.
  function forestIndex(forest) {
    var byCsn = {}, byRule = {}, texts = [];
    forest.listed.forEach(function (root, i) {
      function note(map, key) { (map[key] = map[key] || []).indexOf(i) < 0 && map[key].push(i); }
      note(byCsn, root.csn);
      var text = [];
      [root.csn].concat(root.masked.map(function (entry) { return entry[0]; })).forEach(function (csn) {
        var alarm = describe(csn);
        if (alarm) text.push(alarm.ne.toLowerCase(), alarm.fdn.toLowerCase());
      });
      root.masked.forEach(function (entry) { note(byCsn, entry[0]); if (entry[1]) note(byRule, entry[1]); });
      texts.push(text.join('\n'));
    });
    return { byCsn: byCsn, byRule: byRule, texts: texts };
  }

  // Whether a masked alarm ([csn, rule, depth]) is one the search looks for.
  var searchHit = null;
  function markHits(node) {
    if (!searchHit) return;
    node.querySelectorAll('tr[data-csn]').forEach(function (row) {
      if (searchHit(node.root.masked[row.rowIndex - 1])) row.classList.add('hit');
    });
  }

  // Shows the roots the query finds (all of them for none); says what it found.
  // An address typed or cut short may hold a '%' that escapes nothing: such
  // text is searched for as it is written.
  function decodedOrAsWritten(text) {
    try {
      return decodeURIComponent(text);
    } catch (malformed) {
      return text;
    }
  }

  function search(query, roots, index, forest, answer) {
    answer.textContent = '';
    answer.hidden = true;
    answer.removeAttribute('data-csn');
    answer.removeAttribute('data-outcomes');
    roots.forEach(function (node) {
      node.classList.remove('hit');
      node.querySelectorAll('tr.hit').forEach(function (row) { row.classList.remove('hit'); });
    });
    searchHit = null;
    if (!query) {
      roots.forEach(function (node) { node.hidden = false; });
      return plural(roots.length, 'root', 'roots') + ' listed';
    }
    var found, what, csn = null, rule = null;
    var rulePattern = /^rule\s*(\d+)$/i.exec(query);
    if (/^\d+$/.test(query)) {
      csn = query;
      found = index.byCsn[csn] || [];
      what = 'csn ' + csn;
    } else if (rulePattern) {
      rule = Number(rulePattern[1]);
      found = index.byRule[rule] || [];
      what = 'alarms masked by rule ' + rule;
    } else {
      var needle = query.toLowerCase();
      found = [];
      index.texts.forEach(function (text, i) { if (text.indexOf(needle) >= 0) found.push(i); });
      what = '"' + query + '"';
    }
    searchHit = function (entry) {
      var alarm = describe(entry[0]);
      return csn !== null ? String(entry[0]) === csn : rule !== null ? entry[1] === rule :
        !!alarm && (alarm.ne + '\n' + alarm.fdn).toLowerCase().indexOf(query.toLowerCase()) >= 0;
    };
    var shown = {};
    found.forEach(function (i) { shown[i] = true; });
    var open = found.length <= 20;
    roots.forEach(function (node, i) {
      node.hidden = !shown[i];
      if (!shown[i]) return;
      if (open) { fill(node); node.open = true; }
      if (csn !== null && String(node.root.csn) === csn) node.classList.add('hit');
      if (node.filled) markHits(node);
    });
    if (found.length === 1) {
      var first = roots[found[0]];
      var target = first.querySelector('tr.hit') || first;
      if (target.scrollIntoView) target.scrollIntoView({ block: 'center' });
    }
    var where = found.length ? plural(found.length, 'root', 'roots') + ' listed' + (open ? '' : ' (open one to see its alarms)') : '';
    if (csn !== null) {
      var outcome = alarmOutcome(Number(csn));
      showOutcome(answer, csn, outcome);
      var masked = outcome.classes.indexOf('masked') >= 0;
      if (!found.length && masked) {
        where = 'its tree is not listed: the page lists the largest trees';
      }
      return what + ': ' + outcome.summary + (where ? '; ' + where : '');
    }
    if (!found.length) {
      var partly = forest.rest || forest.listed.some(function (root) { return root.more > 0; });
      return what + ': in no root listed' + (partly ? ' (the report lists only part of the forest)' : '');
    }
    return what + ': ' + where;
  }

  // ---- Every alarm's outcome ----

  // The columns of data.outcomes, decoded once: CSNs ascending, each alarm's
  // letter of flags, arrival, seconds to its end, and its masks and discards.
  var FLAGS = { handedBack: 1, masked: 2, discarded: 4, levelChanged: 8, engineFull: 16 };
  var outcomes = null;
  function outcomeTable() {
    if (outcomes) return outcomes;
    var columns = data.outcomes;
    function numbers(text) { return text ? text.split(',').map(Number) : []; }
    var csnSteps = numbers(columns.csn), arrivedSteps = numbers(columns.arrived), count = csnSteps.length;
    var csns = new Array(count), arrived = new Array(count), csn = 0, at = 0, i;
    for (i = 0; i < count; ++i) {
      csn += csnSteps[i];
      at += arrivedSteps[i];
      csns[i] = csn;
      arrived[i] = at;
    }
    var masks = {}, masking = {}, discards = {}, row = 0, flat = numbers(columns.masks);
    for (i = 0; i + 2 < flat.length; i += 3) {
      row += flat[i];
      var under = csns[row] - flat[i + 1];
      (masks[row] = masks[row] || []).push([under, flat[i + 2]]);  // [the alarm's CSN, rule]
      masking[under] = (masking[under] || 0) + 1;
    }
    flat = numbers(columns.discards);
    row = 0;
    for (i = 0; i + 1 < flat.length; i += 2 + flat[i + 1]) {
      row += flat[i];
      discards[row] = flat.slice(i + 2, i + 2 + flat[i + 1]);
    }
    outcomes = { csns: csns, arrived: arrived, after: numbers(columns.after), masks: masks, masking: masking,
      discards: discards };
    return outcomes;
  }
  function indexOf(table, csn) {
    var low = 0, high = table.csns.length - 1;
    while (low <= high) {
      var middle = (low + high) >> 1;
      if (table.csns[middle] === csn) return middle;
      if (table.csns[middle] < csn) low = middle + 1; else high = middle - 1;
    }
    return -1;
  }
  function atClock(second) { return date(second) + ' ' + clock(second); }

  // What became of `csn`: {classes, summary, rows: [[class, heading, text]]}.
  function alarmOutcome(csn) {
    var columns = data.outcomes, table = outcomeTable(), i = indexOf(table, csn);
    if (i < 0) {
      if (columns.held < columns.count && (columns.lastCsn === null || csn > columns.lastCsn)) {
        var beyond = 'beyond what this page holds: its table of outcomes holds the ' + number(columns.held) +
          ' alarms of the lowest CSNs' + (columns.lastCsn !== null ? ' (up to csn ' + columns.lastCsn + ')' : '') +
          ' of the ' + number(columns.count) + ' read';
        return { classes: ['beyond-page'], summary: 'beyond what this page holds', rows: [['beyond-page', 'not known', beyond]] };
      }
      return { classes: ['not-in-input'], summary: 'not in the input',
        rows: [['not-in-input', 'not read', 'no alarm with this CSN was read']] };
    }
    var flags = columns.code.charCodeAt(i) - 65, arrived = table.arrived[i], after = table.after[i];
    var rows = [['read', 'arrived', atClock(arrived) + ' UTC']], words = [];
    function row(kind, heading, text) { rows.push([kind, heading, text]); words.push(heading); }
    if (flags & FLAGS.engineFull) row('engine-full', 'skipped, engine full', 'not correlated: its engine held its ceiling of facts');
    (table.masks[i] || []).forEach(function (mask) {
      var roots = rootsAbove(mask[0]);
      row('masked', 'masked', 'under csn ' + mask[0] + ' by ' + ruleLabel(mask[1]) +
        (roots.length && (roots.length > 1 || roots[0] !== mask[0]) ? ', itself masked under root ' + roots.join(', ') : ''));
    });
    if ((flags & FLAGS.masked) && !table.masks[i]) row('masked', 'masked', 'by a rule');
    if (table.masking[csn]) {
      row('masks-others', 'masks others', plural(table.masking[csn], 'alarm is', 'alarms are') + ' masked directly under it' +
        (columns.held < columns.count ? ' (of those the page holds)' : ''));
    }
    if (flags & FLAGS.levelChanged) row('level-changed', 'level changed', 'a rule raised or set its level');
    var end = after >= 0 ? atClock(arrived + after) + ' UTC (+' + number(after) + ' s)' : '';
    if (flags & FLAGS.discarded) {
      var rules = table.discards[i] || [];
      row('discarded', 'discarded', (rules.length === 1 ? 'by ' + ruleLabel(rules[0]) : rules.length ?
        'after ' + rules.map(ruleLabel).join(', ') + ' fired on it' : 'by a rule') + (end ? ', at ' + end : ''));
    } else if (flags & FLAGS.handedBack) {
      if (!(flags & (FLAGS.masked | FLAGS.engineFull))) row('not-masked', 'not masked', 'no rule masked it');
      row('handed-back', 'handed back', end);
    } else {
      row('not-handed-back', 'not handed back', 'still held when the replay ended');
    }
    var classes = rows.map(function (r) { return r[0]; }).filter(function (c, n, all) { return c !== 'read' && all.indexOf(c) === n; });
    return { classes: classes, summary: words.filter(function (w, n, all) { return all.indexOf(w) === n; }).join(', '), rows: rows };
  }

  // The roots at the top of the masks above `csn` (itself when it is masked under none).
  function rootsAbove(csn) {
    var table = outcomeTable(), seen = {}, tops = [], queue = [csn];
    while (queue.length && tops.length < 20) {
      var at = queue.shift();
      if (seen[at]) continue;
      seen[at] = true;
      var i = indexOf(table, at), masks = i >= 0 ? table.masks[i] : null;
      if (!masks) tops.push(at);
      else masks.forEach(function (mask) { queue.push(mask[0]); });
    }
    return tops;
  }

  function showOutcome(answer, csn, outcome) {
    answer.setAttribute('data-csn', csn);
    answer.setAttribute('data-outcomes', outcome.classes.join(' '));
    answer.appendChild(el('table', { class: 'outcome' }, outcome.rows.map(function (r) {
      return el('tr', { 'data-outcome': r[0] }, [el('th', { text: r[1] }), el('td', { text: r[2] })]);
    })));
    answer.hidden = false;
  }

  // The diff page is drawn by diff.js.
  if (data.kind === 'replay') replayReport();
  else throw new Error('a report of no known kind: ' + data.kind);
  // For the browser test: whether the page drawn is wider than its window.
  document.body.setAttribute('data-scroll-width', String(document.documentElement.scrollWidth));
  document.body.setAttribute('data-window-width', String(window.innerWidth));
  document.body.setAttribute('data-ready', '1');
})();
