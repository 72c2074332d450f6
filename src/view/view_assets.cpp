#include "view/view_assets.h"

#include <iterator>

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

// Icons are drawn on a 16 x 16 grid; a verdict is a small badge in the
// lower right corner (a tick for passed, a cross for failed) so that the
// kind of item and its verdict read together without colour.  They go
// into the style sheet as data images: thousands of icons on a page then
// cost one decoded image each.
#define OK_BADGE                                                                                   \
    "<circle cx='12' cy='12' r='4' fill='#1a7f37'/><path d='M10 12l1.5 1.5 2.6-2.8' fill='none' "  \
    "stroke='#fff' stroke-width='1.4'/>"
#define KO_BADGE                                                                                   \
    "<circle cx='12' cy='12' r='4' fill='#cf222e'/><path d='M10.4 10.4l3.2 3.2M13.6 10.4l-3.2 "    \
    "3.2' stroke='#fff' stroke-width='1.4'/>"
#define GLOBE                                                                                      \
    "<circle cx='7' cy='7' r='5.5' fill='#fff' stroke='#0969da'/><path d='M1.5 7h11M7 1.5c-3 3-3 " \
    "8 0 11M7 1.5c3 3 3 8 0 11' fill='none' stroke='#0969da'/>"
#define VARIABLE                                                                                   \
    "<rect x='1' y='2' width='11' height='9' rx='1.5' fill='#fff' stroke='#57606a'/><path "        \
    "d='M3.5 4.5l4 4M7.5 4.5l-4 4' stroke='#57606a'/>"
#define STUB "<path d='M2 6h5v5H2zM7 8.5h4M4 3v3M5.5 3v3' fill='#fff' stroke='#57606a'/>"

const ViewIconDrawing view_icon_drawings[] = {
    {"i-ok",
     "<circle cx='8' cy='8' r='7' fill='#1a7f37'/><path d='M4.5 8.2l2.3 2.3 4.7-4.9' fill='none' "
     "stroke='#fff' stroke-width='2'/>"},
    {"i-ko",
     "<circle cx='8' cy='8' r='7' fill='#cf222e'/><path d='M5.2 5.2l5.6 5.6M10.8 5.2l-5.6 5.6' "
     "stroke='#fff' stroke-width='2'/>"},
    {"i-testscript",
     "<path d='M3 1h7l3 3v11H3z' fill='#ddf4ff' stroke='#0969da'/><path d='M5 6h6M5 9h6M5 12h4' "
     "stroke='#0969da'/>"},
    {"i-class",
     "<path d='M8 1l6 3.5v7L8 15l-6-3.5v-7z' fill='#fff8c5' stroke='#9a6700'/><path d='M2 4.5L8 "
     "8l6-3.5M8 8v7' fill='none' stroke='#9a6700'/>"},
    {"i-method", "<path d='M8 1.5L14.5 8 8 14.5 1.5 8z' fill='#fbefff' stroke='#8250df'/>"},
    {"i-method2",
     "<rect x='3' y='3' width='10' height='10' rx='2' fill='#fff' stroke='#8250df'/><circle cx='8' "
     "cy='8' r='2' fill='#8250df'/>"},
    {"i-envir_ok", GLOBE OK_BADGE},
    {"i-envir_ko", GLOBE KO_BADGE},
    {"i-variable_ok", VARIABLE OK_BADGE},
    {"i-variable_ko", VARIABLE KO_BADGE},
    {"i-stub_node_ok", STUB OK_BADGE},
    {"i-stub_node_ko", STUB KO_BADGE},
    {"i-newtext",
     "<path d='M2 2h12v12H2z' fill='#fff' stroke='#57606a'/><path d='M4 5h8M4 8h8M4 11h5' "
     "stroke='#57606a'/>"},
    {"i-referencefile",
     "<path d='M2 14h12' stroke='#57606a'/><path d='M3 9h2v5H3zM7 5h2v9H7zM11 7h2v7h-2z' "
     "fill='#54aeff'/>"},
    {"i-reporter_link_16",
     "<path d='M6.5 9.5l3-3M5 7L3.5 8.5a2.1 2.1 0 003 3L8 10M8 6l1.5-1.5a2.1 2.1 0 013 3L11 9' "
     "fill='none' stroke='#0969da' stroke-width='1.5'/>"},
    {"i-unknown",
     "<rect x='2' y='2' width='12' height='12' rx='2' fill='#fff' stroke='#57606a'/><path d='M6 "
     "6.3a2 2 0 114 0c0 1.4-2 1.4-2 3M8 11.5v.5' fill='none' stroke='#57606a' "
     "stroke-width='1.4'/>"},
};

#undef OK_BADGE
#undef KO_BADGE
#undef GLOBE
#undef VARIABLE
#undef STUB

const std::size_t view_icon_drawing_count = std::size(view_icon_drawings);

const char view_style_sheet[] =
    R"CSS(:root{--ok:#1a7f37;--ko:#cf222e;--okbg:#dafbe1;--kobg:#ffebe9;--line:#d0d7de;--muted:#57606a}
*{box-sizing:border-box}
body{margin:0;font:14px/1.45 system-ui,-apple-system,"Segoe UI",sans-serif;color:#1f2328;background:#fff}
.icon,.ic::before,.mark::before{display:inline-block;width:1em;height:1em;vertical-align:-.15em;flex:none;background:no-repeat center/contain}
.ic::before,.mark::before{content:""}
.ic::before{margin-right:.3em}
.bar{position:sticky;top:0;z-index:2;display:flex;flex-wrap:wrap;gap:.5rem 1.5rem;align-items:center;padding:.5rem 1rem;background:#f6f8fa;border-bottom:1px solid var(--line)}
.bar h1{font-size:1.15rem;margin:0}
.bar .graphics ul{display:flex;flex-wrap:wrap;gap:.25rem 1rem;margin:0;padding:0;list-style:none}
.controls{display:flex;flex-wrap:wrap;gap:.5rem 1rem;align-items:center}
.controls[hidden]{display:none}
.controls input[type=search]{font:inherit;padding:.2rem .4rem;border:1px solid var(--line);border-radius:4px;width:16rem}
.controls button{font:inherit;padding:.2rem .7rem;border:1px solid var(--line);border-radius:4px;background:#fff;cursor:pointer}
.layout{display:grid;grid-template-columns:minmax(16rem,26rem) minmax(0,1fr)}
aside{position:sticky;top:3rem;align-self:start;max-height:calc(100vh - 3rem);overflow:auto;border-right:1px solid var(--line);padding:.75rem}
main{padding:1rem 1.5rem;min-width:0}
.summary h2,.summary h3{font-size:1rem;margin:.75rem 0 .25rem}
.counts{display:flex;gap:1rem;margin:0 0 .4rem}
.counts b{font-variant-numeric:tabular-nums}
.sumbar{display:block;width:100%;height:12px;border-radius:3px}
.failed-box>summary{cursor:pointer}
.failed-box>summary>h3{display:inline}
.failed-scroll{max-height:40vh;overflow:auto;overscroll-behavior:contain}
.failed-list{margin:0;padding-left:1.2rem}
.failed-list .cause{color:var(--ko);font-size:.85em;white-space:pre-wrap;overflow-wrap:anywhere}
.mismatch caption{caption-side:top;text-align:left;font-weight:600;color:var(--muted)}
.failed-list li{margin:.2rem 0}
.failed-list .where{color:var(--muted);font-size:.85em}
.mismatch{display:block;max-width:100%;overflow-x:auto;border-collapse:collapse;font-size:.8em;margin:.2rem 0 .4rem;white-space:normal}
.mismatch th,.mismatch td{border:1px solid var(--line);padding:.05rem .3rem;text-align:left;vertical-align:top}
.mismatch td{background:var(--kobg)}
.none{color:var(--muted)}
.tree,.tree ul{list-style:none;margin:0;padding:0}
.tree ul{padding-left:1rem;border-left:1px dotted var(--line);margin-left:.45rem}
.tree li{white-space:nowrap;content-visibility:auto;contain-intrinsic-size:auto 1.5em}
.tree summary{cursor:pointer}
.tree li.leaf{padding-left:1.05rem}
.tree a{color:inherit;text-decoration:none}
.tree a:hover,.tree a:focus{text-decoration:underline}
.tree .sum{color:var(--muted);font-size:.85em;margin-left:.3em}
.mark{display:inline-flex;align-items:center;gap:.2em;margin-left:.4em;padding:0 .35em;border-radius:3px;font-size:.78rem;font-weight:600;line-height:1.4;vertical-align:.1em;white-space:nowrap}
.mark.ok{color:var(--ok);background:var(--okbg)}
.mark.ko{color:var(--ko);background:var(--kobg)}
.mark.na{color:var(--muted);background:#eaeef2}
.not-obtained{color:var(--muted);font-style:italic}
.mark::before{width:.9em;height:.9em}
.tree .mark{font-size:.7rem}
main h1,main h2,main h3,main h4,main h5,main h6{margin:.8em 0 .3em;line-height:1.25}
details.node>summary{cursor:pointer;list-style-position:outside}
details.node>summary>h1,details.node>summary>h2,details.node>summary>h3,details.node>summary>h4,details.node>summary>h5,details.node>summary>h6{display:inline;margin:0}
details.node>summary{margin:.6em 0 .3em}
details.node{margin-left:.2rem;padding-left:.6rem;border-left:3px solid transparent}
details.node.st-ko{border-left-color:var(--ko)}
details.node.st-ok{border-left-color:var(--ok)}
main details.k-test,main details.k-service{content-visibility:auto;contain-intrinsic-size:auto 24rem}
.node-name{font-weight:600}
.s-Title1{font-size:1.6rem}.s-Title2{font-size:1.35rem}.s-Title3{font-size:1.15rem}.s-Title4{font-size:1.05rem}.s-Title5,.s-Title6{font-size:1rem}
.s-Failed{color:var(--ko)}
.s-Passed{color:var(--ok)}
h1 .s-Failed,h2 .s-Failed,h3 .s-Failed,h4 .s-Failed,h5 .s-Failed,h6 .s-Failed{color:var(--ko)}
table{border-collapse:collapse;margin:.3rem 0 .8rem}
td{border:1px solid var(--line);padding:.15rem .45rem;vertical-align:top}
table.b0 td{border:none}
tr.s-Title>td{background:#f6f8fa;font-weight:600}
tr.s-Passed>td,td.s-Passed{background:var(--okbg);color:inherit}
tr.s-Failed>td,td.s-Failed{background:var(--kobg);color:inherit}
tr.s-Failed>td{font-weight:600;border-color:#ff8182}
tbody.node.st-ko>tr>td:first-child{box-shadow:inset 3px 0 var(--ko)}
.text,.cell-text{white-space:pre-wrap}
div.text{margin:.2em 0}
a.s-Link{font-weight:600}
.srcpos{font:.75rem ui-monospace,monospace;color:var(--muted);margin-left:.5em;white-space:nowrap}
.page-break{border-top:1px dashed var(--line);margin:1rem 0}
.chart{margin:1rem 0 2rem}
.chart svg{max-width:100%;height:auto;font:11px system-ui,sans-serif}
.legend{display:flex;flex-wrap:wrap;gap:.3rem 1.2rem;margin:.3rem 0;padding:0;list-style:none}
.legend svg{width:36px;height:10px;vertical-align:middle}
.raw td{text-align:right;font-variant-numeric:tabular-nums}
.raw thead td{font-weight:600;background:#f6f8fa;text-align:left}
body.failed-only .k-test.st-ok{display:none}
.vitem{display:flow-root}
.vlines{list-style:none;padding:0}
@media print{.bar .controls,aside{display:none}.layout{display:block}.bar{position:static}main{padding:0}.page-break{border:none;break-after:page}main details.k-test,main details.k-service{content-visibility:visible}a{color:inherit}}
)CSS";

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
