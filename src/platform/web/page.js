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
  // behind a small fixed delay, and sends its keys back (a spectator's are not sent).
  const kFixedDelayMs = 120;   // how far behind the host's times a watching screen plays
  const kLateMarginMs = 10;    // an update closer than this to its time is late: delay afresh
  const kFreshStartMs = 2000;  // after a pause this long in the host's times, delay afresh
  const kAwayMs = 60000;       // the guest away this long: the host may play on alone
  const kReconnectMs = 1000;
  const kSeatBeatMs = 2000;    // the guest's tab says it lives this often
  const kSeatStaleMs = 6000;   // a seat not said alive for this long belongs to a closed tab
  const kMaxMessageBytes = 256 * 1024;
  const kRoles = { 1: 'host', 2: 'guest', 3: 'spectator' };
  const kHostGone = 'La partie est terminée : la page de l\u2019hôte a été fermée.';
  const kClosed = {
    4000: ['refused', 'Ce lien n\u2019est pas valable : vérifiez qu\u2019il a été copié en entier.'],
    4001: ['refused', 'Ce lien ne mène à aucune partie : il est faux, ou la partie est finie ou expirée.'],
    4002: ['refused', 'Cette partie est complète : il n\u2019y a plus de place pour la regarder.'],
    4003: ['refused', 'Ce lien n\u2019est pas valable : l\u2019invitation est refusée.'],
    4004: ['gone', kHostGone],
    4005: ['gone', 'Vous avez rejoint la partie depuis une autre page : celle-ci ne la suit plus.'],
  };
  const link = {
    // For the tests, and what the page shows.
    role: null,       // 'host' | 'guest' | 'spectator' | null
    lastShown: 0,     // a watching screen: the number of the last update applied
    guestLink: null,  // the host: the link to send
    state: null,      // 'open' | 'away' | 'alone' | 'gone' | 'refused' | 'over' (the host's game ended)
    awayMs: kAwayMs,  // the host: how long the guest is away before it may play on alone

    fromLink: false,
    room: null,
    token: null,
    ws: null,
    over: false,        // nothing more to follow or to send
    guestHere: false,   // the host: the guest's page is connected
    guestCame: false,
    awayTurn: 0,        // counts the guest's absences, so a timer knows whether its own goes on
    retryDue: false,
    extended: false,    // a watching screen: the 0 of an extended key was typed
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
      // it joins again.
      window.addEventListener('pagehide', () => {
        const ws = this.ws;
        this.ws = null;
        if (ws) ws.close(1000);
      });
      window.addEventListener('pageshow', (e) => {
        if (e.persisted && this.role && !this.over && !this.ws) this.connect();
      });
      if (!isLink(location.hash)) return;
      this.fromLink = true;
      this.show('twoscreens', false);
      const fields = new URLSearchParams(location.hash.slice(1));
      this.room = fields.get('room');
      this.token = fields.get('guest');
      if (!/^[0-9a-f]{32}$/.test(this.room || '') || !/^[\w.~-]{1,200}$/.test(this.token || '')) {
        this.end(...kClosed[4000]);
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
      if (!minted || !minted.room || !minted.host || !minted.guest) {
        $('twoscreens').disabled = false;
        this.say('Impossible d\u2019ouvrir une partie à deux écrans : le serveur ne répond pas.');
        return;
      }
      this.role = 'host';
      this.room = minted.room;
      this.token = minted.host;
      this.guestLink = location.origin + location.pathname + '#room=' + minted.room +
        '&guest=' + encodeURIComponent(minted.guest);
      $('linktext').value = this.guestLink;
      this.show('twoscreens', false);
      this.show('linktext', true);
      this.show('copy', true);
      ticker.start();
      this.connect();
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
      if (this.over || this.state === 'alone') return;
      if (this.guestHere) {
        ++this.awayTurn;
        this.guestCame = true;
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
      this.say(this.guestCame ? 'Votre invité est parti : la partie attend son retour pour le NORD.'
        : 'Envoyez ce lien à votre invité : la partie l\u2019attend pour jouer le NORD.');
    },
    playAlone() {
      if (this.role !== 'host' || this.state === 'alone') return;
      Module._webHostAlone();
      ++this.awayTurn;
      this.state = 'alone';
      this.show('alone', false);
      this.say('Vous continuez seul : le NORD se joue sur ce clavier.');
    },
    // The game asked for a flush once the frame's time is over.
    retry(ms) {
      if (this.retryDue) return;
      this.retryDue = true;
      ticker.after(ms, () => {
        this.retryDue = false;
        Module._webHostFlush();
      });
    },
    // The program ended: its last picture and the game over are sent; the room closes.
    ended() {
      this.over = true;
      this.state = 'over';
      this.show('alone', false);
      this.say('La partie est terminée.');
      if (this.ws) this.ws.close(1000);
      this.ws = null;
    },

    // ---- a watching screen ----
    join() {
      this.show('join', false);
      ticker.start();
      this.say('Connexion à la partie…');
      this.connect();
    },
    seatKey() { return 'doviv-seat-' + this.room; },
    // The guest's seat key, to take its place back: this tab's own (a reload), or the one a
    // closed tab of this browser left (the link opened again). While the guest's tab lives it
    // says so every few seconds, so that a second tab of the same browser only watches.
    heldSeat() {
      const valid = (seat) => typeof seat === 'string' && /^[0-9a-f]{32}$/.test(seat);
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
    // A key or a tap of this screen (codes as in the keyboard buffer), sent to the host.
    key(code) {
      if (this.role !== 'guest' || this.over || !this.ws || this.ws.readyState !== WebSocket.OPEN)
        return;
      if (code === 0) {
        this.extended = true;
        return;
      }
      const kind = code >= 256 ? 3 : this.extended ? 2 : 1;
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
      const { bytes } = this.queue.shift();
      HEAPU8.set(bytes, this.waiter.box);
      const { resolve } = this.waiter;
      this.waiter = null;
      resolve(bytes.length);
    },
    shown(number) { this.lastShown = number; },
    control(code) {
      if (code === 2) {
        this.state = 'alone';
        this.say('L\u2019hôte continue seul : vous regardez la partie.');
        this.onlyWatch();
      } else if (code === 3) {
        this.end('gone', 'La partie est terminée.');
      }
    },

    // ---- both ----
    connect() {
      const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
      let address = `${scheme}//${location.host}/ws/${this.room}/`;
      if (this.role === 'host') {
        address += 'host?token=' + encodeURIComponent(this.token);
      } else {
        address += 'guest?token=' + encodeURIComponent(this.token);
        const seat = this.heldSeat();
        if (seat) address += '&seat=' + seat;
      }
      const ws = new WebSocket(address);
      ws.binaryType = 'arraybuffer';
      this.ws = ws;
      ws.onmessage = (e) => {
        if (this.ws === ws) this.receive(e.data);
      };
      ws.onclose = (e) => {
        if (this.ws !== ws) return;
        this.ws = null;
        this.closed(e.code);
      };
    },
    send(bytes) {
      if (this.ws && this.ws.readyState === WebSocket.OPEN) this.ws.send(bytes);
    },
    receive(data) {
      if (!(data instanceof ArrayBuffer) || data.byteLength > kMaxMessageBytes) return this.drop();
      const bytes = new Uint8Array(data);
      HEAPU8.set(bytes, Module._webLinkInbox());
      if (!this.fromLink) {
        if (!Module._webHostReceive(bytes.length)) this.drop();
        return;
      }
      const kept = Module._webScreenArrive(bytes.length);
      if (kept < 0) return this.drop();
      if (kept === 1) {
        this.queue.push({ at: this.dueAt, bytes });
        this.pump();
      }
    },
    // A message that is not well formed ends that connection, and nothing else.
    drop() {
      const ws = this.ws;
      this.ws = null;
      if (ws) ws.close(3000, 'malformed');
      this.closed(1002);
    },
    welcome(role, hostPresent, guestPresent, seat) {
      if (kRoles[role] === 'host') {
        this.guestHere = !!guestPresent;
        this.hostStatus();
        return;
      }
      this.role = kRoles[role] || null;
      if (this.role === 'guest') {
        this.keepSeat(Array.from(seat, (b) => b.toString(16).padStart(2, '0')).join(''));
      }
      if (!hostPresent) return this.end('gone', kHostGone);
      this.watching();
    },
    watching() {
      this.state = 'open';
      this.say(this.role === 'guest' ? 'Vous êtes dans la partie : le NORD se joue sur cet écran.'
        : 'Vous regardez la partie : vos touches ne comptent pas.');
      if (this.role !== 'guest') this.onlyWatch();
    },
    // A screen whose keys no longer count keeps only the full screen button of its key bar.
    onlyWatch() {
      for (const button of document.querySelectorAll('#bar button'))
        button.hidden = button.dataset.key !== 'fullscreen';
    },
    peer(joined, role) {
      if (this.role === 'host') {
        if (kRoles[role] === 'guest') {
          this.guestHere = !!joined;
          this.hostStatus();
        }
        return;
      }
      if (kRoles[role] !== 'host' || this.over) return;
      if (!joined) {
        this.state = 'gone';
        this.say(kHostGone);
      } else if (this.state === 'gone') {
        this.watching();  // the host's page came back after a lost connection
      }
    },
    closed(code) {
      if (this.over) return;
      if (this.fromLink) {
        if (kClosed[code]) return this.end(...kClosed[code]);
        this.state = 'away';
        this.say('La connexion est perdue : nouvelle tentative…');
      } else {
        if ([4000, 4001, 4003, 4006].includes(code)) {
          this.playAlone();
          this.over = true;
          this.say('La partie à deux écrans est fermée : vous continuez seul.');
          return;
        }
        this.guestHere = false;
        this.hostStatus();
        if ($('alone').hidden) this.say('La connexion au serveur est perdue : nouvelle tentative…');
      }
      ticker.after(kReconnectMs, () => {
        if (!this.over && !this.ws) this.connect();
      });
    },
    // A watching screen has nothing more to show or send.
    end(state, text) {
      this.state = state;
      this.over = true;
      this.say(text);
      this.show('join', false);
      this.show('bar', false);
      const ws = this.ws;
      this.ws = null;
      if (ws) ws.close(1000);
    },
  };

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

  return { display, keyboard, pointer, phoneKeys, sound, ticker, clock, link, page };
})();

Module['preRun'] = [() => Doviv.page.open()];
Module['onRuntimeInitialized'] = () => Doviv.keyboard.start();
