// A two-screen game whose host's page is behind the guest's, as when the host switched tabs
// to send the link: the game keeps its pace on the hidden page, and the guest's page shows
// the host's pictures and plays its tones as the host's page does. The chromium is the one of
// relay.mjs, whose tabs hide as a person's do: the guest's tab opened in front of the host's.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { launchOwn, startRelay } from './relay.mjs';
import { expectScreen, figure, instrument, pageHelpers, reference, scheduledTones } from './support.mjs';

const kSeed = 7;
// South is PAUL on the host's page, North the computer at level 1, chosen on the guest's, and
// PAUL starts. Each Z is a key the move entry ignores, so that the shot shows its prompt.
const kSession = 'Space Space Space Space Space shot:south "PAUL" Enter shot:north 1 ' +
  'shot:starts S @20000 Z shot:move1 Right Enter @60000 Z shot:move3';

// In the page: each of the game's delays, when it was asked for and how long.
function recordDelays() {
  window.__delays = [];
  window.addEventListener('DOMContentLoaded', () => {
    const delay = Doviv.clock.delay.bind(Doviv.clock);
    Doviv.clock.delay = (ms) => {
      window.__delays.push([performance.now(), ms]);
      return delay(ms);
    };
  });
}

test('a hidden host keeps its pace, and its guest sees and hears what it does', async () => {
  const relay = await startRelay();
  const browser = await launchOwn();
  try {
    const host = await browser.newPage();
    for (const helper of [instrument, pageHelpers, recordDelays]) await host.addInitScript(helper);
    await host.goto(`${relay.url}?seed=${kSeed}`);
    await host.waitForFunction(() => Doviv.display.frames > 0);
    await host.click('#twoscreens');
    await host.waitForFunction(() => Doviv.link.state === 'away' && Doviv.link.guestLink);
    const link = await host.evaluate(() => Doviv.link.guestLink);

    // The guest's page opens in a tab in front of the host's.
    const guest = await host.openTab();
    await host.waitForFunction(() => document.visibilityState === 'hidden');
    for (const helper of [instrument, pageHelpers]) await guest.addInitScript(helper);
    await guest.goto(link);
    await guest.waitForFunction(() => !document.getElementById('join').hidden);
    await guest.click('#join');
    await guest.waitForFunction(() => Doviv.link.role === 'guest' && Doviv.link.lastShown > 0);
    await host.waitForFunction(() => Doviv.link.state === 'open');

    // The rules from the guest's keys, South named on the host's page, North the computer at
    // level 1 and who starts from the guest's.
    const ref = reference('hidden-host', kSession, kSeed);
    for (let i = 0; i < 5; ++i) await guest.keyboard.press('Space');
    await expectScreen(host, ref, 'south');
    await host.evaluate(() => Doviv.keyboard.pushAll(['P', 'A', 'U', 'L', 13]));
    await expectScreen(host, ref, 'north');
    await guest.keyboard.press('1');
    await expectScreen(host, ref, 'starts');
    await guest.keyboard.press('s');
    await expectScreen(host, ref, 'move1');
    await expectScreen(guest, ref, 'move1');

    // South's move and the computer's answer, played on the hidden page.
    const before = await host.evaluate(() => ({
      delays: window.__delays.length, timers: window.__timers.timeouts,
    }));
    await host.evaluate(() => Doviv.keyboard.pushAll([0, 77, 13]));
    await expectScreen(host, ref, 'move3', { timeout: 40000 });
    await expectScreen(guest, ref, 'move3');
    assert.equal(await host.evaluate(() => document.visibilityState), 'hidden');
    const delays = await host.evaluate((n) => window.__delays.slice(n), before.delays);
    const asked = delays.slice(0, -1).reduce((sum, [, ms]) => sum + ms, 0);
    const took = delays[delays.length - 1][0] - delays[0][0];
    figure(`hidden host: ${delays.length} delays asked ${asked} ms and took ${took.toFixed(0)} ms ` +
      `(pace ${(asked / took).toFixed(3)})`);
    assert.equal(await host.evaluate(() => window.__timers.timeouts), before.timers,
      'the game waits on timers that a hidden page does not slow, not on the page\'s own');

    // Every tone of the host's page, at its frequency and length to the sample, on the guest's.
    const rate = await guest.evaluate(() => Doviv.sound.context.sampleRate);
    const heard = scheduledTones(await guest.evaluate(() => window.__audioCalls));
    const played = scheduledTones(await host.evaluate(() => window.__audioCalls));
    figure(`tones: ${played.length} on the host's page, ${heard.length} on the guest's; first: ` +
      heard.slice(0, 4).map((t) => `${t.hertz} Hz ${(t.length * 1000).toFixed(2)} ms`).join(', '));
    assert.ok(played.length > 10);
    assert.equal(heard.length, played.length);
    for (let i = 0; i < played.length; ++i) {
      assert.equal(heard[i].hertz, played[i].hertz, `tone ${i}`);
      assert.ok(Math.abs(heard[i].length - played[i].length) < 1 / rate,
        `tone ${i}: ${heard[i].length} s on the guest's page, ${played[i].length} s on the host's`);
    }
    for (const page of [host, guest]) assert.deepEqual(page.errors, []);
  } finally {
    await browser.close();
    await relay.stop();
  }
});
