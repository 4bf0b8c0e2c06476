// The browser build in Debian's chromium: the real-window session of the e2e suite played in
// the page and checked screen by screen against the headless driver, the tones against its
// trace, the processor at a prompt, the end of the program, and the page on a phone.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  expectScreen, figure, gzippedSizes, instrument, launch, pagePoint, pageHelpers, reference,
  scheduledTones, serve, tapPoint, tracedTones,
} from './support.mjs';

// The computer's moves are drawn from the seed, which the page takes from its address too.
const kSeed = 7;

// South is PAUL, North the computer at level 5, PAUL starts: the session of the window test.
// Each Z is a key the move entry ignores, so that the headless shot shows the entry's prompt.
const kSession =
  'shot:rules1 Space shot:rules2 Space shot:rules3 Space shot:rules4 Space shot:rules5 Space ' +
  'shot:south "PAUL" Enter shot:north 5 shot:starts S ' +
  '@20000 Z shot:move1 Right Enter ' +
  '@60000 Z shot:move3 Left Enter P shot:params Space @66000 A shot:confirm O ' +
  'shot:result Space shot:choice Q shot:closing Space';

let server;
before(async () => {
  server = await serve();
});
after(() => server.close());

async function openGame(browser, options = {}) {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  await page.addInitScript(instrument);
  await page.addInitScript(pageHelpers);
  await page.goto(`${server.url}?seed=${options.seed ?? kSeed}`);
  return { page, errors };
}

test('the build is small', () => {
  const sizes = gzippedSizes();
  const total = Object.values(sizes).reduce((a, b) => a + b, 0);
  figure(`gzipped: ${Object.entries(sizes).map(([f, n]) => `${f} ${n} B`).join(', ')}; ` +
    `total ${total} B`);
  assert.deepEqual(Object.keys(sizes).sort(), ['doviv.js', 'doviv.wasm', 'index.html']);
  assert.ok(total < 80 * 1024, `${total} bytes gzipped`);
});

test('a session against the computer plays as in the window', async () => {
  const ref = reference('session', kSession, kSeed);
  const browser = await launch({ viewport: { width: 1280, height: 1024 } });
  try {
    const { page, errors } = await openGame(browser);
    const press = async (keys) => {
      for (const k of keys.split(' ')) await page.keyboard.press(k);
    };

    await expectScreen(page, ref, 'rules1');
    const first = await page.evaluate(() => ({
      frame: Doviv.display.firstFrameMs,
      load: performance.getEntriesByType('navigation')[0].loadEventEnd,
    }));
    figure(`first frame ${first.frame.toFixed(1)} ms after navigation (load event ended at ` +
      `${first.load.toFixed(1)} ms)`);
    assert.equal(await page.evaluate(() => window.__screenMismatches()), 0,
      'the canvas on screen shows the page sharply scaled');

    // At a prompt the game waits on a promise: no timer, no animation frame, no work.
    const cdp = await browser.context.newCDPSession(page);
    await cdp.send('Performance.enable');
    const metric = async () => {
      const { metrics } = await cdp.send('Performance.getMetrics');
      return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
    };
    const timersBefore = await page.evaluate(() => ({ ...window.__timers }));
    const m0 = await metric();
    await new Promise((r) => setTimeout(r, 1500));
    const m1 = await metric();
    const timersAfter = await page.evaluate(() => ({ ...window.__timers }));
    const busy = (m1.TaskDuration - m0.TaskDuration) / (m1.Timestamp - m0.Timestamp);
    figure(`processor at the rules prompt: ${(busy * 100).toFixed(2)}% of one core ` +
      `(script ${((m1.ScriptDuration - m0.ScriptDuration) * 1000).toFixed(1)} ms in ` +
      `${(m1.Timestamp - m0.Timestamp).toFixed(2)} s)`);
    assert.deepEqual(timersAfter, timersBefore, 'nothing is scheduled while a key is awaited');

    for (let rule = 1; rule <= 5; ++rule) {
      await expectScreen(page, ref, `rules${rule}`);
      await press('Space');
    }
    await expectScreen(page, ref, 'south');
    await page.keyboard.type('PAUL');
    await press('Enter');
    await expectScreen(page, ref, 'north');
    await press('5');
    await expectScreen(page, ref, 'starts');
    await press('s');
    await expectScreen(page, ref, 'move1');
    await press('ArrowRight Enter');
    // The computer answers; PAUL's second move, then P typed during its sowing opens the
    // parameters screen at the next turn.
    await expectScreen(page, ref, 'move3', { timeout: 40000 });
    await press('ArrowLeft Enter p');
    await expectScreen(page, ref, 'params');
    const callsBefore = await page.evaluate(() => window.__audioCalls.length);
    await press('Space');
    // An A typed once the computer plays (its choice sounds: leaving the parameters, which
    // drops the keys typed ahead, is over) waits through its move for the next poll.
    await page.waitForFunction((n) => window.__audioCalls.length > n, callsBefore,
      { polling: 20 });
    await press('a');
    await expectScreen(page, ref, 'confirm', { timeout: 40000 });
    await press('o');
    await expectScreen(page, ref, 'result');
    await press('Space');
    await expectScreen(page, ref, 'choice');
    await press('q');
    await expectScreen(page, ref, 'closing');
    await press('Space');

    // The end: the last screen stays, with a line under it and a way to play again.
    await page.locator('#over').waitFor({ state: 'visible' });
    assert.match(await page.locator('#over').innerText(), /terminé.*Rejouer/s);
    assert.equal(await page.locator('#bar').isVisible(), false, 'the buttons are gone');
    assert.equal(await page.evaluate(() => window.__mismatches('closing')), 0);

    // Every tone the trace names was put on the oscillator, at its frequency and for its
    // length to the sample.
    const rate = await page.evaluate(() => Doviv.sound.context.sampleRate);
    const heard = scheduledTones(await page.evaluate(() => window.__audioCalls));
    const traced = tracedTones(ref.events);
    figure(`tones: ${heard.length} scheduled, ${traced.length} traced; first: ` +
      heard.slice(0, 6).map((t) => `${t.hertz} Hz ${(t.length * 1000).toFixed(2)} ms`)
        .join(', '));
    assert.ok(traced.length > 10);
    assert.equal(heard.length, traced.length);
    for (let i = 0; i < traced.length; ++i) {
      assert.equal(heard[i].hertz, traced[i].hertz, `tone ${i}`);
      assert.ok(Math.abs(heard[i].length - traced[i].length) < 1 / rate,
        `tone ${i}: ${heard[i].length} s scheduled, ${traced[i].length} s traced`);
    }

    // Playing again is a new run from the start.
    await page.click('#over a');
    await expectScreen(page, ref, 'rules1');
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
  }
});

// Keys as the window maps them: by character through the code page, extended keys as 0 and
// the scan code, the key under Escape as 253 by its place; the browser's own keys left alone.
const kKeyCases = [
  [{ key: 'a', code: 'KeyQ' }, [97]],
  [{ key: 'A', code: 'KeyA', shiftKey: true }, [65]],
  [{ key: 'é', code: 'Digit2' }, [130]],
  [{ key: '@', code: 'Digit0', ctrlKey: true, altKey: true }, [64]],  // AltGr on Windows
  [{ key: '€', code: 'KeyE' }, []],  // not in the code page
  [{ key: '²', code: 'Backquote' }, [253]],
  [{ key: '`', code: 'Backquote' }, [253]],
  [{ key: '@', code: 'IntlBackslash' }, [253]],
  [{ key: 'F1', code: 'F1' }, [0, 59]],
  [{ key: 'F7', code: 'F7' }, [0, 65]],
  [{ key: 'F10', code: 'F10' }, [0, 68]],
  [{ key: 'ArrowLeft', code: 'ArrowLeft' }, [0, 75]],
  [{ key: 'ArrowRight', code: 'Numpad6' }, [0, 77]],
  [{ key: 'ArrowDown', code: 'ArrowDown' }, [0, 80]],
  [{ key: 'End', code: 'End' }, [0, 79]],
  [{ key: 'Delete', code: 'NumpadDecimal' }, [0, 83]],
  [{ key: '4', code: 'Numpad4' }, [52]],
  [{ key: 'Enter', code: 'Enter' }, [13]],
  [{ key: 'Enter', code: 'NumpadEnter' }, [13]],
  [{ key: 'Enter', code: 'Enter', altKey: true }, 'fullscreen'],
  [{ key: 'Backspace', code: 'Backspace' }, [8]],
  [{ key: 'Escape', code: 'Escape' }, [27]],
  [{ key: 'Tab', code: 'Tab' }, null],  // the browser's: the focus goes to the next control
  [{ key: 'Tab', code: 'Tab', shiftKey: true }, null],
  [{ key: ' ', code: 'Space' }, [32]],
  [{ key: 'c', code: 'KeyC', ctrlKey: true }, [3]],
  [{ key: 'A', code: 'KeyA', ctrlKey: true, shiftKey: true }, [1]],
  [{ key: 'ArrowLeft', code: 'ArrowLeft', altKey: true }, [0, 75]],
  [{ key: 'F5', code: 'F5' }, null],
  [{ key: 'F11', code: 'F11' }, null],
  [{ key: 'F12', code: 'F12' }, null],
  [{ key: 'r', code: 'KeyR', ctrlKey: true }, null],
  [{ key: 'w', code: 'KeyW', ctrlKey: true }, null],
  [{ key: 't', code: 'KeyT', ctrlKey: true }, null],
  [{ key: 'l', code: 'KeyL', ctrlKey: true }, null],
  [{ key: 'I', code: 'KeyI', ctrlKey: true, shiftKey: true }, null],
  [{ key: 'v', code: 'KeyV', metaKey: true }, null],
  [{ key: 'Shift', code: 'ShiftLeft', shiftKey: true }, null],
  [{ key: 'Dead', code: 'BracketLeft' }, null],
  [{ key: 'Unidentified', code: '', keyCode: 229 }, null],
];

test('keys map to the codes of the window, and the browser keeps its own', async () => {
  const ref = reference('keys', 'shot:rules1 tap:line shot:rules2', kSeed);
  const browser = await launch({ viewport: { width: 1024, height: 800 } });
  try {
    const { page, errors } = await openGame(browser);
    await expectScreen(page, ref, 'rules1');
    const got = await page.evaluate((cases) => cases.map(([e]) => {
      const codes = Doviv.keyboard.codesFor({ keyCode: 0, ...e });
      if (!Array.isArray(codes)) return codes;
      return codes.map((c) => (typeof c === 'string' ? Module._webCodeForChar(c.codePointAt(0)) : c))
        .filter((c) => c >= 0);
    }), kKeyCases);
    kKeyCases.forEach(([e, want], i) => assert.deepEqual(got[i], want, JSON.stringify(e)));

    // Dispatched for real, a browser key keeps its default action and the others lose it.
    const prevented = await page.evaluate((cases) => cases.map(([e]) => {
      const event = new KeyboardEvent('keydown', { ...e, bubbles: true, cancelable: true });
      document.body.dispatchEvent(event);
      return event.defaultPrevented;
    }), [[{ key: 'F5', code: 'F5' }], [{ key: 'r', code: 'KeyR', ctrlKey: true }],
      [{ key: 'z', code: 'KeyZ' }], [{ key: 'F1', code: 'F1' }]]);
    assert.deepEqual(prevented, [false, false, true, true]);

    // Alt+Enter toggles full screen and types nothing: the rules prompt is still there.
    await page.keyboard.press('Alt+Enter');
    await page.waitForFunction(() => document.fullscreenElement !== null);
    await page.keyboard.press('Alt+Enter');
    await page.waitForFunction(() => document.fullscreenElement === null);
    await page.click('#bar [data-key=fullscreen]');
    await page.waitForFunction(() => document.fullscreenElement !== null);
    await expectScreen(page, ref, 'rules1');
    assert.equal(await page.evaluate(() => Doviv.keyboard.count()), 0);

    // A click on the title or on a pit is nothing at a SPACE prompt; on the message line it
    // is the SPACE.
    for (const [x, y] of [[320, 100], tapPoint('C'), tapPoint('line')]) {
      const at = await pagePoint(page, x, y);
      await page.mouse.click(at.x, at.y);
    }
    await expectScreen(page, ref, 'rules2');
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
  }
});
