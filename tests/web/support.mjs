// What the browser tests stand on: the page served from build-web/, Debian's chromium driven
// by playwright-core, the headless driver's run of the same keys, and ways to read the page.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import zlib from 'node:zlib';

import { chromium } from 'playwright-core';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const webDir = process.env.DOVIV_WEB_DIR || path.join(root, 'build-web');
export const headless = process.env.DOVIV_HEADLESS || path.join(root, 'build/doviv-headless');
export const artifacts = path.join(root, 'build/artifacts/web');

export function figure(text) {
  console.log(`[ figures  ] ${text}`);
}

// A static server on a free port of the loopback, for the build folder only.
export async function serve(dir = webDir) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://localhost').pathname);
    const file = path.join(dir, name === '/' ? 'index.html' : name);
    if (!file.startsWith(dir + path.sep) || !fs.existsSync(file)) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {
      'Content-Type': types[path.extname(file)] || 'application/octet-stream',
      'Cache-Control': 'no-store',
    });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

// Debian's chromium from the PATH (playwright downloads no browser here), in a fresh profile.
export async function launch(contextOptions = {}) {
  const executablePath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' })
    .trim();
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'doviv-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    // The page speaks the browser's language: French, the game's own, unless a test asks.
    executablePath, headless: true, args, locale: 'fr-FR', ...contextOptions,
  });
  const close = async () => {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { context, close };
}

// Watches the page from before its scripts run: the oscillator's and the gain's automation
// (with the audio clock, the page's clock and the output's state when each was asked for), and
// every timer or animation frame asked for.
export function instrument() {
  window.__audioCalls = [];
  window.__timers = { timeouts: 0, intervals: 0, frames: 0 };
  const tag = (param, name, context) => {
    Object.defineProperty(param, '__doviv', { value: name });
    Object.defineProperty(param, '__dovivContext', { value: context });
  };
  const Context = window.AudioContext;
  const createOscillator = Context.prototype.createOscillator;
  Context.prototype.createOscillator = function () {
    const o = createOscillator.call(this);
    tag(o.frequency, 'frequency', this);
    return o;
  };
  const createGain = Context.prototype.createGain;
  Context.prototype.createGain = function () {
    const g = createGain.call(this);
    tag(g.gain, 'gain', this);
    return g;
  };
  for (const method of ['setValueAtTime', 'linearRampToValueAtTime', 'cancelScheduledValues']) {
    const original = AudioParam.prototype[method];
    AudioParam.prototype[method] = function (...a) {
      if (this.__doviv) {
        window.__audioCalls.push({ param: this.__doviv, method, args: a,
          now: this.__dovivContext.currentTime, wall: performance.now(),
          out: this.__dovivContext.getOutputTimestamp?.(), state: this.__dovivContext.state });
      }
      return original.apply(this, a);
    };
  }
  const setTimeout = window.setTimeout;
  window.setTimeout = function (...a) { ++window.__timers.timeouts; return setTimeout(...a); };
  const setInterval = window.setInterval;
  window.setInterval = function (...a) { ++window.__timers.intervals; return setInterval(...a); };
  const raf = window.requestAnimationFrame;
  window.requestAnimationFrame = function (f) { ++window.__timers.frames; return raf.call(window, f); };
}

// The tones the page scheduled: frequency, start and length in seconds on the audio clock.
export function scheduledTones(calls) {
  const tones = [];
  let on = false;
  let open = null;
  const close = (at) => {
    if (open) tones.push({ hertz: open.hertz, start: open.start, length: at - open.start });
    open = null;
  };
  for (const c of calls) {
    const [value, at] = c.args;
    if (c.param === 'gain' && c.method === 'setValueAtTime') {
      if (value === 0) {
        on = true;
      } else {
        close(at);
        on = false;
      }
    } else if (c.param === 'frequency' && c.method === 'setValueAtTime' && on) {
      close(at);
      open = { hertz: value, start: at };
    }
  }
  return tones;
}

// The tones of a headless trace, with the same rule for a tone stopped at once (10 ms).
export function tracedTones(events) {
  const tones = [];
  let now = 0;
  let open = null;
  let startedAt = 0;
  for (const e of events) {
    if (e.ev === 'delay') now += e.ms;
    if (e.ev === 'tone') {
      if (open) tones.push({ hertz: open.hertz, length: (now - open.start) / 1000 });
      open = { hertz: e.hz, start: now };
      startedAt = now;
    }
    if (e.ev === 'tone_off' && open) {
      tones.push({ hertz: open.hertz, length: (Math.max(now, startedAt + 10) - open.start) / 1000 });
      open = null;
    }
  }
  return tones;
}

// The headless driver's run of a key script: its trace events and the folder of its shots.
export function reference(name, script, seed, { language = null } = {}) {
  const dir = path.join(artifacts, name);
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const keys = path.join(dir, 'keys.txt');
  fs.writeFileSync(keys, script);
  const trace = path.join(dir, 'trace.jsonl');
  const run = spawnSync(headless, ['--seed', String(seed), '--keys', keys, '--trace', trace,
    '--shots', dir].concat(language ? ['--lang', language] : []), { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`doviv-headless failed: ${run.stderr}`);
  const events = fs.readFileSync(trace, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
  return { dir, events, shot: (shot) => path.join(dir, `${shot}.png`) };
}

// In the page: the 640x350 picture the backend last put on its canvas, and a PNG to compare.
export function pageHelpers() {
  window.__expected = {};
  window.__loadExpected = async (name, base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const c = document.createElement('canvas');
    c.width = bitmap.width;
    c.height = bitmap.height;
    const g = c.getContext('2d');
    g.drawImage(bitmap, 0, 0);
    window.__expected[name] = g.getImageData(0, 0, c.width, c.height).data;
  };
  window.__pagePixels = () => {
    const base = Doviv.display.base;
    return base.getContext('2d', { willReadFrequently: true }).getImageData(0, 0, 640, 350).data;
  };
  // Differing pixels inside the areas (inclusive corners), the whole page by default.
  window.__mismatches = (name, areas) => {
    if (!Doviv.display.frames) return -1;
    const got = window.__pagePixels();
    const want = window.__expected[name];
    let n = 0;
    for (const [x1, y1, x2, y2] of areas || [[0, 0, 639, 349]])
      for (let y = y1; y <= y2; ++y)
        for (let x = x1; x <= x2; ++x) {
          const i = (y * 640 + x) * 4;
          if (got[i] !== want[i] || got[i + 1] !== want[i + 1] || got[i + 2] !== want[i + 2]) ++n;
        }
    return n;
  };
  // The visible canvas read back at the centre of each game pixel: pixels whose colour lies
  // outside what a blend of the page's neighbouring pixels could give.
  window.__screenMismatches = () => {
    const screen = Doviv.display.screen;
    const w = screen.width;
    const h = screen.height;
    const shown = screen.getContext('2d').getImageData(0, 0, w, h).data;
    const page = window.__pagePixels();
    let n = 0;
    for (let y = 0; y < 350; ++y)
      for (let x = 0; x < 640; ++x) {
        const sx = Math.min(w - 1, Math.floor(((x + 0.5) * w) / 640));
        const sy = Math.min(h - 1, Math.floor(((y + 0.5) * h) / 350));
        const s = (sy * w + sx) * 4;
        for (let ch = 0; ch < 3; ++ch) {
          let lo = 255;
          let hi = 0;
          for (let dy = -1; dy <= 1; ++dy)
            for (let dx = -1; dx <= 1; ++dx) {
              const px = Math.min(639, Math.max(0, x + dx));
              const py = Math.min(349, Math.max(0, y + dy));
              const v = page[(py * 640 + px) * 4 + ch];
              lo = Math.min(lo, v);
              hi = Math.max(hi, v);
            }
          if (shown[s + ch] < lo - 8 || shown[s + ch] > hi + 8) {
            ++n;
            break;
          }
        }
      }
    return n;
  };
}

// Waits until the page shows the headless shot (in the areas); on a timeout leaves the
// page's picture and the expected one in the artifacts folder and throws.
export async function expectScreen(page, ref, shot, { areas = null, timeout = 20000 } = {}) {
  const file = ref.shot(shot);
  await page.evaluate(([n, b]) => window.__loadExpected(n, b),
    [shot, fs.readFileSync(file).toString('base64')]);
  try {
    await page.waitForFunction(([n, a]) => window.__mismatches(n, a) === 0, [shot, areas],
      { timeout, polling: 50 });
  } catch (error) {
    const got = await page.evaluate(() => Doviv.display.base.toDataURL('image/png'));
    const out = path.join(ref.dir, `${shot}-page.png`);
    fs.writeFileSync(out, Buffer.from(got.split(',')[1], 'base64'));
    const left = await page.evaluate(([n, a]) => window.__mismatches(n, a), [shot, areas]);
    throw new Error(`the page never showed ${shot} (${left} pixels differ); see ${out}`);
  }
}

// Where on the page a game pixel is, and the points the tests tap: a pit by its letter (its
// middle: North's a..f run right to left on the upper row) or the message line.
export async function pagePoint(page, x, y) {
  const box = await page.evaluate(() => Doviv.display.screen.getBoundingClientRect().toJSON());
  return { x: box.left + ((x + 0.5) * box.width) / 640, y: box.top + ((y + 0.5) * box.height) / 350 };
}
export function tapPoint(target) {
  if (target === 'line') return [319, 320];
  if (target >= 'a' && target <= 'f') return [69 + 100 * (5 - (target.charCodeAt(0) - 97)), 207];
  return [69 + 100 * (target.charCodeAt(0) - 65), 277];
}

export function gzippedSizes(dir = webDir) {
  const sizes = {};
  for (const f of fs.readdirSync(dir)) {
    if (/\.(html|js|wasm)$/.test(f))
      sizes[f] = zlib.gzipSync(fs.readFileSync(path.join(dir, f)), { level: 9 }).length;
  }
  return sizes;
}
