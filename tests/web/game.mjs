// A whole two-person game as the fault tests play it on two pages and the headless driver plays
// it with the same `guest:` keys, and the ways to drive and read those pages.
import { joinLink, openPage, typeRead } from './relay.mjs';
import { expectScreen } from './support.mjs';

export const kSeed = 3;

// PAUL (South) at the host's screen against ANNE (North) at the guest's, South starting: twelve
// moves, after which South, ruined, receives North's seeds; the result and the end prompt. Each
// Z is a key the entry ignores, typed only here, so that the shot shows the entry's prompt.
export const kGame = [
  'shot:rules1 Space Space Space Space Space shot:south "PAUL" Enter',
  'shot:north guest:"ANNE" guest:Enter shot:starts guest:s',
  '@20000 Z shot:move1 Left Left Left Enter',
  '@40000 guest:Z shot:move2 guest:Right guest:Right guest:Right guest:Enter',
  '@60000 Z shot:move3 Left Left Enter',
  '@80000 guest:Z shot:move4 guest:Right guest:Enter',
  '@100000 Z shot:move5 Left Enter',
  '@120000 guest:Z shot:move6 guest:tap:d',
  '@140000 Z shot:move7 Enter',
  '@160000 guest:Z shot:move8 guest:Right guest:Right guest:Enter',
  '@180000 Z shot:move9 Right Enter',
  '@200000 guest:Z shot:move10 guest:Right guest:Right guest:Enter',
  '@220000 Z shot:move11 Right Right Enter',
  '@240000 guest:Z shot:move12 guest:Enter',
  '@260000 guest:Z shot:ruin Space shot:result guest:Space shot:choice guest:q',
  'shot:closing Space',
].join('\n');

// The same game as steps [screen, keys, the shot both pages show after them]: the set-up, then
// one step a move, then the end.
export const kSetUp = [
  ['host', 'Space Space Space Space Space', 'south'],
  ['host', 'P A U L Enter', 'north'],
  ['guest', 'A N N E Enter', 'starts'],
  ['guest', 's', 'move1'],
];
export const kMoves = [
  ['host', 'ArrowLeft ArrowLeft ArrowLeft Enter', 'move2'],
  ['guest', 'ArrowRight ArrowRight ArrowRight Enter', 'move3'],
  ['host', 'ArrowLeft ArrowLeft Enter', 'move4'],
  ['guest', 'ArrowRight Enter', 'move5'],
  ['host', 'ArrowLeft Enter', 'move6'],
  ['guest', 'tap:d', 'move7'],
  ['host', 'Enter', 'move8'],
  ['guest', 'ArrowRight ArrowRight Enter', 'move9'],
  ['host', 'ArrowRight Enter', 'move10'],
  ['guest', 'ArrowRight ArrowRight Enter', 'move11'],
  ['host', 'ArrowRight ArrowRight Enter', 'move12'],
  ['guest', 'Enter', 'ruin'],
];
export const kEnd = [
  ['host', 'Space', 'result'],
  ['guest', 'Space', 'choice'],
  ['guest', 'q', 'closing'],
  ['host', 'Space', null],
];

// The host's page notes the number of the last update it sent (a picture carries the number
// of the update before it), so that a test can wait for a guest's screen to have shown it all;
// every page counts its WebSockets and the codes they closed with. An init script of openPage.
export function noteLink() {
  window.__lastSent = 0;
  window.__sockets = { opened: 0, closed: [] };
  const Socket = window.WebSocket;
  window.WebSocket = function (...args) {
    const ws = new Socket(...args);
    ++window.__sockets.opened;
    ws.addEventListener('close', (e) => window.__sockets.closed.push(e.code));
    return ws;
  };
  for (const name of ['CONNECTING', 'OPEN', 'CLOSING', 'CLOSED'])
    window.WebSocket[name] = Socket[name];
  window.WebSocket.prototype = Socket.prototype;
  window.addEventListener('DOMContentLoaded', () => {
    const send = Doviv.link.send.bind(Doviv.link);
    Doviv.link.send = (bytes) => {
      if (bytes[1] === 1) {  // an update
        window.__lastSent = Math.max(window.__lastSent,
          (bytes[8] | (bytes[9] << 8) | (bytes[10] << 16)) + bytes[11] * 2 ** 24);
      }
      return send(bytes);
    };
  });
}

// A host's page at hostUrl (a relay's or a proxy's address) with its room open, and the guest's
// page at guestUrl's origin (the host's by default) in it: both at the first rules screen.
export async function openGame(browser, ref, tag, opened, { hostUrl, guestUrl = null }) {
  const host = await openPage(browser, `${hostUrl}?seed=${kSeed}`, `${tag}-host`,
    { opened, scripts: [noteLink] });
  await host.click('#twoscreens');
  let link = await host.waitForFunction(() => Doviv.link.guestLink, null, { timeout: 20000 });
  if (guestUrl) link = guestUrl + link.slice(link.indexOf('#'));
  const guest = await openPage(browser, link, `${tag}-guest`, { opened, scripts: [noteLink] });
  await joinLink(guest, null, 'guest');
  await host.waitForFunction(() => Doviv.link.state === 'open', null, { timeout: 20000 });
  for (const page of [host, guest]) await expectScreen(page, ref, 'rules1');
  return { host, guest, link };
}

// Until the guest's screen has shown every update the host's page sent, and the host has
// nothing left to send: what the headless driver waits for before it types a guest's key.
export async function caughtUp(host, guest) {
  const deadline = Date.now() + 20000;
  let same = 0;
  while (same < 3) {
    if (Date.now() > deadline) throw new Error('the guest\'s screen never caught up');
    const sent = await host.evaluate(() => !Doviv.link.retryDue && window.__lastSent);
    const shown = await guest.evaluate(() => Doviv.link.lastShown);
    same = sent !== false && shown >= sent ? same + 1 : 0;
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Plays steps [screen, keys, shot] on the two pages, a guest's keys once its screen has caught
// up with the host's; after each step both canvases must show the shot.
export async function play(ref, host, guest, steps) {
  for (const [who, keys, shot] of steps) {
    const page = who === 'host' ? host : guest;
    if (page === guest) await caughtUp(host, guest);
    await typeRead(page, host, keys);
    if (shot) for (const p of [host, guest]) await expectScreen(p, ref, shot, { timeout: 60000 });
  }
}

// The host's game is over, and the guest's page says so.
export async function gameOver(host, guest) {
  await host.waitForFunction(() => !document.getElementById('over').hidden, null,
    { timeout: 20000 });
  await host.waitForFunction(() => Doviv.link.state === 'over', null, { timeout: 20000 });
  await guest.waitForFunction(() => Doviv.link.state === 'gone', null, { timeout: 20000 });
}

// Until both pages have connected again since `before` (their counts of connections, as
// { host, guest }) and say they are back in the game: the host's guest there, the guest's page
// showing the host's picture of this connection.
export async function bothBack(host, guest, before) {
  await host.waitForFunction((n) => Doviv.link.connects > n && Doviv.link.connection === 'open' &&
    Doviv.link.state === 'open', before.host, { timeout: 60000 });
  await guest.waitForFunction((n) => Doviv.link.connects > n && Doviv.link.connection === 'open' &&
    Doviv.link.state === 'open' && !Doviv.link.awaitingPicture, before.guest, { timeout: 60000 });
}

// The WebSockets a page opened and the codes of those that closed.
export function sockets(page) {
  return page.evaluate(() => window.__sockets);
}
