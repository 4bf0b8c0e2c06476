// Two people on two screens in chromium, through the relay: a whole game played by keys typed
// in each page, every prompt checked on both canvases (and a spectator's) against the headless
// driver's shot of the same keys, the tones of all pages against its trace. On the way: keys
// typed at the wrong screen, or before the prompt reached the guest's; the guest's tab leaving
// the game and coming back, closed and the link opened again, then reloading; the host's page
// muted and hidden behind another tab; a spectator's keys. Then a second tab of the link, wrong
// links and a full room.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, test } from 'node:test';

import {
  joinLink as join, launchOwn, loadPage as go, NetConst, openPage, savePages, startRelay, typeRead,
} from './relay.mjs';
import { expectScreen, figure, reference, scheduledTones, tracedTones } from './support.mjs';

const kSeed = 3;

// PAUL (South) at the host's screen against ANNE (North) at the guest's: twelve moves, after
// which South has no seed left at its turn and, ruined, receives North's. The rules' SPACE
// prompts, who starts, the result and the end prompt take either screen. Keys typed at the
// other side's prompts are dropped: the guest's X in South's name, the host's Q in North's,
// the guest's Enter at South's first move entry, the host's Enter at North's first; and so is
// the guest's Enter at North's fifth entry, typed before the entry reached the guest's screen
// (held back here, and by a long guest delay in the headless driver's script).
// North's third move is a tap on its pit on the guest's screen, its fourth partly made with
// the buttons of the guest's key bar. Each Z is a key the entry or
// the prompt ignores, typed only here, so that the shot shows the prompt.
const kGame = [
  'shot:rules1 Space shot:rules2 guest:Space shot:rules3 Space shot:rules4 guest:Space',
  'shot:rules5 Space shot:south guest:X "PAUL" Enter shot:north Q guest:"ANNE" guest:Enter',
  'shot:starts guest:s',
  '@20000 guest:Enter shot:move1 Left Left Left Enter',
  '@40000 Enter shot:move2 guest:Right guest:Right guest:Right guest:Enter',
  '@60000 Z shot:move3 Left Left Enter',
  '@80000 guest:Z shot:move4 guest:Right guest:Enter',
  '@100000 Z shot:move5 Left Enter',
  '@120000 guest:Z shot:move6 guest:tap:d',
  '@140000 Z shot:move7 Enter',
  '@160000 guest:Z shot:move8 guest:Right guest:Right guest:Enter',
  '@180000 Z shot:move9 Right Enter',
  '@200000 guest-delay:60000 guest:ahead:Enter guest-delay:120',
  'shot:move10 guest:Right guest:Right guest:Enter',
  '@220000 Z shot:move11 Right Right Enter',
  '@240000 guest:Z shot:move12 guest:Enter',
  '@260000 guest:Z shot:ruin Space shot:result guest:Space shot:choice guest:q',
  'shot:closing Space',
].join('\n');

// The moves as the browser plays them: the screen that types and its keys, after the prompt.
const kMoves = [
  ['host', 'ArrowLeft ArrowLeft ArrowLeft Enter'],
  ['guest', 'ArrowRight ArrowRight ArrowRight Enter'],
  ['host', 'ArrowLeft ArrowLeft Enter'],
  ['guest', 'ArrowRight Enter'],
  ['host', 'ArrowLeft Enter'],
  ['guest', 'tap:d'],
  ['host', 'Enter'],
  ['guest', 'bar:0_77 ArrowRight bar:13'],
  ['host', 'ArrowRight Enter'],
  ['guest', 'ArrowRight ArrowRight Enter'],
  ['host', 'ArrowRight ArrowRight Enter'],
  ['guest', 'Enter'],
];

// The type of a message in its header: a screen's input.
const kInputType = NetConst.type.input;

let relay;
let browser;
const opened = [];  // every page, for the screenshots of a failure

before(async () => {
  relay = await startRelay({ flags: ['--spectators', '2'] });
  browser = await launchOwn();
});
after(async () => {
  await browser?.close();
  await relay?.stop();
});

async function open(url, name, options) {
  return openPage(browser, url, name, { opened, ...options });
}

async function saveScreens(tag) {
  await savePages(opened, 'two-screens', tag);
}

// The tones a page put on its oscillator, how far behind the audio clock the latest of its
// automation was asked for (0 when always ahead), and how often its output was suspended.
async function heard(page) {
  const calls = await page.evaluate(() => window.__audioCalls);
  const behind = Math.max(0, ...calls.map((c) => c.now - (c.args[1] ?? c.args[0])));
  return {
    tones: scheduledTones(calls), behind,
    rate: await page.evaluate(() => Doviv.sound.context?.sampleRate ?? 0),
    suspensions: await page.evaluate(() => Doviv.sound.suspensions),
  };
}

// Each tone at its traced frequency, and for its traced length to the sample.
function expectTones(name, got, want, rate) {
  const off = Math.max(0, ...got.map((t, i) => Math.abs(t.length - (want[i]?.length ?? 0))));
  figure(`${name}: ${got.length} tones scheduled of ${want.length} traced, lengths off by ` +
    `${(off * 1e6).toFixed(2)} µs at most`);
  assert.equal(got.length, want.length, `${name}: tones`);
  for (let i = 0; i < want.length; ++i) {
    assert.equal(got[i].hertz, want[i].hertz, `${name}: tone ${i}`);
    assert.ok(Math.abs(got[i].length - want[i].length) < 1 / rate,
      `${name}: tone ${i}: ${got[i].length} s scheduled, ${want[i].length} s traced`);
  }
}

test('two people play a whole game on two screens, a spectator watching', async () => {
  const started = Date.now();
  const ref = reference('two-screens', kGame, kSeed);
  const delays = ref.events.filter((e) => e.ev === 'delay').reduce((a, e) => a + e.ms, 0);
  figure(`the game's own delays: ${(delays / 1000).toFixed(1)} s of virtual time`);
  assert.equal(ref.events.filter((e) => e.ev === 'dropped').length, 5);
  try {
    const host = await open(`${relay.url}?seed=${kSeed}`, 'host');
    await expectScreen(host, ref, 'rules1');
    // The host's page plays muted (its own output only): the browser then keeps no page at pace
    // for its sound, and the guest's sound goes on.
    await host.click('#mute');
    await host.waitForFunction(() => Doviv.sound.muted);

    // The host opens a room and shows the link to send; the link carries no seed.
    await host.click('#twoscreens');
    const link = await host.waitForFunction(() => Doviv.link.guestLink &&
      document.getElementById('linktext').value === Doviv.link.guestLink &&
      Doviv.link.guestLink, null, { timeout: 20000 });
    assert.match(link, new RegExp(`^${relay.url}#room=[0-9a-f]{32}&guest=[^&]+$`));
    assert.equal(await host.evaluate(() => Doviv.link.role), 'host');
    assert.notEqual(await host.evaluate(() => document.getElementById('status').textContent.trim()),
      '', 'the host says it waits for the guest');

    // The guest's page: Rejoindre starts its sound and joins.
    let guest = await open(link, 'guest');
    await join(guest, null, 'guest');
    const screens = [host, guest];
    const expectAll = async (shot, options) => {
      for (const page of screens) await expectScreen(page, ref, shot, options);
    };
    await expectAll('rules1');
    // The guest's tones, kept across its reload.
    const guestTones = [];

    await typeRead(host, host, 'Space');
    await expectAll('rules2');
    await typeRead(guest, host, 'Space');
    await expectAll('rules3');
    await typeRead(host, host, 'Space');
    await expectAll('rules4');
    await typeRead(guest, host, 'Space');
    await expectAll('rules5');
    await typeRead(host, host, 'Space');
    await expectAll('south');
    await typeRead(guest, host, 'X');
    await typeRead(host, host, 'P A U L Enter');
    await expectAll('north');
    await typeRead(host, host, 'Q');
    await typeRead(guest, host, 'A N N E Enter');
    await expectAll('starts');
    await typeRead(guest, host, 's');

    let spectator = null;
    let hider = null;
    let hiddenAt = 0;
    for (let move = 1; move <= kMoves.length; ++move) {
      const shot = `move${move}`;
      for (const page of screens.filter((p) => !(move === 10 && p === guest)))
        await expectScreen(page, ref, shot, { timeout: 60000 });
      if (move === 9) {
        // The guest's page holds the pictures that come from here on, while the host plays move
        // 9: its Enter typed then reaches the host after the next entry has begun, and is
        // dropped all the same, as typed before the entry was on its screen.
        await guest.evaluate(() => {
          Doviv.link.held = Doviv.link.pump;
          Doviv.link.pump = () => {};
        });
      }
      if (move === 10) {
        await guest.evaluate(([n, png]) => window.__loadExpected(n, png),
          [shot, fs.readFileSync(ref.shot(shot)).toString('base64')]);
        assert.ok(await guest.evaluate((n) => window.__mismatches(n) > 0, shot),
          'the guest\'s page does not show the entry yet');
        await typeRead(guest, host, 'Enter');
        await guest.evaluate(() => {
          Doviv.link.pump = Doviv.link.held;
          Doviv.link.pump();
        });
        await expectScreen(guest, ref, shot);
      }

      if (move === 1) await typeRead(guest, host, 'Enter');  // South's entry: dropped
      if (move === 2) await typeRead(host, host, 'Enter');   // North's entry: dropped
      if (move === 3) {
        // A third visitor of the link watches from here on.
        spectator = await open(link, 'spectator');
        await join(spectator, null, 'spectator');
        screens.push(spectator);
        await expectScreen(spectator, ref, shot);
      }
      if (move === 4) {
        // The guest's tab leaves the game at its own prompt: the host says the guest is away and
        // waits; the tab comes back to the link, rejoins with its seat and gets the picture.
        guestTones.push(...(await heard(guest)).tones);
        await guest.goto('about:blank');
        await host.waitForFunction(() => Doviv.link.state === 'away', null, { timeout: 20000 });
        const away = await host.evaluate(() => document.getElementById('status').textContent);
        figure(`the host's page while the guest is away: "${away.trim()}"`);
        assert.notEqual(away.trim(), '');
        await join(guest, link, 'guest');
        await host.waitForFunction(() => Doviv.link.state === 'open', null, { timeout: 20000 });
        await expectScreen(guest, ref, shot);
      }
      if (move === 6) {
        // The guest's tab is closed, and the link opened again in a new tab of the browser: it
        // takes the seat back and the picture, the host's page behind its other tab meanwhile.
        guestTones.push(...(await heard(guest)).tones);
        opened.splice(opened.indexOf(guest), 1);
        await guest.close();
        await host.waitForFunction(() => Doviv.link.state === 'away', null, { timeout: 20000 });
        const again = await open(link, 'guest-again');
        await join(again, null, 'guest');
        await host.waitForFunction(() => Doviv.link.state === 'open', null, { timeout: 20000 });
        screens.splice(screens.indexOf(guest), 1, again);
        guest = again;
        await expectScreen(guest, ref, shot);
      }
      if (move === 12) {
        // And it reloads: the same again, whatever the host had time to see.
        guestTones.push(...(await heard(guest)).tones);
        await go(guest, () => guest.reload());
        await join(guest, null, 'guest');
        await expectScreen(guest, ref, shot);
      }
      if (move === 5) {
        // The host's page goes behind another tab until North's move 8 is played: longer than
        // the ten seconds after which the browser slows a hidden page's own timers.
        hider = await host.openTab();
        await host.waitForFunction(() => document.visibilityState === 'hidden');
        hiddenAt = Date.now();
      }
      const [who, keys] = kMoves[move - 1];
      await typeRead(who === 'host' ? host : guest, host, keys);
      if (move === 8) {
        await expectScreen(host, ref, 'move9', { timeout: 60000 });
        assert.equal(await host.evaluate(() => document.visibilityState), 'hidden');
        // What the browser does by now to the hidden page's own timers.
        const slowed = await host.evaluate(async () => {
          const from = performance.now();
          for (let i = 0; i < 3; ++i) await new Promise((r) => setTimeout(r, 10));
          return performance.now() - from;
        });
        figure(`the host's page hidden for ${((Date.now() - hiddenAt) / 1000).toFixed(1)} s ` +
          `over four moves; by then three 10 ms timers of its own take ${slowed.toFixed(0)} ms`);
        await host.bringToFront();
        await host.waitForFunction(() => document.visibilityState === 'visible');
        await hider.close();
      }
    }

    // The ruin's SPACE prompt: the spectator's SPACE is nothing (the relay drops what it types),
    // the guest's Z is read and ignored, and the prompt is still there.
    await expectAll('ruin', { timeout: 60000 });
    await spectator.keyboard.press('Space');
    await typeRead(guest, host, 'Z');
    await expectAll('ruin');
    assert.deepEqual(spectator.sent.filter((m) => m[1] === kInputType), [],
      'the spectator sent no key');
    await typeRead(host, host, 'Space');
    await expectAll('result');
    await typeRead(guest, host, 'Space');
    await expectAll('choice');
    await typeRead(guest, host, 'q');
    await expectAll('closing');
    await typeRead(host, host, 'Space');

    // The host's game is over, and the other screens say so.
    await host.waitForFunction(() => !document.getElementById('over').hidden);
    assert.equal(await host.evaluate(() => Doviv.link.state), 'over');
    assert.ok(await spectator.evaluate(() => [...document.querySelectorAll('#bar button')]
      .every((b) => b.hidden === (b.dataset.key !== 'fullscreen'))), 'the spectator\'s key bar');
    for (const page of [guest, spectator]) {
      await page.waitForFunction(() => Doviv.link.state === 'gone', null, { timeout: 20000 });
      assert.notEqual(await page.evaluate(
        () => document.getElementById('status').textContent.trim()), '');
      assert.equal(await page.evaluate(() => window.__mismatches('closing')), 0);
    }

    // The tones: the host's and the guest's all of them, the spectator's from its arrival, each
    // at the traced frequency and for the traced length, none asked for behind the audio clock.
    const traced = tracedTones(ref.events);
    assert.ok(traced.length > 20);
    const h = await heard(host);
    const g = await heard(guest);
    const s = await heard(spectator);
    figure(`audio automation asked for behind the clock at most: host ${(h.behind * 1000)
      .toFixed(1)} ms, guest ${(g.behind * 1000).toFixed(1)} ms, spectator ${(s.behind * 1000)
      .toFixed(1)} ms; the audio output suspended in silence ${h.suspensions}, ${g.suspensions} ` +
      `(since the guest's last load) and ${s.suspensions} times`);
    expectTones('host', h.tones, traced, h.rate);
    expectTones('guest', [...guestTones, ...g.tones], traced, g.rate);
    expectTones('spectator', s.tones, traced.slice(traced.length - s.tones.length), s.rate);
    assert.ok(s.tones.length > 10);
    for (const [name, x] of [['host', h], ['guest', g], ['spectator', s]])
      assert.ok(x.behind < 0.5, `${name}: a tone was scheduled ${x.behind} s in the past`);

    // The guest's and the spectator's pages, their game over: no key bar, the picture dimmed,
    // and a button for a game of one's own, which the guest takes: a fresh game on its page.
    for (const page of [guest, spectator]) {
      const ended = await page.evaluate(() => {
        const own = document.querySelector('#over a');
        const box = own.getBoundingClientRect();
        return {
          bar: document.getElementById('bar').hidden,
          over: !document.getElementById('over').hidden,
          own: own.textContent, width: box.width, height: box.height,
          dimmed: Number(getComputedStyle(Doviv.display.screen).opacity) < 1,
        };
      });
      assert.deepEqual({ ...ended, width: ended.width >= 48, height: ended.height >= 48 },
        { bar: true, over: true, own: 'Commencer votre propre partie', width: true,
          height: true, dimmed: true }, `${page.name}: ${JSON.stringify(ended)}`);
    }
    await guest.click('#over a');
    for (const deadline = Date.now() + 20000; ;) {
      const fresh = await guest.evaluate(() => location.hash === '' &&
        typeof Doviv !== 'undefined' && !Doviv.link.fromLink && Doviv.display.frames > 0)
        .catch(() => false);  // (the page on its way)
      if (fresh) break;
      assert.ok(Date.now() < deadline, 'the guest\'s page never opened a game of its own');
      await new Promise((r) => setTimeout(r, 50));
    }
    await expectScreen(guest, ref, 'rules1');

    for (const page of opened) assert.deepEqual(page.errors, [], `${page.name}: errors`);
    figure(`the whole game on two screens: ${((Date.now() - started) / 1000).toFixed(1)} s`);
  } catch (error) {
    await saveScreens('game');
    throw error;
  }
});

// The guest's page goes and stays away: after a while (a minute, shortened here) the host's
// page offers "Continuer seul", which gives North's prompts to its own keyboard for the rest
// of the game. The link opened again takes the guest's seat back, but only to watch: its key
// at who starts (North) is dropped.
const kAlone = [
  'Space Space Space Space Space shot:south "PAUL" Enter shot:north',
  'alone "ANNE" Enter shot:starts guest:n s',
  '@20000 Z shot:move1',
].join('\n');

test('the host plays on alone once the guest has been away', async () => {
  const ref = reference('two-screens-alone', kAlone, kSeed);
  assert.deepEqual(ref.events.filter((e) => e.ev === 'dropped').map((e) => e.why), ['watching']);
  try {
    const host = await open(`${relay.url}?seed=${kSeed}`, 'alone-host');
    await host.click('#twoscreens');
    const link = await host.waitForFunction(() => Doviv.link.guestLink, null, { timeout: 20000 });
    const guest = await open(link, 'alone-guest');
    await join(guest, null, 'guest');
    await host.waitForFunction(() => Doviv.link.state === 'open', null, { timeout: 20000 });
    await typeRead(host, host, 'Space Space Space Space Space');
    await typeRead(host, host, 'P A U L Enter');
    for (const page of [host, guest]) await expectScreen(page, ref, 'north');

    // North's name waits for the guest, who leaves; the host may go on alone after a while.
    await host.evaluate(() => { Doviv.link.awayMs = 300; });
    opened.splice(opened.indexOf(guest), 1);
    await guest.close();
    await host.waitForFunction(() => !document.getElementById('alone').hidden, null,
      { timeout: 20000 });
    assert.equal(await host.evaluate(() => Doviv.link.state), 'away');
    await host.click('#alone');
    await host.waitForFunction(() => Doviv.link.state === 'alone');
    await typeRead(host, host, 'A N N E Enter');
    await expectScreen(host, ref, 'starts');

    const back = await open(link, 'alone-back');
    await join(back, null, 'guest');
    await back.waitForFunction(() => Doviv.link.state === 'alone', null, { timeout: 20000 });
    await expectScreen(back, ref, 'starts');
    await typeRead(back, host, 'n');
    await typeRead(host, host, 's');
    for (const page of [host, back]) await expectScreen(page, ref, 'move1');
    for (const page of [host, back]) assert.deepEqual(page.errors, [], `${page.name}: errors`);
  } catch (error) {
    await saveScreens('alone');
    throw error;
  }
});

// A link that leads nowhere says so in one French sentence, and the page stays out of the game.
test('a second tab of the link watches, the link opened again plays; a wrong link or a full room says so in one sentence', async () => {
  const host = await open(`${relay.url}?seed=${kSeed}`, 'room-host');
  try {
    await host.click('#twoscreens');
    const link = await host.waitForFunction(() => Doviv.link.guestLink, null, { timeout: 20000 });
    const room = link.match(/#room=([0-9a-f]{32})/)[1];
    const token = decodeURIComponent(link.match(/&guest=([^&]+)/)[1]);
    // The room's guest and a spectator: a second tab of the link while the guest's tab lives
    // only watches (the room's second and last spectator: the relay here takes two). Then the
    // guest's tab is closed: the host says so, and the link opened again in a new tab of the
    // same browser takes the guest's place back with the seat the closed tab left.
    const guest = await open(link, 'room-guest');
    await join(guest, null, 'guest');
    await host.waitForFunction(() => Doviv.link.state === 'open', null, { timeout: 20000 });
    await join(await open(link, 'room-spectator'), null, 'spectator');
    await join(await open(link, 'room-second-tab'), null, 'spectator');
    opened.splice(opened.indexOf(guest), 1);
    await guest.close();
    await host.waitForFunction(() => Doviv.link.state === 'away', null, { timeout: 20000 });
    await join(await open(link, 'room-new-tab'), null, 'guest');
    await host.waitForFunction(() => Doviv.link.state === 'open', null, { timeout: 20000 });
    const other = '0123456789abcdef'.repeat(2);
    // A room minted whose host never came: no such room yet.
    const minted = await (await fetch(`${relay.url}api/rooms`, { method: 'POST' })).json();
    const cases = [
      ['no host', `${relay.url}#room=${minted.room}&guest=${encodeURIComponent(minted.guest)}`,
        true],
      ['full', link, true],
      ['unknown room', `${relay.url}#room=${other}&guest=${encodeURIComponent(token)}`, true],
      ['forged token', `${relay.url}#room=${room}&guest=${token.replace(/.$/,
        (c) => (c === 'A' ? 'B' : 'A'))}`, true],
      ['cut short', `${relay.url}#room=${room.slice(0, 20)}&guest=${token}`, false],
    ];
    const said = [];
    for (const [name, url, joins] of cases) {
      const page = await open(url, `link-${name.replace(' ', '-')}`);
      if (joins) {
        await page.waitForFunction(() => !document.getElementById('join').hidden);
        await page.click('#join');
      }
      await page.waitForFunction(() => Doviv.link.state === 'refused', null, { timeout: 20000 });
      const text = await page.evaluate(() => document.getElementById('status').textContent);
      said.push(text);
      assert.match(text, /^[A-ZÀ-Ý][^.!?]+[.!?]$/u, `${name}: "${text}"`);
      assert.notEqual(await page.evaluate(() => Doviv.link.role), 'guest', name);
      assert.equal(await page.evaluate(() => document.getElementById('join').hidden), true, name);
      assert.deepEqual(page.errors, [], `${name}: errors`);
    }
    figure(`wrong links: ${said.map((t) => `"${t}"`).join(' / ')}`);
  } catch (error) {
    await saveScreens('links');
    throw error;
  }
});
