// The page on a phone, held upright and then sideways: everything in view without scrolling,
// every button and link large enough for a finger and apart from the others, with the phone's
// own keyboard down and up; the game played by tapping its buttons and typing on that keyboard,
// its audio output suspended at every pause and its tones on time all the same; the processor
// an idle page takes with its output running and suspended.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, test } from 'node:test';

import {
  expectScreen, figure, instrument, launch, pagePoint, pageHelpers, reference, scheduledTones,
  serve, tapPoint, tracedTones,
} from './support.mjs';

const kSeed = 7;
const kUpright = { width: 360, height: 640 };
const kSideways = { width: 640, height: 360 };
const kScale = 2;  // device pixels to a CSS px
// The phone's own keyboard, as tall as on a phone of that size held each way.
const kKeyboardUpright = 260;
const kKeyboardSideways = 200;
const kTarget = 48;  // CSS px, each way, for every button and link
const kApart = 8;    // CSS px between any two of them
// Each Z is a key the move entry ignores, held so that the headless shot shows its prompt.
const kSession =
  'shot:rules1 tap:line shot:rules2 Space Space Space Space shot:south "PAUL" Enter ' +
  'shot:north 5 shot:starts S @20000 Z shot:move1 tap:b tap:line tap:E ' +
  '@60000 Z shot:move3 tap:E @61000 Z shot:again tap:C @90000 Z shot:move5';

let server;
let browser;
before(async () => {
  server = await serve();
  browser = await launch({
    viewport: kUpright, isMobile: true, hasTouch: true, deviceScaleFactor: kScale,
  });
});
after(async () => {
  await browser?.close();
  server?.close();
});

// In the page, before its scripts: a visual viewport the test makes shorter, as the phone's own
// keyboard does when it comes up (the layout viewport keeps its size, as on most phones), and
// the times the game asked for its tones.
function emulation() {
  const real = window.visualViewport;
  const fake = new EventTarget();
  let keyboard = 0;
  let scrolled = 0;
  Object.defineProperties(fake, {
    width: { get: () => real.width },
    height: { get: () => real.height - keyboard },
    offsetLeft: { get: () => real.offsetLeft },
    offsetTop: { get: () => real.offsetTop + scrolled },
    scale: { get: () => real.scale },
  });
  real.addEventListener('resize', () => fake.dispatchEvent(new Event('resize')));
  Object.defineProperty(window, 'visualViewport', { value: fake, configurable: true });
  // (Some phones also scroll what they show down the page, by `top` px.)
  window.__keyboard = (px, top = 0) => {
    keyboard = px;
    scrolled = top;
    fake.dispatchEvent(new Event('resize'));
  };
  window.__toneAsks = [];
  const watch = () => {
    if (typeof Doviv === 'undefined') return setTimeout(watch, 0);
    const start = Doviv.sound.start;
    Doviv.sound.start = function (hertz) {
      // afresh: after a silence, the tone set at the lead from now (not from the tone before).
      const afresh = !this.sounding && this.clock() + this.kLatency >= this.cursor;
      window.__toneAsks.push({ wall: performance.now(), afresh, suspensions: this.suspensions });
      return start.call(this, hertz);
    };
  };
  watch();
}

async function openPhone() {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  for (const script of [instrument, pageHelpers, emulation]) await page.addInitScript(script);
  // Each phone starts a fresh game: the page would offer to resume the one an earlier test left.
  await page.addInitScript(() => {
    if (sessionStorage.getItem('fresh')) return;
    sessionStorage.setItem('fresh', '1');
    localStorage.removeItem('doviv-journal');
  });
  await page.goto(`${server.url}?seed=${kSeed}`);
  return { page, errors };
}

// Turns the phone (a new viewport) and raises or lowers its keyboard (px of it), once the page
// has been laid out for it.
async function hold(page, viewport, keyboard = 0, top = 0) {
  await page.setViewportSize(viewport);
  await page.evaluate(([px, by]) => window.__keyboard(px, by), [keyboard, top]);
  await page.waitForFunction(([w, h, by]) => innerWidth === w && Doviv.layout.view &&
    Doviv.layout.view.width === w && Doviv.layout.view.height === h &&
    Doviv.layout.view.top === by, [viewport.width, viewport.height - keyboard, top]);
}

// The page as laid out for what the phone shows of it: nothing scrolls; the canvas and every
// button and link in view, the canvas at 4:3 and sharp, covering none of them; each of them at
// least kTarget px each way and kApart from the others. Prints and returns the figures.
async function expectFits(page, name, { scrolls = false } = {}) {
  const layout = await page.evaluate(() => {
    const box = (el) => el.getBoundingClientRect().toJSON();
    const v = window.visualViewport;
    return {
      view: { left: v.offsetLeft, top: v.offsetTop, width: v.width, height: v.height },
      scroll: [document.documentElement.scrollWidth, document.documentElement.scrollHeight,
        innerWidth, innerHeight],
      mode: Doviv.layout.mode,
      typing: Doviv.layout.typing,
      tight: Doviv.layout.tight,
      reach: document.body.getBoundingClientRect().top + document.body.scrollHeight,
      screen: box(Doviv.display.screen),
      targets: [...document.querySelectorAll('button, a, .button')]
        .filter((el) => el.getClientRects().length > 0)
        .map((el) => ({ name: el.textContent.trim() || el.getAttribute('aria-label'), ...box(el) })),
    };
  });
  const { view, screen, targets } = layout;
  assert.ok(layout.scroll[0] <= layout.scroll[2] && layout.scroll[1] <= layout.scroll[3],
    `${name}: the page scrolls: ${layout.scroll}`);
  // (Where even that is too small, the picture stays in view and the rest scrolls under it.)
  if (scrolls === 'may') scrolls = layout.tight;
  assert.equal(layout.tight, scrolls, `${name}: scrolls`);
  const bottom = scrolls ? layout.reach : view.top + view.height;
  for (const b of [screen, ...targets]) {
    assert.ok(b.left >= view.left - 0.5 && b.top >= view.top - 0.5 &&
      b.right <= view.left + view.width + 0.5 && b.bottom <= bottom + 0.5,
    `${name}: out of view: ${JSON.stringify(b)}`);
  }
  if (scrolls) assert.ok(screen.bottom <= view.top + view.height + 0.5, `${name}: the picture`);
  assert.ok(Math.abs(screen.width * 3 - screen.height * 4) < 4, `${name}: not 4:3`);
  // (A picture smaller than the game's pixels cannot show each of them.)
  if (screen.width * kScale >= 640 && screen.height * kScale >= 350) {
    assert.equal(await page.evaluate(() => window.__screenMismatches()), 0,
      `${name}: not sharply scaled`);
  }
  const apart = (a, b) => Math.max(Math.max(a.left, b.left) - Math.min(a.right, b.right),
    Math.max(a.top, b.top) - Math.min(a.bottom, b.bottom));
  let smallest = { width: Infinity, height: Infinity };
  let closest = Infinity;
  for (const [i, a] of targets.entries()) {
    assert.ok(a.width >= kTarget - 0.01 && a.height >= kTarget - 0.01,
      `${name}: "${a.name}" is ${a.width}x${a.height}`);
    smallest = { width: Math.min(smallest.width, a.width),
      height: Math.min(smallest.height, a.height) };
    assert.ok(apart(a, screen) > 0, `${name}: "${a.name}" on the picture`);
    for (const b of targets.slice(i + 1)) {
      const gap = apart(a, b);
      closest = Math.min(closest, gap);
      assert.ok(gap >= kApart - 0.01, `${name}: "${a.name}" and "${b.name}" ${gap} px apart`);
    }
  }
  figure(`${name} (${view.width}x${view.height}${view.top ? ` from ${view.top} down` : ''}, ` +
    `${layout.mode}${layout.typing ? ', typing' : ''}` +
    `${scrolls ? ', scrolls' : ''}):` +
    ` picture ${screen.width.toFixed(0)}x${screen.height.toFixed(0)}, ${targets.length} buttons,` +
    ` the smallest ${smallest.width.toFixed(0)}x${smallest.height.toFixed(0)}, the closest` +
    ` ${closest.toFixed(1)} px apart`);
  return { ...layout, smallest, closest };
}

test('a phone plays by taps and its own keyboard, held either way', async () => {
  const ref = reference('phone', kSession, kSeed);
  const { page, errors } = await openPhone();
  try {
    // The output suspended after a quarter of a second of silence: at every pause of the game.
    await page.waitForFunction(() => typeof Doviv !== 'undefined');
    await page.evaluate(() => { Doviv.sound.idleMs = 250; });
    const tap = async (...keys) => {
      for (const k of keys) await page.tap(`#bar [data-key="${k}"]`);
    };
    const touch = async (...targets) => {
      for (const target of targets) {
        const at = await pagePoint(page, ...tapPoint(target));
        await page.touchscreen.tap(at.x, at.y);
      }
    };

    await expectScreen(page, ref, 'rules1');
    const upright = await expectFits(page, 'upright');
    assert.equal(upright.mode, 'below');
    assert.ok(upright.screen.width >= kUpright.width - 1, 'the picture as wide as the phone');
    await touch('line');
    await expectScreen(page, ref, 'rules2');
    await tap('32', '32', '32', '32');
    await expectScreen(page, ref, 'south');

    // The phone's keyboard types into a hidden input; what it inserts reaches the game. While it
    // is up the page fits above it.
    await tap('phone');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'phonekeys');
    await hold(page, kUpright, kKeyboardUpright);
    const typing = await expectFits(page, 'upright, the keyboard up');
    assert.ok(typing.typing);
    // As Android keyboards do: each letter a composition update (key code 229), then the word
    // committed, which must not type the word a second time.
    const cdp = await browser.context.newCDPSession(page);
    for (const word of ['P', 'PA', 'PAU', 'PAUL']) {
      await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', key: 'Unidentified',
        windowsVirtualKeyCode: 229 });
      await cdp.send('Input.imeSetComposition', { text: word, selectionStart: word.length,
        selectionEnd: word.length });
      await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key: 'Unidentified',
        windowsVirtualKeyCode: 229 });
    }
    await cdp.send('Input.insertText', { text: 'PAUL' });
    assert.equal(await page.evaluate(() => document.getElementById('phonekeys').value), '');
    // The phone lowers its keyboard (its input keeps the focus): the whole bar is back.
    await hold(page, kUpright);
    assert.equal(await page.evaluate(() => Doviv.layout.typing), false);
    await tap('13');
    await expectScreen(page, ref, 'north');
    await page.keyboard.insertText('5');
    await expectScreen(page, ref, 'starts');
    await tap('S');
    await expectScreen(page, ref, 'move1');

    // Turned sideways in the middle of a move, the keyboard raised again and lowered by ⌨. A
    // tap on North's row or on the message line does nothing there; one on a pit of South's
    // plays it.
    await hold(page, kSideways);
    const sideways = await expectFits(page, 'sideways');
    assert.equal(sideways.mode, 'beside');
    await tap('phone');
    await hold(page, kSideways, kKeyboardSideways);
    const typingSideways = await expectFits(page, 'sideways, the keyboard up');
    assert.ok(typingSideways.typing);
    await tap('phone');
    assert.notEqual(await page.evaluate(() => document.activeElement.id), 'phonekeys');
    await hold(page, kSideways);
    await touch('b', 'line', 'E');
    await expectScreen(page, ref, 'move3', { timeout: 40000 });
    // E is empty by now: the entry asks again, and the next tap plays C.
    await touch('E');
    await page.waitForFunction(() => Doviv.keyboard.waiter !== null && !Doviv.keyboard.count());
    await expectScreen(page, ref, 'again');
    await touch('C');
    await expectScreen(page, ref, 'move5', { timeout: 40000 });

    // Every tone of the trace at its frequency and for its length to the sample, though the
    // output was suspended at the prompts and woken for the keys; no automation set on a
    // stopped audio clock or behind it.
    const sound = await page.evaluate(() => ({
      calls: window.__audioCalls, asks: window.__toneAsks, rate: Doviv.sound.context.sampleRate,
      suspensions: Doviv.sound.suspensions, slowestResume: Doviv.sound.slowestResumeMs,
      lead: Doviv.sound.kLatency * 1000,
    }));
    const heard = scheduledTones(sound.calls);
    const traced = tracedTones(ref.events);
    assert.ok(traced.length > 10);
    assert.equal(heard.length, traced.length);
    for (let i = 0; i < traced.length; ++i) {
      assert.equal(heard[i].hertz, traced[i].hertz, `tone ${i}`);
      assert.ok(Math.abs(heard[i].length - traced[i].length) < 1 / sound.rate,
        `tone ${i}: ${heard[i].length} s scheduled, ${traced[i].length} s traced`);
    }
    for (const c of sound.calls) {
      assert.equal(c.state, 'running', 'automation set while the output ran');
      assert.ok(c.args[1] >= c.now, `automation at ${c.args[1]} s set at ${c.now} s`);
    }
    // How late each tone after a silence started: where the audio clock put it when it was set,
    // against the game's asking plus the speaker's fixed lead, for the tones asked with the
    // output running and those it was woken for. (Within a run of tones each follows the one
    // before by the game's delays, so a run starts late or on time as a whole.)
    const starts = sound.calls.filter((c) => c.param === 'frequency');
    assert.equal(starts.length, sound.asks.length);
    const late = { running: [], woken: [] };
    let suspensions = 0;
    for (const [i, c] of starts.entries()) {
      const ask = sound.asks[i];
      if (!ask.afresh) continue;
      late[ask.suspensions > suspensions ? 'woken' : 'running']
        .push(c.wall + (c.args[1] - c.now) * 1000 - (ask.wall + sound.lead));
      suspensions = ask.suspensions;
    }
    assert.ok(sound.suspensions >= 2 && late.woken.length >= 2,
      `the output was suspended ${sound.suspensions} times, woken for ${late.woken.length} tones`);
    const worst = (values) => (values.length ? Math.max(...values).toFixed(1) : '-');
    figure(`tones: ${heard.length}; after a silence ${late.running.length} with the output ` +
      `kept running, at worst ${worst(late.running)} ms late, and ${late.woken.length} the first ` +
      `after a suspension (${sound.suspensions} in all), at worst ${worst(late.woken)} ms late; ` +
      `resumes took ${sound.slowestResume.toFixed(1)} ms at most`);
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

// Phones of other sizes, each way, with their keyboard down and up (the third one also shows
// the page from 120 px down then, as some do to keep the input in view); a host's page of a
// two-screen game, whose line above the picture holds what it says and its link to copy; and
// the end of the program.
const kPhones = [
  ['small', { width: 360, height: 640 }, 260, 0],
  ['tall', { width: 412, height: 915 }, 300, 0],
  ['wide', { width: 390, height: 844 }, 290, 120],
];

test('every button fits a finger on phones of every size, held either way', async () => {
  const { page, errors } = await openPhone();
  try {
    await page.waitForFunction(() => Doviv.display.frames > 0);
    const cases = [];
    for (const [name, upright, keyboard, top] of kPhones) {
      const sideways = { width: upright.height, height: upright.width };
      cases.push([name, upright, 0, 0], [`${name} sideways`, sideways, 0, 0]);
      cases.push([`${name}, the keyboard up`, upright, keyboard, top],
        [`${name} sideways, the keyboard up`, sideways, Math.round(keyboard * 0.75), 0]);
    }
    const measure = async (tag, scrolls = () => false) => {
      for (const [name, viewport, keyboard, top] of cases) {
        await page.evaluate(() => document.activeElement.blur());
        await hold(page, viewport);
        if (keyboard) {
          await page.focus('#phonekeys');
          await hold(page, viewport, keyboard, top);
        }
        const fit = await expectFits(page, `${name}${tag}`, { scrolls: scrolls(viewport, keyboard) });
        assert.equal(fit.typing, keyboard > 0, `${name}${tag}`);
      }
    };
    await measure('');
    await page.evaluate(() => {
      const $ = (id) => document.getElementById(id);
      Doviv.link.say('Envoyez ce lien à votre invité : la partie l\u2019attend pour jouer le NORD.');
      $('linktext').value = `${location.origin}/#room=${'0'.repeat(32)}&guest=${'A'.repeat(40)}`;
      for (const id of ['linktext', 'copy']) $(id).hidden = false;
      $('twoscreens').hidden = true;
    });
    // A phone held sideways with its keyboard up has 165 to 190 px left: there the picture, the
    // line and the link may leave no room for the bar's row.
    await measure(', two screens', (viewport, keyboard) =>
      (keyboard && viewport.width > viewport.height ? 'may' : false));
    // The end of the program: the line that says so and its "Rejouer" instead of the bar.
    await page.evaluate(() => Doviv.page.end(0));
    cases.splice(0, cases.length, ...cases.filter(([, , keyboard]) => !keyboard));
    await measure(', the game over');
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});

// The processor time of this browser's processes over a stretch, in % of one core (the
// processes that end meanwhile left out).
function processes() {
  const ticks = new Map();
  const children = new Map();
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const parent = Number(fields[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
      ticks.set(Number(entry), Number(fields[11]) + Number(fields[12]));
    } catch {
      // Gone meanwhile.
    }
  }
  const ours = new Map();
  const add = (pid) => {
    for (const child of children.get(pid) || []) {
      ours.set(child, ticks.get(child));
      add(child);
    }
  };
  add(process.pid);
  return ours;
}
async function processorOver(ms) {
  const ticksPerSecond = 100;
  const from = processes();
  const started = performance.now();
  await new Promise((resolve) => setTimeout(resolve, ms));
  let ticks = 0;
  for (const [pid, now] of processes()) ticks += now - (from.get(pid) ?? 0);
  return (ticks / ticksPerSecond / ((performance.now() - started) / 1000)) * 100;
}

test('an idle page suspends its audio output', async () => {
  const { page, errors } = await openPhone();
  try {
    await page.waitForFunction(() => Doviv.display.frames > 0);
    // The sound starts with the first tap; at the next prompt no tone comes.
    await page.evaluate(() => { Doviv.sound.idleMs = 3600e3; });
    const at = await pagePoint(page, ...tapPoint('line'));
    await page.touchscreen.tap(at.x, at.y);
    await page.waitForFunction(() => Doviv.sound.context?.state === 'running');
    const running = await processorOver(1500);
    assert.equal(await page.evaluate(() => Doviv.sound.context.state), 'running');
    await page.evaluate(() => {
      Doviv.sound.idleMs = 100;
      Doviv.sound.idleCheck();
    });
    await page.waitForFunction(() => Doviv.sound.context.state === 'suspended');
    const suspended = await processorOver(1500);
    figure(`the browser's processes at a prompt: ${running.toFixed(2)}% of one core with the ` +
      `audio output running, ${suspended.toFixed(2)}% with it suspended`);
    // A tone asked for while it is suspended (no key before it) wakes it: it keeps its length,
    // and starts as late as the resume took beyond the speaker's lead.
    const woken = await page.evaluate(async () => {
      const sound = Doviv.sound;
      const from = window.__audioCalls.length;
      const asked = performance.now();
      sound.start(440);
      sound.advance(50);
      sound.stop();
      while (sound.state !== 'running') await new Promise((r) => setTimeout(r, 5));
      const calls = window.__audioCalls.slice(from);
      const start = calls.find((c) => c.param === 'frequency');
      return { calls, late: start.wall + (start.args[1] - start.now) * 1000 -
        (asked + sound.kLatency * 1000), resume: sound.slowestResumeMs };
    });
    assert.deepEqual(scheduledTones(woken.calls).map((t) => [t.hertz, t.length.toFixed(6)]),
      [[440, '0.050000']]);
    figure(`a tone that wakes the suspended output itself: ${woken.late.toFixed(1)} ms late ` +
      `(the resume took ${woken.resume.toFixed(1)} ms)`);
    // The next tap wakes it, before the game answers.
    await page.waitForFunction(() => {
      Doviv.sound.idleCheck();  // once the tone is over
      return Doviv.sound.context.state === 'suspended';
    });
    await page.touchscreen.tap(at.x, at.y);
    await page.waitForFunction(() => Doviv.sound.context.state === 'running');
    assert.deepEqual(errors, []);
  } finally {
    await page.close();
  }
});
