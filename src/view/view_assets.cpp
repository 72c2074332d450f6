#include "view/view_assets.h"

namespace {

/// Image names of reports and the symbols drawn for them.
struct IconName {
    const char16_t *image; ///< the NAME of an IMAGE, the icone of a node
    const char *symbol;    ///< its symbol id in view_icon_symbols
};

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

std::string_view view_icon_symbol(QStringView image_name)
{
    for (const IconName &icon : icon_names) {
        if (image_name == QStringView(icon.image))
            return icon.symbol;
    }
    return "i-unknown";
}

// The body's tests are in the store (script elements of JSON): the
// script puts into the page only the tests of each run that are on
// screen, and spacers the height of the rest; heights are measured once a
// test has been shown, estimated before.
const char view_script[] = R"JS((function () {
  'use strict';
  var doc = document, body = doc.body;
  var controls = doc.getElementById('controls');
  if (!controls) return;
  controls.hidden = false;
  doc.querySelectorAll('#tree details.deep').forEach(function (d) { d.open = false; });
  var failedOnly = doc.getElementById('failed-only');
  var search = doc.getElementById('search');
  var toggle = doc.getElementById('toggle-all');
  var items = Array.prototype.slice.call(doc.querySelectorAll('#tree li[data-n]'));
  var parent = items.map(function (li) {
    var up = li.parentElement && li.parentElement.closest('li[data-n]');
    return up ? Number(up.getAttribute('data-n')) : -1;
  });
  var names = items.map(function (li) { return (li.getAttribute('data-name') || '').toLowerCase(); });
  var bodyNodes = items.map(function (li) { return doc.getElementById('node-' + li.getAttribute('data-n')); });
  var shownNode = items.map(function () { return true; });

  var index = JSON.parse(doc.getElementById('body-index').textContent);
  var groups = JSON.parse(doc.getElementById('body-data').textContent);
  var tests = index.tests, first = [0], testOf = new Map();
  index.groups.forEach(function (count, g) { first.push(first[g] + count); });
  tests.forEach(function (n, k) { testOf.set(n, k); });
  var decoded = new Map(), decoding = new Set();
  var estimate = 240, heights = new Float64Array(tests.length).fill(estimate);
  var openAll = null, target = null, frame = 0, used = new Set();
  var cacheLimit = 48, windowTests = 400, windowMin = 40;

  function groupOf(k) {
    var lo = 0, hi = first.length - 2;
    while (lo < hi) { var mid = (lo + hi + 1) >> 1; if (first[mid] <= k) lo = mid; else hi = mid - 1; }
    return lo;
  }
  function decode(g) {
    var entry = groups[g];
    if (entry.charAt(0) === 'r') { decoded.set(g, entry.slice(2).split('\0')); return; }
    if (decoding.has(g)) return;
    decoding.add(g);
    var bin = atob(entry.slice(2)), bytes = new Uint8Array(bin.length);
    for (var i = 0; i < bin.length; i++) bytes[i] = bin.charCodeAt(i);
    new Response(new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'))).text()
      .then(function (text) {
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

  var runs = Array.prototype.map.call(doc.querySelectorAll('main .vrun'), function (el) {
    el.textContent = '';
    return { el: el, first: Number(el.dataset.first), count: Number(el.dataset.count), list: [], key: '' };
  });
  function filter() {
    runs.forEach(function (r) {
      r.list = [];
      for (var k = r.first; k < r.first + r.count; k++) {
        var n = tests[k];
        if (shownNode[n] && !(failedOnly.checked && items[n] && items[n].classList.contains('st-ok'))) r.list.push(k);
      }
      r.key = '';
      r.from = r.to = r.list.length;
      r.el.innerHTML = '<div class="vpad"></div><div class="vpad"></div>';
      measure(r);
    });
    schedule();
  }
  function sum(list, from, to) { var y = 0; for (var i = from; i < to; i++) y += heights[list[i]]; return y; }
  function measure(r) {
    var pads = r.el.children;
    if (pads.length < 2) return;
    Array.prototype.forEach.call(r.el.querySelectorAll(':scope > .vitem'), function (e) { heights[Number(e.dataset.k)] = e.offsetHeight; });
    pads[0].style.height = sum(r.list, 0, r.from) + 'px';
    pads[pads.length - 1].style.height = sum(r.list, r.to, r.list.length) + 'px';
  }
  function renderRun(r) {
    var view = window.innerHeight, rect = r.el.getBoundingClientRect(), list = r.list, n = list.length;
    var from = n, to = n, i = 0, y = 0;
    if (tests.length <= windowMin) {
      from = 0;
    } else if (rect.bottom >= -view && rect.top <= 2 * view) {
      for (; i < n && y + heights[list[i]] < -rect.top - view; i++) y += heights[list[i]];
      from = i;
      for (; i < n && y <= 2 * view - rect.top && i - from < windowTests; i++) y += heights[list[i]];
      to = i;
      from = Math.max(0, Math.min(from, to - windowMin));
      to = Math.min(n, Math.max(to, from + windowMin));
    }
    var key = from + ':' + to;
    r.el.removeAttribute('aria-busy');
    if (key === r.key) return;
    var html = [];
    for (i = from; i < to; i++) {
      var text = markup(list[i]);
      if (text === null) { r.el.setAttribute('aria-busy', 'true'); return; }
      html.push('<div class="vitem" data-k="' + list[i] + '">' + text + '</div>');
    }
    r.key = key; r.from = from; r.to = to;
    r.el.innerHTML = '<div class="vpad"></div>' + html.join('') + '<div class="vpad"></div>';
    r.el.removeAttribute('aria-busy');
    if (openAll !== null) r.el.querySelectorAll('details').forEach(function (d) { d.open = openAll; });
    measure(r);
  }
  function render() {
    frame = 0;
    used = new Set();
    runs.forEach(renderRun);
    // Groups go out of the cache oldest first, never one on the page.
    for (var g of decoded.keys()) {
      if (decoded.size <= cacheLimit) break;
      if (!used.has(g) && groups[g].charAt(0) === 'z') decoded.delete(g);
    }
    if (target) {
      var el = doc.getElementById(target);
      if (el) { target = null; show(el); }
    }
  }
  function schedule() { if (!frame) frame = requestAnimationFrame(render); }
  window.addEventListener('scroll', schedule, { passive: true });
  window.addEventListener('resize', function () { runs.forEach(function (r) { r.key = ''; }); schedule(); });
  doc.getElementById('report').addEventListener('toggle', function (e) {
    var r = runs.find(function (run) { return run.el.contains(e.target); });
    if (r) measure(r);
  }, true);

  failedOnly.addEventListener('change', function () {
    body.classList.toggle('failed-only', failedOnly.checked);
    filter();
  });

  function applySearch() {
    var q = search.value.trim().toLowerCase();
    var n = items.length, i;
    var match = new Array(n), below = new Array(n), above = new Array(n);
    for (i = 0; i < n; i++) { match[i] = q === '' || names[i].indexOf(q) >= 0; below[i] = false; }
    for (i = n - 1; i >= 0; i--) if ((match[i] || below[i]) && parent[i] >= 0) below[parent[i]] = true;
    for (i = 0; i < n; i++) above[i] = parent[i] >= 0 && (match[parent[i]] || above[parent[i]]);
    var shown = new Array(n);
    for (i = 0; i < n; i++) shown[i] = match[i] || below[i] || above[i];
    for (i = 0; i < n; i++) {
      // Only the top of a hidden subtree is marked: what lies inside it is
      // hidden with it, and a page of ten thousand tests restyles only
      // the few elements whose mark changes.
      var mark = !shown[i] && (parent[i] < 0 || shown[parent[i]]);
      if (items[i].hidden !== mark) items[i].hidden = mark;
      if (bodyNodes[i] && bodyNodes[i].hidden !== mark) bodyNodes[i].hidden = mark;
      if (q !== '' && below[i]) {
        var d = items[i].querySelector(':scope > details');
        if (d) d.open = true;
        if (bodyNodes[i] && bodyNodes[i].tagName === 'DETAILS') bodyNodes[i].open = true;
      }
    }
    shownNode = shown;
    filter();
  }
  var timer = 0;
  search.addEventListener('input', function () { clearTimeout(timer); timer = setTimeout(applySearch, 100); });
  search.addEventListener('search', applySearch);

  toggle.addEventListener('click', function () {
    var expand = toggle.textContent === 'Expand all';
    openAll = expand;
    doc.querySelectorAll('details').forEach(function (d) {
      if (expand) d.open = true; else if (!d.classList.contains('root')) d.open = false;
    });
    toggle.textContent = expand ? 'Collapse all' : 'Expand all';
    runs.forEach(measure);
    schedule();
  });

  function show(el) {
    for (var up = el; up; up = up.parentElement) if (up.tagName === 'DETAILS') up.open = true;
    el.scrollIntoView();
  }
  /// The stored test that holds the element of id, or -1.
  function storedTest(id) {
    if (/^node-\d+$/.test(id)) {
      for (var n = Number(id.slice(5)); n >= 0 && n < parent.length; n = parent[n]) if (testOf.has(n)) return testOf.get(n);
      return -1;
    }
    return Object.prototype.hasOwnProperty.call(index.ids, id) ? index.ids[id] : -1;
  }
  /// Scrolls to the element of id, bringing its test onto the page first.
  function go(id) {
    var el = id && doc.getElementById(id);
    if (el) { show(el); return true; }
    var k = id ? storedTest(id) : -1;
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
  filter();
  render();
  if (location.hash) go(decodeURIComponent(location.hash.slice(1)));
})();
)JS";
