// The page's language: the browser's (navigator.languages), ?lang= in the address over it,
// and the switch on the page; the game's pictures and the page's own words both follow it.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { expectScreen, launch, pageHelpers, reference, serve } from './support.mjs';

const kSeed = 7;
const kFirst = 'shot:rules1 Space shot:rules2';

let server;
let browser;
before(async () => {
  server = await serve();
  browser = await launch({ locale: 'en-GB', viewport: { width: 1024, height: 800 } });
});
after(async () => {
  await browser.close();
  server.close();
});

// The words the page shows, as a player or a screen reader meets them.
const words = (page) => page.evaluate(() => ({
  lang: document.documentElement.lang,
  twoScreens: document.getElementById('twoscreens').textContent,
  mute: document.getElementById('mute').textContent,
  enter: document.querySelector('#bar button[data-key="13"]').textContent,
  yes: document.querySelector('#bar button[data-key="O"]').textContent,
  left: document.querySelector('#bar button[data-key="0 75"]').getAttribute('aria-label'),
  over: document.getElementById('overtext').textContent,
  switches: Array.from(document.querySelectorAll('#net button[id^="lang-"]'))
    .map((b) => `${b.id}:${b.textContent}`),
}));

test('the browser\'s language, ?lang= over it, and the switch', async () => {
  const english = reference('language-en', kFirst, kSeed, { language: 'en' });
  const french = reference('language-fr', kFirst, kSeed);
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.addInitScript(pageHelpers);

  // An English browser: the game and the page in English, a switch to French.
  await page.goto(`${server.url}?seed=${kSeed}`);
  await expectScreen(page, english, 'rules1');
  assert.deepEqual(await words(page), {
    lang: 'en', twoScreens: 'Play on two screens', mute: 'Sound off', enter: 'Enter', yes: 'Y',
    left: 'Left arrow', over: 'The game is over.', switches: ['lang-fr:Français'],
  });
  // Its own words follow the game's state too.
  await page.click('#mute');
  assert.equal(await page.evaluate(() => document.getElementById('mute').textContent), 'Sound on');

  // The switch starts the page again in French, which its address now asks for.
  await Promise.all([page.waitForNavigation(), page.click('#lang-fr')]);
  assert.equal(new URL(page.url()).searchParams.get('lang'), 'fr');
  assert.equal(new URL(page.url()).searchParams.get('seed'), String(kSeed));
  await expectScreen(page, french, 'rules1');
  await page.keyboard.press('Space');
  await expectScreen(page, french, 'rules2');
  assert.deepEqual(await words(page), {
    lang: 'fr', twoScreens: 'Jouer à deux écrans', mute: 'Couper le son', enter: 'Entrée',
    yes: 'O', left: 'Flèche gauche', over: 'Le jeu est terminé.', switches: ['lang-en:English'],
  });

  // A language the game does not have: the browser's is taken. (A fresh game: the one begun
  // here would be offered to resume.)
  await page.evaluate(() => localStorage.removeItem('doviv-journal'));
  await page.goto(`${server.url}?seed=${kSeed}&lang=xx`);
  await expectScreen(page, english, 'rules1');
  assert.deepEqual(errors, []);
  await page.close();
});
