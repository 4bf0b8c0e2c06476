// Two screens in chromium behind nginx and two relays, as the README's sample arranges a site
// (on a loopback port, without TLS): the relay holding a game's room killed, once with the
// guest's page coming back first and once the host's, then brought back; and the room split
// over both relays after it came back, which the host's page mends. The game plays to its end,
// every prompt on both pages the headless driver's, every key typed once the pages said they
// were back counted; how long the pages took to play again is printed.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  bothBack, gameOver, kEnd, kGame, kMoves, kSeed, kSetUp, openGame, play,
} from './game.mjs';
import { establishedTo, startNginx, startProxy } from './network.mjs';
import { launchOwn, NetConst, savePages, startRelay } from './relay.mjs';
import { figure, reference } from './support.mjs';

const kFlags = ['--behind-proxy'];
// How long nginx leaves a relay it failed to reach before trying it again (its fail_timeout).
const kNginxRetryMs = 10000;

let relays = [];
let nginx;
let browser;
const opened = [];

before(async () => {
  const first = await startRelay({ flags: kFlags });
  relays = [first, await startRelay({ flags: kFlags, secretFile: first.secretFile })];
  for (const relay of relays) relay.port = Number(new URL(relay.url).port);
  nginx = await startNginx(relays.map((r) => r.port));
  browser = await launchOwn();
});
after(async () => {
  await browser?.close();
  await nginx?.stop();
  for (const relay of [...relays].reverse()) await relay.stop();
});

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The relay both pages' connections go to (nginx keeps none of its own to them here), once
// the other has none.
async function holder() {
  const deadline = Date.now() + 30000;
  for (;;) {
    const counts = relays.map((r) => establishedTo(r.port));
    const at = counts.findIndex((n) => n >= 2);
    if (at >= 0 && counts.every((n, i) => i === at || n === 0)) return relays[at];
    if (Date.now() > deadline) throw new Error(`no one relay holds the room: ${counts}`);
    await sleep(100);
  }
}

const link = (page) => page.evaluate(() => ({
  connects: Doviv.link.connects, closeCodes: Doviv.link.closeCodes,
}));

test('the relay holding the room killed, guest first, then host first, and a room split: the ' +
  'game plays to its end', { timeout: 400000 }, async () => {
  const ref = reference('failover', kGame, kSeed);
  const proxies = { host: await startProxy(nginx.port), guest: await startProxy(nginx.port) };
  let pages = [];
  try {
    const { host, guest } = await openGame(browser, ref, 'failover', opened,
      { hostUrl: proxies.host.url, guestUrl: proxies.guest.url });
    pages = [host, guest];
    await play(ref, host, guest, kSetUp);
    let next = 0;
    const upTo = async (move) => {
      await play(ref, host, guest, kMoves.slice(next, move));
      next = move;
    };
    const counts = async () => ({ host: (await link(host)).connects,
      guest: (await link(guest)).connects });

    // The relay that holds the room is killed at North's entry; the page named first comes back
    // first (the other's connections are refused until the first is welcomed, or, for a guest
    // first, until the relay the room now leads to has told it there is no such room), then the
    // killed relay is brought back.
    const kill = async (first, move) => {
      await upTo(move);
      const second = first === 'host' ? 'guest' : 'host';
      const dead = await holder();
      const before = await counts();
      proxies[second].hold(true);
      dead.signal('SIGKILL');
      const killedAt = Date.now();
      if (first === 'host') {
        await host.waitForFunction((n) => Doviv.link.connects > n &&
          Doviv.link.connection === 'open', before.host, { timeout: 60000 });
      } else {
        await guest.waitForFunction(([n, code]) => Doviv.link.connects > n &&
          Doviv.link.closeCodes.slice(-1)[0] === code, [before.guest, NetConst.close.noRoom],
        { timeout: 60000 });
      }
      const firstAt = Date.now();
      proxies[second].hold(false);
      await bothBack(host, guest, before);
      const took = Date.now() - killedAt;
      figure(`relay killed at move ${move + 1}, the ${first}'s page first: its page back ` +
        `${firstAt - killedAt} ms after, both playing again ${took} ms after`);
      const now = await holder();
      assert.notEqual(now, dead, 'the room moved to the other relay');
      await dead.restart();
      return Date.now();
    };

    const cameBack = await kill('guest', 1);

    // Once nginx tries the relay brought back again, the guest's connection alone ends: the
    // room's name now leads its page there, where the room is not, while the host's page stays
    // on the other relay. The host's page, its guest away, connects again, which brings both to
    // the same relay.
    await upTo(3);
    await sleep(Math.max(0, cameBack + kNginxRetryMs + 1000 - Date.now()));
    {
      const was = await holder();
      const before = await counts();
      const endedAt = Date.now();
      proxies.guest.reset();
      await bothBack(host, guest, before);
      figure(`the guest's connection ended at move ${next + 1} after the relay came back: both ` +
        `playing again on one relay ${Date.now() - endedAt} ms after`);
      assert.notEqual(await holder(), was, 'both moved to the relay the room leads to');
      const codes = (await link(guest)).closeCodes;
      assert.ok(codes.includes(NetConst.close.noRoom), `the guest first found no room: ${codes}`);
    }
    await upTo(5);

    // The room on the relay the host's page left at the split still waits for its host there:
    // the host's page, first again, takes it back.
    await kill('host', 7);
    await play(ref, host, guest, kMoves.slice(next));
    await play(ref, host, guest, kEnd);
    await gameOver(host, guest);
    for (const page of pages) assert.deepEqual(page.errors, [], `${page.name}: errors`);
  } catch (error) {
    await savePages(pages, 'failover', 'failover');
    throw error;
  } finally {
    for (const proxy of Object.values(proxies)) await proxy.close();
  }
});
