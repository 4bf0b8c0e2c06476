// Two screens in chromium when the network or the relay fails them: the relay restarted twice
// during a game (SIGTERM, then again on the same port with the same secret), both pages coming
// back by themselves and the game going on, every prompt after it checked on both canvases
// against the headless driver's shot; a second page of the host taking the room, the first
// stopping for good while its game goes on alone; a guest's page whose host is away waiting
// for it, even from a fresh join, and back in the game when it returns.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  joinLink, launchOwn, NetConst, openPage, savePages, startRelay, typeRead,
} from './relay.mjs';
import { expectScreen, figure, reference } from './support.mjs';

const kSeed = 3;

// PAUL (South) on the host's screen, ANNE (North) on the guest's, South starts; each Z is a key
// the entry ignores, typed only here, so that the shot shows the entry's prompt.
const kGame = [
  'Space Space Space Space Space shot:south "PAUL" Enter shot:north guest:"ANNE" guest:Enter',
  'shot:starts guest:s',
  '@20000 Z shot:move1 Left Left Left Enter',
  '@40000 guest:Z shot:move2 guest:Right guest:Right guest:Right guest:Enter',
  '@60000 Z shot:move3 Left Left Enter',
  '@80000 guest:Z shot:move4',
].join('\n');

// What the pages say, as the README tells the players.
const kSaid = {
  lost: 'La connexion est perdue : nouvelle tentative…',
  waiting: 'L\u2019hôte n\u2019est plus connecté : la partie attend son retour…',
  back: 'Vous êtes de retour dans la partie : le NORD se joue sur cet écran.',
  playing: 'Vous êtes dans la partie : le NORD se joue sur cet écran.',
  replaced: 'Cette partie à deux écrans se joue maintenant dans une autre page : vous continuez ' +
    'seul ici.',
};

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

// Every sentence the page's status line showed, in order.
function recordStatus() {
  window.__said = [];
  window.addEventListener('DOMContentLoaded', () => {
    const status = document.getElementById('status');
    new MutationObserver(() => {
      const text = status.textContent;
      if (text && window.__said[window.__said.length - 1] !== text) window.__said.push(text);
    }).observe(status, { childList: true, characterData: true, subtree: true });
  });
}

function open(url, name) {
  return openPage(browser, url, name, { opened, scripts: [recordStatus] });
}

// A host's page with its room open and a guest's page in it, both at the rules.
async function game(tag) {
  const host = await open(`${relay.url}?seed=${kSeed}`, `${tag}-host`);
  await host.click('#twoscreens');
  const link = await host.waitForFunction(() => Doviv.link.guestLink, null, { timeout: 20000 });
  const guest = await open(link, `${tag}-guest`);
  await joinLink(guest, null, 'guest');
  await host.waitForFunction(() => Doviv.link.state === 'open', null, { timeout: 20000 });
  await guest.waitForFunction(() => Doviv.link.state === 'open', null, { timeout: 20000 });
  return { host, guest, link };
}

// Plays the game of kGame up to South's first move, checked on both screens.
async function toFirstMove(ref, host, guest) {
  await typeRead(host, host, 'Space Space Space Space Space');
  for (const page of [host, guest]) await expectScreen(page, ref, 'south');
  await typeRead(host, host, 'P A U L Enter');
  for (const page of [host, guest]) await expectScreen(page, ref, 'north');
  await typeRead(guest, host, 'A N N E Enter');
  for (const page of [host, guest]) await expectScreen(page, ref, 'starts');
  await typeRead(guest, host, 's');
  for (const page of [host, guest]) await expectScreen(page, ref, 'move1');
}

const connects = (page) => page.evaluate(() => Doviv.link.connects);

// Both pages connected again since `before` (their counts of connections), the host's guest
// here, the guest's page in the game again, saying so: the milliseconds it took.
async function bothBack(host, guest, before, said = kSaid.back) {
  const from = Date.now();
  await host.waitForFunction((n) => Doviv.link.connects > n && Doviv.link.connection === 'open' &&
    Doviv.link.state === 'open', before.host, { timeout: 40000 });
  await guest.waitForFunction(([n, back]) => Doviv.link.connects > n &&
    Doviv.link.state === 'open' && document.getElementById('status').textContent === back,
  [before.guest, said], { timeout: 40000 });
  return Date.now() - from;
}

test('the relay restarted during a game: both pages come back and the game goes on', {
  timeout: 240000,
}, async () => {
  const ref = reference('two-screens-restart', kGame, kSeed);
  let pages = [];
  try {
    const { host, guest } = await game('restart');
    pages = [host, guest];
    await toFirstMove(ref, host, guest);

    // At South's entry, then at North's: the relay stops (every connection closed as going
    // away) and starts again. The guest types North's move as soon as its page says it is
    // back: those keys count (the entry ends), none is dropped as typed ahead.
    for (const [shot, who, keys, next] of [
      ['move1', host, 'ArrowLeft ArrowLeft ArrowLeft Enter', 'move2'],
      ['move2', guest, 'ArrowRight ArrowRight ArrowRight Enter', 'move3'],
    ]) {
      const before = { host: await connects(host), guest: await connects(guest) };
      assert.equal(await relay.restart(), 0, 'the relay ends well on SIGTERM');
      const took = await bothBack(host, guest, before);
      figure(`relay restarted at ${shot}: both pages back in the game ${took} ms after the ` +
        'relay started again');
      for (const page of pages) {
        const codes = await page.evaluate(() => Doviv.link.closeCodes);
        assert.ok(codes.includes(NetConst.close.goingAway), `${page.name}: closed ${codes}`);
      }
      if (who === host) await expectScreen(host, ref, shot);
      await typeRead(who, host, keys);
      for (const page of pages) await expectScreen(page, ref, next, { timeout: 60000 });
    }
    await typeRead(host, host, 'ArrowLeft ArrowLeft Enter');
    for (const page of pages) await expectScreen(page, ref, 'move4', { timeout: 60000 });

    // What the guest's player was told: the connection lost, then back in the game.
    const said = await guest.evaluate(() => window.__said);
    const lost = said.indexOf(kSaid.lost);
    assert.ok(lost >= 0 && said.indexOf(kSaid.back, lost) > lost, JSON.stringify(said));
    for (const page of pages) assert.deepEqual(page.errors, [], `${page.name}: errors`);
  } catch (error) {
    await savePages(pages, 'reconnect', 'restart');
    throw error;
  }
});

// The host's game to who starts, with the guest's first SPACE; from North's name the host's
// keyboard plays North too, as on a page left alone.
const kTaken = [
  'shot:rules1 guest:Space Space Space Space Space shot:south "PAUL" Enter shot:north',
  'alone "ANNE" Enter shot:starts',
].join('\n');

test('a second page of the host takes the room: the first stops for good, its game goes on alone', {
  timeout: 120000,
}, async () => {
  const ref = reference('two-screens-taken', kTaken, kSeed);
  let pages = [];
  try {
    const { host, guest, link } = await game('taken');
    pages = [host, guest];
    await typeRead(guest, host, 'Space');

    // The same room, hosted by a second page: a game of its own, which the guest now follows.
    const minted = await host.evaluate(() => ({
      room: Doviv.link.room, host: Doviv.link.token, guest: Doviv.link.guestLink,
    }));
    minted.guest = decodeURIComponent(link.match(/&guest=([^&]+)/)[1]);
    const second = await open(`${relay.url}?seed=${kSeed}`, 'taken-second');
    pages.push(second);
    await second.waitForFunction(() => Doviv.display.frames > 0);
    await second.evaluate((m) => Doviv.link.hostRoom(m), minted);
    await host.waitForFunction(() => Doviv.link.state === 'replaced', null, { timeout: 20000 });
    assert.equal(await host.evaluate(() => document.getElementById('status').textContent),
      kSaid.replaced);
    assert.deepEqual(await host.evaluate(() => Doviv.link.closeCodes),
      [NetConst.close.hostReplaced]);
    await second.waitForFunction(() => Doviv.link.connection === 'open' &&
      Doviv.link.state === 'open', null, { timeout: 20000 });
    await expectScreen(guest, ref, 'rules1');

    // Longer than the first page's first wait before connecting again and than a peer's
    // absence: it does not fight back, and the second keeps the room.
    const before = await connects(host);
    await new Promise((r) => setTimeout(r, 8000));
    assert.equal(await connects(host), before, 'the first page connected again');
    assert.equal(await host.evaluate(() => Doviv.link.connection), 'ended');
    assert.deepEqual(await second.evaluate(() => Doviv.link.closeCodes), []);
    assert.equal(await second.evaluate(() => Doviv.link.connects), 1);

    // The first page's game goes on, North's name from its own keyboard.
    await typeRead(host, host, 'Space Space Space Space');
    await expectScreen(host, ref, 'south');
    await typeRead(host, host, 'P A U L Enter');
    await expectScreen(host, ref, 'north');
    await typeRead(host, host, 'A N N E Enter');
    await expectScreen(host, ref, 'starts');
    for (const page of pages) assert.deepEqual(page.errors, [], `${page.name}: errors`);
  } catch (error) {
    await savePages(pages, 'reconnect', 'taken');
    throw error;
  }
});

test('a guest whose host is away waits for it, even joining afresh, and is back when it returns', {
  timeout: 120000,
}, async () => {
  const ref = reference('two-screens-host-away', kGame, kSeed);
  let pages = [];
  try {
    const { host, guest } = await game('away');
    pages = [host, guest];
    await toFirstMove(ref, host, guest);

    // The host's page takes its connection for dead (as after a silence) and waits 12 s before
    // it connects again. The guest's page waits, and connects again itself after a while; it
    // reloads meanwhile, and its fresh join finds no host: it waits all the same.
    const before = { host: await connects(host), guest: await connects(guest) };
    await host.evaluate(() => {
      Doviv.link.retryMs = 12000;
      Doviv.link.abandon();
      Doviv.link.closed(NetConst.close.abnormal);
    });
    await guest.waitForFunction((w) => Doviv.link.state === 'waiting' &&
      document.getElementById('status').textContent === w, kSaid.waiting, { timeout: 20000 });
    await guest.waitForFunction((n) => Doviv.link.connects > n, before.guest,
      { timeout: 20000 });
    await guest.reload();
    await joinLink(guest, null, 'guest');
    await guest.waitForFunction((w) => Doviv.link.state === 'waiting' &&
      document.getElementById('status').textContent === w, kSaid.waiting, { timeout: 20000 });
    assert.equal(await guest.evaluate(() => Doviv.link.over), false);

    // The page reloaded is in the game for the first time.
    await bothBack(host, guest, { host: before.host, guest: 0 }, kSaid.playing);
    await expectScreen(guest, ref, 'move1');
    await typeRead(host, host, 'ArrowLeft ArrowLeft ArrowLeft Enter');
    for (const page of pages) await expectScreen(page, ref, 'move2', { timeout: 60000 });
    await typeRead(guest, host, 'ArrowRight ArrowRight ArrowRight Enter');
    for (const page of pages) await expectScreen(page, ref, 'move3', { timeout: 60000 });
    for (const page of pages) assert.deepEqual(page.errors, [], `${page.name}: errors`);
  } catch (error) {
    await savePages(pages, 'reconnect', 'away');
    throw error;
  }
});
