// A two-screen game whose host's page is behind the guest's, as when the host switched tabs
// to send the link: the game keeps its pace on the hidden page, and the guest's page shows
// the host's pictures and plays its tones as the host's page does.
//
// Playwright keeps every page it drives visible (its focus emulation), so this test drives
// Debian's chromium over the DevTools protocol itself, through a pipe: two tabs of one
// window, the guest's in front.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import {
  figure, instrument, pageHelpers, reference, root, scheduledTones, webDir,
} from './support.mjs';

const kSeed = 7;
// South is PAUL on the host's page, North the computer at level 1, chosen on the guest's, and
// PAUL starts. Each Z is a key the move entry ignores, so that the shot shows its prompt.
const kSession = 'Space Space Space Space Space shot:south "PAUL" Enter shot:north 1 ' +
  'shot:starts S @20000 Z shot:move1 Right Enter @60000 Z shot:move3';
const kDeadlineMs = 40000;

// The relay on a free port of the loopback, serving the web build.
async function startRelay(dir) {
  const secret = path.join(dir, 'secret');
  fs.writeFileSync(secret, 'a secret for this test only, long enough\n', { mode: 0o600 });
  const relay = spawn(path.join(root, 'build/doviv-relay'),
    ['--secret-file', secret, '--root', webDir, '--listen', '127.0.0.1:0'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  const address = await new Promise((resolve, reject) => {
    let text = '';
    relay.stdout.on('data', (d) => {
      text += d;
      const m = /listening on (127\.0\.0\.1:\d+)/.exec(text);
      if (m) resolve(m[1]);
    });
    relay.on('exit', (code) => reject(new Error(`doviv-relay ended (${code})`)));
  });
  return { url: `http://${address}/`, stop: () => relay.kill() };
}

// Chromium over the DevTools protocol: a message is JSON ended by a NUL, on fds 3 and 4.
async function startBrowser(dir) {
  const profile = path.join(dir, 'profile');
  const args = ['--headless', '--remote-debugging-pipe', '--disable-gpu', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--autoplay-policy=no-user-gesture-required', `--user-data-dir=${profile}`, 'about:blank'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const chromium = spawn('chromium', args, { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
  const waiting = new Map();
  let lastId = 0;
  let text = '';
  chromium.stdio[4].on('data', (d) => {
    text += d;
    for (let end; (end = text.indexOf('\0')) >= 0; text = text.slice(end + 1)) {
      const m = JSON.parse(text.slice(0, end));
      if (waiting.has(m.id)) waiting.get(m.id)(m);
      waiting.delete(m.id);
    }
  });
  const send = (method, params = {}, sessionId = undefined) => new Promise((resolve, reject) => {
    const id = ++lastId;
    waiting.set(id, (m) => (m.error ? reject(new Error(`${method}: ${m.error.message}`))
      : resolve(m.result)));
    chromium.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + '\0');
  });
  // A tab with the page's helpers in place before its scripts run.
  const tab = async (targetId) => {
    const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
    await send('Page.enable', {}, sessionId);
    const helpers = `(${instrument})(); (${pageHelpers})(); (${recordDelays})();`;
    await send('Page.addScriptToEvaluateOnNewDocument', { source: helpers }, sessionId);
    const run = async (expression, gesture = false) => {
      const r = await send('Runtime.evaluate', { expression, returnByValue: true,
        awaitPromise: true, userGesture: gesture }, sessionId);
      if (r.exceptionDetails) throw new Error(`${expression}: ${r.exceptionDetails.text}`);
      return r.result.value;
    };
    const until = async (expression, what = expression) => {
      const end = Date.now() + kDeadlineMs;
      while (!(await run(`(() => { try { return ${expression}; } catch (e) { return false; } })()`))) {
        if (Date.now() > end) throw new Error(`never: ${what}`);
        await new Promise((r) => setTimeout(r, 50));
      }
    };
    const key = async (k) => {
      const info = { Space: [' ', 'Space', 32], Enter: ['Enter', 'Enter', 13] }[k] ||
        [k, `Key${k.toUpperCase()}`, k.toUpperCase().charCodeAt(0)];
      const [keyName, code, keyCode] = info;
      const text = keyName.length === 1 ? keyName : keyName === 'Enter' ? '\r' : '';
      await send('Input.dispatchKeyEvent', { type: 'keyDown', key: keyName, code, text,
        windowsVirtualKeyCode: keyCode }, sessionId);
      await send('Input.dispatchKeyEvent', { type: 'keyUp', key: keyName, code,
        windowsVirtualKeyCode: keyCode }, sessionId);
    };
    return { targetId, run, until, key,
      go: (url) => send('Page.navigate', { url }, sessionId) };
  };
  const { targetInfos } = await send('Target.getTargets');
  return {
    first: () => tab(targetInfos.find((t) => t.type === 'page').targetId),
    open: async () => tab((await send('Target.createTarget', { url: 'about:blank',
      newWindow: false })).targetId),
    toFront: (t) => send('Target.activateTarget', { targetId: t.targetId }),
    stop: () => new Promise((resolve) => {
      chromium.on('exit', resolve);
      chromium.kill();
    }),
  };
}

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
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'doviv-hidden-'));
  const relay = await startRelay(dir);
  const browser = await startBrowser(dir);
  try {
    const host = await browser.first();
    await host.go(`${relay.url}?seed=${kSeed}`);
    await host.until('Doviv.display.frames > 0');
    await host.run(`document.getElementById('twoscreens').click()`, true);
    await host.until(`Doviv.link.state === 'away'`);
    const link = await host.run('Doviv.link.guestLink');

    // The guest's page opens in front of the host's.
    const guest = await browser.open();
    await browser.toFront(guest);
    await host.until(`document.visibilityState === 'hidden'`, 'the host page hidden');
    await guest.go(link);
    await guest.until(`!document.getElementById('join').hidden`);
    await guest.run(`document.getElementById('join').click()`, true);
    await guest.until(`Doviv.link.role === 'guest' && Doviv.link.lastShown > 0`);
    await host.until(`Doviv.link.state === 'open'`);

    // The rules from the guest's keys, South named on the host's page, North the computer at
    // level 1 and who starts from the guest's.
    const ref = reference('hidden-host', kSession, kSeed);
    const shows = async (tab, shot) => {
      const png = fs.readFileSync(ref.shot(shot)).toString('base64');
      await tab.run(`window.__loadExpected('${shot}', '${png}')`);
      await tab.until(`window.__mismatches('${shot}') === 0`, `the page showing ${shot}`);
    };
    for (let i = 0; i < 5; ++i) await guest.key('Space');
    await shows(host, 'south');
    await host.run(`Doviv.keyboard.pushAll(['P', 'A', 'U', 'L', 13])`);
    await shows(host, 'north');
    await guest.key('1');
    await shows(host, 'starts');
    await guest.key('s');
    await shows(host, 'move1');
    await shows(guest, 'move1');

    // South's move and the computer's answer, played on the hidden page.
    const before = await host.run('({ delays: window.__delays.length, timers: window.__timers.timeouts })');
    await host.run('Doviv.keyboard.pushAll([0, 77, 13])');
    await shows(host, 'move3');
    await shows(guest, 'move3');
    assert.equal(await host.run(`document.visibilityState`), 'hidden');
    const delays = await host.run(`window.__delays.slice(${before.delays})`);
    const asked = delays.slice(0, -1).reduce((sum, [, ms]) => sum + ms, 0);
    const took = delays[delays.length - 1][0] - delays[0][0];
    figure(`hidden host: ${delays.length} delays asked ${asked} ms and took ${took.toFixed(0)} ms ` +
      `(pace ${(asked / took).toFixed(3)})`);
    assert.equal(await host.run('window.__timers.timeouts'), before.timers,
      'the game waits on timers that a hidden page does not slow, not on the page\'s own');

    // Every tone of the host's page, at its frequency and length to the sample, on the guest's.
    const rate = await guest.run('Doviv.sound.context.sampleRate');
    const heard = scheduledTones(await guest.run('window.__audioCalls'));
    const played = scheduledTones(await host.run('window.__audioCalls'));
    figure(`tones: ${played.length} on the host's page, ${heard.length} on the guest's; first: ` +
      heard.slice(0, 4).map((t) => `${t.hertz} Hz ${(t.length * 1000).toFixed(2)} ms`).join(', '));
    assert.ok(played.length > 10);
    assert.equal(heard.length, played.length);
    for (let i = 0; i < played.length; ++i) {
      assert.equal(heard[i].hertz, played[i].hertz, `tone ${i}`);
      assert.ok(Math.abs(heard[i].length - played[i].length) < 1 / rate,
        `tone ${i}: ${heard[i].length} s on the guest's page, ${played[i].length} s on the host's`);
    }
  } finally {
    await browser.stop();
    relay.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
