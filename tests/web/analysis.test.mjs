// "Analyser la partie": the game of game.mjs on one keyboard, to its result; then the panel,
// which fetches the analysis and its tables only when it opens, leaves the game's screen as it
// was, and says for every move what doviv-analyze says of the same game's trace.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { kEnd, kGame, kMoves, kSeed, kSetUp } from './game.mjs';
import {
  expectScreen, instrument, launch, pagePoint, pageHelpers, reference, root, serve, tapPoint,
  webDir,
} from './support.mjs';

// The two people of game.mjs at one keyboard: the guest's keys typed on the same page.
const kOneKeyboard = kGame.replace(/guest:/g, '');
const kDepth = 6;  // the panel's search above the tables, as page.js has it

// The page's clock ten times as fast (or factor), so that the game's delays take a tenth of
// their time: what it draws at each prompt is the same.
function fastClock(factor) {
  const kFactor = factor || 10;
  const now = performance.now.bind(performance);
  const start = now();
  performance.now = () => start + (now() - start) * kFactor;
  const setTimeout = window.setTimeout;
  window.setTimeout = (f, ms = 0, ...rest) => setTimeout(f, ms / kFactor, ...rest);
}

let server;
let browser;
before(async () => {
  server = await serve();
  browser = await launch({ viewport: { width: 412, height: 860 } });  // a phone's
});
after(async () => {
  await browser.close();
  server.close();
});

// How the panel writes doviv-analyze's "outcome S-N WINNER" (endless as \u221e before WINNER).
function outcomeCell(stores, endless, winner) {
  if (!stores) return '';
  return stores + (endless ? ' \u221e ' : ' ') +
    { South: 'SUD', North: 'NORD', 'no-winner': 'sans vainqueur' }[winner];
}

// doviv-analyze's lines for the game: [number, side, pit, value, best, best value, lost, exact,
// outcome as the panel writes it].
function analyzerLines(trace) {
  const run = spawnSync(path.join(root, 'build/doviv-analyze'),
    ['--tables', path.join(webDir, 'tables'), '--depth', String(kDepth), '--game', trace],
    { encoding: 'utf8' });
  assert.equal(run.status, 0, run.stderr);
  const lines = run.stdout.trim().split('\n');
  lines.pop();  // the totals
  return lines.map((line) => {
    const m = line.match(
      /^(\d+) (South|North) (\w) ~?(-?\d+) best ([\w,]+) ~?(-?\d+) lost ~?(\d+) (exact|searched \d+)(?: outcome (\d+-\d+)( endless)? (South|North|no-winner))?$/);
    assert.ok(m, line);
    return [m[1], m[2] === 'South' ? 'SUD' : 'NORD', m[3], m[4], m[5].split(',').join(' '), m[6],
      m[7], m[8] === 'exact', outcomeCell(m[9], m[10], m[11])];
  });
}

// The cells of the panel's row for one of analyzerLines.
function panelCells([number, side, pit, value, best, bestValue, loss, exact, outcome]) {
  const mark = exact ? '' : '~';
  return [number, side, pit, mark + value, `${best} (${mark}${bestValue})`,
    (loss !== '0' ? '\u2717 ' : '') + mark + loss, outcome];
}

test('the panel analyses the game that ended, and only then loads what it needs', async () => {
  const ref = reference('analysis', kOneKeyboard, kSeed);
  const expected = analyzerLines(path.join(ref.dir, 'trace.jsonl'));
  assert.equal(expected.length, kMoves.length);

  const page = await browser.context.newPage();
  try {
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    const fetched = [];
    page.on('request', (r) => fetched.push(new URL(r.url()).pathname));
    await page.addInitScript(instrument);
    await page.addInitScript(fastClock);
    await page.addInitScript(pageHelpers);
    await page.goto(`${server.url}?seed=${kSeed}`);
    await expectScreen(page, ref, 'rules1');
    for (const [, keys, shot] of [...kSetUp, ...kMoves, kEnd[0]]) {
      for (const k of keys.split(' ')) {
        if (k.startsWith('tap:'))
          await page.mouse.click(...Object.values(await pagePoint(page, ...tapPoint(k.slice(4)))));
        else await page.keyboard.press(k);
      }
      await expectScreen(page, ref, shot);
      // No offer before the result.
      if (shot !== 'result') assert.equal(await page.isVisible('#analyse button'), false, shot);
    }
    await page.waitForSelector('#analyse button', { state: 'visible' });
    assert.deepEqual(fetched.filter((p) => p.includes('/tables/')), [], 'nothing before it opens');

    const frames = await page.evaluate(() => Doviv.display.frames);
    await page.click('#analyse button');
    await page.waitForFunction((n) => document.querySelectorAll('#analysis tr').length === n + 1 &&
      document.querySelector('#analysis p:last-child').textContent.startsWith('Graines'),
    expected.length, { timeout: 20000 });
    const rows = await page.evaluate(() => [...document.querySelectorAll('#analysis tr')].slice(1)
      .map((r) => ({ cells: [...r.cells].map((c) => c.textContent), mistake: r.className })));
    const lost = { SUD: 0, NORD: 0 };
    rows.forEach((row, i) => {
      const [, side, , , , , loss] = expected[i];
      assert.deepEqual(row.cells, panelCells(expected[i]), `move ${i + 1}`);
      assert.equal(row.mistake, loss !== '0' ? 'mistake' : '', `move ${i + 1}`);
      lost[side] += Number(loss);
    });
    assert.ok(rows.some((row) => row.mistake), 'the game has mistakes to show');
    assert.ok((await page.textContent('#analysis')).includes('Issue : les r\u00e9serves SUD-NORD'));
    const total = await page.textContent('#analysis p:last-child');
    assert.equal(total, `Graines perdues : SUD ${lost.SUD}, NORD ${lost.NORD}.`);
    const tables = fetched.filter((p) => p.includes('/tables/'));
    assert.deepEqual(tables, ['/tables/analysis.wasm',
      ...Array.from({ length: 13 }, (_, s) => `/tables/seeds-${String(s).padStart(2, '0')}.dvt`)]);
    // The game's own screen is as it was: no frame drawn, the result still there.
    assert.equal(await page.evaluate(() => Doviv.display.frames), frames);
    await page.click('#analysis button');
    assert.equal(await page.isVisible('#analysis'), false);
    await expectScreen(page, ref, 'result');
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

// The panel's rows as [cells], once it shows the n moves and the totals.
async function panelRows(page, n) {
  await page.click('#analyse button');
  await page.waitForFunction((count) => document.querySelectorAll('#analysis tr').length ===
    count + 1 && document.querySelector('#analysis p:last-child').textContent.startsWith('Graines'),
  n, { timeout: 20000 });
  return page.evaluate(() => [...document.querySelectorAll('#analysis tr')].slice(1)
    .map((r) => [...r.cells].map((c) => c.textContent)));
}

// The computer against itself at level 1 (seed 2): from move 55 the panel says how perfect
// play ends, endless play where the seeds left are nobody's, until North's last move ruins
// South, who receives North's seeds: 35-13, as the game itself ends.
test('the panel says how perfect play ends after each move within the tables', async () => {
  const ref = reference('analysis-outcome',
    'shot:rules1 Space Space Space Space Space 1 1 S\n@330000 Z shot:ruin Space shot:result', 2);
  const expected = analyzerLines(path.join(ref.dir, 'trace.jsonl'));
  const page = await browser.context.newPage();
  try {
    await page.addInitScript(instrument);
    await page.addInitScript(fastClock, 40);
    await page.addInitScript(pageHelpers);
    // A fresh game: the page would offer to resume the one the case before left at its result.
    await page.addInitScript(() => localStorage.removeItem('doviv-journal'));
    await page.goto(`${server.url}?seed=2`);
    await expectScreen(page, ref, 'rules1');
    for (const k of 'Space Space Space Space Space 1 1 s'.split(' ')) await page.keyboard.press(k);
    await expectScreen(page, ref, 'ruin', { timeout: 60000 });
    await page.keyboard.press('Space');
    await expectScreen(page, ref, 'result');
    await page.waitForSelector('#analyse button', { state: 'visible' });
    const rows = await panelRows(page, expected.length);
    assert.deepEqual(rows, expected.map(panelCells));
    assert.equal(rows[expected.length - 1][6], '35-13 SUD');
    assert.ok(rows.some((cells) => cells[6].endsWith(' \u221e sans vainqueur')));
  } finally {
    await page.close();
  }
});
