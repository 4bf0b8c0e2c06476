// Accented letters reach a name by every way a browser delivers a letter: a key whose key is
// the letter, a dead key and then the letter, an input method's composed text and text
// inserted without a key; on the canvas and on the phone's own keyboard. Each name typed is
// checked against the headless driver's screen of the same name; a letter code page 437
// lacks is dropped.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { expectScreen, launch, pageHelpers, reference, serve } from './support.mjs';

const kSeed = 3;
// South's prompt, then each name the cases type, each cleared by Backspace.
const kNames = { helene: 'HéLèNE', jerome: 'JéRôME', noel: 'NOëL', benoit: 'BENOîT',
  cava: 'ÇAVAOK', dipe: 'DIPE' };
const kScript = 'Space Space Space Space Space shot:south ' +
  Object.entries(kNames).map(([shot, name]) => `"${name}" shot:${shot} Backspace shot:cleared`).join(' ');

let server;
let browser;
let page;
let cdp;
let ref;
before(async () => {
  server = await serve();
  ref = reference('accents', kScript, kSeed);
  browser = await launch({ viewport: { width: 1024, height: 800 } });
  page = await browser.context.newPage();
  await page.addInitScript(pageHelpers);
  await page.goto(`${server.url}?seed=${kSeed}`);
  cdp = await browser.context.newCDPSession(page);
  for (let i = 0; i < 5; ++i) await page.keyboard.press('Space');
  await expectScreen(page, ref, 'south');
});
after(async () => {
  await browser?.close();
  server?.close();
});

const send = (type, fields) => cdp.send('Input.dispatchKeyEvent', { type, ...fields });
// A key that types its letter, as a layout with that letter on a key sends it.
async function letterKeys(text) {
  for (const ch of text) {
    await send('keyDown', { key: ch, text: ch, unmodifiedText: ch });
    await send('keyUp', { key: ch });
  }
}
// A dead key, then the letter it composes with the next key (Windows and Linux browsers).
async function deadKey(composed, base) {
  await send('rawKeyDown', { key: 'Dead', code: 'BracketLeft', windowsVirtualKeyCode: 221 });
  await send('keyUp', { key: 'Dead', code: 'BracketLeft', windowsVirtualKeyCode: 221 });
  await send('keyDown', { key: composed, text: composed, code: `Key${base.toUpperCase()}`,
    windowsVirtualKeyCode: base.toUpperCase().charCodeAt(0) });
  await send('keyUp', { key: base, code: `Key${base.toUpperCase()}`,
    windowsVirtualKeyCode: base.toUpperCase().charCodeAt(0) });
}
// An input method's text: each step a composition update behind key code 229, then the
// committed text.
async function compose(steps, committed) {
  for (const text of steps) {
    await send('rawKeyDown', { key: 'Unidentified', windowsVirtualKeyCode: 229 });
    await cdp.send('Input.imeSetComposition', { text, selectionStart: [...text].length,
      selectionEnd: [...text].length });
    await send('keyUp', { key: 'Unidentified', windowsVirtualKeyCode: 229 });
  }
  await cdp.send('Input.insertText', { text: committed });
}
const insert = (text) => cdp.send('Input.insertText', { text });

// Types a name one way, checks the screen shows it as the headless driver does, clears it.
async function typed(shot, how) {
  await how();
  await expectScreen(page, ref, shot);
  await page.keyboard.press('Backspace');
  await expectScreen(page, ref, 'cleared');
}

test('on the canvas', async () => {
  // Nothing was clicked: the page's hidden input holds the focus, without a phone's keyboard.
  assert.deepEqual(await page.evaluate(() => [document.activeElement.id,
    document.activeElement.inputMode]), ['phonekeys', 'none']);
  await typed('helene', () => letterKeys('Hélène'));
  await typed('jerome', async () => {
    await letterKeys('Jér');
    await deadKey('ô', 'o');
    await letterKeys('me');
  });
  // A word composed letter by letter reaches the game once committed, and only then.
  await typed('noel', () => compose(['N', 'No', 'No\u00a8', 'Noë', 'Noël'], 'Noël'));
  // A dead key as some systems show it: its accent is composed text (^ is a letter of code
  // page 437, which a name would take) until the letter replaces it.
  await typed('benoit', async () => {
    await letterKeys('Beno');
    await compose(['^'], 'î');
    await letterKeys('t');
  });
  // The focus gone elsewhere comes back with a click on the picture.
  await page.evaluate(() => document.activeElement.blur());
  const box = await page.evaluate(() => Doviv.display.screen.getBoundingClientRect().toJSON());
  await page.mouse.click(box.left + 5, box.top + 5);
  await typed('cava', () => insert('Ça-va ok'));
  await typed('dipe', () => insert('\u0152dipe'));
});

test('on the phone\'s keyboard', async () => {
  await page.click('#bar [data-key="phone"]');
  // The phone's keyboard comes up: the input's mode is no longer none.
  assert.deepEqual(await page.evaluate(() => [document.activeElement.id,
    document.activeElement.inputMode === 'none']), ['phonekeys', false]);
  await typed('helene', () => letterKeys('Hélène'));
  await typed('jerome', async () => {
    await letterKeys('Jér');
    await deadKey('ô', 'o');
    await letterKeys('me');
  });
  // Each letter shows as it is composed; a correction at the commit types the word again.
  await typed('helene', () => compose(['H', 'He', 'Hel', 'Hele', 'Helen', 'Helene'], 'Hélène'));
  await typed('noel', () => compose(['N', 'No', 'No\u00a8', 'Noë', 'Noël'], 'Noël'));
  await typed('cava', () => insert('Ça-va ok'));
  await typed('dipe', () => insert('\u0152dipe'));
  assert.equal(await page.evaluate(() => document.getElementById('phonekeys').value), '');
});
