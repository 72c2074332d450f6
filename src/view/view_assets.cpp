/*
 * Turns the image names of reports into symbol ids and holds, as one string constant, the script
 * that runs the report page in the browser. The script inflates the tree's bytes, loadTree lays
 * typed arrays over them, buildRows picks the open nodes that pass the filters, and renderTree
 * draws those near the scroll position. The body starts once the document is parsed: startBody
 * takes in the store, filter lists the tests of each run, and render asks for another frame for as
 * long as a pass changes something. Search and "Failed only" narrow both halves, and the jump to
 * the location's hash waits until both are ready.
 */
#include "view/view_assets.h"

namespace {

/// Image names of reports and the symbols drawn for them.
struct IconName {
    // The whole file name with its extension, ending with a zero, because the lookup builds a
    // QStringView from the bare pointer and finds its length from that zero. It is UTF-16 so that
    // it compares with the caller's QStringView without a conversion. The pointer owns nothing:
    // the entries point at string literals, which last as long as the program.
    const char16_t *image; ///< the NAME of an IMAGE, the icone of a node
    // Must be neither null nor short-lived: view_icon_symbol returns it as a std::string_view,
    // which measures the text up to its zero and goes on pointing at it after the call. A string
    // literal meets both conditions.
    const char *symbol;    ///< its symbol id in view_icon_symbols
};

// Searched from the top, so if an image name were listed twice the first entry would win;
// otherwise the order has no effect on the result. In each entry but the last, the symbol is "i-"
// followed by the file name without ".xpm", as in "method2.xpm" and "i-method2". The last one
// breaks that pattern, "badreport.xpm" giving "i-ko", so the id can't be computed from the name
// and the table is needed. A new image needs an entry here as well as a symbol of the same id, or
// it falls back to "i-unknown".
const IconName icon_names[] = {
    {u"testscript.xpm", "i-testscript"},
    {u"class.xpm", "i-class"},
    {u"method.xpm", "i-method"},
    {u"method2.xpm", "i-method2"},
    {u"envir_ok.xpm", "i-envir_ok"},
    {u"envir_ko.xpm", "i-envir_ko"},
    {u"variable_ok.xpm", "i-variable_ok"},
    {u"variable_ko.xpm", "i-variable_ko"},
    {u"stub_node_ok.xpm", "i-stub_node_ok"},
    {u"stub_node_ko.xpm", "i-stub_node_ko"},
    {u"newtext.xpm", "i-newtext"},
    {u"referencefile.xpm", "i-referencefile"},
    {u"reporter_link_16.xpm", "i-reporter_link_16"},
    {u"badreport.xpm", "i-ko"},
};

} // namespace

// Finds the symbol id by comparing image_name with each table entry in full and with regard to
// case. So "class.xpm" gives "i-class", while "Class.xpm", "class" or a name with a folder before
// it gives "i-unknown". The result is never empty and views a string literal, so the caller may
// keep it without copying and has nothing to free. The function reads constant data only and keeps
// no state between calls.
std::string_view view_icon_symbol(QStringView image_name)
{
    // A plain scan is enough for fourteen short entries. Equality covers the whole name, not a
    // prefix, so "method2.xpm" passes over the "method.xpm" entry and stops at its own, the
    // fourth, with "i-method2".
    for (const IconName &icon : icon_names) {
        if (image_name == QStringView(icon.image))
            return icon.symbol;
    }
    // Reached when no entry is equal, which includes an empty or null image_name, since no name in
    // the table is empty. Callers get a usable id rather than an error, so an image name missing
    // from the table shows up only as this id in the output.
    return "i-unknown";
}

// The navigation tree is data (see write_pane): the script keeps its
// nodes in typed arrays and draws in the pane only the rows scrolled to,
// so "Failed only", "Search" and "Expand all" work over the arrays.  The
// failed tests list is read from its noscript element and put on the
// page a slice at a time as it is scrolled.  The body's tests are in the
// store (script elements of JSON): the script puts into the page only the
// tests of each run that are on screen, and spacers the height of the
// rest; heights are measured once a test has been shown, estimated
// before.
const char view_script[] = R"JS((function () {
  'use strict';
  var doc = document, body = doc.body;
  var controls = doc.getElementById('controls');
  if (!controls) return;
  var failedOnly = doc.getElementById('failed-only');
  var search = doc.getElementById('search');
  var toggle = doc.getElementById('toggle-all');

  function bytesOf(base64) {
    if (Uint8Array.fromBase64) return Uint8Array.fromBase64(base64);
    var bin = atob(base64), bytes = new Uint8Array(bin.length);
    for (var i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    return bytes;
  }
  function inflate(bytes) {
    return new Response(new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate')));
  }
  var textWindow = 1 << 14;
  /// Decodes the base64 in text node from begin to to into bytes, read a
  /// window at a time (so that neither the text nor the base64 becomes
  /// one large string of the script, left for the collector); the bytes
  /// written.
  function base64Into(bytes, node, begin, to) {
    if (!Uint8Array.prototype.setFromBase64) {
      var all = bytesOf(node.substringData(begin, to - begin));
      bytes.set(all);
      return all.length;
    }
    var written = 0;
    for (var at = begin; at < to; at += textWindow)
      written += bytes.subarray(written).setFromBase64(node.substringData(at, Math.min(textWindow, to - at))).written;
    return written;
  }
  /// The most bytes base64 of length characters holds.
  function base64Bytes(length) { return Math.ceil(length / 4) * 3; }
  function bytesIn(node, begin, to) {
    var bytes = new Uint8Array(base64Bytes(to - begin));
    return bytes.subarray(0, base64Into(bytes, node, begin, to));
  }
  /// The one text node of element el, its parts joined.
  function textOf(el) {
    el.normalize();
    return el.firstChild || doc.createTextNode('');
  }
  /// Empties element el once its text is read: the text's string is let
  /// go at once, not when the collector comes to the node.
  function release(el) {
    for (var c = el.firstChild; c; c = c.nextSibling) if (c.nodeType === Node.TEXT_NODE) c.data = '';
    el.textContent = '';
  }

  // The failed tests list: its entries, one a line in the noscript text.
  var failedBox = doc.getElementById('failed-scroll'), failedNoscript = doc.getElementById('failed-noscript');
  var failedText = '', failedEnds = [], failedShown = 0, failedList = null, failedSlice = 40, failedFrom = 0;
  if (failedNoscript) {
    failedText = failedNoscript.textContent;
    failedFrom = failedText.indexOf('<li>');
    for (var at = failedText.indexOf('</li>\n', failedFrom); at >= 0; at = failedText.indexOf('</li>\n', at + 1)) failedEnds.push(at + 5);
    failedList = doc.createElement('ol');
    failedList.className = 'failed-list';
    failedList.id = 'failed-tests';
    failedNoscript.after(failedList);
  }
  /// Puts further entries of the failed tests list on the page while its
  /// end is less than a box below the view.
  function moreFailed() {
    while (failedList && failedShown < failedEnds.length &&
           failedBox.scrollTop + 2 * failedBox.clientHeight >= failedBox.scrollHeight) {
      var next = Math.min(failedEnds.length, failedShown + failedSlice);
      failedList.insertAdjacentHTML('beforeend', failedText.slice(failedShown ? failedEnds[failedShown - 1] + 1 : failedFrom, failedEnds[next - 1]));
      failedShown = next;
    }
  }
  moreFailed();
  if (failedBox) failedBox.addEventListener('scroll', moreFailed, { passive: true });

  // The tree: per node its depth,
  // kind, verdict, icon, sum and name (see write_pane).
  // The tree's data: its lists, then its stream in base64, read as bytes.
  var treeBox = doc.getElementById('tree'), treeData = doc.getElementById('tree-data'), treeText = textOf(treeData);
  var treeHead = treeText.substringData(0, textWindow), treeFrom = treeHead.indexOf('"z":"') + 5;
  var treeInfo = JSON.parse(treeHead.slice(0, treeFrom) + '"}');
  var treeBytes = bytesIn(treeText, treeFrom, treeText.length - 2);
  release(treeData);
  var N = 0, rows = new Int32Array(0), depth = new Uint16Array(0), kind = new Uint8Array(0);
  var state = kind, icon = kind, summed = rows, sums = rows, nameIds = rows, nameBytes = kind, nameAt = new Uint32Array(1);
  var names = 0, lower = '', lowerAt = nameAt;
  var utf8 = new TextDecoder();
  var expanded = kind, shownNode = null, forced = null, rowCount = 0;
  var stateWords = ['', 'Passed', 'Failed', 'Not obtained'], stateMarks = ['', 'ok', 'ko', 'na'];
  var stateClasses = ['st-none', 'st-ok', 'st-ko', 'st-ok'];
  var rowHeight = 22, treeLimit = 8e6, treeSpare = 20, focusNode = -1;
  var space = doc.createElement('div'), rowList = doc.createElement('ul');
  space.className = 'vspace';
  space.setAttribute('role', 'none');
  rowList.className = 'tree';
  rowList.setAttribute('role', 'none');
  space.appendChild(rowList);
  treeBox.appendChild(space);

  /// Where each of count names starts in text (a string or bytes), the
  /// names ending with zero.
  function offsets(text, count, zero) {
    var at = new Uint32Array(count + 1), k = 0;
    for (var i = text.indexOf(zero); i >= 0 && k < count; i = text.indexOf(zero, i + 1)) at[++k] = i + 1;
    return at;
  }
  // A name is decoded from the tree's bytes when its row is drawn: the
  // script holds each name once as bytes and once in lower case, for the
  // search, and per node the index of its name.
  function nameOf(n) { var id = nameIds[n]; return utf8.decode(nameBytes.subarray(nameAt[id], nameAt[id + 1] - 1)); }
  // A node's subtree is the nodes after it that are deeper: the tree
  // keeps no parents nor ends, the passes over it find them.
  /// The sum of node n, -1 for none: the tree lists the nodes with one.
  function sumOf(n) {
    var lo = 0, hi = summed.length;
    while (lo < hi) { var mid = (lo + hi) >> 1; if (summed[mid] < n) lo = mid + 1; else hi = mid; }
    return lo < summed.length && summed[lo] === n ? sums[lo] : -1;
  }
  function hasKids(n) { return n + 1 < N && depth[n + 1] > depth[n]; }
  /// The first node after the subtree of node n.
  function endOf(n) {
    var d = depth[n], m = n + 1;
    while (m < N && depth[m] > d) m++;
    return m;
  }
  /// The node that holds node n, or -1: the nearest one before it that is
  /// less deep.
  function parentOf(n) {
    var p = n - 1;
    while (p >= 0 && depth[p] >= depth[n]) p--;
    return p;
  }
  function passedTest(n) { return kind[n] === testKind && state[n] === 1; }
  var testKind = treeInfo.kinds.indexOf('k-test');

  /// The names in lower case, one string, read a slice of bytes at a time.
  function lowerNames(bytes) {
    var parts = [], stream = new TextDecoder(), slice = 1 << 14;
    for (var at = 0; at < bytes.length; at += slice)
      parts.push(stream.decode(bytes.subarray(at, at + slice), { stream: true }).toLowerCase());
    return parts.join('');
  }
  function loadTree(buffer) {
    var view = new DataView(buffer), at = 8, S = view.getUint32(4, true);
    N = view.getUint32(0, true);
    summed = new Int32Array(buffer, at, S); at += 4 * S;
    sums = new Int32Array(buffer, at, S); at += 4 * S;
    nameIds = new Uint32Array(buffer, at, N); at += 4 * N;
    depth = new Uint16Array(buffer, at, N); at += 2 * N;
    kind = new Uint8Array(buffer, at, N); at += N;
    state = new Uint8Array(buffer, at, N); at += N;
    icon = new Uint8Array(buffer, at, N); at += N;
    names = view.getUint32(at, true); at += 4;
    nameBytes = new Uint8Array(buffer, at);
    nameAt = offsets(nameBytes, names, 0);
    lower = lowerNames(nameBytes);
    lowerAt = lower.length === nameBytes.length ? nameAt : offsets(lower, names, '\0');
    expanded = new Uint8Array(N); rows = new Int32Array(N);
    for (var n = 0; n < N; n++) expanded[n] = depth[n] < 2 ? 1 : 0;
  }
  /// The rows of the tree, in order: every node shown whose ancestors are
  /// all open.
  function buildRows() {
    var count = 0, only = failedOnly.checked;
    for (var n = 0; n < N;) {
      if ((shownNode && !shownNode[n]) || (only && passedTest(n))) { n = endOf(n); continue; }
      rows[count++] = n;
      n = expanded[n] || (forced && forced[n]) ? n + 1 : endOf(n);
    }
    rowCount = count;
  }
  function isOpen(n) { return !!(expanded[n] || (forced && forced[n])); }
  function rowHtml(n) {
    var s = state[n], open = isOpen(n), kids = hasKids(n), esc = function (t) {
      return t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
    }, name = esc(nameOf(n));
    var html = '<li role="treeitem" class="' + treeInfo.kinds[kind[n]] + ' ' + stateClasses[s] + (kids ? '' : ' leaf') +
      '" data-n="' + n + '" data-name="' + name + '" aria-level="' + (depth[n] + 1) + '"' +
      (kids ? ' aria-expanded="' + open + '"' : '') + (n === focusNode ? ' aria-selected="true"' : '') +
      ' style="padding-left:' + (depth[n] + (kids ? 0 : 1.05)) + 'rem">' +
      (kids ? '<span class="twisty" aria-hidden="true">' + (open ? '\u25be' : '\u25b8') + '</span>' : '') +
      '<a class="ic ic-' + treeInfo.icons[icon[n]] + '" href="#node-' + n + '" tabindex="' + (n === focusNode ? 0 : -1) + '">' + name + '</a>';
    if (s) html += '<span class="mark ' + stateMarks[s] + '">' + stateWords[s] + '</span>';
    var sum = sumOf(n);
    if (sum >= 0) html += '<span class="sum" title="tests">' + sum + '</span>';
    return html + '</li>';
  }
  /// Scroll offset of the tree box and first row drawn: past treeLimit
  /// pixels, the box scrolls in proportion.
  function treeGeometry() {
    var total = rowCount * rowHeight, view = treeBox.clientHeight;
    var height = Math.min(total, treeLimit), top = treeBox.scrollTop;
    var ratio = height > view && total > treeLimit ? (total - view) / (height - view) : 1;
    return { height: height, y: top * ratio, top: top };
  }
  function renderTree() {
    var g = treeGeometry(), first = Math.max(0, Math.floor(g.y / rowHeight) - treeSpare);
    var last = Math.min(rowCount, Math.ceil((g.y + treeBox.clientHeight) / rowHeight) + treeSpare);
    space.style.height = g.height + 'px';
    var html = [];
    for (var i = first; i < last; i++) html.push(rowHtml(rows[i]));
    rowList.style.transform = 'translateY(' + (g.top + first * rowHeight - g.y) + 'px)';
    rowList.innerHTML = html.join('');
  }
  function rowIndex(n) {
    for (var i = 0; i < rowCount; i++) if (rows[i] === n) return i;
    return -1;
  }
  /// Scrolls the tree so that the row of node n is in the box.
  function revealRow(n) {
    var i = rowIndex(n);
    if (i < 0) return;
    var g = treeGeometry(), ratio = g.top ? g.y / g.top : 1, y = i * rowHeight;
    if (rowCount * rowHeight > treeLimit) ratio = (rowCount * rowHeight - treeBox.clientHeight) / (g.height - treeBox.clientHeight);
    if (y < g.y || y + rowHeight > g.y + treeBox.clientHeight) treeBox.scrollTop = (y - treeBox.clientHeight / 2) / ratio;
  }
  function focusRow(n) {
    focusNode = n;
    revealRow(n);
    renderTree();
    var a = rowList.querySelector('li[data-n="' + n + '"] > a');
    if (a) a.focus();
  }
  function setOpen(n, open) {
    if (!hasKids(n)) return;
    expanded[n] = open ? 1 : 0;
    if (forced && !open) forced[n] = 0;
    buildRows();
    renderTree();
  }
  treeBox.addEventListener('scroll', function () { requestAnimationFrame(renderTree); }, { passive: true });
  treeBox.addEventListener('click', function (e) {
    var twisty = e.target.closest('.twisty');
    if (!twisty) return;
    var n = Number(twisty.parentElement.dataset.n);
    setOpen(n, !isOpen(n));
  });
  treeBox.addEventListener('keydown', function (e) {
    var li = e.target.closest && e.target.closest('li[data-n]');
    if (!li) return;
    var n = Number(li.dataset.n), i = rowIndex(n), next = -1;
    switch (e.key) {
    case 'ArrowDown': next = i + 1 < rowCount ? rows[i + 1] : -1; break;
    case 'ArrowUp': next = i > 0 ? rows[i - 1] : -1; break;
    case 'Home': next = rowCount ? rows[0] : -1; break;
    case 'End': next = rowCount ? rows[rowCount - 1] : -1; break;
    case 'ArrowRight':
      if (hasKids(n) && !isOpen(n)) setOpen(n, true); else if (hasKids(n)) next = n + 1;
      break;
    case 'ArrowLeft':
      if (hasKids(n) && isOpen(n)) setOpen(n, false); else next = parentOf(n);
      break;
    default: return;
    }
    e.preventDefault();
    if (next >= 0) focusRow(next); else focusRow(n);
  });

  // The body, once the page is read: each compressed group of the store
  // is kept as its bytes and the store's text let go, so that the page
  // holds the body once; a group is inflated when it is shown.
  var index = { groups: [], tests: [] }, packed = [], idBytes = new Uint8Array(0);
  var tests = [], first = [0], testOf = new Map(), heights = new Float64Array(0), runs = [];
  var decoded = new Map(), decoding = new Set();
  var estimate = 240, openAll = null, target = null, frame = 0, used = new Set();
  var cacheLimit = 48, windowTests = 400, windowAll = 40, windowMin = 4;
  // The body's nodes outside stored tests (services ...), by node.
  var frameNodes = new Map(), dirty = new Set(), live = new Set();
  function startBody() {
    index = JSON.parse(doc.getElementById('body-index').textContent);
    tests = index.tests;
    readStore(doc.getElementById('body-data'));
    var idData = doc.getElementById('body-ids'), idText = textOf(idData);
    idBytes = bytesIn(idText, 1, Math.max(1, idText.length - 1));
    release(idData);
    index.groups.forEach(function (count, g) { first.push(first[g] + count); });
    tests.forEach(function (n, k) { testOf.set(n, k); });
    heights = new Float64Array(tests.length).fill(estimate);
    doc.querySelectorAll('main [id^="node-"]').forEach(function (el) {
      if (!el.closest('.vrun')) frameNodes.set(Number(el.id.slice(5)), el);
    });
    runs = Array.prototype.map.call(doc.querySelectorAll('main .vrun'), function (el, i) {
      el.querySelectorAll('noscript').forEach(release);
      el.textContent = '';
      el.dataset.run = i;
      return { el: el, first: Number(el.dataset.first), count: Number(el.dataset.count), list: [], key: '' };
    });
    doc.getElementById('report').addEventListener('toggle', function (e) {
      var r = e.target.closest('.vrun');
      if (r) { dirty.add(runs[r.dataset.run]); schedule(); }
    }, true);
    filter();
    render();
  }
  /// Takes each group out of the store's text, a window at a time, then
  /// empties the store.  An entry is a JSON string without quotes inside.
  /// The compressed groups are held in one buffer of their size, each a
  /// view of it.
  function readStore(store) {
    var node = textOf(store), length = node.length, spans = [], size = 0;
    function quote(from) {
      for (var at = from; at < length; at += textWindow) {
        var i = node.substringData(at, textWindow).indexOf('"');
        if (i >= 0) return at + i;
      }
      return -1;
    }
    for (var g = 0, from = quote(0); from >= 0; g++, from = quote(to + 1)) {
      var to = quote(from + 1), kind = node.substringData(from + 1, 1), begin = from + 3;
      if (kind !== 'z') {
        decoded.set(g, JSON.parse('"' + node.substringData(begin, to - begin) + '"').split('\0'));
      } else {
        spans.push(g, begin, to);
        size += base64Bytes(to - begin);
      }
    }
    var bytes = new Uint8Array(size), at = 0;
    for (var i = 0; i < spans.length; i += 3) {
      var written = base64Into(bytes.subarray(at), node, spans[i + 1], spans[i + 2]);
      packed[spans[i]] = bytes.subarray(at, at + written);
      at += written;
    }
    release(store);
  }
  /// The stored test that holds the element of id in the store's ids (a
  /// JSON object of id and test, inflated), or -1: the id is looked for
  /// as the object writes its keys.
  function testOfId(text, id) {
    var key = '"' + id.replace(/[\u0000-\u001f"\\<>&]/g, function (c) {
      return '\\u00' + (c.charCodeAt(0) < 16 ? '0' : '') + c.charCodeAt(0).toString(16);
    }) + '":', at = text.indexOf(key);
    return at < 0 ? -1 : parseInt(text.slice(at + key.length, at + key.length + 16), 10);
  }

  function groupOf(k) {
    var lo = 0, hi = first.length - 2;
    while (lo < hi) { var mid = (lo + hi + 1) >> 1; if (first[mid] <= k) lo = mid; else hi = mid - 1; }
    return lo;
  }
  function decode(g) {
    if (decoding.has(g) || !packed[g]) return;
    decoding.add(g);
    inflate(packed[g]).text().then(function (text) {
      decoding.delete(g);
      decoded.set(g, text.split('\0'));
      schedule();
    });
  }
  function markup(k) {
    var g = groupOf(k), tests = decoded.get(g);
    used.add(g);
    if (!tests) { decode(g); tests = decoded.get(g); }
    return tests ? tests[k - first[g]] : null;
  }

  function filter() {
    var only = failedOnly.checked && N > 0;
    runs.forEach(function (r) {
      r.list = [];
      for (var k = r.first; k < r.first + r.count; k++) {
        var n = tests[k];
        if ((!shownNode || shownNode[n]) && !(only && passedTest(n))) r.list.push(k);
      }
      r.key = '';
      r.from = r.to = r.list.length;
      r.el.innerHTML = '<div class="vpad"></div><div class="vpad"></div>';
    });
    runs.forEach(writePads);
    schedule();
  }
  function sum(list, from, to) { var y = 0; for (var i = from; i < to; i++) y += heights[list[i]]; return y; }
  function readHeights(r) {
    if (r.to > r.from) Array.prototype.forEach.call(r.el.querySelectorAll(':scope > .vitem'), function (e) { heights[Number(e.dataset.k)] = e.offsetHeight; });
  }
  function writePads(r) {
    var pads = r.el.children;
    if (pads.length < 2) return;
    pads[0].style.height = sum(r.list, 0, r.from) + 'px';
    pads[pads.length - 1].style.height = sum(r.list, r.to, r.list.length) + 'px';
  }
  /// Measures the tests shown in runs, then sizes their spacers: all
  /// reads before all writes, so that the page is laid out once.
  function measure(list) {
    list.forEach(readHeights);
    list.forEach(writePads);
  }
  /// Puts the tests of r near the screen on the page, from its box rect;
  /// true when it changed.
  function renderRun(r, rect) {
    var view = window.innerHeight, list = r.list, n = list.length;
    var from = n, to = n, i = 0, y = 0;
    if (tests.length <= windowAll) {
      from = 0;
    } else if (rect) {
      for (; i < n && y + heights[list[i]] < -rect.top - view; i++) y += heights[list[i]];
      from = i;
      for (; i < n && y <= 2 * view - rect.top && i - from < windowTests; i++) y += heights[list[i]];
      to = i;
      from = Math.max(0, Math.min(from, to - windowMin));
      to = Math.min(n, Math.max(to, from + windowMin));
    }
    var key = from + ':' + to;
    if (key === r.key) { if (r.busy) { r.busy = false; r.el.removeAttribute('aria-busy'); } return false; }
    var html = [];
    for (i = from; i < to; i++) {
      var text = markup(list[i]);
      if (text === null) { r.busy = true; r.el.setAttribute('aria-busy', 'true'); return false; }
      html.push('<div class="vitem" data-k="' + list[i] + '">' + text + '</div>');
    }
    r.key = key; r.from = from; r.to = to;
    r.el.innerHTML = '<div class="vpad"></div>' + html.join('') + '<div class="vpad"></div>';
    if (r.busy) { r.busy = false; r.el.removeAttribute('aria-busy'); }
    if (openAll !== null) r.el.querySelectorAll('details').forEach(function (d) { d.open = openAll; });
    return true;
  }
  function render() {
    frame = 0;
    used = new Set();
    // Only the boxes of the runs near the screen are read, found by
    // halving (runs are in page order): a box read may lay out what it is in.
    var view = window.innerHeight, near = new Map(), lo = 0, hi = runs.length, i;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (tests.length > windowAll && runs[mid].el.getBoundingClientRect().bottom < -view) lo = mid + 1; else hi = mid;
    }
    for (i = lo; i < runs.length; i++) {
      var rect = runs[i].el.getBoundingClientRect();
      if (tests.length <= windowAll) { near.set(runs[i], rect); continue; }
      if (rect.top > 2 * view) break;
      // Not in a closed section, nor in one the page skips while it is
      // off screen (its boxes are not laid out): that run is drawn once
      // its section is shown.
      if ((rect.width || rect.height) && (!runs[i].el.checkVisibility || runs[i].el.checkVisibility({ contentVisibilityAuto: true })))
        near.set(runs[i], rect);
    }
    var changed = [];
    live.forEach(function (r) { if (!near.has(r) && renderRun(r, null)) changed.push(r); });
    near.forEach(function (rect, r) { if (renderRun(r, rect)) changed.push(r); });
    live = new Set(runs.filter(function (r) { return r.to > r.from || r.busy; }));
    dirty.forEach(function (r) { if (changed.indexOf(r) < 0) changed.push(r); });
    dirty.clear();
    measure(changed);
    // What moved may bring further tests near the screen.
    if (changed.length) schedule();
    // Groups go out of the cache oldest first, never one on the page.
    for (var g of decoded.keys()) {
      if (decoded.size <= cacheLimit) break;
      if (!used.has(g) && packed[g]) decoded.delete(g);
    }
    if (target) {
      var el = doc.getElementById(target);
      if (el) { target = null; show(el); }
    }
  }
  function schedule() { if (!frame) frame = requestAnimationFrame(render); }
  window.addEventListener('scroll', schedule, { passive: true });
  doc.addEventListener('contentvisibilityautostatechange', function () { schedule(); }, true);
  window.addEventListener('resize', function () { runs.forEach(function (r) { r.key = ''; }); schedule(); });

  failedOnly.addEventListener('change', function () {
    body.classList.toggle('failed-only', failedOnly.checked);
    buildRows();
    renderTree();
    filter();
  });

  /// Narrows the tree and the body to the nodes whose name holds the
  /// search text, with what encloses them and what they hold; opens the
  /// nodes on the way to each.
  // The names that hold the last search text: a text that holds the last
  // one is looked for among them alone.
  var matches = null, matchCount = 0, lastQuery = '', hit = null, below = null, shown = null;
  function applySearch() {
    var q = search.value.trim().toLowerCase(), n, i, id, count = 0, top, path = [];
    clearTimeout(timer); // a search event answers a pending keystroke too
    if (q === '') {
      shownNode = forced = matches = hit = below = shown = null;
    } else {
      if (!shown || shown.length !== N) {
        matches = new Int32Array(names); hit = new Uint8Array(names); below = new Uint8Array(N); shown = new Uint8Array(N);
      }
      if (lastQuery !== '' && q.indexOf(lastQuery) >= 0) {
        for (i = 0; i < matchCount; i++) {
          id = matches[i];
          if (lower.slice(lowerAt[id], lowerAt[id + 1] - 1).indexOf(q) >= 0) matches[count++] = id;
        }
      } else {
        for (i = lower.indexOf(q); i >= 0;) {
          var lo = 0, hi = names - 1;
          while (lo < hi) { var mid = (lo + hi + 1) >> 1; if (lowerAt[mid] <= i) lo = mid; else hi = mid - 1; }
          matches[count++] = lo;
          i = lower.indexOf(q, lowerAt[lo + 1]);
        }
      }
      hit.fill(0);
      for (i = 0; i < count; i++) hit[matches[i]] = 1;
      // Shown: each node of a matching name, its subtree (the nodes after
      // it up to its end) and its ancestors, which are opened on the way
      // to it.
      below.fill(0);
      shown.fill(0);
      for (n = 0, top = 0; n < N; n++) {
        while (top && depth[path[top - 1]] >= depth[n]) top--;
        if (hit[nameIds[n]]) {
          for (var up = top - 1; up >= 0 && !below[path[up]]; up--) below[path[up]] = shown[path[up]] = 1;
          if (!shown[n]) shown.fill(1, n, endOf(n));
        }
        path[top++] = n;
      }
      shownNode = shown;
      forced = below;
    }
    lastQuery = q;
    matchCount = count;
    // The body's nodes outside stored tests: only the top of a hidden
    // subtree is marked, what lies inside it is hidden with it.
    frameNodes.forEach(function (el, m) {
      var up = shownNode ? frameParentsOf().get(m) : -1;
      var hide = !!shownNode && !shownNode[m] && (up === undefined || up < 0 || shownNode[up]);
      if (el.hidden !== hide) el.hidden = hide;
      if (forced && forced[m] && el.tagName === 'DETAILS') el.open = true;
    });
    treeBox.scrollTop = 0;
    buildRows();
    renderTree();
    filter();
  }
  /// The node that holds each of the body's nodes outside stored tests
  /// (or -1), found in one pass over the tree at the first search: a
  /// service's parent is the root, many services before it.
  var frameParents = null;
  function frameParentsOf() {
    if (frameParents) return frameParents;
    frameParents = new Map();
    var wanted = Array.from(frameNodes.keys()).sort(function (a, b) { return a - b; }), w = 0, path = [], top = 0;
    for (var n = 0; n < N && w < wanted.length; n++) {
      while (top && depth[path[top - 1]] >= depth[n]) top--;
      if (n === wanted[w]) { frameParents.set(n, top ? path[top - 1] : -1); w++; }
      path[top++] = n;
    }
    return frameParents;
  }
  var timer = 0;
  search.addEventListener('input', function () { clearTimeout(timer); timer = setTimeout(applySearch, 100); });
  search.addEventListener('search', applySearch);

  toggle.addEventListener('click', function () {
    var expand = toggle.textContent === 'Expand all';
    openAll = expand;
    for (var n = 0; n < N; n++) expanded[n] = expand || depth[n] === 0 ? 1 : 0;
    if (!expand) forced = null;
    doc.querySelectorAll('details').forEach(function (d) { d.open = expand; });
    toggle.textContent = expand ? 'Collapse all' : 'Expand all';
    buildRows();
    renderTree();
    runs.forEach(function (r) { dirty.add(r); });
    schedule();
  });

  function show(el) {
    for (var up = el; up; up = up.parentElement) if (up.tagName === 'DETAILS') up.open = true;
    el.scrollIntoView();
  }
  /// The stored test that holds node n, or -1.
  function testOfNode(n) {
    for (; n >= 0 && n < N; n = parentOf(n)) if (testOf.has(n)) return testOf.get(n);
    return -1;
  }
  /// Scrolls to the element of id, bringing its test onto the page first;
  /// false when it cannot be found.  An id inside a stored test that is
  /// not a node's is looked up once the store's ids are inflated.
  function go(id) {
    var el = id && doc.getElementById(id);
    if (el) { show(el); return true; }
    if (!id) return false;
    if (/^node-\d+$/.test(id)) return goTest(testOfNode(Number(id.slice(5))), id);
    if (!idBytes.length) return false;
    inflate(idBytes).text().then(function (text) { goTest(testOfId(text, id), id); });
    return true;
  }
  /// Scrolls to stored test k and then to the element of id in it.
  function goTest(k, id) {
    var r = runs.find(function (run) { return k >= run.first && k < run.first + run.count; });
    if (!r) return false;
    var at = r.list.indexOf(k);
    if (at < 0) return false;
    window.scrollTo(0, r.el.getBoundingClientRect().top + window.scrollY + sum(r.list, 0, at));
    target = id;
    render();
    return true;
  }
  doc.addEventListener('click', function (e) {
    var a = e.target.closest && e.target.closest('a[href^="#"]');
    if (!a) return;
    if (go(decodeURIComponent(a.getAttribute('href').slice(1)))) {
      e.preventDefault();
      try { history.replaceState(null, '', a.getAttribute('href')); } catch (err) { /* file pages may refuse */ }
    }
  });
  window.addEventListener('hashchange', function () { go(decodeURIComponent(location.hash.slice(1))); });
  window.addEventListener('beforeprint', function () { doc.querySelectorAll('details').forEach(function (d) { d.open = true; }); });
  var bodyRead = new Promise(function (resolve) {
    if (doc.readyState === 'loading') doc.addEventListener('DOMContentLoaded', resolve); else resolve();
  }).then(startBody);
  inflate(treeBytes).arrayBuffer().then(function (buffer) {
    loadTree(buffer);
    buildRows();
    treeBox.hidden = false;
    renderTree();
    controls.hidden = false;
    filter();
    return bodyRead;
  }).then(function () {
    if (location.hash) go(decodeURIComponent(location.hash.slice(1)));
  });
})();
)JS";
