// Two screens in chromium when things go wrong around a game: the prompts after the
// parameters screen that once hung the guest's keys for good; visitors joining and leaving
// the room many times a second; the host's network dropping without a word. Every prompt is
// checked on both pages' canvases against the headless driver's shot of the same keys.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';

import {
  bothBack, gameOver, kEnd, kGame, kMoves, kSeed, kSetUp, noteLink, openGame, play, sockets,
} from './game.mjs';
import { churn, startProxy } from './network.mjs';
import { joinLink, launchOwn, NetConst, openPage, savePages, startRelay } from './relay.mjs';
import { expectScreen, figure, reference, root } from './support.mjs';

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

// The keys of a replay's script, its comments and holds left out.
function replayKeys(name) {
  return fs.readFileSync(path.join(root, 'tests/replays', `${name}.keys`), 'utf8')
    .split('\n').map((line) => line.replace(/\/\/.*/, '')).join(' ')
    .split(/\s+/).filter((t) => t && !t.startsWith('@'));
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
      const { host, guest } = await openGame(browser, ref, replay, opened,
        { hostUrl: relay.url });
      pages = [host, guest];
      await play(ref, host, guest, steps);
      await gameOver(host, guest);
      for (const page of pages) assert.deepEqual(page.errors, [], `${page.name}: errors`);
    } catch (error) {
      await savePages(pages, 'faults', replay);
      throw error;
    }
  });
}

// The number of messages of a type among a page's frames.
const count = (frames, type) => frames.filter((m) => m[1] === type).length;

// While the game goes on, visitors of its link (a WebSocket client in node each: a page cannot
// come and go that fast) join and leave the room 150 times a second, each from an address of its
// own, for four moves: through a relay that lets ten a second into a room (its default), and
// through one that lets all of them in. Neither page's connection closes, and when the guest's
// ends (the test closes it) its page comes back all the same; no visitor takes the guest's
// seat, the host answers them with at most one picture a second addressed to them alone (none
// reaches the guest's page), a spectator that comes after them gets its picture, and every
// prompt on both pages is the headless driver's, to the game's end through the second.
const kChurns = [
  // [name, the relay's flags, the moves played after the visits (then the game's end)]
  ['a room\'s joins limited', [], 2],
  ['no limit on joins', ['--room-join-rate', '0', '--join-rate', '0'], kMoves.length],
];
for (const [name, flags, moves] of kChurns) {
  test(`visitors joining and leaving 150 times a second, ${name}: the game goes on, nobody of ` +
    'it dropped', { timeout: 300000 }, async () => {
    const ref = reference('faults-churn', kGame, kSeed);
    const own = await startRelay({ flags });
    const proxy = await startProxy(Number(new URL(own.url).port));
    const tag = `churn-${flags.length ? 'unlimited' : 'limited'}`;
    let pages = [];
    let visitors = null;
    try {
      const { host, guest, link } = await openGame(browser, ref, tag, opened,
        { hostUrl: own.url, guestUrl: proxy.url });
      pages = [host, guest];
      await play(ref, host, guest, kSetUp);
      const room = link.match(/#room=([0-9a-f]{32})/)[1];
      const token = decodeURIComponent(link.match(/&guest=([^&]+)/)[1]);
      const before = { addressed: count(host.sent, NetConst.type.addressed),
        pictures: count(guest.received, NetConst.type.picture) };

      visitors = churn(own.url, room, token, { perSecond: 150 });
      await play(ref, host, guest, kMoves.slice(0, 2));
      for (const page of pages) {
        assert.deepEqual(await sockets(page), { opened: 1, closed: [] },
          `${page.name}: connection`);
      }
      // The guest's connection ends: its page comes back through the crowd.
      const endedAt = Date.now();
      proxy.reset();
      await bothBack(host, guest, { host: 0, guest: 1 });
      figure(`${name}: the guest's connection ended during the visits: back in the game ` +
        `${Date.now() - endedAt} ms after`);
      await play(ref, host, guest, kMoves.slice(2, 4));
      const { started, seconds, answers } = await visitors.stop();
      const addressed = count(host.sent, NetConst.type.addressed) - before.addressed;
      figure(`${name}: ${started} visitors in ${seconds.toFixed(1)} s (${(started / seconds)
        .toFixed(0)} a second), answered ${JSON.stringify(answers)}; the host's addressed ` +
        `pictures: ${addressed}`);
      assert.ok(started / seconds > 140, `${started} visitors in ${seconds} s`);
      assert.equal(answers['welcome guest'], undefined, 'no visitor took the guest\'s seat');
      assert.ok(answers['welcome spectator'] > 0, 'some visitors came in');
      assert.ok(addressed <= Math.ceil(seconds) + 1, `${addressed} addressed pictures`);
      assert.equal(count(guest.received, NetConst.type.picture), before.pictures + 1,
        'no picture for the visitors reached the guest, only the one of its return');
      assert.deepEqual(await sockets(host), { opened: 1, closed: [] }, 'the host\'s connection');
      assert.deepEqual(await sockets(guest), { opened: 2, closed: [NetConst.close.abnormal] },
        'the guest\'s connections');

      // A visitor that stays, come after all those: its picture is not held back by them.
      const joinedAt = Date.now();
      const spectator = await openPage(browser, link, `${tag}-spectator`,
        { opened, scripts: [noteLink] });
      pages.push(spectator);
      await joinLink(spectator, null, 'spectator');
      await expectScreen(spectator, ref, kMoves[3][2]);
      figure(`${name}: a spectator come after them shows the game ${Date.now() - joinedAt} ms ` +
        'after it opened the link');

      await play(ref, host, guest, kMoves.slice(4, 4 + moves));
      if (4 + moves >= kMoves.length) {
        await play(ref, host, guest, kEnd);
        await gameOver(host, guest);
      }
      for (const page of pages) assert.deepEqual(page.errors, [], `${page.name}: errors`);
    } catch (error) {
      await savePages(pages, 'faults', tag);
      throw error;
    } finally {
      await visitors?.stop();
      await proxy.close();
      await own.stop();
    }
  });
}

// The host's network, then the guest's, drops without a word at North's entry: each page's
// connection goes through a proxy of the test's own, which stops forwarding it without closing
// anything. The page that went unheard takes its connection for dead and makes a new one
// (through the proxy again, which forwards new connections); the guest then types a key the
// entry ignores every 300 ms until one reaches the host's game: how long after the drop is
// printed. The game goes on, every prompt the headless driver's.
test('a page\'s network drops without a word: the game goes on', { timeout: 300000 }, async () => {
  const ref = reference('faults-silent', kGame, kSeed);
  const port = Number(new URL(relay.url).port);
  const proxies = { host: await startProxy(port), guest: await startProxy(port) };
  let pages = [];
  try {
    const { host, guest } = await openGame(browser, ref, 'silent', opened,
      { hostUrl: proxies.host.url, guestUrl: proxies.guest.url });
    pages = [host, guest];
    const named = { host, guest };
    await play(ref, host, guest, kSetUp);
    let next = 0;
    for (const [who, before] of [['host', 1], ['guest', 3]]) {
      await play(ref, host, guest, kMoves.slice(next, before));
      next = before;
      const { opened: was } = await sockets(named[who]);
      assert.ok(proxies[who].cut() > 0, `${who}: a connection to cut`);
      const cutAt = Date.now();
      const taken = await host.evaluate(() => Doviv.keyboard.taken);
      const deadline = cutAt + 30000;
      while (await host.evaluate(() => Doviv.keyboard.taken) === taken) {
        if (Date.now() > deadline) throw new Error(`${who}: no key of the guest reached the host`);
        await guest.keyboard.press('Z');
        await new Promise((r) => setTimeout(r, 300));
      }
      const took = Date.now() - cutAt;
      const now = await sockets(named[who]);
      figure(`the ${who}'s network dropped at North's entry: a key of the guest reached the ` +
        `host's game ${took} ms later`);
      assert.equal(now.opened, was + 1, `${who}: one new connection`);
      await new Promise((r) => setTimeout(r, 1000));  // the last keys sent on their way
    }
    await play(ref, host, guest, kMoves.slice(next));
    await play(ref, host, guest, kEnd);
    await gameOver(host, guest);
    for (const page of pages) assert.deepEqual(page.errors, [], `${page.name}: errors`);
  } catch (error) {
    await savePages(pages, 'faults', 'silent');
    throw error;
  } finally {
    for (const proxy of Object.values(proxies)) await proxy.close();
  }
});
