// The JUnit files of tallyrep as CI systems read them: through junit2json
// and through xunit-viewer's parser, two JUnit readers from the npm
// registry.  Every suite and case of the bundled examples and of a results
// file full of hostile texts is checked with its counts, names, files,
// lines and failure texts.
//
// TALLYREP_BIN names the built tool and TOLVEXDIR its staged installation
// (scripts/test.sh sets both).

import { test } from 'node:test'
import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { parse as junit2json } from 'junit2json'
import xunitViewerParse from 'xunit-viewer/src/cli/parse.js'

const source = join(dirname(fileURLToPath(import.meta.url)), '..', '..')
const tool = process.env.TALLYREP_BIN
assert.ok(tool, 'TALLYREP_BIN must name the built tallyrep')

const R = '\uFFFD'

const stack = {
  file: 'stack.rod',
  properties: {
    results_file: 'stack.rod', language: 'C', compiler: 'gcc 12.2',
    test_script: 'tests/stack/stack_test.ptu', generation_time: '2026-12-01 09:58:12'
  },
  timestamp: '2026-12-01T10:00:03',
  suites: [
    {
      name: 'push',
      cases: [
        { name: 'push_one', classname: 'stack.push', time: '0.01', file: 'tests/stack/stack_test.ptu', line: '14' },
        {
          name: 'push_full', classname: 'stack.push', time: '0.02', file: 'tests/stack/stack_test.ptu', line: '24',
          failure: {
            type: 'failed',
            message: '1 failed variable',
            text: 'element overflow: variable status: expected STACK_FULL, obtained STACK_OK\n' +
              'element overflow: stub alloc_block: call count: expected 1, obtained 2\n' +
              'element overflow: stub alloc_block: call alloc_block#2: parameter size: expected 16, obtained 32'
          }
        }
      ]
    },
    {
      name: 'pop',
      cases: [
        { name: 'pop_empty', classname: 'stack.pop', time: '0.01', file: 'tests/stack/stack_test.ptu', line: '44' },
        {
          name: 'pop_crash', classname: 'stack.pop', time: '0.00', file: 'tests/stack/stack_test.ptu', line: '52',
          failure: {
            type: 'aborted',
            message: 'aborted: segmentation fault in pop',
            text: 'aborted: segmentation fault in pop'
          }
        }
      ]
    }
  ]
}

// The repeated tests have no position of their own: the last FP6 stands.
const queueCase = (name, extra) =>
  ({ name, classname: 'queue.enqueue', file: 'tests/queue/queue_test.ptu', line: '8', ...extra })
const queue = {
  file: 'queue.rod',
  properties: {
    results_file: 'queue.rod', language: 'Ada', compiler: 'gnat 12.2',
    test_script: 'tests/queue/queue_test.ptu', generation_time: '2026-12-01 10:02:40'
  },
  timestamp: '2026-12-01T10:03:05',
  suites: [
    {
      name: 'enqueue',
      cases: [
        queueCase('enqueue_one', { time: '0.01' }),
        queueCase('enqueue_repeat (1/3)'),
        queueCase('enqueue_repeat (2/3)'),
        queueCase('enqueue_repeat (3/3)')
      ]
    },
    {
      // A test that ran nothing passes.
      name: 'dequeue',
      cases: [{ name: 'dequeue_not_written', classname: 'queue.dequeue', file: 'tests/queue/queue_test.ptu', line: '33' }]
    }
  ]
}

const svc = 'svc <&"\'>'
const hostileFile = 'src/a&b<c>.c'
const hostile = {
  file: 'hostile.rod',
  properties: {
    results_file: 'hostile.rod', language: 'C', compiler: `cc ${R}${R} 9`,
    test_script: 'tests/<odd> & "quoted"/hostile.ptu', generation_time: '2026-12-02 08:00'
  },
  timestamp: undefined, // "not a date"
  suites: [
    {
      name: 'plain',
      cases: [{
        name: 'no position', classname: 'hostile.plain',
        failure: { type: 'failed', message: 'test verdict INCORRECT', text: 'test verdict INCORRECT' }
      }]
    },
    {
      name: svc,
      cases: [
        {
          name: `t]]>${R}${R}${R}${R} end`, classname: `hostile.${svc}`, file: hostileFile, line: '7',
          failure: {
            type: 'failed',
            message: '2 failed variables',
            text: `element el${R}ement: variable v<1>: expected café & <b>, obtained ${R}t${R} ${R}\n` +
              `element el${R}ement: variable v2: expected 2, obtained 3`
          }
        },
        { name: 'dup', classname: `hostile.${svc}`, time: '1.5', file: hostileFile, line: '12' },
        {
          name: 'dup #2', classname: `hostile.${svc}`, file: hostileFile, line: '14',
          failure: {
            type: 'failed',
            message: 'stub open"file: call open#1: parameter mode w& expected r',
            text: 'element stubbed: stub open"file: call open#1: parameter mode: expected r, obtained w&'
          }
        }
      ]
    },
    {
      name: `${svc} #2`,
      cases: [
        { name: 'nothing ran', classname: `hostile.${svc} #2`, file: hostileFile, line: '22' },
        {
          name: 'service stop', classname: `hostile.${svc} #2`, file: hostileFile, line: '24',
          failure: {
            type: 'aborted',
            message: 'aborted: power "cut" <now>',
            text: 'service aborted: power "cut" <now>'
          }
        }
      ]
    }
  ]
}

const failuresOf = (results) =>
  results.suites.reduce((n, s) => n + s.cases.filter((c) => c.failure).length, 0)
const testsOf = (results) => results.suites.reduce((n, s) => n + s.cases.length, 0)

/// Runs the tool on copies of the results files and returns the JUnit
/// files it wrote, by name.
function runTool (args) {
  const dir = mkdtempSync(join(tmpdir(), 'tallyrep-junit-'))
  try {
    copyFileSync(join(source, 'examples', 'stack.rod'), join(dir, 'stack.rod'))
    copyFileSync(join(source, 'examples', 'queue.rod'), join(dir, 'queue.rod'))
    copyFileSync(join(source, 'tests', 'fixtures', 'junit', 'hostile.rod'), join(dir, 'hostile.rod'))
    const run = spawnSync(tool, args, { cwd: dir, encoding: 'utf8', env: { ...process.env, LANG: 'C' } })
    assert.equal(run.status, 0, run.stderr)
    const read = (name) => readFileSync(join(dir, name), 'utf8')
    return {
      stack: read('stack.junit.xml'),
      queue: read('queue.junit.xml'),
      hostile: read('hostile.junit.xml'),
      run: read('run.xml')
    }
  } finally {
    rmSync(dir, { recursive: true, force: true })
  }
}

const files = runTool(['--junit', '--junit=run.xml', 'stack.rod', 'queue.rod', 'hostile.rod'])

// junit2json reads numbers as numbers; compare as texts.
const text = (value) => (value === undefined ? undefined : String(value))

function checkJunit2json (parsed, results) {
  assert.equal(parsed.name, 'tallyrep')
  assert.equal(parsed.tests, results.reduce((n, r) => n + testsOf(r), 0))
  assert.equal(parsed.failures, results.reduce((n, r) => n + failuresOf(r), 0))
  assert.equal(parsed.errors, 0)
  assert.equal(parsed.skipped, 0)
  const expectedSuites = results.flatMap((r) => r.suites.map((s) => ({ ...s, of: r })))
  assert.deepEqual(parsed.testsuite.map((s) => s.name), expectedSuites.map((s) => s.name))
  parsed.testsuite.forEach((suite, i) => {
    const want = expectedSuites[i]
    assert.equal(suite.tests, want.cases.length, want.name)
    assert.equal(suite.failures, want.cases.filter((c) => c.failure).length, want.name)
    assert.equal(suite.errors, 0)
    assert.equal(suite.skipped, 0)
    assert.equal(suite.timestamp, want.of.timestamp)
    assert.deepEqual(Object.fromEntries(suite.properties.map((p) => [p.name, text(p.value)])),
      want.of.properties)
    assert.deepEqual((suite.testcase ?? []).map((c) => {
      const got = {
        name: text(c.name), classname: c.classname, time: text(c.time), file: c.file, line: text(c.line)
      }
      if (c.failure) {
        assert.equal(c.failure.length, 1)
        got.failure = { type: c.failure[0].type, message: c.failure[0].message, text: c.failure[0].inner }
      }
      return JSON.parse(JSON.stringify(got))
    }), want.cases.map((c) => ({
      ...c,
      // junit2json reads 0.00 as the number 0, 0.01 as 0.01
      time: c.time === undefined ? undefined : String(Number(c.time))
    })).map((c) => JSON.parse(JSON.stringify(c))), want.name)
  })
}

function checkXunitViewer (parsed, results) {
  const suites = Object.values(parsed.suites)
  const expectedSuites = results.flatMap((r) => r.suites)
  // This reader merges suites of one name: the distinct names keep them apart.
  assert.deepEqual(suites.map((s) => s.name).sort(), expectedSuites.map((s) => s.name).sort())
  for (const want of expectedSuites) {
    const suite = suites.find((s) => s.name === want.name)
    const tests = Object.values(suite.tests)
    assert.equal(tests.length, want.cases.length, want.name)
    for (const c of want.cases) {
      const got = tests.find((t) => t.name === c.name && t.classname === c.classname)
      assert.ok(got, `${want.name}: ${c.name}`)
      assert.equal(got.status, c.failure ? 'failure' : 'passed', c.name)
      if (c.failure) {
        assert.deepEqual(got.messages, [c.failure.text, c.failure.message, c.failure.type])
      }
      if (c.file) {
        assert.deepEqual(got.properties.file, [c.file])
        assert.deepEqual(got.properties.line, [c.line])
      }
    }
  }
}

const cases = [
  ['stack.junit.xml', 'stack', [stack]],
  ['queue.junit.xml', 'queue', [queue]],
  ['hostile.junit.xml', 'hostile', [hostile]],
  ['--junit=FILE over every results file', 'run', [stack, queue, hostile]]
]

for (const [title, key, results] of cases) {
  test(`junit2json reads ${title}`, async () => {
    checkJunit2json(await junit2json(files[key]), results)
  })
  test(`xunit-viewer reads ${title}`, async () => {
    checkXunitViewer(await xunitViewerParse(files[key]), results)
  })
}

test('the files are well-formed UTF-8 with one testsuites root', () => {
  for (const [key, bytes] of Object.entries(files)) {
    assert.ok(!bytes.includes(R + R + R + R + R), key)
    assert.equal(Buffer.from(bytes, 'utf8').toString('utf8'), bytes, key)
    assert.equal(bytes.match(/<testsuites[ >]/g).length, 1, key)
    assert.match(bytes, /^<\?xml version="1\.0" encoding="UTF-8"\?>\n<testsuites /, key)
    assert.ok(bytes.endsWith('</testsuites>\n'), key)
  }
})
