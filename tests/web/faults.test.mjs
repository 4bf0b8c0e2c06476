// Two screens in chromium when things go wrong around a game: the prompts after the
// parameters screen that once hung the guest's keys for good; visitors joining and leaving
// the room many times a second; the host's network dropping without a word. Every prompt is
// checked on both pages' canvases against the headless driver's shot of the same keys.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { launchOwn, startRelay } from './relay.mjs';
import {
  artifacts, expectScreen, figure, instrument, pageHelpers, reference, root,
} from './support.mjs';

const kSeed = 3;

let relay;
let browser;
const opened = [];

before(async () => {
  relay = await startRelay();
  browser = await launchOwn();
});
after(async () => {
  await browser?.close();
  await relay?.stop();
});

// The host's page notes the number of the last update it sent (a picture carries the number
// of the update before it), so that a test can wait for a guest's screen to have shown it all.
function noteSent() {
  window.__lastSent = 0;
  window.addEventListener('DOMContentLoaded', () => {
    const send = Doviv.link.send.bind(Doviv.link);
    Doviv.link.send = (bytes) => {
      if (bytes[1] === 1) {
        window.__lastSent = Math.max(window.__lastSent,
          (bytes[8] | (bytes[9] << 8) | (bytes[10] << 16)) + bytes[11] * 2 ** 24);
      }
      return send(bytes);
    };
  });
}

async function open(url, name) {
  const page = await browser.newPage();
  page.name = name;
  for (const script of [instrument, pageHelpers, noteSent]) await page.addInitScript(script);
  opened.push(page);
  await load(page, () => page.goto(url));
  return page;
}

// Loads the page, then counts the keys its keyboard takes (its own or the guest's), so that
// a test knows when the game has read them.
async function load(page, go) {
  await go();
  await page.waitForFunction(() => typeof Doviv !== 'undefined' && Doviv.keyboard && Doviv.link);
  await page.evaluate(() => {
    const k = Doviv.keyboard;
    k.taken = 0;
    const deliver = k.deliver.bind(k);
    k.deliver = (code) => {
      ++k.taken;
      return deliver(code);
    };
  });
}

// Rejoindre on a page opened from the link, until it has its role.
async function join(page, role) {
  await page.waitForFunction(() => !document.getElementById('join').hidden, null,
    { timeout: 20000 });
  await page.click('#join');
  await page.waitForFunction((r) => Doviv.link.role === r, role, { timeout: 20000 });
}

// A host's page with its room open (at url, the relay's or a proxy's), the guest's page in it
// (at guestUrl's origin, the host's by default): both at the first rules screen.
async function game(tag, ref, { url = relay.url, guestUrl = null } = {}) {
  const host = await open(`${url}?seed=${kSeed}`, `${tag}-host`);
  await host.click('#twoscreens');
  let link = await host.waitForFunction(() => Doviv.link.guestLink, null, { timeout: 20000 });
  if (guestUrl) link = guestUrl + link.slice(link.indexOf('#'));
  const guest = await open(link, `${tag}-guest`);
  await join(guest, 'guest');
  await host.waitForFunction(() => Doviv.link.state === 'open', null, { timeout: 20000 });
  for (const page of [host, guest]) await expectScreen(page, ref, 'rules1');
  return { host, guest, link };
}

// Until the guest's screen has shown every update the host's page sent, and the host has
// nothing left to send: what the headless driver waits for before it types a guest's key.
async function caughtUp(host, guest) {
  const deadline = Date.now() + 20000;
  let same = 0;
  while (same < 3) {
    if (Date.now() > deadline) throw new Error('the guest\'s screen never caught up');
    const sent = await host.evaluate(() => !Doviv.link.retryDue && window.__lastSent);
    const shown = await guest.evaluate(() => Doviv.link.lastShown);
    same = sent !== false && shown >= sent ? same + 1 : 0;
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Presses the keys in the page and waits until the host's game has read all of them.
async function typeRead(page, host, keys) {
  const taken = await host.evaluate(() => Doviv.keyboard.taken);
  const list = keys.split(' ');
  for (const k of list) await page.keyboard.press(k);
  await host.waitForFunction((n) => Doviv.keyboard.taken >= n && Doviv.keyboard.count() === 0,
    taken + list.length, { timeout: 20000 });
}

// What the pages show and say, for a failure: a screenshot each and their link's states.
async function savePages(pages, tag) {
  const dir = path.join(artifacts, 'faults');
  fs.mkdirSync(dir, { recursive: true });
  const states = [];
  for (const page of pages) {
    await page.screenshot({ path: path.join(dir, `${tag}-${page.name}.png`) }).catch(() => {});
    const state = await page.evaluate(() => typeof Doviv === 'undefined' ? null : {
      role: Doviv.link.role, state: Doviv.link.state, lastShown: Doviv.link.lastShown,
      lastSent: window.__lastSent, connection: Doviv.link.connection,
      connects: Doviv.link.connects, closeCodes: Doviv.link.closeCodes,
      status: document.getElementById('status').textContent,
    }).catch((e) => String(e));
    const types = {};
    for (const m of page.received) types[m[1]] = (types[m[1]] || 0) + 1;
    states.push(`${page.name}: ${JSON.stringify(state)} errors ${JSON.stringify(page.errors)}` +
      `\n  messages received by type: ${JSON.stringify(types)}`);
  }
  fs.writeFileSync(path.join(dir, `${tag}-pages.txt`), states.join('\n') + '\n');
}

// The keys of a replay's script, its comments and holds left out.
function replayKeys(name) {
  return fs.readFileSync(path.join(root, 'tests/replays', `${name}.keys`), 'utf8')
    .split('\n').map((line) => line.replace(/\/\/.*/, '')).join(' ')
    .split(/\s+/).filter((t) => t && !t.startsWith('@'));
}

// Plays steps [screen, keys, shot] on the two pages, a guest's keys once its screen has
// caught up with the host's; after each step both canvases must show the shot.
async function play(ref, host, guest, steps) {
  for (const [who, keys, shot] of steps) {
    const page = who === 'host' ? host : guest;
    if (page === guest) await caughtUp(host, guest);
    await typeRead(page, host, keys);
    if (shot) for (const p of [host, guest]) await expectScreen(p, ref, shot, { timeout: 60000 });
  }
}

// The host's game is over, and the guest's page says so.
async function over(host, guest) {
  await host.waitForFunction(() => !document.getElementById('over').hidden, null,
    { timeout: 20000 });
  assert.equal(await host.evaluate(() => Doviv.link.state), 'over');
  await guest.waitForFunction(() => Doviv.link.state === 'gone', null, { timeout: 20000 });
}

// The guest's prompts after the parameters screen closed where nothing on the screen differs
// from before it opened: its keys must count there. The replays' keys, with a shot at each
// step (each Z a key the entry ignores, typed only by the headless driver, for the shot of the
// entry's prompt).
const kHangs = [
  {
    replay: 'two_screens_hang',
    script: [
      'shot:rules1 Space Space Space Space Space shot:south "PAUL" Enter',
      'shot:north guest:"ANNE" guest:Enter shot:starts guest:n',
      '@+5000 guest:Z shot:entry guest:P',
      '@+5000 guest:Z shot:params guest:² guest:Space',
      '@+5000 guest:Z shot:scores guest:C',
      '@+5000 guest:Z shot:advice guest:P',
      '@+5000 guest:Z shot:params-again guest:Space',
      '@+5000 guest:Z shot:advice-again guest:Space guest:Enter',
      '@+8000 Z shot:move2 A',
      '@+5000 Z shot:result Space shot:choice q shot:closing Space',
    ],
    steps: [
      ['host', 'Space Space Space Space Space', 'south'],
      ['host', 'P A U L Enter', 'north'],
      ['guest', 'A N N E Enter', 'starts'],
      ['guest', 'n', 'entry'],
      ['guest', 'P', 'params'],
      ['guest', '² Space', 'scores'],
      ['guest', 'C', 'advice'],
      ['guest', 'P', 'params-again'],
      ['guest', 'Space', 'advice-again'],
      // North plays the advised pit: South's entry of move 2.
      ['guest', 'Space Enter', 'move2'],
      ['host', 'A', 'result'],
      ['host', 'Space', 'choice'],
      ['host', 'q', 'closing'],
      ['host', 'Space', null],
    ],
  },
  {
    replay: 'two_screens_hang_result',
    script: [
      'shot:rules1 Space Space Space Space Space shot:south "PAUL" Enter',
      'shot:north guest:"ANNE" guest:Enter shot:starts guest:n',
      '@+5000 guest:Z shot:entry guest:A',
      'shot:result guest:O guest:P',
      '@+5000 guest:Z shot:params guest:² guest:Space',
      '@+5000 Z shot:result-again guest:Space shot:choice guest:q shot:closing guest:Space',
    ],
    steps: [
      ['host', 'Space Space Space Space Space', 'south'],
      ['host', 'P A U L Enter', 'north'],
      ['guest', 'A N N E Enter', 'starts'],
      ['guest', 'n', 'entry'],
      // A at North's poll abandons; O at the result is nothing.
      ['guest', 'A', 'result'],
      ['guest', 'O', 'result'],
      ['guest', 'P', 'params'],
      ['guest', '² Space', 'result-again'],
      ['guest', 'Space', 'choice'],
      ['guest', 'q', 'closing'],
      ['guest', 'Space', null],
    ],
  },
];

for (const { replay, script, steps } of kHangs) {
  test(`the guest's keys count after the parameters screen: ${replay}`, async () => {
    const keys = script.join('\n');
    assert.deepEqual(keys.split(/\s+/).filter((t) => !/^(guest:)?Z$/.test(t) &&
      !/^(shot:|@)/.test(t)),
      replayKeys(replay), 'the keys of the replay');
    const ref = reference(`faults-${replay}`, keys, kSeed);
    assert.deepEqual(ref.events.filter((e) => e.ev === 'dropped'), []);
    let pages = [];
    try {
      const { host, guest } = await game(replay, ref);
      pages = [host, guest];
      await play(ref, host, guest, steps);
      await over(host, guest);
      for (const page of pages) assert.deepEqual(page.errors, [], `${page.name}: errors`);
    } catch (error) {
      await savePages(pages, replay);
      throw error;
    }
  });
}
