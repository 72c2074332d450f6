// Report pages of generated results files of 1 000, 10 000 and 100 000
// tests of which 3 % fail, and of 100 000 tests of which more than half
// fail (every check failing now and then, as the generator draws them),
// opened in headless Chromium: for each, the page's bytes, the time
// until the summary and the failed tests are shown and until the whole page
// is read, the time "Failed only",
// a search keystroke and "Expand all" take to answer, the elements of the
// document and the renderer's memory (as the run leaves it, and once its
// garbage is collected).
//
//   node bench/pages_bench.mjs [build directory] [work directory] [tests[:failed]...]
//
// (defaults: build, /tmp/tallyrep-pages, 1000 10000 100000 100000:drawn);
// failed is the percent of tests that fail (3 unless given), or "drawn"
// for as many as the checks' own draws make fail.  Needs
// playwright-core (npm ci in tests/browser) and /usr/bin/chromium.

import { createRequire } from 'node:module';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(path.join(root, 'tests/browser/package.json'));
const { chromium } = require('playwright-core');

const build = path.resolve(process.argv[2] || path.join(root, 'build'));
const work = path.resolve(process.argv[3] || '/tmp/tallyrep-pages');
/// The percent of tests that fail in a generated file, unless a size says.
const defaultFailed = 3;
const sizes = (process.argv.length > 4 ? process.argv.slice(4) : ['1000', '10000', '100000', '100000:drawn']).map((size) => {
  const [tests, failed = String(defaultFailed)] = size.split(':');
  return { tests: Number(tests), failed };
});

/// The megabytes of a sample results file, to learn tests per megabyte.
const sampleMegabytes = 2;

fs.mkdirSync(work, { recursive: true });
const env = { ...process.env, TOLVEXDIR: path.join(build, 'stage'), LANG: 'C' };
const countTests = (file) => fs.readFileSync(file, 'latin1').split('\n').filter((l) => l.startsWith('NT ')).length;

/// The results file and the page of about tests tests, failed percent of
/// them failing (or as drawn), made once.
function pageOf({ tests, failed }) {
  const dir = path.join(work, `${tests}-${failed}`);
  const page = path.join(dir, 'in.html');
  if (fs.existsSync(page)) return page;
  fs.mkdirSync(dir, { recursive: true });
  const sample = path.join(work, 'sample.rod');
  if (!fs.existsSync(sample)) execFileSync(path.join(build, 'rod_generate'), [String(sampleMegabytes), sample]);
  const megabytes = Math.max(1, Math.round((tests / countTests(sample)) * sampleMegabytes));
  execFileSync(path.join(build, 'rod_generate'),
    [String(megabytes), path.join(dir, 'in.rod'), ...(failed === 'drawn' ? [] : [failed])]);
  execFileSync(path.join(build, 'tallyrep'), ['--html', 'in.rod'], { cwd: dir, env, stdio: 'ignore' });
  fs.rmSync(path.join(dir, 'in.rod'));
  return page;
}

/// Resident memory of the largest renderer process of the browser, in
/// MB, read from /proc; null where that cannot be read.
async function rendererRss(browser) {
  try {
    const session = await browser.newBrowserCDPSession();
    const { processInfo } = await session.send('SystemInfo.getProcessInfo');
    await session.detach();
    let most = 0;
    for (const p of processInfo.filter((i) => i.type === 'renderer')) {
      const rss = /VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${p.id}/status`, 'utf8'));
      if (rss) most = Math.max(most, Number(rss[1]) / 1024);
    }
    return most || null;
  } catch { return null; }
}

const browser = await chromium.launch({
  executablePath: process.env.TALLYREP_CHROMIUM || '/usr/bin/chromium', headless: true,
  args: ['--disable-gpu', '--no-sandbox', '--enable-precise-memory-info'],
});

/// Milliseconds until the page has answered a control: two frames drawn.
const settle = (page) => page.evaluate(() => new Promise((resolve) => {
  requestAnimationFrame(() => requestAnimationFrame(() => resolve()));
}));

console.log('tests\tfailed\tpage MB\tsummary+failed ms\twhole page read ms\tFailed only ms\tsearch key ms\tExpand all ms\telements (open/expanded/end)\tJS heap MB\trenderer RSS MB\tafter a collection MB');
for (const wanted of sizes) {
  const file = pageOf(wanted);
  const bytes = fs.statSync(file).size;
  const context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  context.setDefaultTimeout(0);
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const start = Date.now();
  await page.goto(pathToFileURL(file).href, { waitUntil: 'commit', timeout: 0 });
  await page.locator('#failed-tests > li').first().waitFor({ timeout: 0 });
  await page.locator('#controls:not([hidden])').waitFor({ timeout: 0 });
  const shown = Date.now() - start;
  await page.waitForFunction(() => document.readyState === 'complete', null, { timeout: 0 });
  const read = Date.now() - start;
  const tests = Number(await page.locator('#count-total').textContent());
  const failedTests = Number(await page.locator('#count-failed').textContent());
  const elements = () => page.evaluate(() => document.getElementsByTagName('*').length);
  const atOpen = await elements();
  const step = (what) => { if (process.env.TALLYREP_BENCH_TRACE) console.error(wanted.tests, wanted.failed, what, Date.now() - start); };
  step('open');
  const timed = async (act) => { const t = Date.now(); await act(); await settle(page); return Date.now() - t; };
  // Each control is found (by role and name) before the clock starts, and
  // the time is that of the page answering a click or key press at it: a
  // role query walks every element of the document, which is the test
  // driver's cost, not the page's.
  const control = async (role, name) => {
    const handle = await page.getByRole(role, { name }).elementHandle();
    const box = await handle.boundingBox();
    return { handle, click: () => page.mouse.click(box.x + box.width / 2, box.y + box.height / 2) };
  };
  const failedBox = await control('checkbox', 'Failed only');
  const failedOnly = await timed(failedBox.click);
  await failedBox.click();
  await settle(page);
  step('failed only');
  const search = await control('searchbox', 'Search');
  await search.handle.fill('test_1');
  // The search waits for typing to pause; the keystroke is timed to the
  // page's answer, that pause left out.
  await page.waitForTimeout(300);
  const key = await timed(async () => { await page.keyboard.press('1'); await search.handle.dispatchEvent('search'); });
  await search.handle.fill('');
  await search.handle.dispatchEvent('search');
  step('search');
  const expandButton = await control('button', 'Expand all');
  const expand = await timed(expandButton.click);
  const atExpand = await elements();
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  await settle(page);
  await page.waitForFunction(() => !document.querySelector('main [aria-busy="true"]'), null, { timeout: 0 });
  const atEnd = await elements();
  step('end');
  const metrics = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const heap = metrics.JSHeapUsedSize / 2 ** 20;
  const rss = await rendererRss(browser);
  // What the renderer holds once the garbage the run left is collected.
  await cdp.send('HeapProfiler.collectGarbage');
  const kept = await rendererRss(browser);
  console.log([tests, `${failedTests} (${((100 * failedTests) / tests).toFixed(0)} %)`, (bytes / 2 ** 20).toFixed(1), shown, read, failedOnly, key, expand, `${atOpen}/${atExpand}/${atEnd}`,
    heap.toFixed(0), ...[rss, kept].map((mb) => (mb === null ? 'n/a' : mb.toFixed(0)))].join('\t'));
  await context.close();
}
await browser.close();
