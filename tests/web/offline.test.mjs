// Offline, and installed like an app: the page from the relay, its manifest through chromium's
// installability check and its files gzipped on the wire; opened once, then loaded and played
// to the end of a game with the relay stopped and the browser offline, every prompt the
// headless driver's, a file fetched from a folder below while online there still; a newer build put in place, taken by the page once and whole, never while
// a game is unfinished nor while another page of the game is open, and a newer build put in
// place halfway never taken.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { kMoves, kSeed, kSetUp } from './game.mjs';
import { startRelay } from './relay.mjs';
import {
  expectScreen, figure, launch, pagePoint, pageHelpers, reference, root, tapPoint, webDir,
} from './support.mjs';

// The game of game.mjs between two people at one keyboard, its first two moves, then abandoned
// (A, O): its result, the end of the program. As the headless driver's key script, then steps.
const kGame = [
  'shot:rules1 Space Space Space Space Space shot:south "PAUL" Enter',
  'shot:north "ANNE" Enter shot:starts s',
  '@20000 Z shot:move1 Left Left Left Enter',
  '@40000 Z shot:move2 Right Right Right Enter',
  '@60000 Z shot:move3 A shot:confirm O shot:result Space shot:choice Q shot:closing Space',
].join('\n');
const kSteps = [...kSetUp, ...kMoves.slice(0, 2), ['', 'A', 'confirm'], ['', 'O', 'result'],
  ['', 'Space', 'choice'], ['', 'q', 'closing'], ['', 'Space', null]];

// The served folder: a copy of the build's files, which the tests replace by newer builds.
const kServed = /\.(html|js|wasm|webmanifest|png|gz)$/;

// The journal's hook, as the page reads it, answering what this tab's test asks for (the
// journal's own code, when the page has it, cannot replace it).
function journalHook() {
  const unfinished = () => sessionStorage.getItem('test-unfinished') === '1';
  Object.defineProperty(globalThis, 'dovivJournalUnfinished', {
    get: () => unfinished, set: () => {}, configurable: true,
  });
  sessionStorage.setItem('test-loads', String(Number(sessionStorage.getItem('test-loads')) + 1));
  // Each load a fresh game: the page would offer to resume the journal of the one before.
  localStorage.removeItem('doviv-journal');
}

let tmp;
let served;
let relay;
let browser;
let page;
let errors = [];

function copyBuild(from, to) {
  fs.mkdirSync(to, { recursive: true });
  for (const f of fs.readdirSync(from)) {
    if (kServed.test(f)) fs.copyFileSync(path.join(from, f), path.join(to, f));
  }
}
// A newer build: the page's files marked, then listed and gzipped by the build's own script.
function newerBuild(name, mark) {
  const dir = path.join(tmp, name);
  copyBuild(webDir, dir);
  for (const f of fs.readdirSync(dir)) if (f.endsWith('.gz') || f === 'sw.js') fs.rmSync(path.join(dir, f));
  const html = path.join(dir, 'index.html');
  fs.writeFileSync(html, fs.readFileSync(html, 'utf8').replace('<head>',
    `<head>\n<meta name="doviv-test-build" content="${mark}">`));
  fs.appendFileSync(path.join(dir, 'doviv.js'), `\nglobalThis.__testBuild = '${mark}';\n`);
  execFileSync('cmake', [`-DWEB_DIR=${dir}`,
    `-DWORKER_IN=${path.join(root, 'src/platform/web/sw.js.in')}`,
    '-P', path.join(root, 'cmake/web-offline.cmake')], { stdio: 'pipe' });
  return dir;
}
const buildOf = (dir) =>
  /const kBuild = '([0-9a-f]+)'/.exec(fs.readFileSync(path.join(dir, 'sw.js'), 'utf8'))[1];
// Puts a build in the served folder, as an operator's copy does, the listed files first.
function deploy(dir, names = fs.readdirSync(dir)) {
  for (const f of names) fs.copyFileSync(path.join(dir, f), path.join(served, f));
}

// What the page runs: the build of its worker and the marks of the page's two files.
function running() {
  return page.evaluate(() => ({
    build: Doviv.offline.build,
    html: document.querySelector('meta[name="doviv-test-build"]')?.content ?? null,
    js: globalThis.__testBuild ?? null,
    loads: Number(sessionStorage.getItem('test-loads')),
  }));
}
async function loaded() {
  await page.waitForFunction(() => Doviv.display.frames > 0 && Doviv.offline.build, null,
    { timeout: 20000 });
  return running();
}
// Until the browser, which looks for a newer worker a while after a load, has one waiting.
async function waitingWorker() {
  const deadline = Date.now() + 20000;
  while (!await page.evaluate(async () =>
    (await navigator.serviceWorker.getRegistration()).waiting !== null)) {
    if (Date.now() > deadline) throw new Error('no newer worker waits');
    await new Promise((r) => setTimeout(r, 100));
  }
}
async function reload() {
  await page.reload();
  return loaded();
}

before(async () => {
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'doviv-offline-'));
  served = path.join(tmp, 'served');
  copyBuild(webDir, served);
  relay = await startRelay({ dir: served });
  browser = await launch({ viewport: { width: 1024, height: 800 } });
  page = await browser.context.newPage();
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript(journalHook);
  await page.addInitScript(pageHelpers);
});
after(async () => {
  await browser?.close();
  await relay?.stop();
  fs.rmSync(tmp, { recursive: true, force: true });
});

test('the page installs, and its files come gzipped', async () => {
  await page.goto(`${relay.url}?seed=${kSeed}`);
  // Opened once: the worker keeps the build and serves the page from then on.
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, null,
    { timeout: 20000 });
  const first = await loaded();
  assert.equal(first.build, buildOf(served));

  const cdp = await browser.context.newCDPSession(page);
  const { installabilityErrors } = await cdp.send('Page.getInstallabilityErrors');
  assert.deepEqual(installabilityErrors, [], JSON.stringify(installabilityErrors));
  const manifest = await cdp.send('Page.getAppManifest');
  assert.deepEqual(manifest.errors, []);
  const parsed = JSON.parse(manifest.data);
  assert.equal(parsed.display, 'standalone');
  assert.equal(parsed.orientation, 'any');
  await cdp.detach();

  // What the first load took on the wire, against the files' sizes.
  const entries = await page.evaluate(() => [
    ...performance.getEntriesByType('navigation'), ...performance.getEntriesByType('resource'),
  ].map((e) => ({ name: new URL(e.name).pathname, wire: e.transferSize, size: e.decodedBodySize })));
  const byName = Object.fromEntries(entries.map((e) => [e.name, e]));
  let wire = 0;
  let size = 0;
  for (const name of ['/', '/doviv.js', '/doviv.wasm']) {
    const e = byName[name];
    assert.ok(e, `${name} not loaded: ${JSON.stringify(entries)}`);
    assert.ok(e.wire > 0 && e.wire < e.size * 0.6, `${name} not gzipped: ${JSON.stringify(e)}`);
    wire += e.wire;
    size += e.size;
  }
  const plain = ['index.html', 'doviv.js', 'doviv.wasm']
    .reduce((n, f) => n + fs.statSync(path.join(served, f)).size, 0);
  assert.equal(size, plain);
  figure(`the page's first load on the wire: ${wire} B gzipped for ${size} B of files ` +
    `(index.html, doviv.js, doviv.wasm; with headers: ${['/', '/doviv.js', '/doviv.wasm']
      .map((n) => `${n} ${byName[n].wire} B for ${byName[n].size} B`).join(', ')})`);
});

test('with the relay stopped and no network, the page loads and plays a game to its end',
  async () => {
    const ref = reference('offline', kGame, kSeed);
    // A file below the page's folder (as the analysis tables are), fetched once online.
    fs.mkdirSync(path.join(served, 'tables'));
    fs.writeFileSync(path.join(served, 'tables/probe.js'), '// a table\n');
    fs.writeFileSync(path.join(served, 'tables/never.js'), '// never fetched\n');
    const fetchText = (name) => page.evaluate((n) => fetch(n).then((r) => r.text(), () => null),
      name);
    assert.equal(await fetchText('tables/probe.js'), '// a table\n');
    relay.signal('SIGTERM');
    await browser.context.setOffline(true);
    try {
      const before = await running();
      const now = await reload();
      assert.equal(now.build, before.build);
      // Two screens need the network: the page says so, and again when asked for them.
      const kNoNetwork = 'Pas de réseau : le jeu marche sur cet écran, mais jouer à deux ' +
        'écrans demande une connexion.';
      const status = () => page.evaluate(() => document.getElementById('status').textContent);
      assert.equal(await status(), kNoNetwork);
      await page.evaluate(() => Doviv.link.say(''));
      await page.click('#twoscreens');
      await page.waitForFunction(() => !document.getElementById('twoscreens').disabled);
      assert.equal(await status(), kNoNetwork);
      assert.equal(await fetchText('tables/probe.js'), '// a table\n', 'kept once fetched');
      assert.equal(await fetchText('tables/never.js'), null);
      await expectScreen(page, ref, 'rules1');
      for (const [, keys, shot] of kSteps) {
        for (const key of keys.split(' ')) {
          if (key.startsWith('tap:')) {
            const at = await pagePoint(page, ...tapPoint(key.slice(4)));
            await page.mouse.click(at.x, at.y);
          } else {
            await page.keyboard.press(key);
          }
        }
        if (shot) await expectScreen(page, ref, shot, { timeout: 30000 });
      }
      await page.waitForFunction(() => !document.getElementById('over').hidden);
      assert.deepEqual(errors, []);
    } finally {
      await browser.context.setOffline(false);
      await relay.restart();
    }
  });

test('a newer build is taken once, whole, and never under an unfinished game', async () => {
  const a = await reload();
  const buildA = buildOf(served);
  assert.deepEqual([a.build, a.html, a.js], [buildA, null, null]);
  const b = newerBuild('b', 'B');
  const buildB = buildOf(b);
  assert.notEqual(buildB, buildA);

  // A game unfinished: the newer build installs beside the old one and waits.
  await page.evaluate(() => sessionStorage.setItem('test-unfinished', '1'));
  deploy(b);
  await reload();
  await waitingWorker();
  for (let i = 0; i < 2; ++i) {
    const was = await running();
    const now = await reload();
    assert.deepEqual([now.build, now.html, now.js], [buildA, null, null], 'the old build, whole');
    assert.equal(now.loads, was.loads + 1);
  }

  // The game over, but another page of the game open: the old build still.
  await page.evaluate(() => sessionStorage.setItem('test-unfinished', '0'));
  const other = await browser.context.newPage();
  await other.goto(`${relay.url}?seed=${kSeed}`);
  await other.waitForFunction(() => Doviv.display.frames > 0, null, { timeout: 20000 });
  const held = await reload();
  assert.deepEqual([held.build, held.html, held.js], [buildA, null, null]);
  // The other page leaves the game (its tab stays: a tab closing may hold the worker up).
  await other.goto('about:blank');

  // Alone, nothing unfinished: one load asks, the next is the newer build, whole.
  const was = await running();
  await page.reload();
  await page.waitForFunction((n) => Number(sessionStorage.getItem('test-loads')) >= n + 2,
    was.loads, { timeout: 20000 });
  const now = await loaded();
  assert.deepEqual([now.build, now.html, now.js, now.loads], [buildB, 'B', 'B', was.loads + 2]);
  await other.close();
  const caches = await page.evaluate(() => caches.keys());
  assert.deepEqual(caches, [`doviv-${buildB}`], 'the old build\'s files are gone');
  const again = await reload();
  assert.deepEqual([again.build, again.loads], [buildB, now.loads + 1], 'taken once');

  // A newer build put in place halfway (its worker, not yet its page's script): the worker
  // does not install, and the page stays whole on the build it has.
  const c = newerBuild('c', 'C');
  deploy(c, fs.readdirSync(c).filter((f) => !f.startsWith('doviv.js')));
  const failed = await page.evaluate(async () => {
    const registration = await navigator.serviceWorker.getRegistration();
    await registration.update();
    const worker = registration.installing;
    if (worker && worker.state !== 'redundant') {
      await new Promise((resolve) => worker.addEventListener('statechange', () => {
        if (worker.state === 'redundant' || worker.state === 'installed') resolve();
      }));
    }
    return { state: worker && worker.state, waiting: registration.waiting !== null };
  });
  assert.deepEqual(failed, { state: 'redundant', waiting: false });
  const kept = await reload();
  assert.deepEqual([kept.build, kept.html, kept.js], [buildB, 'B', 'B']);
  assert.deepEqual(errors, []);
});
