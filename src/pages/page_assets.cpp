/*
 * Holds the pages' style sheet as text and the icons as a table of SVG fragments, which
 * page_append_icon_rules turns into CSS. The two halves meet in the browser: the sheet gives
 * .icon, .ic::before and .mark::before their size and placement, and the generated rules add the
 * picture. The generated rules must come after the sheet on a page: its background shorthand
 * resets background-image, and .icon and .ic::before are no less specific than .i-class and
 * .ic-class::before, so in the other order those icons would be blank.
 */
#include "pages/page_assets.h"

#include <QByteArray>
#include <iterator>

// Icons are drawn on a 16 x 16 grid; a verdict is a small badge in the
// lower right corner (a tick for passed, a cross for failed) so that the
// kind of item and its verdict read together without colour.  They go
// into the style sheet as data images: thousands of icons on a page then
// cost one decoded image each.
#define OK_BADGE                                                                                   \
    "<circle cx='12' cy='12' r='4' fill='#1a7f37'/><path d='M10 12l1.5 1.5 2.6-2.8' fill='none' "  \
    "stroke='#fff' stroke-width='1.4'/>"
// The cross needs no fill='none': each of its two strokes is a single straight line and encloses
// no area, while the three-point tick above would be filled black without it. Both badges have
// centre 12 and radius 4, so they span 8 to 16 and touch the grid's edge.
#define KO_BADGE                                                                                   \
    "<circle cx='12' cy='12' r='4' fill='#cf222e'/><path d='M10.4 10.4l3.2 3.2M13.6 10.4l-3.2 "    \
    "3.2' stroke='#fff' stroke-width='1.4'/>"
// The circle spans 1.5 to 12.5 and so reaches under a badge, which starts at 8. The meridians are
// open curves and need fill='none' to stay lines over the white disc.
#define GLOBE                                                                                      \
    "<circle cx='7' cy='7' r='5.5' fill='#fff' stroke='#0969da'/><path d='M1.5 7h11M7 1.5c-3 3-3 " \
    "8 0 11M7 1.5c3 3 3 8 0 11' fill='none' stroke='#0969da'/>"
// The box reaches under the badge, but the cross inside it ends at x = 7.5, left of the badge's
// edge at 8, so the verdict does not hide it.
#define VARIABLE                                                                                   \
    "<rect x='1' y='2' width='11' height='9' rx='1.5' fill='#fff' stroke='#57606a'/><path "        \
    "d='M3.5 4.5l4 4M7.5 4.5l-4 4' stroke='#57606a'/>"
// One path serves for all parts: the white fill shows only in the closed square, since the
// straight pins enclose no area.
#define STUB "<path d='M2 6h5v5H2zM7 8.5h4M4 3v3M5.5 3v3' fill='#fff' stroke='#57606a'/>"

// A name must start with "i-", because the rule writer drops its first two characters, and must be
// valid in a CSS selector as it stands, because it is written unescaped. Where two macros stand
// side by side their literals join into one drawing; the badge comes second since SVG paints in
// document order and it has to lie on top. Colours are spelled out because an SVG used as an image
// cannot see the page's custom properties: a change to --ok or --ko in the sheet has to be
// repeated here.
const PageIconDrawing page_icon_drawings[] = {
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

// Counted here, where the array is complete: the header declares it without a bound, so other
// sources cannot take its size. It is a compile-time constant, ready before any dynamic
// initialisation runs.
const std::size_t page_icon_drawing_count = std::size(page_icon_drawings);

// Order matters where selectors are equally specific, as the later rule wins: the print block
// stands last because a media query adds no weight, and moved up it would lose to rules such as
// the grid of .layout. The rule .controls[hidden] is needed since display:flex would otherwise
// override the browser's own hiding. Rows under .vtree have a fixed height of 22px and switch off
// the content-visibility that .tree li sets. Setting the class failed-only on body hides the test
// nodes marked st-ok.
const char page_style_sheet[] =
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
.vtree{height:calc(100vh - 9rem);min-height:12rem;overflow:auto;overscroll-behavior:contain;position:relative}
.vspace{position:relative;overflow:hidden}
.vtree .tree li{height:22px;line-height:22px;overflow:hidden;text-overflow:ellipsis;content-visibility:visible}
.vtree .twisty{display:inline-block;width:1.05rem;cursor:pointer;color:var(--muted)}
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
.history{display:flex;flex-wrap:wrap;align-items:center;gap:.3rem .8rem;margin:.2rem 0 .4rem}
.hstrip{display:flex;gap:2px;margin:0;padding:0;list-style:none}
.hc{display:inline-block;width:1.15em;height:1.15em;line-height:1.15em;text-align:center;font-size:.8rem;font-weight:700;color:#fff;text-decoration:none}
.hc.ok{background:var(--ok);border-radius:50%}
.hc.ko{background:var(--ko);border-radius:1px}
.hsince{color:var(--ko);font-weight:600;font-size:.85em}
.mark.flaky{color:#7d4e00;background:#fff8c5}
.runs tr.st-ko th{color:var(--ko)}
@media print{.bar .controls,aside{display:none}.layout{display:block}.bar{position:static}main{padding:0}.page-break{border:none;break-after:page}main details.k-test,main details.k-service{content-visibility:visible}a{color:inherit}}
)CSS";

// Appends without clearing out, one line per icon in table order. For "i-ok" the selectors are
// .i-ok, .ic-ok::before and .mark.ok::before; for "i-class" only the first two forms are written.
void page_append_icon_rules(std::string &out)
{
    for (std::size_t i = 0; i < page_icon_drawing_count; ++i) {
        const PageIconDrawing &icon = page_icon_drawings[i];
        // The namespace is required: a browser reads an SVG image as a standalone XML document and
        // would not draw it without one. The viewBox carries the 16 x 16 grid, so the drawing
        // scales to whatever size the sheet gives the box.
        const QByteArray svg =
            QByteArray("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16'>") + icon.svg +
            "</svg>";
        const std::string_view name = icon.name;
        out += ".";
        out += name;
        out += ",.ic-";
        // Turns "i-class" into ".ic-class"; a name of fewer than two characters would make substr
        // throw std::out_of_range.
        out += name.substr(2);
        out += "::before";
        // Only the two verdicts have a state marker with a picture; other markers, such as
        // .mark.na, get no image from these rules.
        if (name == "i-ok")
            out += ",.mark.ok::before";
        else if (name == "i-ko")
            out += ",.mark.ko::before";
        out += "{background-image:url(\"data:image/svg+xml,";
        // The listed characters stay as they are, which keeps the rule short and is valid inside
        // the double-quoted url. Everything else outside letters, digits and a few unreserved
        // signs is encoded: fill='#fff' becomes fill='%23fff', as a bare # would start a fragment
        // and cut the drawing off there. A double quote would become %22 and so cannot end the url
        // early.
        const QByteArray encoded = svg.toPercentEncoding(" '=:/.,-");
        out.append(encoded.constData(), static_cast<std::size_t>(encoded.size()));
        out += "\")}\n";
    }
}
