// The pages of tallyrep --html and tallyrep-view, opened from disk in
// headless Chromium as a user opens them.

import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { HtmlValidate } from 'html-validate';
import fs from 'node:fs';
import path from 'node:path';
import {
  sourceDir, runTallyrep, runView, runDiff, tempDir, generatedResults, reportNodes, fileUrl,
  openPage, checkClean, closeBrowser,
} from './support.mjs';

// The bundled examples, as the README tells a user to run them.
const examples = tempDir('examples');
const exampleRods = fs.readdirSync(path.join(sourceDir, 'examples')).filter((f) => f.endsWith('.rod'));
for (const rod of exampleRods) fs.copyFileSync(path.join(sourceDir, 'examples', rod), path.join(examples, rod));
fs.writeFileSync(path.join(examples, 'run.log'), '');
runTallyrep(examples, ['--html', '-g', '-s2', '-lrun.log', ...exampleRods]);
const inExamples = (name) => path.join(examples, name);

// A report of a few thousand tests.
const large = tempDir('large');
const generated = generatedResults(3, 1000);
fs.writeFileSync(path.join(large, 'large.rod'), generated.text);
runTallyrep(large, ['--html', 'large.rod']);

// A report written by hand with every element of the vocabulary.
const vocabulary = tempDir('vocabulary');
runView(['-o', vocabulary, path.join(sourceDir, 'tests/fixtures/view/vocabulary.xrd')]);

// A results file whose names hold markup characters, a control character
// and a Latin-1 letter, as results files from old harnesses do.
const odd = tempDir('odd');
const oddRod = fs.readFileSync(path.join(sourceDir, 'examples', 'stack.rod'), 'latin1')
  .replace('NT push_full', 'NT push_"full" <b> & \'x\' \x01 caf\xe9');
fs.writeFileSync(path.join(odd, 'odd.rod'), Buffer.from(oddRod, 'latin1'));
runTallyrep(odd, ['--html', '-g', 'odd.rod']);
// A report whose texts carry bytes that XML refuses: a bell and U+FFFF.
fs.writeFileSync(path.join(odd, 'bytes.xrd'), Buffer.from(
  '<?xml version="1.0" encoding="utf-8"?> \n<XROD><TABLE><ROW><CELL_TEXT>ring\x07</CELL_TEXT></ROW>'
  + '<XROD:NODE name="n&amp;\x01" state="ko"><TEXT>\xef\xbf\xbf</TEXT></XROD:NODE></TABLE></XROD>\n', 'latin1'));
runView(['bytes.xrd'], odd);

after(closeBrowser);

/// Kinds of node the pane must list, by icon.
const paneKinds = /^(class|method|method2|variable_ok|variable_ko)\.xpm$/;
const stateWord = { ok: 'Passed', ko: 'Failed' };

test('the log names a page after the files of each results file', () => {
  const log = fs.readFileSync(inExamples('run.log'), 'utf8').split('\n').filter(Boolean);
  const written = log.filter((l) => /^(XRD|DUM|GRX) /.test(l)).map((l) => l.slice(4));
  const pages = log.filter((l) => l.startsWith('HTM ')).map((l) => l.slice(4));
  assert.equal(pages.pop(), 'index.html', 'the index last');
  const expected = written.map((f) => (f.endsWith('.xrd') ? f.slice(0, -4) + '.html' : f + '.html'));
  assert.deepEqual(pages.map((p) => path.normalize(p)), expected.map((p) => path.normalize(p)));
  assert.ok(expected.some((p) => p.endsWith('.grx.html')), 'a graphic results page');
  for (const page of pages) assert.ok(fs.existsSync(path.join(examples, page)), page);
});

test('every page is valid HTML whatever bytes its report held', async () => {
  const validator = new HtmlValidate({ extends: ['html-validate:standard'] });
  const pages = [
    ...fs.readdirSync(examples).filter((f) => f.endsWith('.html')).map(inExamples),
    path.join(vocabulary, 'vocabulary.html'),
    path.join(odd, 'odd.html'),
    path.join(odd, 'bytes.html'),
  ];
  for (const page of pages) {
    const report = await validator.validateFile(page);
    const messages = report.results.flatMap((r) => r.messages.map((m) => `${m.line}:${m.column} ${m.ruleId} ${m.message}`));
    assert.deepEqual(messages, [], page);
  }
  // The names read as the report holds them.
  const opened = await openPage(fileUrl(path.join(odd, 'odd.html')));
  const { name } = reportNodes(path.join(odd, 'odd.xrd')).find((n) => n.name.includes('full'));
  assert.ok(name.includes('"full" <b> & \'x\''));
  assert.ok(await opened.page.getByRole('navigation', { name: 'Contents' }).getByRole('link', { name, exact: true }).isVisible());
  await checkClean(opened, assert);
  const bytes = await openPage(fileUrl(path.join(odd, 'bytes.html')));
  assert.ok(await bytes.page.getByRole('cell', { name: 'ring\u2407' }).isVisible());
  assert.ok(await bytes.page.getByRole('link', { name: 'n&\u2401', exact: true }).isVisible());
  await checkClean(bytes, assert);
});

test('the pane lists every service, test, element and variable node with its state', async () => {
  for (const rod of exampleRods) {
    const base = rod.slice(0, -4);
    const expected = reportNodes(inExamples(`${base}.xrd`))
      .filter((n) => paneKinds.test(n.icon))
      .map((n) => `${n.name}|${stateWord[n.state] || ''}`);
    // The variable of the aborted test, passed in the report with no
    // obtained value, reads as not obtained.
    if (rod === 'stack.rod') expected[expected.lastIndexOf('value|Passed')] = 'value|Not obtained';
    assert.ok(expected.length > 0, rod);
    const opened = await openPage(fileUrl(inExamples(`${base}.html`)));
    const pane = opened.page.getByRole('navigation', { name: 'Contents' });
    await opened.page.getByRole('button', { name: 'Expand all' }).click();
    const listed = (await treeRows(opened.page))
      .filter((row) => /\bk-(service|test|element|variable)\b/.test(row.class))
      .map((row) => `${row.link}|${row.mark}`);
    assert.deepEqual(listed, expected, rod);
    // Each entry jumps to its section of the body.
    const first = pane.getByRole('link', { name: expected[0].split('|')[0], exact: true }).first();
    const target = (await first.getAttribute('href')).slice(1);
    await first.click();
    assert.ok(await opened.page.locator(`[id="${target}"]`).isVisible());
    await checkClean(opened, assert);
  }
});

/// Every row of the contents tree, in order, met while scrolling its box
/// from top to bottom: node number, class, name, link text and verdict;
/// and the most rows the tree held at once.
async function treeRows(page) {
  return page.evaluate(async () => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    const box = document.getElementById('tree');
    const rows = new Map();
    for (let y = 0; ; y += box.clientHeight) {
      box.scrollTop = y;
      await frame();
      await frame();
      for (const li of box.querySelectorAll('li[role="treeitem"]')) {
        if (rows.has(li.dataset.n) || !li.checkVisibility()) continue;
        const mark = li.querySelector(':scope > .mark');
        rows.set(li.dataset.n, { n: Number(li.dataset.n), class: li.className, name: li.dataset.name,
          link: li.querySelector('a').textContent.trim(), mark: mark ? mark.textContent.trim() : '' });
      }
      if (box.scrollTop + box.clientHeight >= box.scrollHeight - 1) break;
    }
    box.scrollTop = 0;
    await frame();
    return [...rows.values()];
  });
}

/// The names of the generated report's nodes, by node number.
const largeNames = reportNodes(path.join(large, 'large.xrd')).map((n) => n.name);

/// Names of the test nodes of the pane that are shown, and of the body's
/// that scrolling it from top to bottom puts on the page, each once.
async function shownTests(page) {
  const pane = (await treeRows(page)).filter((row) => /\bk-test\b/.test(row.class)).map((row) => row.name);
  return { pane, body: await scrollThrough(page) };
}

/// The test nodes of the body shown while scrolling it through, by name,
/// each once in the order met.
function scrollThrough(page) {
  return page.evaluate(async (names) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    const seen = new Set();
    // What is put on the page reaches a screen above and below the view.
    for (let y = 0; ; y += 2 * window.innerHeight) {
      window.scrollTo(0, y);
      await frame();
      await frame();
      while (document.querySelector('main [aria-busy="true"]')) await frame();
      for (const e of document.querySelectorAll('main .node.k-test')) if (e.checkVisibility()) seen.add(names[Number(e.id.slice(5))]);
      if (window.scrollY + window.innerHeight >= document.documentElement.scrollHeight - 1) break;
    }
    window.scrollTo(0, 0);
    return [...seen];
  }, largeNames);
}


test('"Failed only" hides every passed test and keeps every failed one', async () => {
  const opened = await openPage(fileUrl(path.join(large, 'large.html')));
  const { page } = opened;
  const all = await shownTests(page);
  assert.equal(all.body.length, 3000);
  await page.getByRole('checkbox', { name: 'Failed only' }).check();
  const failed = [...generated.failed].sort();
  const shown = await shownTests(page);
  assert.deepEqual([...shown.body].sort(), failed);
  assert.deepEqual([...shown.pane].sort(), failed);
  await page.getByRole('checkbox', { name: 'Failed only' }).uncheck();
  assert.equal((await shownTests(page)).body.length, 3000);
  await checkClean(opened, assert);
});

test('"Search" narrows the pane and the body to the tests named with the text', async () => {
  const opened = await openPage(fileUrl(path.join(large, 'large.html')));
  const { page } = opened;
  await page.getByRole('searchbox', { name: 'Search' }).fill('CASE_2_99');
  const expected = ['Test case_2_99', 'Test case_2_990', 'Test case_2_991', 'Test case_2_992', 'Test case_2_993',
    'Test case_2_994', 'Test case_2_995', 'Test case_2_996', 'Test case_2_997', 'Test case_2_998', 'Test case_2_999'];
  await page.waitForFunction((n) => document.querySelectorAll('#tree li.k-test').length === n, expected.length);
  const shown = await shownTests(page);
  assert.deepEqual(shown.pane, expected);
  assert.deepEqual(shown.body, expected);
  // The variables inside a found test stay shown with it.
  const found = await page.locator('#tree li[data-name="Test case_2_995"]').getAttribute('data-n');
  await page.locator('#tree li[data-name="Test case_2_995"] > a').click();
  const variable = page.locator(`#node-${found}`).getByText('value_1', { exact: true });
  await variable.scrollIntoViewIfNeeded();
  assert.ok(await variable.isVisible());
  await page.getByRole('searchbox', { name: 'Search' }).fill('');
  await page.waitForFunction(() => document.querySelectorAll('#tree li.k-test').length > 11);
  const all = await shownTests(page);
  assert.equal(all.pane.length, 3000);
  assert.equal(all.body.length, 3000);
  await checkClean(opened, assert);
});

test('"Search" narrows as one types and widens again as text is taken away', async () => {
  const opened = await openPage(fileUrl(path.join(large, 'large.html')));
  const { page } = opened;
  const tests = reportNodes(path.join(large, 'large.xrd')).filter((n) => n.icon === 'method.xpm').map((n) => n.name);
  const box = page.getByRole('searchbox', { name: 'Search' });
  await box.fill('case_2_9');
  // Each step is answered at once (the "search" event), so that each text
  // is looked for right after the one before it.
  const steps = [['9', 'case_2_99'], ['5', 'case_2_995'], ['Backspace', 'case_2_99'], ['0', 'case_2_990'],
    ['Backspace', 'case_2_99'], ['Backspace', 'case_2_9']];
  await box.dispatchEvent('search');
  for (const [key, text] of steps) {
    await box.press(key);
    await box.dispatchEvent('search');
    const expected = tests.filter((name) => name.includes(text));
    const shown = await shownTests(page);
    assert.deepEqual(shown.pane, expected, `pane after "${text}"`);
    assert.deepEqual(shown.body, expected, `body after "${text}"`);
  }
  await checkClean(opened, assert);
});

test('the body holds only the tests near the screen, opened, expanded or scrolled to its end', async () => {
  const opened = await openPage(fileUrl(path.join(large, 'large.html')));
  const { page } = opened;
  // 3000 tests; a screen shows a few of them.
  const held = () => page.evaluate(async () => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    await frame();
    await frame();
    while (document.querySelector('main [aria-busy="true"]')) await frame();
    return { tests: document.querySelectorAll('main .node.k-test').length, elements: document.querySelectorAll('main *').length };
  });
  const bound = 200;
  const atOpen = await held();
  assert.ok(atOpen.tests > 0 && atOpen.tests <= bound, `${atOpen.tests} tests held`);
  await page.getByRole('button', { name: 'Expand all' }).click();
  const expanded = await held();
  assert.ok(expanded.tests <= bound, `${expanded.tests} tests held expanded`);
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  const atEnd = await held();
  assert.ok(atEnd.tests <= bound && atEnd.elements <= 4 * atOpen.elements, `${atEnd.tests} tests, ${atEnd.elements} elements`);
  const last = reportNodes(path.join(large, 'large.xrd')).findLastIndex((n) => n.icon === 'method.xpm');
  await page.locator(`#node-${last}`).waitFor({ state: 'visible', timeout: 5000 }); // the last test at the end
  await checkClean(opened, assert);
});

test('the contents tree holds only the rows on screen, and reaches every node by scrolling, search and keys', async () => {
  const opened = await openPage(fileUrl(path.join(large, 'large.html')));
  const { page } = opened;
  const nodes = reportNodes(path.join(large, 'large.xrd'));
  const tree = page.getByRole('tree', { name: 'Contents' });
  const held = () => page.locator('#tree li').count();
  const bound = 150;
  assert.ok(await held() > 0 && await held() <= bound, `${await held()} rows at first`);
  await page.getByRole('button', { name: 'Expand all' }).click();
  assert.ok(await held() <= bound, `${await held()} rows expanded`);
  // Scrolled through, the expanded tree shows every node once, in order.
  const rows = await treeRows(page);
  assert.deepEqual(rows.map((row) => row.name), nodes.map((n) => n.name));
  await page.locator('#tree').evaluate((box) => { box.scrollTop = box.scrollHeight; });
  await page.waitForFunction((name) => [...document.querySelectorAll('#tree li')].some((li) => li.dataset.name === name),
    nodes.at(-1).name);
  assert.ok(await held() <= bound, `${await held()} rows at the end`);
  await page.getByRole('button', { name: 'Collapse all' }).click();

  // A test found by its name, and its section of the body reached from it.
  await page.getByRole('searchbox', { name: 'Search' }).fill('case_1_500');
  const found = tree.getByRole('treeitem').filter({ has: page.getByRole('link', { name: 'Test case_1_500', exact: true }) });
  await found.waitFor();
  const n = nodes.findIndex((node) => node.name === 'Test case_1_500');
  await found.getByRole('link', { name: 'Test case_1_500', exact: true }).click();
  assert.ok(await page.locator(`main [id="node-${n}"]`).isVisible());
  await page.getByRole('searchbox', { name: 'Search' }).fill('');
  await page.waitForFunction(() => document.querySelectorAll('#tree li.k-service').length > 1);

  // Keys: right opens a branch, down and up move along the rows, left
  // goes to the enclosing row, then closes it.
  const service = tree.getByRole('treeitem').filter({ has: page.getByRole('link', { name: 'service_0', exact: true }) });
  assert.equal(await service.getAttribute('aria-expanded'), 'false');
  await service.getByRole('link').focus();
  await page.keyboard.press('ArrowRight');
  assert.equal(await service.getAttribute('aria-expanded'), 'true');
  const first = tree.getByRole('treeitem').filter({ has: page.getByRole('link', { name: 'Test case_0_0', exact: true }) });
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Test case_0_0');
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Test case_0_1');
  await page.keyboard.press('ArrowUp');
  assert.equal(await first.getAttribute('aria-expanded'), 'false');
  await page.keyboard.press('ArrowRight');
  assert.equal(await first.getAttribute('aria-expanded'), 'true');
  await page.keyboard.press('ArrowDown');
  const child = nodes[Number(await first.getAttribute('data-n')) + 1].name;
  assert.equal(await page.evaluate(() => document.activeElement.textContent), child);
  await page.keyboard.press('ArrowLeft');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Test case_0_0');
  await page.keyboard.press('ArrowLeft');
  assert.equal(await first.getAttribute('aria-expanded'), 'false');
  await checkClean(opened, assert);
});

test('a link to a TAG scrolls to it, and link targets become page links', async () => {
  const opened = await openPage(fileUrl(path.join(vocabulary, 'vocabulary.html')));
  const { page } = opened;
  const target = page.getByRole('heading', { name: 'The far target', exact: true });
  const inView = () => target.evaluate((e) => {
    const r = e.getBoundingClientRect();
    return r.top >= 0 && r.bottom <= window.innerHeight;
  });
  assert.equal(await inView(), false);
  await page.getByRole('link', { name: 'Jump to the far target' }).click();
  await page.waitForFunction(() => {
    const r = [...document.querySelectorAll('h3')].find((h) => h.textContent.includes('The far target'))
      .getBoundingClientRect();
    return r.top >= 0 && r.bottom <= window.innerHeight;
  });
  assert.equal(await inView(), true);
  assert.equal(await page.getByRole('link', { name: 'Open the other report' }).getAttribute('href'), 'other%20part.html');
  assert.equal(await page.locator('.srcpos').first().textContent(), 'lib.c:7');
  assert.equal(await page.getByText('a comment the page leaves out').count(), 0);
  assert.equal(await page.getByRole('cell', { name: 'spans two columns' }).getAttribute('colspan'), '2');
  assert.equal(await page.getByRole('cell', { name: 'spans two rows' }).getAttribute('rowspan'), '2');
  assert.ok(await page.getByText(`bytes <b> & "quotes" 'single'`).isVisible());
  await checkClean(opened, assert);
});

// A report of many tests, the last holding a target whose name has the
// characters an id list must escape, linked from the top of the report:
// its test is far below the screen, not on the page until it is reached.
const farTargets = tempDir('far-targets');
{
  const farTag = 'far <&"> target';
  const tests = Array.from({ length: 80 }, (_, i) => `<XROD:NODE name="Test t${i}" type="Tests" state="ok" sum="1" icone="method.xpm">`
    + `<TITLE LEVEL="2" TAG="Test t${i}"><TEXT>Test t${i}</TEXT>\n</TITLE>\n<TEXT STYLE="Normal">${'filler line\n'.repeat(20)}</TEXT>\n`
    + (i === 79 ? '<TITLE LEVEL="3" TAG="far &lt;&amp;&quot;&gt; target"><TEXT>The escaped target</TEXT>\n</TITLE>\n' : '')
    + '</XROD:NODE>\n').join('');
  fs.writeFileSync(path.join(farTargets, 'far.xrd'), '<?xml version="1.0" encoding="utf-8"?>\n<XROD><APIDOC>\n'
    + '<DOCUMENT TITLE="Far targets"><XROD:NODE name="far" type="Global Report" state="ok" icone="testscript.xpm"><SECTION>\n'
    + `<TITLE LEVEL="1" STYLE="Title2"><LINK TARGET="${farTag.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/"/g, '&quot;').replace(/>/g, '&gt;')}"><TEXT>Jump to the escaped target</TEXT>\n</LINK>\n</TITLE>\n`
    + `${tests}</SECTION>\n</XROD:NODE>\n</DOCUMENT>\n</APIDOC>\n</XROD>\n`);
  assert.equal(runView(['-o', farTargets, path.join(farTargets, 'far.xrd')]).status, 0);
}

test('a link to a target inside a test far below the screen puts that test and the target on the page', async () => {
  const opened = await openPage(fileUrl(path.join(farTargets, 'far.html')));
  const { page } = opened;
  const target = page.getByRole('heading', { name: 'The escaped target', exact: true });
  assert.equal(await target.count(), 0);
  await page.getByRole('link', { name: 'Jump to the escaped target' }).click();
  await target.waitFor({ timeout: 5000 });
  assert.equal(await page.getByRole('heading', { name: 'Test t0', exact: true }).count(), 0);
  await checkClean(opened, assert);
});

test('Previous, Home and Next move between split pages, and the main page links each', async () => {
  const opened = await openPage(fileUrl(inExamples('queue.html')));
  const { page } = opened;
  const splitLinks = await page.locator('main a[href^="queue_enqueue_"]').evaluateAll((a) => a.map((e) => e.getAttribute('href')));
  assert.deepEqual(splitLinks, ['queue_enqueue_0.html', 'queue_enqueue_1.html']);
  await page.locator('main a[href="queue_enqueue_0.html"]').click();
  assert.match(page.url(), /queue_enqueue_0\.html$/);
  await page.getByRole('link', { name: 'Next', exact: true }).click();
  assert.match(page.url(), /queue_enqueue_1\.html$/);
  assert.equal(await page.getByRole('link', { name: 'Next', exact: true }).count(), 0);
  await page.getByRole('link', { name: 'Previous', exact: true }).click();
  assert.match(page.url(), /queue_enqueue_0\.html$/);
  await page.getByRole('link', { name: 'Home', exact: true }).click();
  assert.match(page.url(), /\/queue\.html$/);
  await checkClean(opened, assert);
});

test('a graphic results page shows one chart per variable with a point per iteration', async () => {
  const grx = fs.readFileSync(inExamples('queue_1.grx'), 'utf8').split('\n').filter(Boolean);
  const columns = grx[0].split('\t');
  const variables = [...new Set(columns.map((c) => c.replace(/^(uchar_)?(ini|min|max|obt)_/, '')))];
  const iterations = grx.length - 1;
  const opened = await openPage(fileUrl(inExamples('queue_1.grx.html')));
  const { page } = opened;
  const charts = page.getByRole('figure');
  assert.equal(await charts.count(), variables.length);
  for (let i = 0; i < variables.length; i++) {
    const chart = charts.nth(i);
    assert.equal(await chart.getByRole('heading').textContent(), variables[i]);
    const series = await chart.locator('g.series').evaluateAll((g) => g.map((e) => [e.dataset.series, e.querySelectorAll('circle.point').length]));
    const own = columns.filter((c) => c.replace(/^(uchar_)?(ini|min|max|obt)_/, '') === variables[i]);
    assert.equal(series.length, own.length);
    for (const [, points] of series) assert.equal(points, iterations);
    const legend = await chart.locator('ul.legend').getByRole('listitem').allTextContents();
    const bands = await chart.locator('path.band').evaluateAll((p) => p.map((e) => e.dataset.band));
    assert.deepEqual(legend.map((t) => t.trim()), [...series.map(([label]) => label), ...bands]);
    const dashes = await chart.locator('g.series > path').evaluateAll((p) => p.map((e) => e.getAttribute('stroke-dasharray')));
    assert.equal(new Set(dashes).size, dashes.length, 'distinct dash patterns');
  }
  assert.equal(await page.getByRole('table').locator('tbody tr').count(), iterations);
  await page.getByRole('link', { name: 'Back to the report' }).click();
  assert.match(page.url(), /\/queue\.html$/);
  await checkClean(opened, assert);
});

test('the report page links to its graphic results pages, each headed by the series it charts', async () => {
  const opened = await openPage(fileUrl(inExamples('queue.html')));
  const { page } = opened;
  const name = 'enqueue/enqueue_repeat \u2014 queue_1.grx';
  const graphics = page.getByRole('navigation', { name: 'Graphic results' });
  assert.deepEqual(await graphics.getByRole('link').allTextContents(), [name]);
  await graphics.getByRole('link', { name, exact: true }).click();
  assert.match(page.url(), /\/queue_1\.grx\.html$/);
  assert.equal(await page.title(), name);
  assert.equal(await page.getByRole('heading', { level: 1, name, exact: true }).count(), 1);
  await page.getByRole('link', { name: 'Back to the report' }).click();
  assert.match(page.url(), /\/queue\.html$/);
  await checkClean(opened, assert);
});

test('a small error on a wide axis is marked on the band of expected values and listed', async () => {
  const dir = tempDir('band');
  fs.writeFileSync(path.join(dir, 'wide_1.grx'), 'ini_v\tmin_v\tmax_v\tobt_v\n'
    + '0\t990000\t1010000\t1000000\n0\t1000000\t1000000\t1000001\n2000000\t1500000\t1600000\t1400000\n');
  runView(['wide_1.grx'], dir);
  const opened = await openPage(fileUrl(path.join(dir, 'wide_1.grx.html')));
  const { page } = opened;
  const chart = page.getByRole('figure', { name: 'v' });
  assert.equal(await chart.getByRole('img').getAttribute('aria-label'),
    'v over 3 iterations, 2 obtained values outside the expected range');
  const listed = await chart.getByRole('list', { name: 'Outside the expected range:' })
    .getByRole('listitem').allTextContents();
  assert.deepEqual(listed, [
    'obtained, iteration 2: 1000001, outside the expected range 1000000 to 1000000',
    'obtained, iteration 3: 1400000, outside the expected range 1500000 to 1600000']);
  // Each mark is drawn where its point is, over the band, and is named
  // like its line of the list.
  const marks = await chart.locator('path.outside').evaluateAll((m) => m.map((e) => {
    const box = e.getBoundingClientRect();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2, size: box.width, title: e.querySelector('title').textContent };
  }));
  const points = await chart.locator('g.series[data-series="obtained"] circle.point').evaluateAll((c) => c.map((e) => {
    const box = e.getBoundingClientRect();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  }));
  assert.deepEqual(marks.map((m) => m.title), listed);
  for (const [mark, point] of [[marks[0], points[1]], [marks[1], points[2]]]) {
    assert.ok(Math.abs(mark.x - point.x) < 0.5 && Math.abs(mark.y - point.y) < 0.5, JSON.stringify([mark, point]));
    assert.ok(mark.size >= 8, `a mark of ${mark.size} pixels`);
    const top = await page.evaluate(({ x, y }) => document.elementFromPoint(x, y).getAttribute('class'), mark);
    assert.equal(top, 'outside');
  }
  assert.equal(await chart.locator('path.band').count(), 1);
  await checkClean(opened, assert);
});

test('failed tests come first, with expected and obtained values side by side', async () => {
  const opened = await openPage(fileUrl(inExamples('stack.html')));
  const { page } = opened;
  const summary = page.getByRole('region', { name: 'Summary' });
  assert.equal(await summary.locator('#count-passed').textContent(), '2');
  assert.equal(await summary.locator('#count-failed').textContent(), '2');
  assert.equal(await summary.locator('#count-total').textContent(), '4');
  const failedTests = summary.locator('#failed-tests > li > a');
  assert.deepEqual(await failedTests.allTextContents(), ['Test push_full', 'Test pop_crash']);
  assert.ok(await failedTests.first().isVisible(), 'in the opening view');
  const mismatch = summary.getByRole('table').first();
  const header = await mismatch.getByRole('columnheader').allTextContents();
  const row = await mismatch.locator('tbody tr').first().getByRole('cell').allTextContents();
  assert.equal(row[header.indexOf('Expected value')], 'STACK_FULL');
  assert.equal(row[header.indexOf('Obtained value')], 'STACK_OK');
  await failedTests.first().click();
  assert.ok(await page.locator('main').getByRole('heading', { name: /Test push_full/ }).isVisible());
  // Verdicts read as words, not colour alone.
  assert.ok(await page.locator('main .mark.ko').first().isVisible());
  assert.equal(await page.locator('main .mark.ko').first().textContent(), 'Failed');
  if (process.env.TALLYREP_SCREENSHOT) {
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: path.resolve(sourceDir, process.env.TALLYREP_SCREENSHOT) });
  }
  await checkClean(opened, assert);
});

test('"Expand all" and "Collapse all" open and close every section', async () => {
  const opened = await openPage(fileUrl(inExamples('stack.html')));
  const { page } = opened;
  // The body's sections and the contents' branches, open and in all.
  const sections = async () => {
    const rows = await treeRows(page);
    const branches = await page.evaluate(() => [...document.querySelectorAll('#tree [aria-expanded]')]
      .map((li) => ({ level: li.getAttribute('aria-level'), open: li.getAttribute('aria-expanded') === 'true' })));
    return {
      rows: rows.length, branches, details: await page.locator('main details').count(),
      open: await page.locator('main details[open]').count(),
    };
  };
  const before = await sections();
  assert.ok(before.branches.some((b) => !b.open), 'closed branches at first');
  await page.getByRole('button', { name: 'Expand all' }).click();
  const expanded = await sections();
  assert.ok(expanded.rows > before.rows, `${expanded.rows} rows expanded, ${before.rows} at first`);
  assert.ok(expanded.branches.length > 0 && expanded.branches.every((b) => b.open), 'every branch open');
  assert.equal(expanded.open, expanded.details);
  await page.getByRole('button', { name: 'Collapse all' }).click();
  const collapsed = await sections();
  assert.ok(collapsed.branches.every((b) => b.open === (b.level === '1')), 'only the top open');
  assert.equal(collapsed.open, 0);
  assert.equal(collapsed.rows, collapsed.branches.filter((b) => b.level === '1').length
    + (await page.evaluate(() => document.querySelectorAll('#tree [aria-level="2"]').length)));
  await checkClean(opened, assert);
});

test('printed, the page is the report alone with its page breaks', async () => {
  const opened = await openPage(fileUrl(path.join(vocabulary, 'vocabulary.html')));
  const { page } = opened;
  await page.emulateMedia({ media: 'print' });
  assert.equal(await page.getByRole('navigation', { name: 'Contents' }).isVisible(), false);
  assert.equal(await page.getByRole('checkbox', { name: 'Failed only' }).isVisible(), false);
  assert.ok(await page.getByRole('heading', { name: 'The far target', exact: true }).isVisible());
  assert.equal(await page.locator('.page-break').evaluate((e) => getComputedStyle(e).breakAfter), 'page');
  await checkClean(opened, assert);
});

test('with scripting off the page shows the summary, the failed rows and a line per test', async () => {
  for (const [file, xrd, failed] of [['stack.html', 'stack.xrd', ['Test push_full', 'Test pop_crash']],
    [path.join(large, 'large.html'), path.join(large, 'large.xrd'), [...generated.failed]]]) {
    const opened = await openPage(fileUrl(path.isAbsolute(file) ? file : inExamples(file)), { javaScriptEnabled: false });
    const { page } = opened;
    const tests = reportNodes(path.isAbsolute(xrd) ? xrd : inExamples(xrd)).filter((n) => n.icon === 'method.xpm');
    const summary = page.getByRole('region', { name: 'Summary' });
    assert.equal(await summary.locator('#count-failed').textContent(), String(failed.length));
    assert.deepEqual(await summary.locator('#failed-tests > li > a').allTextContents(), failed);
    const mismatch = summary.getByRole('table').first();
    const header = await mismatch.getByRole('columnheader').allTextContents();
    assert.ok(header.includes('Expected value') && header.includes('Obtained value'), header.join());
    // One line per test with its state, in the body.
    const lines = await page.locator('main .vlines > li').evaluateAll((li) => li.map((e) => e.textContent));
    assert.deepEqual(lines, tests.map((t) => t.name + stateWord[t.state]));
    const last = page.locator('main .vlines > li').last();
    await last.scrollIntoViewIfNeeded();
    assert.ok(await last.isVisible());
    assert.equal(await page.getByRole('checkbox', { name: 'Failed only' }).count(), 0);
    assert.equal(await page.locator('details:not([open])').count(), 0, 'everything expanded');
    await checkClean(opened, assert);
  }
  const opened = await openPage(fileUrl(inExamples('stack.html')), { javaScriptEnabled: false });
  const cause = opened.page.getByText('segmentation fault in pop: *** TEST EXECUTION ABORTED ***', { exact: true });
  assert.ok(await cause.isVisible());
  await checkClean(opened, assert);
});

test('a run over several results files writes an index, failed reports first', async () => {
  assert.equal(fs.existsSync(path.join(large, 'index.html')), false, 'one results file, no index');
  const opened = await openPage(fileUrl(inExamples('index.html')));
  const { page } = opened;
  assert.match(await page.title(), /^Test reports: 1 of 2 failed/);
  const expected = { stack: reportNodes(inExamples('stack.xrd')), queue: reportNodes(inExamples('queue.xrd')) };
  assert.ok(expected.stack.length && expected.queue.length);
  const rows = page.getByRole('table', { name: 'Reports' }).locator('tbody tr');
  const cells = await rows.evaluateAll((trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent.trim())));
  assert.deepEqual(cells.map((c) => [c[0].split(' ')[0], c[1], c[2], c[3], c[4]]), [
    ['stack.html', 'Failed', '2', '2', '4'],
    ['queue.html', 'Passed', '5', '0', '5'],
  ]);
  assert.equal(await page.locator('#count-total').textContent(), '9');
  await page.getByRole('link', { name: 'queue_1.grx.html' }).click();
  assert.match(page.url(), /\/queue_1\.grx\.html$/);
  await page.goBack();
  await page.getByRole('link', { name: 'stack.html' }).click();
  assert.match(page.url(), /\/stack\.html$/);
  await checkClean(opened, assert);
});

test('an aborted test shows its cause, and its variables as not obtained', async () => {
  const opened = await openPage(fileUrl(inExamples('stack.html')));
  const { page } = opened;
  const entry = page.locator('#failed-tests > li').filter({ has: page.getByRole('link', { name: 'Test pop_crash' }) });
  assert.equal(await entry.locator('.cause').textContent(), 'segmentation fault in pop: *** TEST EXECUTION ABORTED ***');
  const crashed = page.locator('main details.k-test').filter({ has: page.getByRole('heading', { name: /Test pop_crash/ }) });
  const row = crashed.locator('tbody.k-variable tr').first();
  assert.equal(await row.locator('.mark').textContent(), 'Not obtained');
  assert.equal((await row.locator('td').nth(4).textContent()).trim(), 'none obtained');
  // A value that was obtained keeps its verdict.
  const full = page.locator('main details.k-test').filter({ has: page.getByRole('heading', { name: /Test push_full/ }) });
  assert.equal(await full.locator('.mark.na').count(), 0);
  await checkClean(opened, assert);
});

test('the failed tests list folds, stays within its box and names each row\'s element', async () => {
  const opened = await openPage(fileUrl(path.join(large, 'large.html')));
  const { page } = opened;
  const box = page.locator('.failed-scroll');
  const height = (await box.boundingBox()).height;
  assert.ok(height <= 900 * 0.4 + 1, `list box ${height}px high`);
  const contents = page.locator('#tree-title');
  const aside = page.locator('aside');
  const offset = await contents.evaluate((h) => h.offsetTop - h.closest('aside').offsetTop);
  assert.ok(offset < 900, `contents ${offset}px down the pane`);
  const widths = await aside.locator('table.mismatch').evaluateAll((ts) => ts.map((t) => t.getBoundingClientRect().right - t.closest('aside').getBoundingClientRect().right));
  assert.ok(widths.every((w) => w <= 1), 'tables within the pane');
  // Scrolled to its end, the list holds every failed test.
  await box.evaluate(async (e) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    for (let at = -1; at !== e.scrollHeight; await frame()) { at = e.scrollHeight; e.scrollTop = at; await frame(); }
  });
  assert.equal(await aside.locator('#failed-tests > li').count(), generated.failed.size);
  const captions = await aside.locator('table.mismatch caption').allTextContents();
  assert.equal(captions.length, generated.failed.size);
  assert.ok(captions.every((c) => c === 'Element block'), captions[0]);
  await page.locator('.failed-box > summary').click();
  assert.equal(await box.isVisible(), false);
  await checkClean(opened, assert);
});

test('each page\'s title names its report and its verdict', async () => {
  for (const [file, title] of [['stack.html', 'stack.xrd: Failed \u2014 stack_test.ptu'],
    ['queue_enqueue_0.html', 'queue_enqueue_0.xrd: Passed \u2014 queue_test.ptu']]) {
    const opened = await openPage(fileUrl(inExamples(file)));
    assert.equal(await opened.page.title(), title);
    await checkClean(opened, assert);
  }
});

test('the comparison page reads without a script: counts, then the groups and their changes old and new', async () => {
  const dir = tempDir('diff');
  const fixtures = path.join(sourceDir, 'tests/fixtures/diff');
  const page = path.join(dir, 'diff.html');
  const hostile = path.join(dir, 'hostile.html');
  assert.equal(runDiff([`--html=${page}`, 'old.rod', 'new.rod'], fixtures), 1);
  assert.equal(runDiff([`--html=${hostile}`, 'hostile_old.rod', 'hostile_new.rod'], fixtures), 1);
  const validator = new HtmlValidate({ extends: ['html-validate:standard'] });
  for (const file of [page, hostile]) {
    const report = await validator.validateFile(file);
    assert.deepEqual(report.results.flatMap((r) => r.messages.map((m) => `${m.line}:${m.column} ${m.ruleId} ${m.message}`)), [], file);
  }

  const opened = await openPage(fileUrl(page), { javaScriptEnabled: false });
  const p = opened.page;
  assert.ok(await p.getByRole('heading', { level: 1, name: 'Changes from old.rod to new.rod' }).isVisible());
  const counts = p.getByRole('table', { name: 'Tests per group' });
  assert.equal(await counts.getByRole('row', { name: 'changed 3', exact: true }).count(), 1);
  assert.equal(await counts.getByRole('row', { name: 'unchanged 2', exact: true }).count(), 1);
  assert.deepEqual(await p.getByRole('heading', { level: 2 }).allTextContents(),
    ['Newly failed (1)', 'Removed (1)', 'Added (1)', 'Changed (3)', 'Fixed (1)', 'Still failing (1)']);
  const counted = await counts.boundingBox();
  const first = await p.getByRole('heading', { level: 2 }).first().boundingBox();
  assert.ok(counted.y < first.y, 'counts on top');
  const newlyFailed = p.getByRole('table', { name: 'Newly failed (1)', exact: true });
  assert.ok(await newlyFailed.getByRole('rowheader', { name: 'stack/push_full', exact: true }).isVisible());
  const changes = newlyFailed.getByRole('table', { name: 'Changes of stack/push_full' });
  const moved = changes.getByRole('cell', { name: 'STACK_OK changed', exact: true });
  assert.ok(await moved.isVisible());
  assert.equal(await moved.getAttribute('class'), 'changed');
  assert.equal(await changes.locator('td.changed').count(), 4, 'the obtained value and the requirement, each side');
  assert.ok(await p.getByRole('table', { name: 'Changed (3)', exact: true }).getByRole('rowheader', { name: 'stack/check#2' }).isVisible());
  await checkClean(opened, assert);

  const bad = await openPage(fileUrl(hostile));
  assert.equal(await bad.page.locator('script').count(), 0);
  assert.ok(await bad.page.getByRole('rowheader', { name: 'a&b/<script>alert(1)</script>', exact: true }).isVisible());
  assert.ok(await bad.page.getByRole('cell', { name: '<b>2</b> changed', exact: true }).isVisible());
  await checkClean(bad, assert);
});

test('the comparison page draws a changed series of values, old and new, in one chart', async () => {
  const dir = tempDir('diff-series');
  const fixtures = path.join(sourceDir, 'tests/fixtures/diff');
  const file = path.join(dir, 'series.html');
  assert.equal(runDiff([`--html=${file}`, 'series_old.rod', 'series_new.rod'], fixtures), 0);
  const validator = new HtmlValidate({ extends: ['html-validate:standard'] });
  const report = await validator.validateFile(file);
  assert.deepEqual(report.results.flatMap((r) => r.messages.map((m) => `${m.line}:${m.column} ${m.ruleId} ${m.message}`)), []);

  const opened = await openPage(fileUrl(file), { javaScriptEnabled: false });
  const p = opened.page;
  const changed = p.getByRole('table', { name: 'Changed (2)', exact: true });
  // Only the series whose values differ is drawn: steady's series is the
  // same in both runs, and same is unchanged.
  assert.equal(await p.getByRole('img', { name: /old and new values/ }).count(), 1);
  const name = { name: 'level: old and new values over 4 occurrences', exact: true };
  const chart = changed.getByRole('row', { name: /meter\/sample/ }).getByRole('img', name);
  assert.ok(await chart.isVisible());
  const figure = p.locator('figure', { has: p.getByRole('img', name) });
  assert.deepEqual((await figure.locator('.legend li').allTextContents()).map((t) => t.trim()),
    ['old', 'new', 'expected range (old)', 'expected range (new)']);
  // Every planted value of each run is a mark of its series, in order.
  const marks = async (run) => chart.locator(`g[data-series="${run}"] .point > title`).allTextContents();
  assert.deepEqual(await marks('old'), ['1', '2', '3'].map((v, i) => `old, occurrence ${i + 1}: ${v}, expected 0<=..<=9`));
  assert.deepEqual(await marks('new'), ['1', '5', '3', '8'].map((v, i) => `new, occurrence ${i + 1}: ${v}, expected 0<=..<=6`));
  assert.equal(await chart.locator('.range[data-run="old"]').count(), 3);
  assert.equal(await chart.locator('.range[data-run="new"]').count(), 4);
  // The marks stand where their values are: the changed second value
  // higher than the old one, the same first value at the same height.
  const box = async (run, n) => chart.locator(`g[data-series="${run}"] .point`).nth(n).boundingBox();
  assert.ok((await box('new', 1)).y < (await box('old', 1)).y, 'new 5 above old 2');
  assert.ok(Math.abs((await box('new', 0)).y - (await box('old', 0)).y) < 1, 'both 1 at one height');
  assert.ok((await box('new', 3)).x > (await box('new', 2)).x, 'occurrences left to right');
  await checkClean(opened, assert);
});
