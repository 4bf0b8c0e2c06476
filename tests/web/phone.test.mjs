// The page on a phone, held upright and then sideways: everything in view without scrolling,
// the game played by tapping its buttons and typing on the phone's own keyboard.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import {
  expectScreen, instrument, launch, pagePoint, pageHelpers, reference, serve, tapPoint,
} from './support.mjs';

const kSeed = 7;
const kUpright = { width: 360, height: 640 };
const kSideways = { width: 640, height: 360 };
// Each Z is a key the move entry ignores, held so that the headless shot shows its prompt.
const kSession =
  'shot:rules1 tap:line shot:rules2 Space Space Space Space shot:south "PAUL" Enter ' +
  'shot:north 5 shot:starts S @20000 Z shot:move1 tap:b tap:line tap:E ' +
  '@60000 Z shot:move3 tap:E @61000 Z shot:again tap:C @90000 Z shot:move5';

let server;
before(async () => {
  server = await serve();
});
after(() => server.close());

// The canvas and every button inside the viewport, the canvas at 4:3, and no scrolling.
async function expectFits(page, viewport) {
  const layout = await page.evaluate(() => {
    const box = (el) => el.getBoundingClientRect().toJSON();
    return {
      scroll: [document.documentElement.scrollWidth, document.documentElement.scrollHeight],
      screen: box(Doviv.display.screen),
      buttons: [...document.querySelectorAll('#bar button')].map(box),
    };
  });
  assert.ok(layout.scroll[0] <= viewport.width && layout.scroll[1] <= viewport.height,
    `the page scrolls: ${layout.scroll}`);
  for (const b of [layout.screen, ...layout.buttons]) {
    assert.ok(b.left >= -0.5 && b.top >= -0.5 && b.right <= viewport.width + 0.5 &&
      b.bottom <= viewport.height + 0.5, `out of view: ${JSON.stringify(b)}`);
  }
  assert.ok(Math.abs(layout.screen.width * 3 - layout.screen.height * 4) < 4, 'not 4:3');
  assert.ok(layout.screen.width >= viewport.width * 0.6 || layout.screen.height >=
    viewport.height * 0.6, `the screen is small: ${layout.screen.width}x${layout.screen.height}`);
  assert.equal(await page.evaluate(() => window.__screenMismatches()), 0, 'not sharply scaled');
}

test('a phone plays by taps and its own keyboard, held either way', async () => {
  const ref = reference('phone', kSession, kSeed);
  const browser = await launch({
    viewport: kUpright, isMobile: true, hasTouch: true, deviceScaleFactor: 2,
  });
  try {
    const page = await browser.context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.addInitScript(instrument);
    await page.addInitScript(pageHelpers);
    await page.goto(`${server.url}?seed=${kSeed}`);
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
    await expectFits(page, kUpright);
    await touch('line');
    await expectScreen(page, ref, 'rules2');
    await tap('32', '32', '32', '32');
    await expectScreen(page, ref, 'south');

    // The phone's keyboard types into a hidden input; what it inserts reaches the game.
    await tap('phone');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'phonekeys');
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
    await tap('13');
    await expectScreen(page, ref, 'north');
    await page.keyboard.insertText('5');
    await expectScreen(page, ref, 'starts');
    await tap('S');
    await expectScreen(page, ref, 'move1');

    // Turned sideways in the middle of a move. A tap on North's row or on the message line
    // does nothing there; one on a pit of South's plays it.
    await page.setViewportSize(kSideways);
    await page.waitForFunction(([w, h]) => innerWidth === w && innerHeight === h,
      [kSideways.width, kSideways.height]);
    await expectFits(page, kSideways);
    await touch('b', 'line', 'E');
    await expectScreen(page, ref, 'move3', { timeout: 40000 });
    // E is empty by now: the entry asks again, and the next tap plays C.
    await touch('E');
    await page.waitForFunction(() => Doviv.keyboard.waiter !== null && !Doviv.keyboard.count());
    await expectScreen(page, ref, 'again');
    await touch('C');
    await expectScreen(page, ref, 'move5', { timeout: 40000 });
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
  }
});
