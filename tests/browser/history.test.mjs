// The report pages of a sequence of runs recorded with --history and
// --html: each test's strip of verdicts, its failing streak and flaky
// mark, and the trend page of each report key, reached from the index.

import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { HtmlValidate } from 'html-validate';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { buildDir, runTallyrep, tempDir, fileUrl, openPage, checkClean, closeBrowser } from './support.mjs';

/// A results file of one service "queue" whose tests have the verdicts
/// given (true: passed), run at the minute given.
function results(minute, tests) {
  const lines = ['KORVA Valdora ROD: 1.1.0', 'MO queue', 'PT q/queue_test.ptu', 'VM 1.0', 'VP 1.0', 'FO C',
    'VO cc 1', 'DP 2026-12-01 09:00', `DE 2026-12-01 10:${String(minute).padStart(2, '0')}`, 'CP q.c',
    'FX  1 q.c', 'FP7 1 1', 'NS queue', 'TS unit'];
  tests.forEach(([name, passed], t) => {
    lines.push(`FP6 1 ${t + 2}`, `NT ${name}`, 'FT Nominal', 'DT 0.01', 'NB block', `FP2 1 ${t + 2}`, 'NV v',
      'IN 0', 'VA 1', `V1 ${passed ? 1 : 2}`, `RV ${passed ? 'CORRECT' : 'INCORRECT'}`, 'VI 0',
      `RT ${passed ? 'CORRECT' : 'INCORRECT'}`);
  });
  return lines.join('\n') + '\n';
}

// Six runs of "alpha" and of "beta", recorded into one store, so that the
// two keys' run numbers interleave.  In alpha: "steady" always passes,
// "broken" fails from the 4th run on, "wobbly" fails in every other run,
// and of the two tests named "twice" the second fails in the 1st run only.
const runCount = 6;
const verdicts = (i) => [
  ['steady', true],
  ['broken', i < 3],
  ['wobbly', i % 2 === 0],
  ['twice', true],
  ['twice', i > 0],
];
const dir = tempDir('history');
for (let i = 0; i < runCount; i++) {
  fs.writeFileSync(path.join(dir, 'alpha.rod'), results(i, verdicts(i)));
  fs.writeFileSync(path.join(dir, 'beta.rod'), results(i, [['only', true]]));
  runTallyrep(dir, ['--history=runs.db', '--html', 'alpha.rod', 'beta.rod']);
}
// The run numbers the store gave alpha's runs, oldest first.
const alphaRuns = JSON.parse(execFileSync(path.join(buildDir, 'tallyrep-history'),
  ['runs.db', 'runs', '--key=alpha', '--json'], { cwd: dir, encoding: 'utf8' })).map((r) => r.run);
const word = (passed) => (passed ? 'passed' : 'failed');
/// The cell names of the strip of alpha's test at index t.
const expectedStrip = (t) => alphaRuns.map((run, i) => `run ${run}: ${word(verdicts(i)[t][1])}`);

after(closeBrowser);

test('each test\'s strip shows its verdicts run by run, newest last, the repeated name its own', async () => {
  assert.equal(alphaRuns.length, runCount);
  const opened = await openPage(fileUrl(path.join(dir, 'alpha.html')));
  const { page } = opened;
  const names = ['Test steady', 'Test broken', 'Test wobbly'];
  for (const [t, name] of names.entries()) {
    const strip = page.getByRole('list', { name: `Verdicts of ${name}, newest last` });
    const cells = strip.getByRole('link');
    await cells.first().waitFor();
    assert.deepEqual(await Promise.all((await cells.all()).map((c) => c.getAttribute('aria-label'))),
      expectedStrip(t), name);
  }
  const twice = page.getByRole('list', { name: 'Verdicts of Test twice, newest last' });
  assert.equal(await twice.count(), 2);
  for (const [k, t] of [[0, 3], [1, 4]]) {
    const cells = await twice.nth(k).getByRole('link').all();
    assert.deepEqual(await Promise.all(cells.map((c) => c.getAttribute('aria-label'))), expectedStrip(t),
      `twice#${k + 1}`);
  }
  // The newest verdict leads to the test on this page, an older one to
  // its run on the trend page.
  const broken = page.getByRole('list', { name: 'Verdicts of Test broken, newest last' });
  const newest = broken.getByRole('link', { name: `run ${alphaRuns.at(-1)}: failed` });
  assert.match(await newest.getAttribute('href'), /^#node-\d+$/);
  assert.equal(await broken.getByRole('link', { name: `run ${alphaRuns[0]}: passed` }).getAttribute('href'),
    `alpha.trend.html#run-${alphaRuns[0]}`);
  await checkClean(opened, assert);
});

test('a failing test says since which run, and a flaky one how often it flipped', async () => {
  const opened = await openPage(fileUrl(path.join(dir, 'alpha.html')));
  const { page } = opened;
  const history = (name) => page.locator('.history').filter({
    has: page.getByRole('list', { name: `Verdicts of ${name}, newest last` }),
  });
  await history('Test broken').first().waitFor();
  assert.equal(await history('Test broken').locator('.hsince').textContent(),
    `Failing since run ${alphaRuns[3]} (3 runs)`);
  assert.equal(await history('Test wobbly').locator('.hsince').textContent(),
    `Failing since run ${alphaRuns[5]} (1 run)`);
  assert.equal(await history('Test wobbly').getByText(/^Flaky/).textContent(), `Flaky: ${runCount - 1} flips`);
  assert.equal(await history('Test steady').getByText(/Failing since|Flaky/).count(), 0);
  assert.equal(await history('Test twice').nth(1).getByText(/^Flaky/).textContent(), 'Flaky: 1 flip');
  await checkClean(opened, assert);
});

test('the index links each report key\'s trend page: its chart, its runs and the newest failures first', async () => {
  const opened = await openPage(fileUrl(path.join(dir, 'index.html')));
  const { page } = opened;
  await page.getByRole('link', { name: 'Trend of alpha' }).click();
  await page.waitForURL(/alpha\.trend\.html$/);
  assert.equal(await page.getByRole('heading', { level: 1 }).textContent(), 'Trend of alpha');
  const chart = page.getByRole('img', {
    name: `Passed and failed tests per run, runs ${alphaRuns[0]} to ${alphaRuns.at(-1)}`,
  });
  assert.equal(await chart.locator('g.run').count(), runCount);
  const runs = page.getByRole('table', { name: 'Runs, newest first' });
  const rows = await runs.locator('tbody tr').all();
  assert.equal(rows.length, runCount);
  for (const [k, row] of rows.entries()) {
    const i = runCount - 1 - k;
    const passed = verdicts(i).filter(([, p]) => p).length;
    const cells = (await row.getByRole('cell').allTextContents()).slice(1);
    assert.equal(await row.getByRole('rowheader').textContent(), String(alphaRuns[i]));
    assert.deepEqual(cells.map(Number), [passed, 5 - passed, 5], `run ${alphaRuns[i]}`);
  }
  const failing = page.getByRole('table', { name: 'Failing now, newest failure first' });
  const failingRows = await failing.locator('tbody tr').all();
  assert.deepEqual(await Promise.all(failingRows.map((r) => r.getByRole('cell').allTextContents())), [
    ['queue', 'wobbly', `Failing since run ${alphaRuns[5]} (1 run)`, `Flaky: ${runCount - 1} flips`],
    ['queue', 'broken', `Failing since run ${alphaRuns[3]} (3 runs)`, 'Flaky: 1 flip'],
  ]);
  await page.getByRole('link', { name: 'Latest report' }).click();
  await page.waitForURL(/alpha\.html$/);
  await checkClean(opened, assert);
});

test('a report page links its trend page from its header', async () => {
  const opened = await openPage(fileUrl(path.join(dir, 'beta.html')));
  const { page } = opened;
  await page.getByRole('banner').getByRole('link', { name: 'Trend of beta' }).click();
  await page.waitForURL(/beta\.trend\.html$/);
  assert.equal(await page.getByRole('table', { name: 'Runs, newest first' }).locator('tbody tr').count(), runCount);
  assert.equal(await page.getByText('No test fails in the latest run.').count(), 1);
  await checkClean(opened, assert);
});

test('the trend pages and the index that links them are valid HTML', async () => {
  const validator = new HtmlValidate({ extends: ['html-validate:standard'] });
  for (const name of ['alpha.trend.html', 'beta.trend.html', 'index.html', 'alpha.html']) {
    const report = await validator.validateFile(path.join(dir, name));
    const messages = report.results.flatMap((r) => r.messages.map((m) => `${m.line}:${m.column} ${m.ruleId} ${m.message}`));
    assert.deepEqual(messages, [], name);
  }
});
