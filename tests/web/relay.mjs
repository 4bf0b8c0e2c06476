// What the two-screen browser test stands on besides support.mjs: the relay of the native
// build serving build-web/ on a free port of the loopback, and a chromium of our own, driven
// over its DevTools pipe, whose tabs hide when another one comes to the front as a person's do
// (playwright keeps every page it drives visible).
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import vm from 'node:vm';

import { artifacts, instrument, pagePoint, pageHelpers, root, tapPoint, webDir } from './support.mjs';

export const relayProgram = process.env.DOVIV_RELAY || path.join(root, 'build/doviv-relay');

// The two-screen constants as the page has them (printed from src/net/ by the native build).
export const NetConst = (() => {
  const file = process.env.DOVIV_NET_CONSTANTS ||
    path.join(root, 'build/generated/net_constants.js');
  const context = {};
  vm.runInNewContext(`${fs.readFileSync(file, 'utf8')}\nthis.value = NetConst;`, context);
  return context.value;
})();

// The relay with a secret of its own (or another relay's secretFile, as the relays of one site
// share theirs); stop() ends it (SIGTERM, as an operator does) and removes the secret.
// restart() stops it and starts it again on the same port with the same secret, as a relay of
// a site that an operator restarts; signal() sends it a signal (SIGSTOP and SIGCONT freeze it
// and let it go on, SIGKILL kills it: restart() then brings it back).
export async function startRelay({ dir = webDir, flags = [], secretFile = null } = {}) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'doviv-relay-'));
  const secret = secretFile || path.join(tmp, 'secret');
  if (!secretFile)
    fs.writeFileSync(secret, crypto.randomBytes(32).toString('hex'), { mode: 0o600 });
  let output = '';
  const launchOn = async (listen) => {
    const relay = spawn(relayProgram,
      ['--secret-file', secret, '--root', dir, '--listen', listen, ...flags],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    const exited = new Promise((resolve) => relay.on('exit', resolve));
    const url = await new Promise((resolve, reject) => {
      let mine = '';
      const look = (chunk) => {
        output += chunk;
        mine += chunk;
        const m = mine.match(/doviv-relay: listening on ([\d.]+):(\d+)/);
        if (m) resolve(`http://${m[1]}:${m[2]}/`);
      };
      relay.stdout.on('data', look);
      relay.stderr.on('data', (chunk) => { output += chunk; });
      exited.then((code) => reject(new Error(`doviv-relay exited (${code}): ${output}`)));
    });
    return { relay, exited, url };
  };
  let running = await launchOn('127.0.0.1:0');
  const url = running.url;
  const end = async () => {
    const { relay, exited } = running;
    if (relay.exitCode === null && relay.signalCode === null) {
      relay.kill('SIGCONT');
      relay.kill('SIGTERM');
      const late = setTimeout(() => relay.kill('SIGKILL'), 10000);
      await exited;
      clearTimeout(late);
    }
    return relay.exitCode;
  };
  const stop = async () => {
    await end();
    fs.rmSync(tmp, { recursive: true, force: true });
  };
  // Returns the exit status of the relay stopped.
  const restart = async () => {
    const status = await end();
    running = await launchOn(new URL(url).host);
    return status;
  };
  const signal = (name) => running.relay.kill(name);
  return { url, stop, restart, signal, secretFile: secret, output: () => output };
}

// Playwright's names for the keys the tests press, as the DevTools input domain wants them.
function keyEvent(name) {
  const named = {
    Enter: { key: 'Enter', code: 'Enter', keyCode: 13, text: '\r' },
    Space: { key: ' ', code: 'Space', keyCode: 32, text: ' ' },
    ArrowLeft: { key: 'ArrowLeft', code: 'ArrowLeft', keyCode: 37 },
    ArrowRight: { key: 'ArrowRight', code: 'ArrowRight', keyCode: 39 },
  };
  if (named[name]) return named[name];
  if (name.length !== 1) throw new Error(`no such key: ${name}`);
  const upper = name.toUpperCase();
  const letter = upper >= 'A' && upper <= 'Z';
  return {
    key: name, code: letter ? `Key${upper}` : '', keyCode: letter ? upper.charCodeAt(0) : 0,
    text: name,
  };
}

// One chromium over --remote-debugging-pipe: its tabs, each with the few calls of a
// playwright page the tests use (evaluate, waitForFunction, keyboard, click, screenshot).
export async function launchOwn({ width = 1280, height = 1024 } = {}) {
  const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' })
    .trim();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'doviv-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-default-browser-check', `--window-size=${width},${height}`,
    // The page speaks the browser's language: French, the game's own.
    '--lang=fr-FR', '--accept-lang=fr-FR',
    `--user-data-dir=${profile}`, '--remote-debugging-pipe', 'about:blank'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const proc = spawn(executablePath, args, { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
  const exited = new Promise((resolve) => proc.on('exit', resolve));
  const toBrowser = proc.stdio[3];
  const fromBrowser = proc.stdio[4];

  let lastId = 0;
  const pending = new Map();
  const listeners = new Set();
  let buffer = Buffer.alloc(0);
  fromBrowser.on('data', (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    for (let end = buffer.indexOf(0); end >= 0; end = buffer.indexOf(0)) {
      const message = JSON.parse(buffer.subarray(0, end).toString('utf8'));
      buffer = buffer.subarray(end + 1);
      if (message.id !== undefined && pending.has(message.id)) {
        const { resolve, reject, method } = pending.get(message.id);
        pending.delete(message.id);
        if (message.error) reject(new Error(`${method}: ${message.error.message}`));
        else resolve(message.result);
      } else {
        for (const listen of listeners) listen(message);
      }
    }
  });
  let gone = false;
  exited.then(() => {
    gone = true;
    for (const { reject, method } of pending.values()) reject(new Error(`${method}: chromium ended`));
    pending.clear();
  });
  const send = (method, params = {}, sessionId = undefined) => new Promise((resolve, reject) => {
    if (gone) return reject(new Error(`${method}: chromium ended`));
    const id = ++lastId;
    pending.set(id, { resolve, reject, method });
    toBrowser.write(JSON.stringify({ id, method, params, sessionId }) + '\0');
  });
  const on = (listen) => {
    listeners.add(listen);
    return () => listeners.delete(listen);
  };

  const attach = async (targetId) => {
    const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
    const call = (method, params) => send(method, params, sessionId);
    const events = (name, listen) => on((m) => {
      if (m.sessionId === sessionId && m.method === name) listen(m.params);
    });
    await call('Page.enable');
    await call('Runtime.enable');
    await call('Network.enable');

    const errors = [];
    events('Runtime.exceptionThrown', (p) => errors.push(p.exceptionDetails.exception?.description ??
      p.exceptionDetails.text));
    events('Runtime.consoleAPICalled', (p) => {
      if (p.type === 'error') errors.push(p.args.map((a) => a.value ?? a.description).join(' '));
    });
    // The binary frames its WebSockets received and sent, as bytes.
    const received = [];
    events('Network.webSocketFrameReceived', (p) => {
      if (p.response.opcode === 2) received.push(Buffer.from(p.response.payloadData, 'base64'));
    });
    const sent = [];
    events('Network.webSocketFrameSent', (p) => {
      if (p.response.opcode === 2) sent.push(Buffer.from(p.response.payloadData, 'base64'));
    });

    const navigating = async (go) => {
      const loaded = new Promise((resolve) => {
        const off = events('Page.loadEventFired', () => {
          off();
          resolve();
        });
      });
      await go();
      await loaded;
    };
    const evaluate = async (fn, arg) => {
      const expression = typeof fn === 'function' ? `(${fn})(${JSON.stringify(arg)})` : fn;
      const r = await call('Runtime.evaluate',
        { expression, awaitPromise: true, returnByValue: true, userGesture: false });
      if (r.exceptionDetails) {
        throw new Error(`in the page: ${r.exceptionDetails.exception?.description ??
          r.exceptionDetails.text}`);
      }
      return r.result.value;
    };
    const press = async (name) => {
      const e = keyEvent(name);
      const common = { key: e.key, code: e.code, windowsVirtualKeyCode: e.keyCode };
      await call('Input.dispatchKeyEvent', { type: 'keyDown', ...common, text: e.text });
      await call('Input.dispatchKeyEvent', { type: 'keyUp', ...common });
    };
    const page = {
      targetId,
      cdp: call,  // a DevTools call of this tab's own (Page.crash...)
      errors,
      received,
      sent,
      evaluate,
      async waitForFunction(fn, arg, { timeout = 30000, polling = 50 } = {}) {
        const deadline = Date.now() + timeout;
        for (;;) {
          const value = await evaluate(fn, arg);
          if (value) return value;
          if (Date.now() > deadline) throw new Error(`timed out after ${timeout} ms: ${fn}`);
          await new Promise((r) => setTimeout(r, polling));
        }
      },
      async addInitScript(fn) {
        await call('Page.addScriptToEvaluateOnNewDocument', { source: `(${fn})()` });
      },
      async goto(url) {
        await navigating(() => call('Page.navigate', { url }));
      },
      async reload() {
        await navigating(() => call('Page.reload'));
      },
      keyboard: {
        press,
        async type(text) {
          for (const c of text) await press(c);
        },
      },
      async click(selector) {
        const box = await evaluate((s) => {
          const r = document.querySelector(s).getBoundingClientRect();
          return { x: r.left + r.width / 2, y: r.top + r.height / 2 };
        }, selector);
        await page.mouse.click(box.x, box.y);
      },
      mouse: {
        async click(x, y) {
          const at = { x, y, button: 'left', clickCount: 1 };
          await call('Input.dispatchMouseEvent', { type: 'mousePressed', ...at });
          await call('Input.dispatchMouseEvent', { type: 'mouseReleased', ...at });
        },
      },
      async screenshot({ path: file }) {
        const { data } = await call('Page.captureScreenshot', { format: 'png' });
        fs.writeFileSync(file, Buffer.from(data, 'base64'));
      },
      // A new tab in this tab's window, opened by the page as a link with a target would be:
      // it comes to the front and hides this one.
      async openTab() {
        const { targetInfos: before } = await send('Target.getTargets');
        await call('Runtime.evaluate',
          { expression: "window.open('about:blank', '_blank', 'noopener')", userGesture: true });
        const deadline = Date.now() + 20000;
        for (;;) {
          const { targetInfos: now } = await send('Target.getTargets');
          const added = now.find((t) => t.type === 'page' &&
            !before.some((b) => b.targetId === t.targetId));
          if (added) return attach(added.targetId);
          if (Date.now() > deadline) throw new Error('the new tab never came');
          await new Promise((r) => setTimeout(r, 20));
        }
      },
      // This tab to the front: the others of the window are hidden.
      async bringToFront() {
        await send('Target.activateTarget', { targetId });
      },
      async close() {
        await send('Target.closeTarget', { targetId });
      },
    };
    return page;
  };

  const { targetInfos } = await send('Target.getTargets');
  const first = targetInfos.find((t) => t.type === 'page');
  const pages = [];
  return {
    // The tab the browser opened with, then new ones, each in a window of its own or as a tab
    // of the window in front, which hides the tab that was shown there.
    async newPage({ window = true } = {}) {
      if (pages.length === 0) {
        pages.push(await attach(first.targetId));
        return pages[0];
      }
      const { targetId } = await send('Target.createTarget',
        { url: 'about:blank', newWindow: window });
      const page = await attach(targetId);
      pages.push(page);
      return page;
    },
    async close() {
      const late = setTimeout(() => proc.kill('SIGKILL'), 10000);
      await send('Browser.close').catch(() => {});
      await exited;
      clearTimeout(late);
      // The browser's helpers may still be writing to its profile as it ends.
      fs.rmSync(profile, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}

// ---- two-screen games in those tabs ----

// A tab (named for the files of a failure; pushed to opened at once) watched from before its
// scripts run (by support.mjs's instrument and pageHelpers, and the scripts given), loaded at
// url.
export async function openPage(browser, url, name, { opened = [], scripts = [], ...options } = {}) {
  const page = await browser.newPage(options);
  page.name = name;
  for (const script of [instrument, pageHelpers, ...scripts]) await page.addInitScript(script);
  opened.push(page);
  await loadPage(page, () => page.goto(url));
  return page;
}

// Loads the page, then counts the keys its keyboard takes (its own or the guest's), so that
// a test knows when the game has read them. The page is loaded once its game's code runs: its
// buttons and keys are listened to from then (a click before is lost).
export async function loadPage(page, load) {
  await load();
  await page.waitForFunction(() => typeof Doviv !== 'undefined' && Doviv.keyboard &&
    Doviv.keyboard.ready && Doviv.link, null, { timeout: 20000 });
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

// Opens the link (again) in the page; Rejoindre, when the page asks, joins and starts its sound.
export async function joinLink(page, link, role) {
  if (link) await loadPage(page, () => page.goto(link));
  await page.waitForFunction(() => !document.getElementById('join').hidden ||
    Doviv.link.role !== null, null, { timeout: 20000 });
  if (await page.evaluate(() => !document.getElementById('join').hidden))
    await page.click('#join');
  await page.waitForFunction((r) => Doviv.link.role === r, role, { timeout: 20000 });
}

// Presses the keys in the page (tap:X taps a pit, bar:CODES presses the key bar's button of
// those codes, _ for a space), and waits until the host's game has read all of them: the
// host's own at once, a guest's once its input came through the relay.
export async function typeRead(page, host, keys) {
  const taken = await host.evaluate(() => Doviv.keyboard.taken);
  const list = keys.split(' ');
  for (const k of list) {
    if (k.startsWith('tap:')) await page.mouse.click(...Object.values(
      await pagePoint(page, ...tapPoint(k.slice(4)))));
    else if (k.startsWith('bar:'))
      await page.click(`#bar button[data-key="${k.slice(4).replace(/_/g, ' ')}"]`);
    else await page.keyboard.press(k);
  }
  await host.waitForFunction((n) => Doviv.keyboard.taken >= n && Doviv.keyboard.count() === 0,
    taken + list.length, { timeout: 20000 });
}

// What the pages show and say, for a failure: a screenshot each and one file of their link's
// states, in build/artifacts/web/FOLDER/.
export async function savePages(pages, folder, tag) {
  const dir = path.join(artifacts, folder);
  fs.mkdirSync(dir, { recursive: true });
  const states = [];
  for (const page of pages) {
    await page.screenshot({ path: path.join(dir, `${tag}-${page.name}.png`) }).catch(() => {});
    const state = await page.evaluate(() => typeof Doviv === 'undefined' ? null : {
      role: Doviv.link.role, state: Doviv.link.state, lastShown: Doviv.link.lastShown,
      connection: Doviv.link.connection, connects: Doviv.link.connects,
      closeCodes: Doviv.link.closeCodes, status: document.getElementById('status').textContent,
    }).catch((e) => String(e));
    const types = {};
    for (const m of page.received) types[m[1]] = (types[m[1]] || 0) + 1;
    states.push(`${page.name}: ${JSON.stringify(state)} errors ${JSON.stringify(page.errors)}` +
      `\n  messages received by type: ${JSON.stringify(types)}`);
  }
  fs.writeFileSync(path.join(dir, `${tag}-pages.txt`), states.join('\n') + '\n');
}
