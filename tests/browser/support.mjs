// Shared set-up of the browser tests: the built programs, pages written
// from the bundled examples and a generated report, and a headless
// Chromium that refuses and records every request that is not for a file.

import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const sourceDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const buildDir = path.resolve(process.env.TALLYREP_BUILD || path.join(sourceDir, 'build'));
const tallyrep = path.join(buildDir, 'tallyrep');
const tallyrepView = path.join(buildDir, 'tallyrep-view');
const tallyrepDiff = path.join(buildDir, 'tallyrep-diff');
const chromiumPath = process.env.TALLYREP_CHROMIUM || '/usr/bin/chromium';

/// Runs tallyrep in dir with args; returns its standard error.
export function runTallyrep(dir, args) {
  return execFileSync(tallyrep, args, {
    cwd: dir,
    env: { ...process.env, TOLVEXDIR: path.join(buildDir, 'stage'), LANG: 'C' },
    stdio: ['ignore', 'pipe', 'pipe'],
    encoding: 'utf8',
  });
}

/// Runs tallyrep-view with args; returns status and both outputs.
export function runView(args, cwd) {
  try {
    const out = execFileSync(tallyrepView, args, { cwd, stdio: ['ignore', 'pipe', 'pipe'], encoding: 'utf8' });
    return { status: 0, out, err: '' };
  } catch (e) {
    return { status: e.status, out: e.stdout, err: e.stderr };
  }
}

/// Runs tallyrep-diff with args in cwd; returns its status (1 is the
/// gate finding a new failure, not an error).
export function runDiff(args, cwd) {
  try {
    execFileSync(tallyrepDiff, args, { cwd, stdio: ['ignore', 'pipe', 'pipe'], encoding: 'utf8' });
    return 0;
  } catch (e) {
    if (e.status === undefined || e.status === null) throw e;
    return e.status;
  }
}

/// A fresh directory that the process removes on exit.
export function tempDir(name) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `tallyrep-${name}-`));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

/// A results file of services x tests, each test with one element of
/// three variables; every seventh test fails on its second variable.
export function generatedResults(services, tests) {
  const lines = ['KORVA Valdora ROD: 1.1.0', 'MO generated', 'PT gen/generated_test.ptu', 'VM 1.0', 'VP 1.0',
    'FO C', 'VO cc 1', 'DP 2026-12-01 09:00', 'DE 2026-12-01 10:00', 'CP gen.c', 'FX  1 gen.c'];
  const failed = new Set();
  for (let s = 0; s < services; s++) {
    lines.push(`FP7 1 ${s + 1}`, `NS service_${s}`, 'TS unit');
    for (let t = 0; t < tests; t++) {
      const name = `case_${s}_${t}`;
      const bad = (s * tests + t) % 7 === 3;
      if (bad) failed.add(`Test ${name}`);
      lines.push(`FP6 1 ${t + 1}`, `NT ${name}`, 'FT Nominal', 'DT 0.01', 'NB block');
      for (let v = 0; v < 3; v++) {
        const wrong = bad && v === 1;
        lines.push(`FP2 1 ${v + 1}`, `NV value_${v}`, `IN ${v}`, `VA ${v * 2}`, `V1 ${wrong ? v * 2 + 1 : v * 2}`,
          `RV ${wrong ? 'INCORRECT' : 'CORRECT'}`);
      }
      lines.push('VI 0', `RT ${bad ? 'INCORRECT' : 'CORRECT'}`);
    }
  }
  return { text: lines.join('\n') + '\n', failed };
}

/// The XROD:NODE elements of a report, in order: name, state, icon.
export function reportNodes(xrdPath) {
  const text = fs.readFileSync(xrdPath, 'utf8');
  const nodes = [];
  const decode = (s) => s.replace(/&quot;/g, '"').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');
  for (const m of text.matchAll(/<XROD:NODE name="([^"]*)" type="[^"]*"(?: state="([^"]*)")?(?: sum="[^"]*")?(?: icone="([^"]*)")?>/g))
    nodes.push({ name: decode(m[1]), state: m[2] || '', icon: m[3] || '' });
  return nodes;
}

export const fileUrl = (file) => pathToFileURL(file).href;

let browser;

/// The shared browser, launched at the first call.
export async function launch() {
  if (!browser) {
    browser = await chromium.launch({
      executablePath: chromiumPath,
      headless: true,
      args: ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
        '--disable-sync', '--no-first-run', '--disable-default-apps', '--no-sandbox'],
    });
  }
  return browser;
}

export async function closeBrowser() {
  if (browser) await browser.close();
  browser = undefined;
}

/// Opens url in a new page.  Every request for anything but a file is
/// refused and recorded in requests, every console error and page error in
/// errors; the caller checks both are empty with checkClean.
export async function openPage(url, options = {}) {
  const context = await (await launch()).newContext({ viewport: { width: 1280, height: 900 }, ...options });
  const requests = [];
  const errors = [];
  await context.route(/^(?!file:|data:)/, (route) => {
    requests.push(route.request().url());
    return route.abort();
  });
  context.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith('file:') && !url.startsWith('data:') && !requests.includes(url)) requests.push(url);
  });
  const page = await context.newPage();
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  page.on('pageerror', (error) => errors.push(String(error)));
  await page.goto(url);
  return { page, context, requests, errors };
}

/// Fails when the page asked for anything over the network or logged an
/// error; closes its context.
export async function checkClean(opened, assert) {
  await opened.context.close();
  assert.deepEqual(opened.requests, [], 'requests that left the page');
  assert.deepEqual(opened.errors, [], 'console errors');
}
