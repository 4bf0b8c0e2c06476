// A game kept in the page's journal and resumed: a one-screen game against the computer reloaded
// at a SPACE prompt, at a person's move entry, during the computer's search and at the
// parameters screen, its tab closed and the page opened in a new one, its tab crashed and the
// page opened again, a second tab while the first lives; each time the page resumes at the same
// prompt, its picture equal to the headless driver's shot of the same keys, and plays on to the
// end as the driver does. A two-screen game whose host's page is reloaded and later closed and
// opened again: both pages go on to the end. The bad journals, as one table. The replay of a
// game past move 255 and of the longest journal allowed, timed.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { kEnd, kGame, kMoves, kSeed as kTwoSeed, kSetUp, noteLink, openGame, play } from './game.mjs';
import { launchOwn, loadPage, openPage, savePages, startRelay, typeRead } from './relay.mjs';
import {
  artifacts, expectScreen, figure, headless, instrument, pageHelpers, reference, root,
} from './support.mjs';

const kSeed = 7;
// PAUL (South) against the computer at level 1 (North), PAUL first. Each Z is a key the entry
// ignores, so that the shot shows the entry's prompt. The P typed after PAUL's second move is
// taken at the poll of the computer's turn, and opens the parameters screen there.
const kOne = [
  'shot:rules1 Space shot:rules2 Space shot:rules3 Space Space Space',
  'shot:south "PAUL" Enter shot:north 1 shot:starts S',
  '@20000 Z shot:move1 Right Enter',
  '@60000 Z shot:move3 Left Enter P shot:params Space',
  '@100000 Z shot:move5 A shot:result Space shot:choice Q shot:closing Space',
].join('\n');

const kKey = 'doviv-journal';
const kMaxBytes = 256 * 1024;

// The one-screen tests share one browser, and with it the journal and its lock; the two-screen
// game has a browser of its own (keys go to the window in front), so that it runs beside them.
let relay;
let browser;
let twoBrowser;
let url;
const opened = [];
const lockWaits = [];  // how long each resumed page waited for the journal's lock

before(async () => {
  [relay, browser, twoBrowser] = await Promise.all([startRelay(), launchOwn(), launchOwn()]);
  url = `${relay.url}?seed=${kSeed}`;
});
after(async () => {
  await browser?.close();
  await twoBrowser?.close();
  await relay?.stop();
});

// ---- the journal's text, as platform/journal.h writes it ----

function fnv(text) {
  let hash = 0x811c9dc5;
  for (const byte of Buffer.from(text, 'latin1')) hash = Math.imul(hash ^ byte, 0x01000193) >>> 0;
  return hash;
}
// A journal's parts: its header's fields, its entries' lines, its points.
function parts(text) {
  const lines = text.slice(0, -1).split('\n');
  const header = lines[0].split(' ');
  const trailer = lines[lines.length - 1].split(' ');
  return { header, entries: lines.slice(1, -1), points: Number(trailer[1]) };
}
function seal({ header, entries, points }) {
  const head = [header.join(' '), ...entries, `end ${points} `].join('\n');
  return head + fnv(head).toString(16).padStart(8, '0') + '\n';
}
// The points of the entries, in order.
function entryPoints(entries) {
  let point = 0;
  return entries.map((line) => (point += Number(/^\d+/.exec(line)[0])));
}

// ---- the page ----

const stored = (page) => page.evaluate((key) => localStorage.getItem(key), kKey);
const status = (page) => page.evaluate(() => document.getElementById('status').hidden ? ''
  : document.getElementById('status').textContent);
const words = (page) => page.evaluate(() => Doviv.journal.words);

async function press(page, keys) {
  for (const k of keys.split(' ')) await page.keyboard.press(k);
}

// The page offers to resume; resumed, it returns how long the replay took.
async function resume(page) {
  await page.waitForFunction(() => !document.getElementById('resume').hidden, null,
    { timeout: 20000 });
  await page.click('#resume');
  await page.waitForFunction(() => Doviv.journal.replayMs !== null, null, { timeout: 20000 });
  lockWaits.push(await page.evaluate(() => Doviv.journal.lockMs));
  return page.evaluate(() => Doviv.journal.replayMs);
}

// A game that keeps no journal offers nothing: its first picture is there.
async function freshGame(page, ref) {
  await expectScreen(page, ref, 'rules1');
  assert.equal(await page.evaluate(() => document.getElementById('resume').hidden), true);
}

async function newTab(name) {
  const page = await openPage(browser, url, name, { opened });
  return page;
}

// A driver's run with its journal: the journal's text, its last shot.
function driverJournal(name, keys, seed) {
  const dir = path.join(artifacts, name);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'keys.txt'), keys);
  const journal = path.join(dir, 'journal.txt');
  const run = spawnSync(headless, ['--seed', String(seed), '--keys', path.join(dir, 'keys.txt'),
    '--shots', dir, '--journal', journal], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`doviv-headless failed: ${run.stderr}`);
  return { text: fs.readFileSync(journal, 'latin1'), shot: (s) => path.join(dir, `${s}.png`), dir };
}

// The version of this build, from a fresh page's journal.
async function pageVersion(page) {
  return parts(await stored(page)).header[2];
}

// Puts a journal in the tab's storage (none when text is null), then loads the page again.
async function reloadWith(page, text) {
  await page.evaluate(([key, t]) => {
    if (t === null) localStorage.removeItem(key);
    else localStorage.setItem(key, t);
  }, [kKey, text]);
  await loadPage(page, () => page.reload());
}

describe('the journal', { concurrency: 2 }, () => {
describe('on one screen', { concurrency: 1 }, () => {
test('a one-screen game resumes at every kind of prompt, and plays on to its end', async () => {
  const ref = reference('journal-one', kOne, kSeed);
  let page = await newTab('one');
  const replays = [];
  try {
    await freshGame(page, ref);
    assert.equal(await page.evaluate(() => globalThis.dovivJournalUnfinished()), true);

    // At a SPACE prompt.
    await press(page, 'Space Space');
    await expectScreen(page, ref, 'rules3');
    await loadPage(page, () => page.reload());
    replays.push(await resume(page));
    await expectScreen(page, ref, 'rules3');

    // At a person's move entry.
    await press(page, 'Space Space Space');
    await expectScreen(page, ref, 'south');
    await page.keyboard.type('PAUL');
    await press(page, 'Enter');
    await expectScreen(page, ref, 'north');
    await press(page, '1');
    await expectScreen(page, ref, 'starts');
    await press(page, 's');
    await expectScreen(page, ref, 'move1');
    await loadPage(page, () => page.reload());
    replays.push(await resume(page));
    await expectScreen(page, ref, 'move1');

    // During the computer's search: its turn's poll is in the journal, its move is not.
    await press(page, 'ArrowRight Enter');
    await page.waitForFunction((key) => {
      const text = localStorage.getItem(key);
      const lines = text.slice(0, -1).split('\n');
      let point = 0;
      for (const line of lines.slice(1, -1)) point += Number(/^\d+/.exec(line)[0]);
      return lines.length > 4 && Number(lines[lines.length - 1].split(' ')[1]) > point &&
        lines[lines.length - 2].endsWith('k13');
    }, kKey, { timeout: 20000 });
    await loadPage(page, () => page.reload());
    replays.push(await resume(page));
    await expectScreen(page, ref, 'move3', { timeout: 40000 });

    // At the parameters screen, opened at a poll.
    await press(page, 'ArrowLeft Enter p');
    await expectScreen(page, ref, 'params', { timeout: 40000 });
    await loadPage(page, () => page.reload());
    replays.push(await resume(page));
    await expectScreen(page, ref, 'params');
    await press(page, 'Space');
    await expectScreen(page, ref, 'move5', { timeout: 40000 });

    // The tab closed, the page opened in a new tab.
    await page.close();
    page = await newTab('one-again');
    replays.push(await resume(page));
    await expectScreen(page, ref, 'move5');

    // A second tab while the first lives: a fresh game only, which keeps no journal.
    const before = await stored(page);
    const second = await newTab('one-second');
    await freshGame(second, ref);
    assert.equal(await status(second), (await words(second)).otherTab);
    await press(second, 'Space');
    await expectScreen(second, ref, 'rules2');
    assert.equal(await stored(page), before, 'the second tab left the journal alone');
    await second.close();

    // The tab dies; the page opened again.
    await press(page, 'a');
    await expectScreen(page, ref, 'result');
    // The call is never answered: the tab's renderer is gone.
    await Promise.race([page.cdp('Page.crash').catch(() => {}),
      new Promise((r) => setTimeout(r, 1000))]);
    await loadPage(page, () => page.goto(url));
    replays.push(await resume(page));
    await expectScreen(page, ref, 'result');

    // To the end, as the driver plays it: the journal goes with the program.
    await press(page, 'Space');
    await expectScreen(page, ref, 'choice');
    await press(page, 'q');
    await expectScreen(page, ref, 'closing');
    await press(page, 'Space');
    await page.waitForFunction(() => !document.getElementById('over').hidden);
    assert.equal(await stored(page), null);
    assert.equal(await page.evaluate(() => globalThis.dovivJournalUnfinished()), false);
    figure(`one-screen replays: ${replays.map((ms) => ms.toFixed(1)).join(', ')} ms; the ` +
      `lock had in ${lockWaits.map((ms) => ms.toFixed(1)).join(', ')} ms`);
  } catch (error) {
    await savePages([page], 'journal-one', 'failed');
    throw error;
  } finally {
    // The next test begins with no journal left.
    await page.evaluate(() => localStorage.clear()).catch(() => {});
    await page.close().catch(() => {});
  }
});

test('a game past move 255, and the longest journal allowed, replay', async () => {
  const ref = reference('journal-one-fresh', 'shot:rules1', kSeed);
  const page = await newTab('long');
  try {
    await freshGame(page, ref);
    const version = await pageVersion(page);

    // The level 0 demonstration that plays past move 255, to its stop offer after move 261.
    const keys = fs.readFileSync(path.join(root, 'tests/replays/long_game.keys'), 'utf8')
      .replace(/^\/\/ max-ms.*$/m, '');
    const long = driverJournal('journal-long-game', keys, 3);
    const game = parts(long.text);
    game.header[2] = version;
    await reloadWith(page, seal(game));
    const gameMs = await resume(page);
    await expectScreen(page, long, 'final', { timeout: 40000 });
    figure(`replay of a game past move 255 (${long.text.length} B journal): ${gameMs.toFixed(1)} ms`);

    // The longest journal allowed: a person's entry moving the marker until the journal is
    // full; the driver types the same keys.
    const setUp = 'Space Space Space Space Space "PAUL" Enter "ANNE" Enter S';
    const start = driverJournal('journal-longest-start', setUp, kSeed);
    const full = parts(start.text);
    full.header[2] = version;
    let last = entryPoints(full.entries).pop();
    let point = full.points + 1;
    let size = seal(full).length - `end ${full.points} `.length - 9;
    let rights = 0;
    for (;;) {
      const more = [`${point - last}k0`, '1k77'];
      const grown = size + more.join('\n').length + 1;
      if (grown + `end ${point + 1} `.length + 9 > kMaxBytes) break;
      full.entries.push(...more);
      full.points = point + 1;
      size = grown;
      last = point + 1;
      point += 2;
      ++rights;
    }
    const text = seal(full);
    const longest = reference('journal-longest', `${setUp} @20000 ${'Right '.repeat(rights)}`,
      kSeed);
    await reloadWith(page, text);
    const longestMs = await resume(page);
    await expectScreen(page, longest, 'final');
    figure(`replay of the longest journal allowed (${text.length} B, ${rights} arrows): ` +
      `${longestMs.toFixed(1)} ms`);

    // One key more and it would pass its limit: this run can no longer be resumed.
    await press(page, 'ArrowRight');
    await page.waitForFunction((key) => localStorage.getItem(key) === null, kKey);
    assert.equal(await status(page), (await words(page)).tooLong);
    assert.equal(await page.evaluate(() => globalThis.dovivJournalUnfinished()), false);
  } catch (error) {
    await savePages([page], 'journal-long', 'failed');
    throw error;
  } finally {
    // The next test begins with no journal left.
    await page.evaluate(() => localStorage.clear()).catch(() => {});
    await page.close().catch(() => {});
  }
});

test('a bad journal: one sentence, a fresh game, nothing half applied', async () => {
  const ref = reference('journal-bad', 'shot:rules1 Space shot:rules2', kSeed);
  const page = await newTab('bad');
  try {
    await freshGame(page, ref);
    const version = await pageVersion(page);
    const said = await words(page);
    const good = parts(driverJournal('journal-bad-good', 'Space Space', kSeed).text);
    good.header[2] = version;
    const goodText = seal(good);
    const cases = [
      { what: 'from another version', text: seal({ ...good, header: [...good.header.slice(0, 2), '0.0.1', ...good.header.slice(3)] }),
        says: said.version },
      { what: 'damaged', text: goodText.replace('\n1k32\n', '\n1k33\n'), says: said.damaged },
      { what: 'cut', text: goodText.slice(0, goodText.length - 12), says: said.damaged },
      { what: 'not a journal', text: '{"hello":1}', says: said.damaged },
      { what: 'longer than allowed', text: goodText + 'x'.repeat(kMaxBytes), says: said.damaged },
      // Well formed, its inputs do not fit the game: found out part of the way in, so the page
      // starts again afresh rather than leave the game half replayed.
      { what: 'not fitting the game', text: seal({ ...good, entries: ['1k32', '0k32'], points: 1 }),
        says: said.diverged, offered: true },
    ];
    for (const c of cases) {
      await reloadWith(page, c.text);
      if (c.offered) {
        await page.click('#resume');
        await page.waitForFunction((s) => document.getElementById('status').textContent === s,
          c.says, { timeout: 20000 });
      }
      await freshGame(page, ref);
      assert.equal(await status(page), c.says, c.what);
      // The journal now kept is the fresh game's, its own id.
      const now = parts(await stored(page));
      assert.equal(now.entries.length, 0, c.what);
      assert.notEqual(now.header[3], good.header[3], c.what);
      await press(page, 'Space');
      await expectScreen(page, ref, 'rules2');
    }

    // The storage full: the game is played, and said not to be kept.
    await page.evaluate((key) => {
      localStorage.removeItem(key);
      const chunk = 'x'.repeat(256 * 1024);
      for (let i = 0; ; ++i) {
        try {
          localStorage.setItem(`filler-${i}`, chunk);
        } catch (e) {
          break;
        }
      }
      for (const size of [1024, 16, 1]) {
        for (let i = 0; ; ++i) {
          try {
            localStorage.setItem(`small-${size}-${i}`, 'x'.repeat(size));
          } catch (e) {
            break;
          }
        }
      }
    }, kKey);
    await loadPage(page, () => page.reload());
    await freshGame(page, ref);
    assert.equal(await status(page), said.full);
    await press(page, 'Space');
    await expectScreen(page, ref, 'rules2');
    assert.equal(await stored(page), null);
    await page.evaluate(() => localStorage.clear());
  } catch (error) {
    await savePages([page], 'journal-bad', 'failed');
    throw error;
  } finally {
    // The next test begins with no journal left.
    await page.evaluate(() => localStorage.clear()).catch(() => {});
    await page.close().catch(() => {});
  }

  // No storage at all (a private window, or storage turned off for the site).
  const bare = await browser.newPage();
  bare.name = 'bare';
  await bare.addInitScript(() => {
    Object.defineProperty(window, 'localStorage', {
      get() { throw new DOMException('The storage is off', 'SecurityError'); },
    });
  });
  for (const script of [instrument, pageHelpers]) await bare.addInitScript(script);
  try {
    await loadPage(bare, () => bare.goto(url));
    await freshGame(bare, ref);
    assert.equal(await status(bare), (await words(bare)).noStorage);
    await press(bare, 'Space');
    await expectScreen(bare, ref, 'rules2');
    assert.equal(await bare.evaluate(() => globalThis.dovivJournalUnfinished()), false);
  } finally {
    await bare.close().catch(() => {});
  }
});


test('a host back after the relay gave its room up plays on alone, with a new link to be had',
  async () => {
    const short = await startRelay({ flags: ['--host-grace', '1'] });
    const ref = reference('journal-late', kGame, kTwoSeed);
    const pages = [];
    const hostUrl = `${short.url}?seed=${kTwoSeed}`;
    try {
      const { host, guest, link } = await openGame(browser, ref, 'journal-late', pages, { hostUrl });
      await play(ref, host, guest, kSetUp);
      await host.close();
      // The guest's page is told its game is over once the relay gives the host up.
      await guest.waitForFunction(() => Doviv.link.state === 'gone', null, { timeout: 20000 });
      // Three minutes and more away, as the page counts the relay's wait by default.
      await guest.evaluate(() => {
        const room = JSON.parse(localStorage.getItem('doviv-journal-room'));
        room.seen -= 181000;
        localStorage.setItem('doviv-journal-room', JSON.stringify(room));
      });
      const again = await openPage(browser, hostUrl, 'journal-late-again', { opened: pages });
      await resume(again);
      await again.waitForFunction((s) => document.getElementById('status').textContent === s,
        (await words(again)).roomGone, { timeout: 20000 });
      assert.equal(await again.evaluate(() => document.getElementById('twoscreens').hidden),
        false);
      // North's keys are the host's now: both moves typed on its page.
      await expectScreen(again, ref, 'move1');
      await typeRead(again, again, 'ArrowLeft ArrowLeft ArrowLeft Enter');
      await expectScreen(again, ref, 'move2', { timeout: 40000 });
      await typeRead(again, again, 'ArrowRight ArrowRight ArrowRight Enter');
      await expectScreen(again, ref, 'move3', { timeout: 40000 });
      await again.click('#twoscreens');
      const fresh = await again.waitForFunction(() => Doviv.link.guestLink, null,
        { timeout: 20000 });
      assert.notEqual(fresh, link);
    } catch (error) {
      await savePages(pages, 'journal-late', 'failed');
      throw error;
    } finally {
      for (const page of pages) {
        await page.evaluate(() => localStorage.clear()).catch(() => {});
        await page.close().catch(() => {});
      }
      await short.stop();
    }
  });
});

describe('on two screens', { concurrency: 1 }, () => {
test('a two-screen game goes on through its host\'s reload and its host\'s tab closed', async () => {
  const ref = reference('journal-two', kGame, kTwoSeed);
  const pages = [];
  const hostUrl = `${relay.url}?seed=${kTwoSeed}`;
  const { host, guest } = await openGame(twoBrowser, ref, 'journal-two', pages, { hostUrl });
  const back = async (newHost) => {
    await newHost.waitForFunction(() => Doviv.link.state === 'open', null, { timeout: 20000 });
    await guest.waitForFunction(() => Doviv.link.state === 'open' && !Doviv.link.awaitingPicture,
      null, { timeout: 20000 });
  };
  try {
    await play(ref, host, guest, kSetUp);
    await play(ref, host, guest, kMoves.slice(0, 4));

    // The host's page reloaded at move 5: the guest waits, then sees the game go on there.
    await loadPage(host, () => host.reload());
    await guest.waitForFunction(() => Doviv.link.state === 'waiting', null, { timeout: 20000 });
    assert.notEqual(await guest.evaluate(() => Doviv.link.over), true, 'the guest\'s game ended');
    await resume(host);
    await back(host);
    for (const page of [host, guest]) await expectScreen(page, ref, 'move5');
    await play(ref, host, guest, kMoves.slice(4, 8));

    // Its tab closed at move 9, the page opened again in a new tab.
    await host.close();
    await guest.waitForFunction(() => Doviv.link.state === 'waiting', null, { timeout: 20000 });
    const again = await openPage(twoBrowser, hostUrl, 'journal-two-again',
      { opened: pages, scripts: [noteLink] });
    await resume(again);
    await back(again);
    for (const page of [again, guest]) await expectScreen(page, ref, 'move9');
    await play(ref, again, guest, kMoves.slice(8));
    await play(ref, again, guest, kEnd);
    await again.waitForFunction(() => !document.getElementById('over').hidden);
    assert.equal(await stored(again), null);
    assert.equal(await again.evaluate((key) => localStorage.getItem(`${key}-room`), kKey), null);
  } catch (error) {
    await savePages(pages, 'journal-two', 'failed');
    throw error;
  } finally {
    for (const page of pages) {
      await page.evaluate(() => localStorage.clear()).catch(() => {});
      await page.close().catch(() => {});
    }
  }
});
});
});
