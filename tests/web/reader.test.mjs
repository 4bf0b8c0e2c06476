// The page read by a screen reader: a replayed game against the computer played by keyboard
// alone, and at every prompt the accessibility tree (DevTools' Accessibility.getFullAXTree)
// holds the message line, the counts, whose turn it is with the marker's pit, and the result,
// equal to what the headless driver drew for the same keys; Tab and Shift+Tab are the
// browser's, and the key bar's buttons have names.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { figure, headless, launch, reference, root, serve } from './support.mjs';

// PAUL (South) against the computer at level 0, with the advice key, the arrows and Enter,
// to the result, then Q and the closing panel: the replay's keys, one at a time.
const kReplay = 'person_vs_level0';

// The replay's key tokens (its holds left out: here each key waits for its prompt).
function replayTokens() {
  const text = fs.readFileSync(path.join(root, 'tests/replays', `${kReplay}.keys`), 'utf8');
  const seed = Number(/^\/\/ seed: (\d+)/.exec(text)[1]);
  const tokens = [];
  for (const word of text.replace(/\/\/.*$/gm, ' ').split(/\s+/)) {
    if (!word || word.startsWith('@')) continue;
    if (word.startsWith('"')) tokens.push(...word.slice(1, -1));
    else tokens.push(word);
  }
  return { seed, tokens };
}
const kKeyNames = { Space: 'Space', Enter: 'Enter', Right: 'ArrowRight', Left: 'ArrowLeft' };

// What the screen showed at each key the game waited for, from the trace: the message line
// and its SPACE prompt, the counts (none before they are drawn and under the closing panel),
// the names, the person's marker and the result standing.
function shownAtEachKey(events) {
  const state = { message: '', prompt: '', counts: null, names: ['', ''], marker: 0, result: '' };
  const shown = [];
  let secondCode = false;
  const isResult = (s) => s === 'PARTIE INTERROMPUE' || s === 'PLUS ASSEZ DE GRAINES : MATCH NUL' ||
    s.startsWith('LA PARTIE EST GAGNEE PAR ');
  for (const e of events) {
    if (e.ev === 'key') {
      // An extended key's second code is read at once, with no wait.
      if (!secondCode) shown.push(structuredClone(state));
      secondCode = !secondCode && e.code === 0;
    }
    if (e.ev !== 'text' || e.page !== 0) continue;
    const { x, y } = e;
    if (x === 319 && y === 310) {
      state.message = e.text;
      state.prompt = '';
      if (isResult(e.text)) state.result = e.text;
    } else if (x === 319 && y === 333) {
      state.prompt = e.text;
    } else if (x === 320 && y === 116 && e.font === 'small') {
      Object.assign(state, { message: e.text, prompt: '', counts: null, marker: 0, result: '' });
    } else if (y === 52 && (x === 70 || x === 570)) {
      state.names[x === 70 ? 0 : 1] = e.text;
    } else if (e.text === 'σ' && (y === 210 || y === 280) && (x - 25) % 100 === 0) {
      const column = (x - 25) / 100;
      const cell = y === 210 ? 6 - column : 8 + column;
      if (e.color === 12) state.marker = cell;
      if (e.color === 0 && state.marker === cell) state.marker = 0;
    } else {
      const column = (x - 69) / 100;
      let cell = -1;
      if (y === 80 && (x === 70 || x === 570)) cell = x === 70 ? 7 : 0;
      else if ((y === 180 || y === 250) && Number.isInteger(column) && column >= 0 && column < 6)
        cell = y === 180 ? 6 - column : 8 + column;
      if (cell < 0) continue;
      if (!state.counts) state.counts = new Array(14).fill(0);
      state.counts[cell] = e.text === '' ? 0 : Number(e.text);
    }
  }
  return shown;
}

// The page's words for a state: the mirror as it must read.
function expectedWords(state) {
  const w = Doviv.reader.words;
  const letter = (cell) => (cell < 7 ? 'abcdef'[cell - 1] : 'ABCDEF'[cell - 8]);
  const out = {
    message: state.prompt ? `${state.message} ${state.prompt}` : state.message,
    board: null,
    turn: '',
    result: state.result ? w.result(state.result) : null,
  };
  const [south, north] = state.names;
  if (state.counts) {
    const c = state.counts;
    const row = (name, side, cells, store) =>
      [w.side(side, name), ...cells.map((k) => w.pit(letter(k), c[k])), w.store(c[store])];
    out.board = [row(north, w.sides.north, [6, 5, 4, 3, 2, 1], 0),
      row(south, w.sides.south, [8, 9, 10, 11, 12, 13], 7)];
    if (state.marker) {
      const n = state.marker < 7;
      out.turn = w.turn(n ? north : south, n ? w.sides.north : w.sides.south, letter(state.marker),
        w.seeds(c[state.marker]));
    }
  }
  return out;
}

// The accessibility tree, and in it the mirror's parts by their elements.
async function readTree(cdp, ids) {
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  const byId = new Map(nodes.map((n) => [n.nodeId, n]));
  const byElement = new Map(nodes.filter((n) => n.backendDOMNodeId)
    .map((n) => [n.backendDOMNodeId, n]));
  const live = (node) => node && !node.ignored;
  const text = (node) => {
    if (!live(node)) return '';
    if (node.role.value === 'StaticText') return node.name.value;
    return (node.childIds || []).map((id) => text(byId.get(id))).join('');
  };
  const find = (node, role, out = []) => {
    if (!live(node)) return out;
    if (role.includes(node.role.value)) out.push(node);
    else for (const id of node.childIds || []) find(byId.get(id), role, out);
    return out;
  };
  const part = (name) => byElement.get(ids[name]);
  const table = part('board');
  const property = (node, name) =>
    ((node && node.properties) || []).find((p) => p.name === name)?.value.value;
  return {
    nodes,
    message: text(part('message')),
    messageLive: [property(part('message'), 'live'), property(part('message'), 'atomic')],
    turn: text(part('turn')),
    turnLive: property(part('turn'), 'live'),
    result: live(part('result')) ? text(part('result')) : null,
    board: live(table) ? find(table, ['row']).map((r) =>
      find(r, ['rowheader', 'cell', 'gridcell']).map((c) => text(c))) : null,
    buttons: (() => {
      const bar = part('bar');
      return find(bar, ['button']).map((b) => b.name.value);
    })(),
  };
}

// The boards a full redraw of the counts showed (after each move, at the start, after a
// ruin), as the replay summary reads them from the trace: cells 0..13.
function settledBoards(trace) {
  const summary = execFileSync(path.join(path.dirname(headless), 'doviv-replay-summary'),
    { input: fs.readFileSync(trace), encoding: 'utf8' });
  const boards = new Set();
  for (const line of summary.split('\n')) {
    const m = /N +(\d+) \| a-f((?: +\d+){6}) \| S +(\d+) \| A-F((?: +\d+){6})$/.exec(line);
    if (!m) continue;
    const north = m[2].trim().split(/ +/);
    const south = m[4].trim().split(/ +/);
    boards.add([m[1], ...north, m[3], ...south].map(Number).join(' '));
  }
  return boards;
}

const squeeze = (s) => s.replace(/\s+/g, ' ').trim();

let server;
before(async () => {
  server = await serve();
});
after(() => server.close());

test('a screen reader follows a whole game played by keyboard alone', async () => {
  const { seed, tokens } = replayTokens();
  // Each key held until the game waits for it, as the page's keys are pressed here.
  const ref = reference('reader', tokens.map((t) => `@+100000 ${t}`).join(' '), seed);
  const expected = shownAtEachKey(ref.events);
  assert.equal(expected.length, tokens.length, 'one wait for each key');

  const browser = await launch({ viewport: { width: 1024, height: 800 } });
  try {
    const page = await browser.context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    // The game's delays pass at once: what is read at the prompts is what this test checks.
    // Every text the live region takes is noted, to see each said once.
    await page.addInitScript(() => {
      window.__said = [];
      window.__boards = [];
      new MutationObserver((records) => {
        const region = document.getElementById('readermessage');
        if (region && records.some((r) => region.contains(r.target)))
          window.__said.push(region.textContent);
        // Every board the table shows, as cells 0..13 (its rows: f..a and North's store, A..F
        // and South's).
        const table = document.getElementById('readerboard');
        if (table && !table.hidden && records.some((r) => table.contains(r.target))) {
          const shown = [...table.querySelectorAll('td')].map((td) => /\d+$/.exec(td.textContent)[0]);
          const cells = [shown[6], ...shown.slice(0, 6).reverse(), shown[13], ...shown.slice(7, 13)];
          window.__boards.push(cells.join(' '));
        }
      }).observe(document, { childList: true, characterData: true, subtree: true });
      window.addEventListener('DOMContentLoaded', () => {
        Doviv.clock.delay = () => Promise.resolve();
      });
    });
    await page.goto(`${server.url}?seed=${seed}`);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Accessibility.enable');
    const { root: documentNode } = await cdp.send('DOM.getDocument', { depth: 0 });
    const ids = {};
    const elements = { message: '#readermessage', turn: '#readerturn', board: '#readerboard',
      result: '#readerresult', bar: '#bar' };
    for (const name of Object.keys(elements)) {
      const { nodeId } = await cdp.send('DOM.querySelector',
        { nodeId: documentNode.nodeId, selector: elements[name] });
      ids[name] = (await cdp.send('DOM.describeNode', { nodeId })).node.backendNodeId;
    }
    const waitForPrompt = () => page.waitForFunction(
      () => Doviv.keyboard.waiter !== null && Doviv.keyboard.count() === 0, null, { polling: 10 });

    // The key bar's buttons are named, each by its key.
    await waitForPrompt();
    let tree = await readTree(cdp, ids);
    assert.equal(tree.buttons.length, 14);
    assert.equal(new Set(tree.buttons).size, 14, tree.buttons.join(', '));
    for (const letter of 'ACPONSQR')
      assert.ok(tree.buttons.some((name) => new RegExp(`\\b${letter}$`).test(name)), letter);

    // Tab and Shift+Tab move the focus among the page's controls and type nothing; a key bar
    // button reached there is pressed by Enter, as a click would.
    const focused = () => page.evaluate(() => document.activeElement.tagName);
    await page.keyboard.press('Tab');
    assert.equal(await focused(), 'BUTTON');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Shift+Tab');
    assert.equal(await focused(), 'BUTTON');
    assert.equal(await page.evaluate(() => Doviv.keyboard.count()), 0);

    let started = Date.now();
    let longest = 0;
    for (let i = 0; i < tokens.length; ++i) {
      await waitForPrompt();
      const at = Date.now();
      tree = await readTree(cdp, ids);
      longest = Math.max(longest, Date.now() - at);
      const want = await page.evaluate(expectedWords, expected[i]);
      const where = `before key ${i + 1} (${tokens[i]})`;
      assert.equal(squeeze(tree.message), squeeze(want.message), `message ${where}`);
      assert.equal(await page.evaluate(() => document.getElementById('readermessage').textContent),
        want.message, `the message's text, exact, ${where}`);
      assert.deepEqual(tree.messageLive, ['polite', true], where);
      const words = (board) => board && board.map((r) => r.map(squeeze));
      assert.deepEqual(words(tree.board), words(want.board), `counts ${where}`);
      assert.equal(squeeze(tree.turn), squeeze(want.turn), `turn ${where}`);
      assert.equal(tree.turnLive, 'polite', where);
      assert.equal(tree.result && squeeze(tree.result), want.result && squeeze(want.result),
        `result ${where}`);
      if (i === 0) {
        // The first SPACE from the key bar's own button, the focus left there by Tab.
        await page.focus('#bar [data-key="32"]');
        await page.keyboard.press('Enter');
        await page.evaluate(() => document.activeElement.blur());
        continue;
      }
      await page.keyboard.press(kKeyNames[tokens[i]] || tokens[i]);
    }
    await page.waitForFunction(() => Doviv.page.ended);
    const elapsed = Date.now() - started;

    // Each new text said once: the live region never took the same text twice running, and
    // took every text a prompt showed, in order.
    const said = await page.evaluate(() => window.__said);
    for (let i = 1; i < said.length; ++i) assert.notEqual(said[i], said[i - 1], `said twice: ${said[i]}`);
    let next = 0;
    for (const state of expected) {
      const text = state.prompt ? `${state.message} ${state.prompt}` : state.message;
      while (next < said.length && said[next] !== text) ++next;
      assert.ok(next < said.length, `never said: ${text}`);
    }
    // The table showed only boards a full redraw drew: never one of a move's sowing.
    const settled = settledBoards(path.join(ref.dir, 'trace.jsonl'));
    const boards = await page.evaluate(() => window.__boards);
    assert.ok(boards.length > 0);
    for (const board of boards) assert.ok(settled.has(board), `a board of no redraw: ${board}`);
    figure(`screen reader: ${tokens.length} prompts in ${elapsed} ms, the tree read in at most ` +
      `${longest} ms, ${said.length} texts said, ${new Set(boards).size} boards shown`);
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
  }
});
