// What the two-screen browser test stands on besides support.mjs: the relay of the native
// build serving build-web/ on a free port of the loopback, and a chromium of our own, driven
// over its DevTools pipe, whose tabs hide when another one comes to the front as a person's do
// (playwright keeps every page it drives visible).
import { execFileSync, spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { root, webDir } from './support.mjs';

export const relayProgram = process.env.DOVIV_RELAY || path.join(root, 'build/doviv-relay');

// The relay with a secret of its own; stop() ends it and removes the secret.
export async function startRelay({ dir = webDir, flags = [] } = {}) {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'doviv-relay-'));
  const secret = path.join(tmp, 'secret');
  fs.writeFileSync(secret, crypto.randomBytes(32).toString('hex'), { mode: 0o600 });
  const relay = spawn(relayProgram,
    ['--secret-file', secret, '--root', dir, '--listen', '127.0.0.1:0', ...flags],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  const exited = new Promise((resolve) => relay.on('exit', resolve));
  const url = await new Promise((resolve, reject) => {
    const look = (chunk) => {
      output += chunk;
      const m = output.match(/doviv-relay: listening on ([\d.]+):(\d+)/);
      if (m) resolve(`http://${m[1]}:${m[2]}/`);
    };
    relay.stdout.on('data', look);
    relay.stderr.on('data', (chunk) => { output += chunk; });
    exited.then((code) => reject(new Error(`doviv-relay exited (${code}): ${output}`)));
  });
  const stop = async () => {
    if (relay.exitCode === null && relay.signalCode === null) {
      relay.kill('SIGTERM');
      const late = setTimeout(() => relay.kill('SIGKILL'), 10000);
      await exited;
      clearTimeout(late);
    }
    fs.rmSync(tmp, { recursive: true, force: true });
  };
  return { url, stop, output: () => output };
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
