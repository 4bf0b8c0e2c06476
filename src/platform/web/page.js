// The page around the game: the canvas, the keyboard buffer, the speaker, the clock and the
// controls, and the two-screen link. The backend (web_platform.cpp, host_link.cpp,
// guest_terminal.cpp) calls into Doviv; each part stands alone.
var Doviv = (function () {
  const kWidth = 640;
  const kHeight = 350;
  const $ = (id) => document.getElementById(id);

  // The visible page: put on a 640x350 canvas, blown up by whole factors without smoothing,
  // then scaled once, smoothly, to the 4:3 area the page gives it.
  const display = {
    base: null,
    sharp: null,
    screen: null,
    firstFrameMs: 0,
    frames: 0,

    open() {
      this.screen = $('screen');
      this.base = document.createElement('canvas');
      this.base.width = kWidth;
      this.base.height = kHeight;
      this.sharp = document.createElement('canvas');
      new ResizeObserver(() => this.fit()).observe($('stage'));
      this.fit();
    },
    present(pointer) {
      const bytes = new Uint8ClampedArray(HEAPU8.buffer, pointer, kWidth * kHeight * 4);
      this.base.getContext('2d').putImageData(new ImageData(bytes, kWidth, kHeight), 0, 0);
      if (this.frames++ === 0) this.firstFrameMs = performance.now();
      this.draw();
    },
    fit() {
      const area = $('stage').getBoundingClientRect();
      const w = Math.floor(Math.min(area.width, (area.height * 4) / 3));
      const h = Math.floor((w * 3) / 4);
      this.screen.style.width = w + 'px';
      this.screen.style.height = h + 'px';
      const ratio = window.devicePixelRatio || 1;
      this.screen.width = Math.max(1, Math.round(w * ratio));
      this.screen.height = Math.max(1, Math.round(h * ratio));
      this.draw();
    },
    draw() {
      if (!this.frames) return;
      const out = this.screen;
      const kx = Math.max(1, Math.ceil(out.width / kWidth));
      const ky = Math.max(1, Math.ceil(out.height / kHeight));
      if (this.sharp.width !== kx * kWidth || this.sharp.height !== ky * kHeight) {
        this.sharp.width = kx * kWidth;
        this.sharp.height = ky * kHeight;
      }
      const s = this.sharp.getContext('2d');
      s.imageSmoothingEnabled = false;
      s.drawImage(this.base, 0, 0, this.sharp.width, this.sharp.height);
      const c = out.getContext('2d');
      c.imageSmoothingEnabled = true;
      c.drawImage(this.sharp, 0, 0, out.width, out.height);
    },
  };

  // The keyboard buffer as the DOS game saw it: codes 0..255, an extended key as 0 and its
  // scan code; a tap as 256 + what it was on. Characters wait as text until the game's code
  // page table is loaded.
  const kExtended = {
    ArrowLeft: 75, ArrowRight: 77, ArrowUp: 72, ArrowDown: 80, Home: 71, End: 79,
    PageUp: 73, PageDown: 81, Insert: 82, Delete: 83,
  };
  const kPlain = { Enter: 13, Backspace: 8, Escape: 27, Tab: 9 };
  // Left to the browser: reload, full screen, the developer tools, tabs and the address bar.
  const kBrowserKeys = ['F5', 'F11', 'F12'];
  const kBrowserCtrlLetters = 'rwtl';
  // Keys that only shape the next one, left alone so that accents still compose.
  const kShapingKeys = ['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'CapsLock', 'NumLock',
                        'Dead', 'Compose', 'Process', 'Unidentified', 'OS', 'ScrollLock'];
  const keyboard = {
    buffer: [],
    waiter: null,
    ready: false,
    kLimit: 256,

    count() { return this.buffer.length; },
    pop() { return this.buffer.shift(); },
    next() {
      return new Promise((resolve) => { this.waiter = resolve; });
    },
    push(code) {
      if (typeof code === 'string') {
        if (!this.ready) return this.buffer.push(code);
        code = Module._webCodeForChar(code.codePointAt(0));
        if (code < 0) return;
      }
      // On a page that watches the host's game, keys and taps go to the host.
      if (link.fromLink) return link.key(code);
      this.deliver(code);
    },
    // A guest's key or tap, with the number of the update its screen showed.
    pushGuest(code, shown) {
      if (!page.ended) this.deliver(code + 512 + shown * 1024);
    },
    deliver(code) {
      if (this.waiter) {
        const resolve = this.waiter;
        this.waiter = null;
        resolve(code);
      } else if (this.buffer.length < this.kLimit) {
        this.buffer.push(code);
      }
    },
    pushAll(codes) { for (const c of codes) this.push(c); },
    // Once the game's tables are there, characters typed early get their codes.
    start() {
      this.ready = true;
      const early = this.buffer;
      this.buffer = [];
      this.pushAll(early);
    },
    pushText(text) { for (const ch of text) this.push(ch === '\n' ? 13 : ch); },

    // What a key press gives: codes to buffer, 'fullscreen', or null for the browser's keys.
    codesFor(e) {
      const key = e.key;
      if (e.isComposing || e.keyCode === 229 || kShapingKeys.includes(key)) return null;
      if (e.metaKey || kBrowserKeys.includes(key)) return null;
      const letter = key.length === 1 ? key.toLowerCase() : '';
      if (e.ctrlKey && !e.altKey) {
        if (kBrowserCtrlLetters.includes(letter) && letter) return null;
        if (letter === 'i' && e.shiftKey) return null;
      }
      // The key under Escape is the ² key of the French keyboard, by its place on any layout.
      if (e.code === 'Backquote' || e.code === 'IntlBackslash') return [253];
      const f = /^F([1-9]|10)$/.exec(key);
      if (f) return [0, 58 + Number(f[1])];
      if (key === 'Enter' && e.altKey) return 'fullscreen';
      if (key in kPlain) return [kPlain[key]];
      if (key in kExtended) return [0, kExtended[key]];
      if (e.ctrlKey && !e.altKey) {
        return letter >= 'a' && letter <= 'z' ? [letter.charCodeAt(0) - 96] : [];
      }
      if ([...key].length === 1) return [key];
      return [];
    },
    onKeyDown(e) {
      sound.unlock();
      if (page.ended || e.target === $('linktext')) return;
      const codes = keyboard.codesFor(e);
      if (codes === null) return;
      e.preventDefault();
      if (codes === 'fullscreen') page.toggleFullscreen();
      else keyboard.pushAll(codes);
    },
  };

  // The phone's own keyboard, raised by a hidden input: its keys come as text edits (most
  // send key code 229), so what the input gained or lost since the last edit is typed.
  const phoneKeys = {
    input: null,
    text: '',

    open() {
      this.input = $('phonekeys');
      this.input.addEventListener('beforeinput', (e) => {
        if (e.inputType === 'insertLineBreak' || e.inputType === 'insertParagraph') {
          e.preventDefault();
          keyboard.push(13);
        }
      });
      this.input.addEventListener('input', (e) => this.sync(!e.isComposing));
      this.input.addEventListener('compositionend', () => this.sync(true));
    },
    // Types what the input gained or lost; once a word is done the input is emptied again.
    sync(wordDone) {
      sound.unlock();
      const now = [...this.input.value];
      const before = [...this.text];
      let same = 0;
      while (same < now.length && same < before.length && now[same] === before[same]) ++same;
      if (!page.ended) {
        for (let i = same; i < before.length; ++i) keyboard.push(8);
        keyboard.pushText(now.slice(same).join(''));
      }
      this.text = this.input.value;
      if (wordDone) this.input.value = this.text = '';
    },
    raise() {
      this.input.value = this.text = '';
      this.input.focus();
    },
  };

  // Clicks and taps on the picture: the game pixel under them, and what the game has there
  // (a pit or the message line) goes into the buffer with the keys; elsewhere nothing.
  const pointer = {
    open() {
      display.screen.addEventListener('pointerdown', (e) => {
        sound.unlock();
        if (page.ended || !e.isPrimary || e.button !== 0) return;
        e.preventDefault();
        const box = display.screen.getBoundingClientRect();
        const x = Math.floor(((e.clientX - box.left) * kWidth) / box.width);
        const y = Math.floor(((e.clientY - box.top) * kHeight) / box.height);
        if (!keyboard.ready || x < 0 || y < 0 || x >= kWidth || y >= kHeight) return;
        const target = Module._webTapTarget(x, y);
        if (target > 0) keyboard.push(256 + target);
      });
    },
  };

  // The PC speaker: one square-wave oscillator, its gain ramped up and down in a millisecond.
  // Tones are placed on the audio clock by the game's own delays, so each lasts exactly what
  // the delays between its start and its stop add up to.
  const sound = {
    context: null,
    oscillator: null,
    gain: null,
    muted: false,     // this page's own mute button: the game's sound setting is not touched
    cursor: 0,        // where the game stands on the audio clock, in seconds
    sounding: false,
    startedAt: 0,
    stoppedAt: -1,
    kVolume: 0.12,
    kRamp: 0.001,
    kLatency: 0.03,
    kShortest: 0.010, // a tone stopped at once still sounds this long, as in the window

    // Browsers allow sound only from a key or a tap: the first one starts it.
    unlock() {
      if (this.context) {
        if (this.context.state === 'suspended') this.context.resume();
        return;
      }
      const Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return;
      this.context = new Context();
      this.oscillator = this.context.createOscillator();
      this.oscillator.type = 'square';
      this.gain = this.context.createGain();
      this.gain.gain.value = 0;
      this.oscillator.connect(this.gain);
      if (!this.muted) this.gain.connect(this.context.destination);
      this.oscillator.start();
      this.cursor = this.context.currentTime + this.kLatency;
    },
    start(hertz) {
      if (!this.context) return;
      let at = this.cursor;
      if (!this.sounding) {
        // After a silence the game may have fallen behind the audio clock: catch up.
        at = Math.max(at, this.context.currentTime + this.kLatency, this.stoppedAt + this.kRamp);
        this.cursor = at;
      }
      this.startAt(hertz, at);
    },
    stop() {
      if (this.context) this.stopAt(this.cursor);
    },
    // A tone from `at` (seconds on the audio clock) until the next stop.
    startAt(hertz, at) {
      if (!this.sounding) {
        at = Math.max(at, this.stoppedAt + this.kRamp);
        this.gain.gain.setValueAtTime(0, at);
        this.gain.gain.linearRampToValueAtTime(this.kVolume, at + this.kRamp);
      }
      this.oscillator.frequency.setValueAtTime(hertz, at);
      this.sounding = true;
      this.startedAt = at;
    },
    stopAt(at) {
      if (!this.sounding) return;
      at = Math.max(at, this.startedAt + this.kShortest);
      this.gain.gain.setValueAtTime(this.kVolume, at);
      this.gain.gain.linearRampToValueAtTime(0, at + this.kRamp);
      this.sounding = false;
      this.stoppedAt = at;
    },
    advance(ms) { this.cursor += ms / 1000; },
    mute(on) {
      this.muted = on;
      if (!this.gain) return;
      if (on) this.gain.disconnect();
      else this.gain.connect(this.context.destination);
    },
  };

  // Timers that a hidden page does not slow: a two-screen game keeps its pace while its
  // page is behind another tab (browsers hold a hidden page's own timers to about one a
  // second, not a worker's). Until start(), the page's own timers.
  const ticker = {
    worker: null,
    waiting: new Map(),
    nextId: 1,

    start() {
      if (this.worker || typeof Worker === 'undefined') return;
      try {
        const source = 'onmessage = (e) => setTimeout(() => postMessage(e.data), e.data.ms);';
        this.worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
      } catch (e) {
        this.worker = null;
        return;
      }
      this.worker.onmessage = (e) => {
        const then = this.waiting.get(e.data.id);
        this.waiting.delete(e.data.id);
        if (then) then();
      };
    },
    after(ms, then) {
      if (!this.worker) return setTimeout(then, ms);
      const id = this.nextId++;
      this.waiting.set(id, then);
      this.worker.postMessage({ id, ms });
    },
  };

  // The game's delays: real waits on the browser's timers. A wait that ran long is made up by
  // the next ones, so picture and sound keep the pace the game asked for.
  const clock = {
    due: 0,
    kSlackMs: 50,

    delay(ms) {
      sound.advance(ms);
      const now = performance.now();
      this.due = (this.due > now - this.kSlackMs ? this.due : now) + ms;
      return new Promise((resolve) => ticker.after(Math.max(0, this.due - now), resolve));
    },
  };

  // Two screens, through the relay (doviv-relay). The host's page runs the game and sends its
  // screen and tones; a page opened from its link (#room=ROOM&guest=TOKEN, a fragment, so the
  // token reaches no server's log) runs none: it plays what the host sends at the host's times
  // behind a small fixed delay, and sends its keys back (a spectator's are not sent). Every
  // connection opens with a hello that carries the token (never the address), says it lives by
  // pings, and is made again, a little later each time, when it is lost; the numbers of the
  // messages are NetConst's (build/generated/net_constants.js, printed from src/net/).
  const kFixedDelayMs = 120;   // how far behind the host's times a watching screen plays
  const kLateMarginMs = 10;    // an update closer than this to its time is late: delay afresh
  const kFreshStartMs = 2000;  // after a pause this long in the host's times, delay afresh
  const kAwayMs = 60000;       // the guest away this long: the host may play on alone
  const kSeatBeatMs = 2000;    // the guest's tab says it lives this often
  const kSeatStaleMs = 6000;   // a seat not said alive for this long belongs to a closed tab
  const kClose = NetConst.close;
  // Names by value. (No destructuring in a for-of: the build's minifier mangles it.)
  const byValue = (names) => {
    const out = {};
    for (const name of Object.keys(names)) out[names[name]] = name;
    return out;
  };
  const kRoles = byValue(NetConst.role);
  const kCloseNames = byValue(kClose);
  const kRoomPattern = /^[0-9a-f]{32}$/;
  const kSeatPattern = new RegExp(`^[0-9a-f]{${2 * NetConst.seatBytes}}$`);
  const kTokenPattern = new RegExp(NetConst.tokenPattern);
  const kHostNotBack = 'La partie est terminée : l\u2019hôte n\u2019est pas revenu.';
  // What a watching screen says when the relay closes its connection for good.
  const kFinal = {
    badAddress: ['refused', 'Ce lien n\u2019est pas valable : vérifiez qu\u2019il a été copié en entier.'],
    noRoom: ['refused', 'Ce lien ne mène à aucune partie : il est faux, ou la partie est finie ou expirée.'],
    roomFull: ['refused', 'Cette partie est complète : il n\u2019y a plus de place pour la regarder.'],
    tokenRefused: ['refused', 'Ce lien n\u2019est pas valable : l\u2019invitation est refusée.'],
    hostGone: ['gone', kHostNotBack],
    replaced: ['gone', 'Vous avez rejoint la partie depuis une autre page : celle-ci ne la suit plus.'],
  };
  const kSay = {
    joining: 'Connexion à la partie…',
    lost: 'La connexion est perdue : nouvelle tentative…',
    waiting: 'L\u2019hôte n\u2019est plus connecté : la partie attend son retour…',
    playing: 'Vous êtes dans la partie : le NORD se joue sur cet écran.',
    back: 'Vous êtes de retour dans la partie : le NORD se joue sur cet écran.',
    watching: 'Vous regardez la partie : vos touches ne comptent pas.',
    watchingAgain: 'Vous regardez de nouveau la partie : vos touches ne comptent pas.',
    hostAlone: 'L\u2019hôte continue seul : vous regardez la partie.',
    hostLost: 'La connexion au serveur est perdue : nouvelle tentative…',
    alone: 'Vous continuez seul : le NORD se joue sur ce clavier.',
    closedRoom: 'La partie à deux écrans est fermée : vous continuez seul.',
    replaced: 'Cette partie à deux écrans se joue maintenant dans une autre page : vous continuez seul ici.',
  };
  const link = {
    // For the tests, and what the page shows.
    role: null,        // 'host' | 'guest' | 'spectator' | null
    lastShown: 0,      // a watching screen: the number of the last update applied
    guestLink: null,   // the host: the link to send
    guestToken: null,  // the host: its guest's token, kept with the journal
    reopened: false,   // the host: its page resumed its game and opened its room again
    // The host: 'open' (its guest is here) | 'away' | 'alone' | 'over' (its game ended) |
    // 'replaced' (another page took the room). A watching screen: 'joining' | 'open' (in the
    // game, its keys count) | 'waiting' (for the host) | 'away' (its connection lost) |
    // 'alone' (the host plays alone) | 'gone' | 'refused'.
    state: null,
    // The connection: 'connecting' | 'open' (welcomed) | 'retrying' | 'ended' | null (none yet).
    connection: null,
    connects: 0,       // connections made
    closeCodes: [],    // the codes the last connections were closed with, the latest last
    awayMs: kAwayMs,   // the host: how long the guest is away before it may play on alone
    timing: {
      backoffMs: 1000,      // the first wait before connecting again, doubled at each failure
      backoffMaxMs: 30000,
      wellMs: 4000,         // welcomed this long: the next loss waits backoffMs again
      pingMs: 3000,
      silentMs: 8000,       // nothing heard for this long: the connection is dead
      peerAbsentMs: 5000,   // the peer away this long: connect again (it may be on another relay)
      graceMs: 180000,      // a room not found, for a page that was in it: how long it retries
      tickMs: 500,          // how often a connection's life is looked at
    },
    retryMs: 1000,     // the next wait before connecting again

    fromLink: false,
    room: null,
    token: null,       // never in an address: the hello carries it
    ws: null,
    over: false,         // nothing more to follow or to send
    welcomed: false,     // this page was in the room once (a later "no room" may be a failover)
    presentedSeat: false,
    noRoomSince: null,   // when the relays began to answer that the room is not there
    retryTurn: 0,        // counts the waits before connecting again: only the last one connects
    heardAt: 0,          // when the connection last received anything
    pingedAt: 0,
    pings: 0,
    absentSince: 0,      // when the peer went away
    guestHere: false,    // the host: the guest's page is connected
    guestSeated: false,  // the host: a guest had the seat of its room
    awayTurn: 0,         // counts the guest's absences, so a timer knows whether its own goes on
    retryAt: null,       // the host: when the flush asked for is due
    hostHere: false,     // a watching screen: the host's page is connected
    hostAlone: false,    // a watching screen: the host took North's prompts
    turn: 0,             // a watching screen: counts the welcomes and the host's comings and goings
    awaitingPicture: true,  // its keys count once it shows a picture of the present turn
    everIn: false,
    shownTurn: 0,
    extended: false,     // a watching screen: the 0 of an extended key was typed
    seatKept: false,
    // A watching screen's schedule: host time + offset = page time; + audioOffset = audio time.
    queue: [],
    waiter: null,
    pumping: false,
    offset: null,
    audioOffset: 0,
    lastHostMs: -Infinity,
    dueAt: 0,

    say(text) {
      $('status').textContent = text;
      $('status').hidden = !text;
    },
    show(id, on) { $(id).hidden = !on; },

    open() {
      const button = (id, what) => {
        $(id).addEventListener('mousedown', (e) => e.preventDefault());  // the keys stay the game's
        $(id).addEventListener('click', () => { sound.unlock(); what(); });
      };
      button('mute', () => {
        sound.mute(!sound.muted);
        $('mute').textContent = sound.muted ? 'Remettre le son' : 'Couper le son';
        $('mute').setAttribute('aria-pressed', String(sound.muted));
      });
      button('twoscreens', () => this.openRoom());
      button('copy', () => this.copy());
      button('alone', () => this.playAlone());
      button('join', () => this.join());
      const isLink = (hash) => /^#(.*&)?(room|guest)=/.test(hash);
      window.addEventListener('hashchange', () => {
        if (this.fromLink || isLink(location.hash)) location.reload();
      });
      // A page left for another (it may be kept in the browser's back-forward cache, frozen
      // with its connection open) leaves the room, so the others know at once; brought back,
      // it joins again. The host's page closed or reloaded ends its game, and says so, unless
      // it keeps its journal and its room: it comes back to them.
      window.addEventListener('pagehide', (e) => {
        if (!e.persisted && this.role === 'host' && !this.over) {
          if (journal.keepsRoom()) journal.keepRoom();
          else Module._webHostLeave();
        }
        this.abandon();
      });
      // A hidden page may be frozen or discarded without a word: the room says when it was
      // last there.
      const seen = () => {
        if (this.role === 'host' && !this.over && journal.roomKept) journal.keepRoom();
      };
      document.addEventListener('visibilitychange', () => {
        if (document.hidden) seen();
      });
      document.addEventListener('freeze', seen);
      window.addEventListener('pageshow', (e) => {
        if (e.persisted && this.role && !this.over && !this.ws) this.connect();
      });
      if (!isLink(location.hash)) return;
      this.fromLink = true;
      this.show('twoscreens', false);
      const fields = new URLSearchParams(location.hash.slice(1));
      this.room = fields.get('room');
      this.token = fields.get('guest');
      if (!kRoomPattern.test(this.room || '') || !kTokenPattern.test(this.token || '')) {
        this.end(...kFinal.badAddress);
        return;
      }
      this.show('join', true);
      this.say('Cliquez sur « Rejoindre » pour voir la partie de votre hôte.');
    },

    // ---- the host ----
    async openRoom() {
      if (page.ended || this.role) return;
      $('twoscreens').disabled = true;
      let minted = null;
      try {
        const answer = await fetch('/api/rooms', { method: 'POST' });
        if (answer.ok) minted = await answer.json();
      } catch (e) {
        minted = null;
      }
      if (!minted || !kRoomPattern.test(minted.room || '') || !minted.host || !minted.guest) {
        $('twoscreens').disabled = false;
        this.say('Impossible d\u2019ouvrir une partie à deux écrans : le serveur ne répond pas.');
        return;
      }
      this.hostRoom(minted);
    },
    // Hosts the room minted: its link shown, its connection made (a second page handed the
    // same room takes it over, and the first stops).
    hostRoom(minted) {
      this.role = 'host';
      this.room = minted.room;
      this.token = minted.host;
      this.guestToken = minted.guest;
      this.guestLink = location.origin + location.pathname + '#room=' + minted.room +
        '&guest=' + encodeURIComponent(minted.guest);
      $('linktext').value = this.guestLink;
      this.show('twoscreens', false);
      this.show('linktext', true);
      this.show('copy', true);
      ticker.start();
      this.connect();
      journal.keepRoom();
    },
    // A page that resumed its game opens its room again with the token kept: the guest, if it
    // waited, sees the game go on where it was, its seat kept. A room gone meanwhile leaves the
    // host alone, with a new link to be had.
    reopen(saved) {
      this.reopened = true;
      this.guestSeated = !!saved.guestSeated;
      Module._webHostReopening(true);
      this.hostRoom(saved);
      this.say(kJournalWords.hostBack);
    },
    roomGone() {
      Module._webHostReopening(false);
      journal.forgetRoom();
      this.abandon();
      ++this.retryTurn;
      this.role = this.room = this.token = this.guestToken = this.guestLink = null;
      this.state = this.connection = this.noRoomSince = null;
      this.reopened = this.guestSeated = this.guestHere = false;
      this.show('linktext', false);
      this.show('copy', false);
      this.show('alone', false);
      $('twoscreens').disabled = false;
      this.show('twoscreens', true);
      this.say(kJournalWords.roomGone);
    },
    async copy() {
      try {
        await navigator.clipboard.writeText(this.guestLink);
      } catch (e) {
        $('linktext').select();
        document.execCommand('copy');
      }
      $('copy').textContent = 'Copié';
    },
    // What the host's page says about its guest.
    hostStatus() {
      if (this.over) return;
      if (this.state === 'alone') return this.say(kSay.alone);
      if (this.guestHere) {
        ++this.awayTurn;
        this.guestSeated = true;
        journal.keepRoom();
        this.state = 'open';
        this.show('alone', false);
        this.say('Votre invité est là : il joue le NORD sur son écran.');
        return;
      }
      if (this.state !== 'away') {
        this.state = 'away';
        const turn = ++this.awayTurn;
        ticker.after(this.awayMs, () => {
          if (turn !== this.awayTurn || this.state !== 'away' || this.over) return;
          this.show('alone', true);
          this.say('Votre invité est absent depuis une minute : vous pouvez continuer seul.');
        });
      }
      if (!$('alone').hidden) return;
      this.say(this.guestSeated ? 'Votre invité est parti : la partie attend son retour pour le NORD.'
        : 'Envoyez ce lien à votre invité : la partie l\u2019attend pour jouer le NORD.');
    },
    playAlone() {
      if (this.role !== 'host' || this.state === 'alone') return;
      Module._webHostAlone();
      journal.forgetRoom();
      ++this.awayTurn;
      this.state = 'alone';
      this.show('alone', false);
      this.say(kSay.alone);
    },
    // The room is closed for good: the game goes on, North on this keyboard.
    closeRoom(state, text) {
      this.playAlone();
      this.over = true;
      this.connection = 'ended';
      if (state) this.state = state;
      this.say(text);
      this.abandon();
    },
    // The game asked for a flush once the frame's time (or the pictures' second) is over: the
    // earliest asked for is kept.
    retry(ms) {
      const at = performance.now() + ms;
      if (this.retryAt !== null && this.retryAt <= at) return;
      this.retryAt = at;
      ticker.after(ms, () => {
        if (this.retryAt !== at) return;
        this.retryAt = null;
        Module._webHostFlush();
      });
    },
    // The program ended: its last picture and the game over are sent; the room closes.
    ended() {
      this.over = true;
      this.state = 'over';
      this.connection = 'ended';
      this.show('alone', false);
      this.say('La partie est terminée.');
      this.abandon();
    },

    // ---- a watching screen ----
    join() {
      this.show('join', false);
      ticker.start();
      this.state = 'joining';
      this.say(kSay.joining);
      this.connect();
    },
    seatKey() { return 'doviv-seat-' + this.room; },
    // The guest's seat key, to take its place back: this tab's own (a reload), or the one a
    // closed tab of this browser left (the link opened again). While the guest's tab lives it
    // says so every few seconds, so that a second tab of the same browser only watches.
    heldSeat() {
      const valid = (seat) => typeof seat === 'string' && kSeatPattern.test(seat);
      try {
        const own = sessionStorage.getItem(this.seatKey());
        if (valid(own)) return own;
        const left = JSON.parse(localStorage.getItem(this.seatKey()) || 'null');
        if (left && valid(left.seat) && !(Date.now() - left.alive < kSeatStaleMs))
          return left.seat;
      } catch (e) {
        // Without storage the page joins afresh, as a spectator once the guest is in.
      }
      return null;
    },
    keepSeat(seat) {
      const store = (alive) => {
        try {
          localStorage.setItem(this.seatKey(), JSON.stringify({ seat, alive }));
        } catch (e) {
          // Without storage the link opened again watches instead of playing.
        }
      };
      try {
        sessionStorage.setItem(this.seatKey(), seat);
      } catch (e) {
        // Idem for a reload.
      }
      store(Date.now());
      if (this.seatKept) return;
      this.seatKept = true;
      const beat = () => {
        if (this.over || this.role !== 'guest') return;
        store(Date.now());
        ticker.after(kSeatBeatMs, beat);
      };
      ticker.after(kSeatBeatMs, beat);
      // A tab closed gives its seat up at once.
      window.addEventListener('pagehide', () => {
        if (this.role === 'guest' && !this.over) store(0);
      });
    },
    // A key or a tap of this screen (codes as in the keyboard buffer), sent to the host once
    // the screen shows the host's picture, so that the host counts it.
    key(code) {
      if (this.role !== 'guest' || this.over || this.awaitingPicture || !this.hostHere ||
          !this.ws || this.ws.readyState !== WebSocket.OPEN)
        return;
      if (code === 0) {
        this.extended = true;
        return;
      }
      const kind = code >= 256 ? NetConst.input.tap
        : this.extended ? NetConst.input.extended : NetConst.input.key;
      this.extended = false;
      Module._webScreenInput(kind, code >= 256 ? code - 256 : code);
    },
    // An update or a picture came: when it is due, and where its tones go on the audio clock.
    arrived(timeMs, earliestMs) {
      const now = performance.now();
      const afresh = this.offset === null || (earliestMs - this.lastHostMs > kFreshStartMs &&
        !this.queue.length && !sound.sounding);
      if (afresh || earliestMs + this.offset < now + kLateMarginMs) {
        this.offset = now + kFixedDelayMs - earliestMs;
        if (sound.context)
          this.audioOffset = sound.context.currentTime + (kFixedDelayMs - earliestMs) / 1000;
      }
      this.lastHostMs = Math.max(this.lastHostMs, timeMs);
      this.dueAt = timeMs + this.offset;
    },
    tone(timeMs, hertz) {
      if (!sound.context) return;
      const at = timeMs / 1000 + this.audioOffset;
      if (hertz) sound.startAt(hertz, at);
      else sound.stopAt(at);
    },
    // The terminal waits here for the next update to be due.
    nextDue(box) {
      return new Promise((resolve) => {
        this.waiter = { box, resolve };
        this.pump();
      });
    },
    pump() {
      if (!this.waiter || !this.queue.length) return;
      const wait = this.queue[0].at - performance.now();
      if (wait > 0.5) {
        if (!this.pumping) {
          this.pumping = true;
          ticker.after(wait, () => {
            this.pumping = false;
            this.pump();
          });
        }
        return;
      }
      const { bytes, turn } = this.queue.shift();
      HEAPU8.set(bytes, this.waiter.box);
      this.shownTurn = turn;
      const { resolve } = this.waiter;
      this.waiter = null;
      resolve(bytes.length);
    },
    // The terminal showed an update or (whole) a picture. The first picture of this turn puts
    // the screen in the game: the host counts its keys from there.
    shown(number, whole) {
      this.lastShown = number;
      if (!whole || !this.awaitingPicture || this.shownTurn !== this.turn || !this.hostHere ||
          this.over)
        return;
      this.awaitingPicture = false;
      if (this.hostAlone) {
        this.state = 'alone';
        this.say(kSay.hostAlone);
        return;
      }
      this.state = 'open';
      const again = this.everIn;
      this.everIn = true;
      if (this.role === 'guest') {
        this.say(again ? kSay.back : kSay.playing);
      } else {
        this.say(again ? kSay.watchingAgain : kSay.watching);
        this.onlyWatch();
      }
    },
    control(code) {
      if (code === NetConst.control.playingAlone) {
        this.hostAlone = true;
        this.state = 'alone';
        this.say(kSay.hostAlone);
        this.onlyWatch();
      } else if (code === NetConst.control.gameOver) {
        this.end('gone', 'La partie est terminée.');
      }
    },
    // The host's page is not connected: the screen waits for it, and shows that it is back
    // once its picture comes.
    hostAway() {
      this.hostHere = false;
      this.absentSince = performance.now();
      this.awaitingPicture = true;
      this.state = 'waiting';
      this.say(kSay.waiting);
    },
    // A screen whose keys no longer count keeps only the full screen button of its key bar.
    onlyWatch() {
      for (const button of document.querySelectorAll('#bar button'))
        button.hidden = button.dataset.key !== 'fullscreen';
    },

    // ---- both ----
    connect() {
      const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
      const ws = new WebSocket(`${scheme}//${location.host}/ws/${this.room}/` +
        (this.fromLink ? 'guest' : 'host'));
      ws.binaryType = 'arraybuffer';
      this.ws = ws;
      this.connection = 'connecting';
      ++this.connects;
      this.heardAt = performance.now();
      ws.onopen = () => {
        if (this.ws === ws) this.hello();
      };
      ws.onmessage = (e) => {
        if (this.ws !== ws) return;
        this.heardAt = performance.now();
        this.receive(e.data);
      };
      ws.onclose = (e) => {
        if (this.ws !== ws) return;
        this.ws = null;
        this.closed(e.code);
      };
      this.watch(ws);
    },
    // The first message: the token, the seat this page holds, whether the host's room had its
    // guest seated. A token no hello can carry is a link that is not valid.
    hello() {
      const token = new TextEncoder().encode(this.token);
      const seat = this.fromLink ? this.heldSeat() : null;
      this.presentedSeat = seat !== null;
      const box = Module._webLinkHelloBox();
      let sent = false;
      if (token.length <= NetConst.maxTokenBytes) {
        HEAPU8.set(token, box);
        if (seat) {
          for (let i = 0; i < NetConst.seatBytes; ++i)
            HEAPU8[box + NetConst.maxTokenBytes + i] = parseInt(seat.substr(2 * i, 2), 16);
        }
        sent = Module._webLinkHello(token.length, this.presentedSeat, this.guestSeated);
      }
      this.pingedAt = performance.now();
      if (sent) return;
      if (this.fromLink) this.end(...kFinal.badAddress);
      else this.closeRoom(null, kSay.closedRoom);
    },
    // A connection's life, looked at every tick: a ping every few seconds, dead when nothing
    // came for too long, made again when the peer stayed away.
    watch(ws) {
      ticker.after(this.timing.tickMs, () => {
        if (this.ws !== ws) return;
        const now = performance.now();
        if (now - this.heardAt >= this.timing.silentMs) {
          this.abandon();
          this.closed(kClose.abnormal);
          return;
        }
        if (ws.readyState === WebSocket.OPEN && now - this.pingedAt >= this.timing.pingMs) {
          this.pingedAt = now;
          Module._webLinkPing(++this.pings);
        }
        if (this.connection === 'open' && this.peerAbsent() &&
            now - this.absentSince >= this.timing.peerAbsentMs) {
          // The peer may have come back through another relay of the site: connecting again
          // brings both to the one the room's name leads to.
          this.abandon();
          this.connection = 'retrying';
          this.reconnectLater();
          return;
        }
        this.watch(ws);
      });
    },
    peerAbsent() {
      if (this.fromLink) return !this.hostHere;
      return this.guestSeated && !this.guestHere && this.state !== 'alone';
    },
    // Leaves the connection, if any, without waiting for its close.
    abandon() {
      const ws = this.ws;
      this.ws = null;
      if (ws) ws.close(kClose.normal);
    },
    reconnectLater() {
      const wait = this.retryMs * (0.75 + 0.25 * Math.random());
      this.retryMs = Math.min(2 * this.retryMs, this.timing.backoffMaxMs);
      const turn = ++this.retryTurn;
      ticker.after(wait, () => {
        if (turn === this.retryTurn && !this.over && !this.ws) this.connect();
      });
    },
    send(bytes) {
      if (this.ws && this.ws.readyState === WebSocket.OPEN) this.ws.send(bytes);
    },
    receive(data) {
      if (!(data instanceof ArrayBuffer) || data.byteLength > NetConst.maxMessageBytes)
        return this.drop();
      const bytes = new Uint8Array(data);
      HEAPU8.set(bytes, Module._webLinkInbox());
      if (!this.fromLink) {
        if (!Module._webHostReceive(bytes.length)) this.drop();
        return;
      }
      const kept = Module._webScreenArrive(bytes.length);
      if (kept < 0) return this.drop();
      if (kept === 1) {
        this.queue.push({ at: this.dueAt, bytes, turn: this.turn });
        this.pump();
      }
    },
    // A message that is not well formed ends that connection, and nothing else.
    drop() {
      const ws = this.ws;
      this.ws = null;
      if (ws) ws.close(kClose.normal, 'malformed');
      this.closed(kClose.abnormal);
    },
    welcome(role, hostPresent, guestPresent, seat) {
      const now = performance.now();
      this.connection = 'open';
      this.welcomed = true;
      this.noRoomSince = null;
      this.absentSince = now;
      const ws = this.ws;
      ticker.after(this.timing.wellMs, () => {
        if (this.ws === ws && ws) this.retryMs = this.timing.backoffMs;
      });
      if (kRoles[role] === 'host') {
        this.guestHere = !!guestPresent;
        this.hostStatus();
        return;
      }
      this.role = kRoles[role] || null;
      if (this.role === 'guest')
        this.keepSeat(Array.from(seat, (b) => b.toString(16).padStart(2, '0')).join(''));
      ++this.turn;
      this.awaitingPicture = true;
      this.hostHere = !!hostPresent;
      // With its host here the screen gets a picture, and says so once it shows it.
      if (!this.hostHere) this.hostAway();
    },
    peer(joined, role) {
      if (this.role === 'host') {
        if (kRoles[role] === 'guest') {
          this.guestHere = !!joined;
          if (!joined) this.absentSince = performance.now();
          this.hostStatus();
        }
        return;
      }
      if (kRoles[role] !== 'host' || this.over) return;
      ++this.turn;
      if (joined) this.hostHere = true;  // its picture to everyone follows
      else this.hostAway();
    },
    closed(code) {
      this.closeCodes = [...this.closeCodes.slice(-19), code];
      if (this.over) return;
      this.connection = 'retrying';
      if (!this.fromLink && code === kClose.hostReplaced) {
        // Another page of this host took the room: this one lets it be, for good.
        this.show('linktext', false);
        this.show('copy', false);
        return this.closeRoom('replaced', kSay.replaced);
      }
      const name = kCloseNames[code];
      if (name === 'noRoom' && (this.welcomed || this.presentedSeat)) {
        // A page that was in the room: its relay may have stopped, and the host's page not yet
        // come to another. It tries again for as long as the host may take to come back.
        const now = performance.now();
        if (this.noRoomSince === null) this.noRoomSince = now;
        if (now - this.noRoomSince >= this.timing.graceMs) {
          if (this.fromLink) return this.end('gone', kHostNotBack);
          return this.closeRoom(null, kSay.closedRoom);
        }
        if (this.fromLink) this.hostAway();
        else this.hostLost();
        return this.reconnectLater();
      }
      if (!this.fromLink && this.reopened && !this.welcomed && kFinal[name]) return this.roomGone();
      if (kFinal[name]) {
        if (this.fromLink) return this.end(...kFinal[name]);
        return this.closeRoom(null, kSay.closedRoom);
      }
      if (this.fromLink) {
        this.state = 'away';
        this.awaitingPicture = true;
        this.say(kSay.lost);
      } else {
        this.hostLost();
      }
      this.reconnectLater();
    },
    hostLost() {
      this.guestHere = false;
      this.hostStatus();
      if ($('alone').hidden) this.say(kSay.hostLost);
    },
    // A watching screen has nothing more to show or send.
    end(state, text) {
      this.state = state;
      this.over = true;
      this.connection = 'ended';
      this.say(text);
      this.show('join', false);
      this.show('bar', false);
      this.abandon();
    },
  };

  // The journal of the running game (platform/journal.h): the game hands its text over as it
  // takes each input, and it is kept in this page's own storage, so that a page reloaded,
  // closed or discarded can play its game again to where it stood. One tab owns it (a Web
  // Lock): a second tab plays a fresh game that keeps none. A two-screen host keeps its room
  // beside it (its host token: never shown, never in an address), to open the room again.
  // Every French word of it is here, for a later catalogue.
  const kJournalWords = {
    resume: 'Reprendre la partie',
    fresh: 'Nouvelle partie',
    offer: 'Une partie n\u2019est pas finie : vous pouvez la reprendre là où elle en était.',
    otherTab: 'Le jeu est déjà ouvert dans un autre onglet : cette partie-ci ne pourra pas reprendre après un rechargement.',
    noStorage: 'Ce navigateur ne garde rien pour cette page (navigation privée ?) : la partie ne pourra pas reprendre après un rechargement.',
    full: 'La mémoire de ce navigateur pour cette page est pleine : la partie ne pourra pas reprendre après un rechargement.',
    tooLong: 'Cette partie est trop longue pour être gardée : elle ne pourra plus reprendre après un rechargement.',
    version: 'La partie laissée en cours vient d\u2019une autre version du jeu : elle ne peut pas reprendre, une nouvelle partie commence.',
    damaged: 'La partie laissée en cours est abîmée : elle ne peut pas reprendre, une nouvelle partie commence.',
    diverged: 'La partie laissée en cours ne correspond pas à ce jeu : elle ne peut pas reprendre, une nouvelle partie commence.',
    hostBack: 'Vous avez repris la partie : elle attend votre invité pour le NORD.',
    roomGone: 'Votre invité n\u2019a pas pu attendre : vous continuez seul. « Jouer à deux écrans » donne un nouveau lien.',
  };
  const journal = {
    kKey: 'doviv-journal',
    kRoomKey: 'doviv-journal-room',
    kSaidKey: 'doviv-journal-said',  // in sessionStorage: what to say after a reload
    kLockName: 'doviv-journal',
    kLockWaitMs: 300,   // a reload's page before this one may still be letting the lock go
    owner: false,       // this tab holds the lock
    keeping: false,     // this tab writes the journal (false once ended, full or refused)
    id: null,           // the id in the journal's header
    resumed: false,
    replayStartMs: 0,
    roomKept: false,    // the host's room is kept beside the journal
    roomGoneSaid: false,  // resumed after the relay gave the room up: the host plays alone
    replayMs: null,     // how long the replay took, for the tests
    lockMs: null,       // and how long the lock took to be had
    decoder: new TextDecoder(),
    words: kJournalWords,

    say(text) { link.say(text); },
    // The page's storage, or why there is none: 'none' (a private window, storage turned off)
    // or 'full'.
    storage() {
      try {
        const store = window.localStorage;
        store.setItem(this.kKey + '-probe', '1');
        store.removeItem(this.kKey + '-probe');
        return store;
      } catch (e) {
        return e && e.name === 'QuotaExceededError' ? 'full' : 'none';
      }
    },
    // True while a journal of an unfinished game is kept (this tab's or one another left).
    unfinished() {
      try {
        return window.localStorage.getItem(this.kKey) !== null;
      } catch (e) {
        return false;
      }
    },
    // The lock, held for as long as the page lives.
    lock() {
      if (!navigator.locks) return Promise.resolve(true);
      const ask = (options) => new Promise((resolve) => {
        navigator.locks.request(this.kLockName, options, (held) => {
          resolve(!!held);
          return held ? new Promise(() => {}) : undefined;
        }).catch(() => resolve(false));
      });
      return ask({ ifAvailable: true }).then((held) => held ||
        ask({ signal: AbortSignal.timeout(this.kLockWaitMs) }));
    },
    // At the program's start: the length of the journal put in the game's box to resume it,
    // or -1 for a fresh game.
    async choose() {
      const length = await this.chosen();
      if (this.roomGoneSaid) this.say(kJournalWords.roomGone);
      keyboard.buffer = [];  // nothing typed while choosing reaches the game
      if (length >= 0) this.replayStartMs = performance.now();
      return length;
    },
    async chosen() {
      try {
        const said = sessionStorage.getItem(this.kSaidKey);
        sessionStorage.removeItem(this.kSaidKey);
        if (said) this.say(said);
      } catch (e) {
        // Nothing to say.
      }
      const asked = performance.now();
      this.owner = await this.lock();
      this.lockMs = performance.now() - asked;
      if (!this.owner) {
        this.say(kJournalWords.otherTab);
        return -1;
      }
      const store = this.storage();
      if (typeof store === 'string') {
        this.say(store === 'full' ? kJournalWords.full : kJournalWords.noStorage);
        return -1;
      }
      this.keeping = true;
      const text = store.getItem(this.kKey);
      if (text === null) return -1;
      const bytes = new TextEncoder().encode(text);
      const box = Module._webJournalBox(bytes.length);
      let fault = 2;
      if (box) {
        HEAPU8.set(bytes, box);
        fault = Module._webJournalCheck();
      }
      if (fault) {
        this.forget();
        this.say(fault === 1 ? kJournalWords.version : kJournalWords.damaged);
        return -1;
      }
      // A room opened meanwhile is a fresh game's, whose journal replaces this one.
      if (link.role) return -1;
      if (!(await this.ask())) {
        this.forget();
        return -1;
      }
      this.resumed = true;
      this.id = this.idOf(text);
      this.reopenRoom();
      return bytes.length;
    },
    // The two buttons above the picture; true for "Reprendre la partie".
    ask() {
      return new Promise((resolve) => {
        const resume = $('resume');
        const fresh = $('fresh');
        resume.textContent = kJournalWords.resume;
        fresh.textContent = kJournalWords.fresh;
        const twoScreens = $('twoscreens');
        const shown = !twoScreens.hidden;
        resume.hidden = fresh.hidden = false;
        twoScreens.hidden = true;
        this.say(kJournalWords.offer);
        const choose = (yes) => {
          resume.hidden = fresh.hidden = true;
          twoScreens.hidden = !shown;
          resume.onclick = fresh.onclick = null;
          this.say('');
          resolve(yes);
        };
        resume.onclick = () => choose(true);
        fresh.onclick = () => choose(false);
      });
    },
    idOf(text) {
      const header = text.slice(0, text.indexOf('\n')).split(' ');
      return header.length === 5 ? header[3] : null;
    },
    // The game's text of the journal as it now stands, kept before the game goes on.
    store(bytes) {
      if (!this.keeping) return;
      const text = this.decoder.decode(bytes);
      if (this.id === null) this.id = this.idOf(text);
      try {
        localStorage.setItem(this.kKey, text);
      } catch (e) {
        this.keeping = false;
        this.forget();
        this.say(kJournalWords.full);
        return;
      }
      if (this.roomKept) this.keepRoom();
    },
    // The game ended (full: its journal would grow past its limit).
    drop(full) {
      if (!this.keeping) return;
      this.keeping = false;
      this.forget();
      if (full) this.say(kJournalWords.tooLong);
    },
    forget() {
      try {
        localStorage.removeItem(this.kKey);
        localStorage.removeItem(this.kRoomKey);
      } catch (e) {
        // Nothing was kept.
      }
    },
    // The journal no longer fits the game, part of the way in: the page starts afresh.
    refused(why) {
      this.keeping = false;
      this.forget();
      if (why !== 3) return;
      try {
        sessionStorage.setItem(this.kSaidKey, kJournalWords.diverged);
      } catch (e) {
        // Said nowhere.
      }
      link.over = true;
      location.reload();
    },
    replayed() {
      this.replayMs = performance.now() - this.replayStartMs;
    },

    // The host's room, kept with the journal while a guest may come back to it.
    // It says when the host's page was last there, so that a page back after the relay gave
    // its room up plays on alone.
    keepRoom() {
      if (!this.keeping || link.role !== 'host' || !link.room || link.state === 'alone') return;
      try {
        localStorage.setItem(this.kRoomKey, JSON.stringify({
          id: this.id, room: link.room, host: link.token, guest: link.guestToken,
          guestSeated: link.guestSeated, seen: Date.now(),
        }));
        this.roomKept = true;
      } catch (e) {
        // The game is kept; its room will not open again.
      }
    },
    forgetRoom() {
      this.roomKept = false;
      try {
        localStorage.removeItem(this.kRoomKey);
      } catch (e) {
        // Nothing was kept.
      }
    },
    // Whether the host's page, gone now, would come back to its room.
    keepsRoom() {
      try {
        return this.keeping && localStorage.getItem(this.kRoomKey) !== null;
      } catch (e) {
        return false;
      }
    },
    reopenRoom() {
      let saved = null;
      try {
        saved = JSON.parse(localStorage.getItem(this.kRoomKey) || 'null');
      } catch (e) {
        saved = null;
      }
      if (!saved || saved.id !== this.id || !kRoomPattern.test(saved.room || '') ||
          !kTokenPattern.test(saved.host || '') || !kTokenPattern.test(saved.guest || '')) {
        this.forgetRoom();
        return;
      }
      // Away longer than the relay waits for a host: the guest was told the game is over.
      if (!(Date.now() - saved.seen < link.timing.graceMs)) {
        this.forgetRoom();
        this.roomGoneSaid = true;
        return;
      }
      link.reopen(saved);
    },
  };
  globalThis.dovivJournalUnfinished = () => journal.unfinished();

  // The page: buttons for the keys a phone lacks, full screen, the end of the program.
  const page = {
    ended: false,

    seed() {
      const fixed = new URLSearchParams(location.search).get('seed');
      return fixed !== null && /^\d{1,15}$/.test(fixed) ? Number(fixed) : -1;
    },
    toggleFullscreen() {
      if (document.fullscreenElement) document.exitFullscreen();
      else if (document.documentElement.requestFullscreen)
        document.documentElement.requestFullscreen().catch(() => {});
    },
    press(button) {
      sound.unlock();
      if (page.ended) return;
      const what = button.dataset.key;
      if (what === 'fullscreen') page.toggleFullscreen();
      else if (what === 'phone') phoneKeys.raise();
      else keyboard.pushAll(what.split(' ').map((c) => (/^\d+$/.test(c) ? Number(c) : c)));
    },
    open() {
      display.open();
      pointer.open();
      phoneKeys.open();
      link.open();
      document.addEventListener('keydown', keyboard.onKeyDown);
      for (const button of document.querySelectorAll('#bar button')) {
        // Taken on the press, without focus moving, so the phone's keyboard stays up.
        button.addEventListener('pointerdown', (e) => {
          e.preventDefault();
          page.press(button);
        });
        button.addEventListener('click', (e) => {
          if (e.detail === 0) page.press(button);  // a button worked from the keyboard
        });
      }
    },
    // The last screen stays; a line under it says the game is over, with a way to play again.
    end(code) {
      page.ended = true;
      $('bar').hidden = true;
      $('twoscreens').hidden = true;
      $('over').hidden = false;
      phoneKeys.input.blur();
      if (code !== 0) $('overtext').textContent = 'Le jeu s\u2019est arr\u00eat\u00e9 (code ' + code + ').';
    },
  };

  return { display, keyboard, pointer, phoneKeys, sound, ticker, clock, link, journal, page };
})();

Module['preRun'] = [() => Doviv.page.open()];
Module['onRuntimeInitialized'] = () => Doviv.keyboard.start();
