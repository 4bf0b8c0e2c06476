// The page around the game: the canvas, the keyboard buffer, the speaker, the clock and the
// controls, and the two-screen link. The backend (web_platform.cpp, host_link.cpp,
// guest_terminal.cpp) calls into Doviv; each part stands alone.
var Doviv = (function () {
  const kWidth = 640;
  const kHeight = 350;
  const $ = (id) => document.getElementById(id);

  // The page's language: ?lang= in its address, else the first of the browser's languages
  // that the game has, else French. French is the source; the other languages' words are
  // PageText's, compiled from the catalogues (po/LANG.po) at build time. The game's texts
  // follow the same choice (webPageLanguage).
  const language = {
    codes: ['fr'].concat(Object.keys(PageText)),
    code: 'fr',
    // A language the game has for a tag ("en-GB", "EN"), or null.
    known(tag) {
      const name = String(tag || '').toLowerCase().split(/[-_.@]/)[0];
      return this.codes.includes(name) ? name : null;
    },
    choose() {
      const asked = new URLSearchParams(location.search).get('lang');
      const wanted = [asked].concat(Array.from(navigator.languages || [navigator.language]));
      for (const tag of wanted) {
        const code = this.known(tag);
        if (code) return (this.code = code);
      }
      return (this.code = 'fr');
    },
    // The page's fixed words (index.html holds them in French), and a switch to the others.
    apply() {
      document.documentElement.lang = this.code;
      const words = [
        ['twoscreens', 'textContent', tr('Jouer à deux écrans')],
        ['join', 'textContent', tr('Rejoindre')],
        ['linktext', 'aria-label', tr('Lien à envoyer à votre invité')],
        ['copy', 'textContent', tr('Copier')],
        ['alone', 'textContent', tr('Continuer seul')],
        ['mute', 'textContent', tr('Couper le son')],
        ['overtext', 'textContent', tr('Le jeu est terminé.')],
        ['phonekeys', 'aria-label', tr('Clavier du téléphone')],
      ];
      // (The keys' names for a screen reader are the reader's.)
      const keys = [
        ['13', 'textContent', tr('Entrée')],
        ['32', 'textContent', tr('Espace')],
        // The key sent stays O, which says yes in every language; English shows its Y.
        ['O', 'textContent', tr('O')],
        ['fullscreen', 'textContent', tr('Plein écran')],
      ];
      const put = (element, what, text) => {
        if (!element) return;
        if (what === 'textContent') element.textContent = text;
        else element.setAttribute(what, text);
      };
      // (No destructuring in a for-of: the build's minifier mangles it.)
      for (const word of words) put($(word[0]), word[1], word[2]);
      for (const word of keys)
        put(document.querySelector(`#bar button[data-key="${word[0]}"]`), word[1], word[2]);
      put(document.querySelector('#over a'), 'textContent', tr('Rejouer'));
      // One button for each other language, named in its own words; the page starts again in it.
      const net = $('net');
      for (const code of this.codes) {
        if (code === this.code || !net) continue;
        const button = document.createElement('button');
        button.id = 'lang-' + code;
        button.lang = code;
        button.textContent = trIn(code, 'Français');
        button.addEventListener('mousedown', (e) => e.preventDefault());
        button.addEventListener('click', () => {
          const address = new URL(location.href);
          address.searchParams.set('lang', code);
          // The same game goes on in the other language: the page resumes it without asking.
          journal.resumeNext();
          location.assign(address.href);
        });
        net.appendChild(button);
      }
    },
  };
  // A page word in a language: the French text's translation, its placeholders (%d, %s)
  // filled in order; %% is a %.
  function trIn(code, french, ...values) {
    const table = code === 'fr' ? null : PageText[code];
    const text = (table && table[french]) || french;
    let next = 0;
    return text.replace(/%([ds%])/g, (all, kind) => (kind === '%' ? '%' : String(values[next++])));
  }
  function tr(french, ...values) {
    return trIn(language.code, french, ...values);
  }
  language.choose();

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

  // Where everything goes: every button and link at least kMin CSS px each way and kGap apart,
  // the picture as large as the rest allows. Upright the key bar is under the picture; sideways
  // (`beside`) what is under the picture goes to a column on its right, as many keys wide as
  // it needs, and what is above the picture stays above it (or goes to that column too, `all`,
  // when a long line above would leave the picture less room). Each arrangement is laid out and
  // measured, the one with the largest picture is kept, and the room left over makes the keys
  // taller (beside, also the column wider). The page's size is what the browser shows of it,
  // so that the phone's own keyboard covers nothing; while that keyboard is up the bar keeps
  // only the keys it lacks. Buttons and links added anywhere on the page get their sizes from
  // the page's CSS, and a change to what is shown lays the page out again.
  const layout = {
    kMin: 48,
    kGap: 8,
    kPad: 4,       // each container's padding: two of them make a gap
    kMaxKey: 72,   // the tallest a key grows with room to spare
    kPicture: 128, // a picture narrower than this is no arrangement
    kKeyboardPx: 80,  // the page shorter than this by its own keyboard: the keyboard is up
    mode: null,    // 'below' | 'beside', for the tests
    view: null,    // the size last laid out, for the tests
    typing: false,
    tight: false,  // nothing fits: the page scrolls
    rest: new Map(),  // the page's height at each width while the phone's keyboard is down
    queued: false,

    open() {
      const later = () => this.schedule();
      window.addEventListener('resize', later);
      if (window.visualViewport) {
        window.visualViewport.addEventListener('resize', later);
        window.visualViewport.addEventListener('scroll', later);
      }
      $('phonekeys').addEventListener('focus', later);
      $('phonekeys').addEventListener('blur', later);
      new MutationObserver(later).observe(document.body, {
        subtree: true, childList: true, characterData: true,
        attributes: true, attributeFilter: ['hidden', 'class'],
      });
      this.apply();
    },
    schedule() {
      if (this.queued) return;
      this.queued = true;
      queueMicrotask(() => {
        this.queued = false;
        this.apply();
      });
    },
    // What the browser shows of the page: the visual viewport unless the page is zoomed in.
    viewport() {
      const v = window.visualViewport;
      if (!v || Math.abs(v.scale - 1) > 0.01)
        return { width: innerWidth, height: innerHeight, left: 0, top: 0 };
      return { width: v.width, height: v.height, left: v.offsetLeft, top: v.offsetTop };
    },
    apply() {
      const root = document.documentElement;
      const view = this.viewport();
      root.style.setProperty('--left', view.left + 'px');
      root.style.setProperty('--top', view.top + 'px');
      root.style.setProperty('--width', view.width + 'px');
      root.style.setProperty('--height', view.height + 'px');
      // The keyboard is up when the hidden input has the focus and the page is shorter than it
      // was at that width without it (or than the layout viewport, which most phones keep).
      const focused = document.activeElement === $('phonekeys');
      const rest = Math.max(this.rest.get(view.width) || 0, innerHeight);
      if (!focused || view.height > rest) this.rest.set(view.width, view.height);
      this.typing = focused && view.height < rest - this.kKeyboardPx;
      root.classList.toggle('typing', this.typing);
      root.classList.remove('tight');
      let best = this.best();
      if (!best) {
        root.classList.add('tight');  // too small for everything: the page scrolls
        best = { mode: 'below', columns: this.columnsBelow() };
      }
      this.tight = root.classList.contains('tight');
      this.arrange(best);
      this.grow(best);
      display.fit();
      this.view = view;
    },
    // The arrangement with the largest picture that fits, or null.
    best() {
      const below = { mode: 'below', columns: this.columnsBelow() };
      let best = this.fits(below) ? below : null;
      const units = this.barUnits();
      const width = this.content().width;
      for (const all of [false, true]) {
        for (let columns = 2; columns <= units; ++columns) {
          const panel = columns * this.kMin + (columns - 1) * this.kGap + 2 * this.kPad;
          if (panel > width - this.kMin) break;
          const beside = { mode: 'beside', all, columns, panel };
          if (this.fits(beside)) {
            if (!best || beside.picture > best.picture) best = beside;
            break;  // more columns only narrow the picture
          }
        }
      }
      return best;
    },
    arrange(a) {
      const root = document.documentElement;
      this.mode = a.mode;
      root.classList.toggle('beside', a.mode === 'beside');
      root.classList.toggle('all', !!a.all);
      root.style.setProperty('--columns', String(a.columns));
      root.style.setProperty('--panel', (a.panel || 0) + 'px');
      root.style.setProperty('--key', (a.key || this.kMin) + 'px');
      if (a.mode !== 'beside' || a.all) return;
      // Beside, the picture's column holds what is above it, then the picture to the bottom.
      root.style.setProperty('--above', '0px');
      let above = 0;
      for (const child of document.body.children) {
        if (child.id === 'stage') break;
        if (getComputedStyle(child).position === 'fixed') continue;
        above += child.getBoundingClientRect().height;
      }
      root.style.setProperty('--above', Math.ceil(above) + 'px');
    },
    // Whether the arrangement fits (with the smallest keys), and its picture's width.
    fits(a) {
      if (!this.inside(a)) return false;
      a.picture = this.picture().width;
      return a.picture >= this.kPicture;
    },
    // Lays the arrangement out: whether everything is inside the page.
    inside(a) {
      this.arrange(a);
      const box = document.body.getBoundingClientRect();
      for (const child of document.body.children) {
        const r = child.getBoundingClientRect();
        if ((!r.width && !r.height) || getComputedStyle(child).position === 'fixed') continue;
        if (r.left < box.left - 0.5 || r.top < box.top - 0.5 || r.right > box.right + 0.5 ||
            r.bottom > box.bottom + 0.5)
          return false;
      }
      return true;
    },
    picture() {
      const area = $('stage').getBoundingClientRect();
      const width = Math.floor(Math.min(area.width, (area.height * 4) / 3));
      return { width, height: Math.floor((width * 3) / 4), area };
    },
    // The room the picture leaves: taller keys, and beside a wider column.
    grow(a) {
      const bar = $('bar');
      if (a.mode === 'beside') {
        // (Unless the column above the picture, narrowed, wraps into more lines.)
        const p = this.picture();
        const spare = Math.floor(p.area.width - p.width);
        if (spare > 0) {
          a.panel += spare;
          this.arrange(a);
          if (this.picture().width < p.width) {
            a.panel -= spare;
            this.arrange(a);
          }
        }
      }
      const rows = Math.round((bar.clientHeight - 2 * this.kPad + this.kGap) / (this.kMin + this.kGap));
      if (bar.hidden || rows < 1) return;
      let room;
      if (a.mode === 'below') {
        const p = this.picture();
        room = p.area.height - p.height;
      } else {
        room = this.content().height;
        for (const child of a.all ? document.body.children : this.under())
          if (child.id !== 'stage') room -= child.getBoundingClientRect().height;
      }
      a.key = this.kMin + Math.max(0, Math.min(this.kMaxKey - this.kMin, Math.floor(room / rows)));
      if (!this.inside(a)) {
        a.key = this.kMin;
        this.arrange(a);
      }
    },
    under() {
      const out = [];
      for (let child = $('stage').nextElementSibling; child; child = child.nextElementSibling)
        out.push(child);
      return out;
    },
    // The body's box without its padding (the phone's rounded corners and notch).
    content() {
      const body = document.body;
      const style = getComputedStyle(body);
      return {
        width: body.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight),
        height: body.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom),
      };
    },
    columnsBelow() {
      const room = this.content().width - 2 * this.kPad;
      const fit = Math.floor((room + this.kGap) / (this.kMin + this.kGap));
      return Math.max(2, Math.min(fit, this.barUnits()));
    },
    // The bar's width in keys: the keys shown, the wide ones twice.
    barUnits() {
      let units = 0;
      for (const button of $('bar').children) {
        const style = getComputedStyle(button);
        if (style.display !== 'none') units += style.gridColumnEnd === 'span 2' ? 2 : 1;
      }
      return Math.max(units, 2);
    },
  };

  // The keyboard buffer as the DOS game saw it: codes 0..255, an extended key as 0 and its
  // scan code; a tap as 256 + what it was on. Characters wait as text until the game's code
  // page table is loaded.
  const kExtended = {
    ArrowLeft: 75, ArrowRight: 77, ArrowUp: 72, ArrowDown: 80, Home: 71, End: 79,
    PageUp: 73, PageDown: 81, Insert: 82, Delete: 83,
  };
  const kPlain = { Enter: 13, Backspace: 8, Escape: 27 };
  // Left to the browser: reload, full screen, the developer tools, tabs and the address bar,
  // and Tab and Shift+Tab, which take the focus from control to control.
  const kBrowserKeys = ['F5', 'F11', 'F12', 'Tab'];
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
      Promise.resolve().then(() => analysis.check());  // once the game's stack is unwound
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
      sound.wake();  // as this page's own keys do: the tones that answer it need the output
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
      if (reader.leavesKey(e)) return null;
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

  // Text the browser types rather than keys, into a hidden input: the phone's own keyboard
  // (most of its keys send key code 229), and on the canvas an input method's composed text or
  // text inserted without a key, which reach only an element that takes text. The input holds
  // the focus while nothing else does, without raising a phone's keyboard (input mode none)
  // until the key bar's button asks for it. What the input gained since the last edit is typed.
  const phoneKeys = {
    input: null,
    typed: '',  // what the game was given of the input's text since it was emptied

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
      this.rest();
    },
    // The characters the game's code page has: the others never reach the game.
    kept(text) {
      if (!keyboard.ready) return text;
      return [...text].filter((ch) => Module._webCodeForChar(ch.codePointAt(0)) >= 0).join('');
    },
    // Types what the input gained; once a word is done the input is emptied again. The phone's
    // keyboard shows each letter as it composes; on the canvas an input method's text is typed
    // once committed (a dead key's accent is composed text until its letter comes). The game's
    // Backspace clears the whole name, so a word changed inside (a correction, or a
    // composition that replaced a letter) is typed again whole once it is done.
    sync(wordDone) {
      sound.unlock();
      if (!wordDone && this.input.inputMode !== 'text') return;
      const now = this.kept(this.input.value);
      if (now.startsWith(this.typed)) {
        if (!page.ended) keyboard.pushText(now.slice(this.typed.length));
        this.typed = now;
      } else if (wordDone && !page.ended) {
        keyboard.push(8);
        keyboard.pushText(now);
      }
      if (wordDone) {
        this.input.value = '';
        this.typed = '';
      }
    },
    raise() {
      // A new input mode is taken at the focus.
      this.input.blur();
      this.input.inputMode = 'text';
      this.input.value = this.typed = '';
      this.input.focus();
    },
    // The focus back on the input, without a phone's keyboard, when nothing has it.
    rest() {
      if (page.ended || (document.activeElement && document.activeElement !== document.body))
        return;
      this.input.inputMode = 'none';
      this.input.focus({ preventScroll: true });
    },
    // ⌨ lowers the keyboard it raised; once lowered by the phone (its input still focused) it
    // raises it again.
    toggle() {
      if (layout.typing) {
        this.input.blur();
        return;
      }
      this.input.blur();
      this.raise();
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
        phoneKeys.rest();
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
  // A running audio output costs a steady share of a core even in silence, so after a silence
  // the output is suspended, and resumed when a key, a tap or a tone comes. Everything here is
  // placed on the page's own audio time, which goes on through a suspension at the pace of the
  // page's clock: while the output is not running the automation waits in a queue, and once it
  // runs again the page's time is tied to the audio clock afresh (`skew`), so that the queued
  // tones start when they were meant to, or, if the resume took longer than their lead, all
  // together a little later, none of them shortened.
  const sound = {
    context: null,
    oscillator: null,
    gain: null,
    muted: false,     // this page's own mute button: the game's sound setting is not touched
    cursor: 0,        // where the game stands on the page's audio time, in seconds
    sounding: false,
    startedAt: 0,
    stoppedAt: -1,
    kVolume: 0.12,
    kRamp: 0.001,
    kLatency: 0.03,
    kShortest: 0.010, // a tone stopped at once still sounds this long, as in the window
    idleMs: 2000,     // a silence this long suspends the output
    kLead: 0.005,     // queued automation is set at least this far ahead of the audio clock
    // 'running' | 'suspending' | 'suspended' | 'resuming': what the page asked of the output.
    state: 'running',
    skew: 0,          // the page's audio time minus the audio clock, while the output runs
    frozenAt: 0,      // while it does not: the page's audio time when it stopped, and the
    frozenWall: 0,    // page's clock then
    queue: [],        // automation waiting for the output: [param, method, value, time]
    kQueued: 1024,
    lastWall: 0,      // the page's clock at the last tone asked for
    idleArmed: false,
    suspensions: 0,   // for the tests and the figures
    slowestResumeMs: 0,

    // Browsers allow sound only from a key or a tap: the first one starts it. Later ones wake
    // a suspended output before the game answers them.
    unlock() {
      if (this.context) {
        this.wake();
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
      this.cursor = this.clock() + this.kLatency;
      this.lastWall = performance.now();
      this.idleLater(this.idleMs);
    },
    // The page's audio time, in seconds.
    clock() {
      if (this.state === 'running' || this.state === 'suspending')
        return this.context.currentTime + this.skew;
      return this.frozenAt + (performance.now() - this.frozenWall) / 1000;
    },
    start(hertz) {
      if (!this.context) return;
      let at = this.cursor;
      if (!this.sounding) {
        // After a silence the game may have fallen behind the audio clock: catch up.
        at = Math.max(at, this.clock() + this.kLatency, this.stoppedAt + this.kRamp);
        this.cursor = at;
      }
      this.startAt(hertz, at);
    },
    stop() {
      if (this.context) this.stopAt(this.cursor);
    },
    // A tone from `at` (seconds of the page's audio time) until the next stop.
    startAt(hertz, at) {
      if (!this.sounding) {
        at = Math.max(at, this.stoppedAt + this.kRamp);
        this.set(this.gain.gain, 'setValueAtTime', 0, at);
        this.set(this.gain.gain, 'linearRampToValueAtTime', this.kVolume, at + this.kRamp);
      }
      this.set(this.oscillator.frequency, 'setValueAtTime', hertz, at);
      this.sounding = true;
      this.startedAt = at;
    },
    stopAt(at) {
      if (!this.sounding) return;
      at = Math.max(at, this.startedAt + this.kShortest);
      this.set(this.gain.gain, 'setValueAtTime', this.kVolume, at);
      this.set(this.gain.gain, 'linearRampToValueAtTime', 0, at + this.kRamp);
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

    // One automation event at a time of the page's audio time: set at once while the output
    // runs, queued (and the output woken) while it does not.
    set(param, method, value, at) {
      this.lastWall = performance.now();
      this.idleLater(this.idleMs);
      if (this.state === 'running' && this.context.state !== 'running') {
        // The browser stopped the output itself (some do in the background).
        this.frozenAt = this.clock();
        this.frozenWall = performance.now();
        this.state = 'suspended';
      }
      if (this.state === 'running') {
        param[method](value, at - this.skew);
        return;
      }
      // An output never allowed to run (no key or tap yet) keeps only the latest tones.
      if (this.queue.length >= this.kQueued) this.queue.splice(0, this.kQueued / 2);
      this.queue.push([param, method, value, at]);
      this.wake();
    },
    wake() {
      if (this.state !== 'suspended') return;  // a suspension under way wakes once it is done
      this.state = 'resuming';
      const asked = performance.now();
      this.context.resume().then(() => {
        this.slowestResumeMs = Math.max(this.slowestResumeMs, performance.now() - asked);
        const now = this.clock();
        const first = Math.min(...this.queue.map((event) => event[3]));
        this.state = 'running';
        // Tie the page's time to the audio clock where it stands; a tone whose time went by
        // during the resume moves everything later by as much, so that none is shortened.
        this.skew = now - this.context.currentTime;
        if (first - this.kLead < now) this.skew -= now - (first - this.kLead);
        const queued = this.queue;
        this.queue = [];
        for (const event of queued) event[0][event[1]](event[2], event[3] - this.skew);
        this.idleLater(this.idleMs);
      }, () => {
        this.state = 'suspended';  // not allowed now: the next key or tap tries again
      });
    },
    // After a silence of idleMs (no tone asked for, the last one over) while the game waits
    // for a key, the output stops: the next tone then comes after a key or a tap, which wakes
    // it at once. (A computer thinking in silence keeps it: its move's tones must not wait.) A
    // watching screen's tones come far enough ahead, and a game over has none.
    idleLater(ms) {
      if (this.idleArmed) return;
      this.idleArmed = true;
      ticker.after(ms, () => {
        this.idleArmed = false;
        this.idleCheck();
      });
    },
    idleCheck() {
      if (this.state !== 'running') return;
      const quiet = performance.now() - this.lastWall;
      const over = this.clock() - (this.stoppedAt + this.kRamp);
      const waiting = keyboard.waiter !== null || page.ended || link.fromLink;
      if (this.sounding || quiet < this.idleMs || over < 0 || !waiting) {
        this.idleLater(Math.max(this.idleMs - quiet, -over * 1000, 50));
        return;
      }
      this.state = 'suspending';
      ++this.suspensions;
      this.context.suspend().then(() => {
        this.frozenAt = this.context.currentTime + this.skew;
        this.frozenWall = performance.now();
        this.state = 'suspended';
        if (this.queue.length) this.wake();
      });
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
  const kHostNotBack = tr('La partie est terminée : l\u2019hôte n\u2019est pas revenu.');
  // What a watching screen says when the relay closes its connection for good.
  const kFinal = {
    badAddress: ['refused', tr('Ce lien n\u2019est pas valable : vérifiez qu\u2019il a été copié en entier.')],
    noRoom: ['refused', tr('Ce lien ne mène à aucune partie : il est faux, ou la partie est finie ou expirée.')],
    roomFull: ['refused', tr('Cette partie est complète : il n\u2019y a plus de place pour la regarder.')],
    tokenRefused: ['refused', tr('Ce lien n\u2019est pas valable : l\u2019invitation est refusée.')],
    hostGone: ['gone', kHostNotBack],
    replaced: ['gone', tr('Vous avez rejoint la partie depuis une autre page : celle-ci ne la suit plus.')],
  };
  // The page's own words (the link's sentences are kSay's and kFinal's, below).
  const kWords = {
    ownGame: tr('Commencer votre propre partie'),
  };
  const kSay = {
    joining: tr('Connexion à la partie…'),
    lost: tr('La connexion est perdue : nouvelle tentative…'),
    waiting: tr('L\u2019hôte n\u2019est plus connecté : la partie attend son retour…'),
    playing: tr('Vous êtes dans la partie : le NORD se joue sur cet écran.'),
    back: tr('Vous êtes de retour dans la partie : le NORD se joue sur cet écran.'),
    watching: tr('Vous regardez la partie : vos touches ne comptent pas.'),
    watchingAgain: tr('Vous regardez de nouveau la partie : vos touches ne comptent pas.'),
    hostAlone: tr('L\u2019hôte continue seul : vous regardez la partie.'),
    hostLost: tr('La connexion au serveur est perdue : nouvelle tentative…'),
    alone: tr('Vous continuez seul : le NORD se joue sur ce clavier.'),
    closedRoom: tr('La partie à deux écrans est fermée : vous continuez seul.'),
    replaced: tr('Cette partie à deux écrans se joue maintenant dans une autre page : vous continuez seul ici.'),
    offline: tr('Pas de réseau : le jeu marche sur cet écran, mais jouer à deux écrans demande une connexion.'),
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
        $('mute').textContent = sound.muted ? tr('Remettre le son') : tr('Couper le son');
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
      this.say(tr('Cliquez sur « Rejoindre » pour voir la partie de votre hôte.'));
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
        this.say(navigator.onLine === false ? kSay.offline
          : tr('Impossible d\u2019ouvrir une partie à deux écrans : le serveur ne répond pas.'));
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
      $('copy').textContent = tr('Copié');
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
        this.say(tr('Votre invité est là : il joue le NORD sur son écran.'));
        return;
      }
      if (this.state !== 'away') {
        this.state = 'away';
        const turn = ++this.awayTurn;
        ticker.after(this.awayMs, () => {
          if (turn !== this.awayTurn || this.state !== 'away' || this.over) return;
          this.show('alone', true);
          this.say(tr('Votre invité est absent depuis une minute : vous pouvez continuer seul.'));
        });
      }
      if (!$('alone').hidden) return;
      this.say(this.guestSeated ? tr('Votre invité est parti : la partie attend son retour pour le NORD.')
        : tr('Envoyez ce lien à votre invité : la partie l\u2019attend pour jouer le NORD.'));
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
      this.say(tr('La partie est terminée.'));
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
          this.audioOffset = sound.clock() + (kFixedDelayMs - earliestMs) / 1000;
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
        this.end('gone', tr('La partie est terminée.'));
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
      page.offerOwnGame();
      this.abandon();
    },
  };

  // "Analyser la partie": once a game is over (from its result prompt on), a panel with its
  // moves against perfect play, from the endgame tables of tables/ (fetched the first time it
  // opens: the first load stays as it was), and above their reach a search of kDepth plies.
  // It reads the game and never touches its screens. Its words are all in kWords.
  const analysis = {
    kTablesSeeds: 12,
    kDepth: 6,
    kWords: {
      open: tr('Analyser la partie'),
      title: tr('Analyse de la partie'),
      close: tr('Fermer'),
      loading: tr('Chargement des tables de fin de partie\u2026'),
      noTables: tr('Tables de fin de partie indisponibles : valeurs estim\u00e9es par la recherche.'),
      unit: tr('Valeurs en graines : ce que le camp qui joue peut s\u2019assurer de gagner sur l\u2019autre. Exactes jusqu\u2019\u00e0 %d graines sur le plateau ; au-del\u00e0, recherche \u00e0 %d demi-coups, valeurs approch\u00e9es (~).', 12, 6),
      head: [tr('Coup'), tr('Camp'), tr('Jou\u00e9'), tr('Valeur'), tr('Meilleur'), tr('Perte'),
        tr('Issue')],
      outcome: tr('Issue : les r\u00e9serves SUD-NORD au bout d\u2019un jeu parfait apr\u00e8s le coup, et le vainqueur ; \u221e : les graines qui restent tournent sans fin et ne sont \u00e0 personne.'),
      noWinner: tr('sans vainqueur'),
      side: { S: tr('SUD'), N: tr('NORD') },
      mistake: tr('erreur'),
      total: (south, north) => tr('Graines perdues : SUD %d, NORD %d.', south, north),
      none: tr('Aucun coup \u00e0 analyser.'),
    },
    button: null,
    panel: null,
    busy: false,

    open() {
      const style = document.createElement('style');
      style.textContent =
        '#analyse { display: flex; justify-content: center; padding: 2px; }' +
        '#analyse button, #analysis button { height: 2em; padding: 0 .7em; font: inherit; ' +
        'color: #ddd; background: #222; border: 1px solid #555; border-radius: 4px; }' +
        '#analysis { position: fixed; inset: 0; z-index: 10; overflow: auto; background: #111; ' +
        'color: #ddd; padding: 10px; -webkit-user-select: text; user-select: text; }' +
        '#analysis h2 { font-size: 1.2em; margin: 0 0 .4em; display: flex; ' +
        'justify-content: space-between; align-items: center; gap: 1em; }' +
        '#analysis p { margin: .4em 0; }' +
        '#analysis table { border-collapse: collapse; width: 100%; max-width: 40em; }' +
        '#analysis td, #analysis th { padding: .15em .4em; text-align: center; ' +
        'border-bottom: 1px solid #333; }' +
        '#analysis tr.mistake td { color: #f77; }';
      document.head.appendChild(style);
      const bar = document.createElement('div');
      bar.id = 'analyse';
      bar.hidden = true;
      this.button = document.createElement('button');
      this.button.textContent = this.kWords.open;
      this.button.addEventListener('click', () => this.show());
      bar.appendChild(this.button);
      $('bar').after(bar);
      this.panel = document.createElement('div');
      this.panel.id = 'analysis';
      this.panel.hidden = true;
      this.panel.setAttribute('role', 'dialog');
      this.panel.setAttribute('aria-label', this.kWords.title);
      document.body.appendChild(this.panel);
    },
    check() {
      if (!this.button || link.fromLink || !Module._webGameOver) return;
      this.button.parentNode.hidden = !Module._webGameOver();
    },
    module: null,  // the analysis's own WebAssembly instance, once fetched
    bytes() {
      return new Uint8Array(this.module.memory.buffer);  // again after each call: it may grow
    },
    // The module, then the files from the reach it holds up to kTablesSeeds; false when a file
    // is missing or refused (the search then goes on with those before it).
    async load() {
      if (!this.module) {
        const code = await (await fetch('tables/analysis.wasm')).arrayBuffer();
        const { instance } = await WebAssembly.instantiate(code, {
          env: { emscripten_notify_memory_growth() {} },
          wasi_snapshot_preview1: { proc_exit(status) { throw new Error(`analysis: ${status}`); } },
        });
        this.module = instance.exports;
        this.module._initialize();
      }
      for (let seeds = this.module.analysisTablesReach() + 1; seeds <= this.kTablesSeeds;
        ++seeds) {
        const answer = await fetch(`tables/seeds-${String(seeds).padStart(2, '0')}.dvt`);
        if (!answer.ok) return false;
        const file = new Uint8Array(await answer.arrayBuffer());
        this.bytes().set(file, this.module.analysisTableInbox(file.length));
        if (!this.module.analysisTableAdd(seeds)) return false;
      }
      return true;
    },
    // The game's moves through the module: one line a move.
    analyse() {
      const from = Module._webGameMoves();
      const into = this.module.analysisMoves();
      const bytes = this.bytes();
      let count = 0;
      for (; HEAPU8[from + count] !== 0; ++count) bytes[into + count] = HEAPU8[from + count];
      bytes[into + count] = 0;
      const report = this.module.analysisOfGame(this.kDepth);
      const after = this.bytes();
      let end = report;
      while (after[end] !== 0) ++end;
      return new TextDecoder().decode(after.subarray(report, end)).split('\n').filter((l) => l);
    },
    // How perfect play ends after a move, from the module's STORES END WINNER: "23-25 NORD",
    // "22-24 \u221e sans vainqueur" (\u221e: endless play); nothing beyond the tables' reach.
    outcome(stores, end, winner) {
      if (stores === '-') return '';
      const w = this.kWords;
      return stores + (end === 'E' ? ' \u221e ' : ' ') +
        (winner === '-' ? w.noWinner : w.side[winner]);
    },
    async show() {
      if (this.busy) return;
      this.busy = true;
      const w = this.kWords;
      this.panel.replaceChildren();
      const title = document.createElement('h2');
      title.append(w.title);
      const close = document.createElement('button');
      close.textContent = w.close;
      close.addEventListener('click', () => { this.panel.hidden = true; });
      title.append(close);
      const note = document.createElement('p');
      note.textContent = w.loading;
      this.panel.append(title, note);
      this.panel.hidden = false;
      let whole = false;
      try {
        whole = await this.load();
      } catch (e) {
        whole = false;
      }
      const lines = this.module ? this.analyse() : [];
      note.textContent = whole ? w.unit : w.noTables;
      const table = document.createElement('table');
      const head = table.insertRow();
      for (const h of w.head) {
        const th = document.createElement('th');
        th.textContent = h;
        head.appendChild(th);
      }
      const lost = { S: 0, N: 0 };
      for (const line of lines) {
        const [number, side, pit, value, exact, best, bestValue, loss, stores, end, winner] =
          line.split(' ');
        const mark = exact === '1' ? '' : '~';
        const row = table.insertRow();
        if (Number(loss) > 0) {
          row.className = 'mistake';
          row.title = w.mistake;
        }
        lost[side] += Number(loss);
        for (const text of [number, w.side[side], pit, mark + value, best.split('').join(' ') +
          ' (' + mark + bestValue + ')', (Number(loss) > 0 ? '\u2717 ' : '') + mark + loss,
        this.outcome(stores, end, winner)])
          row.insertCell().textContent = text;
      }
      const total = document.createElement('p');
      total.textContent = lines.length ? w.total(lost.S, lost.N) : w.none;
      if (whole) {
        const outcome = document.createElement('p');
        outcome.textContent = w.outcome;
        note.after(outcome);
      }
      this.panel.append(table, total);
      this.busy = false;
    },
  };

  // The screen in words for a screen reader, in the page's accessibility tree and drawn
  // nowhere: the message line with its SPACE prompt as a polite live region (set only when its
  // text changes, so each new text is said once), the board as a table of the pits and stores
  // with their counts (those of the last full redraw: after each move, never during its
  // sowing), whose turn it is and the pit under the marker during a person's move (a polite
  // live region too, so that each move of the marker is said), and the result. The game's
  // texts come from the game as they are drawn (screen_reader.cpp hands them over whenever
  // the picture is presented); the page's own words are these.
  const kReaderWords = {
    region: tr('Le jeu en mots'),
    board: tr('Plateau'),
    sides: { north: tr('Nord'), south: tr('Sud') },
    side: (side, name) => tr('%s : %s', side, name),
    pit: (letter, count) => tr('%s : %d', letter, count),
    store: (count) => tr('grenier : %d', count),
    seeds: (count) => (count === 0 ? tr('vide') : count === 1 ? tr('1 graine') : tr('%d graines', count)),
    turn: (name, side, letter, seeds) =>
      tr('Au tour de %s (%s) : le repère est sous la case %s, %s.', name, side, letter, seeds),
    result: (text) => tr('Résultat : %s', text),
    // The key bar's buttons, by the key they type.
    keys: {
      '0 75': tr('Flèche gauche'), '0 77': tr('Flèche droite'), 13: tr('Touche Entrée'),
      32: tr('Touche Espace'), phone: tr('Clavier du téléphone'), fullscreen: tr('Plein écran'),
    },
    letterKey: (letter) => tr('Touche %s', letter),
  };
  const reader = {
    words: kReaderWords,
    texts: ['', '', '', '', ''],  // the message, its prompt, South's and North's names, the result
    parts: null,

    open() {
      const make = (tag, parent, attributes = {}) => {
        const node = document.createElement(tag);
        for (const name of Object.keys(attributes)) node.setAttribute(name, attributes[name]);
        if (parent) parent.appendChild(node);
        return node;
      };
      // Out of sight, but read: not display:none, which would take it out of the tree too.
      // Fixed, so that the page's layout leaves it out as it does the phone's input.
      const region = make('section', null, { id: 'reader', 'aria-label': kReaderWords.region });
      Object.assign(region.style, { position: 'fixed', left: '0', top: '0', width: '1px',
        height: '1px', overflow: 'hidden', clipPath: 'inset(50%)', whiteSpace: 'nowrap' });
      const message = make('p', region, { id: 'readermessage', 'aria-live': 'polite',
        'aria-atomic': 'true' });
      const turn = make('p', region, { id: 'readerturn', 'aria-live': 'polite',
        'aria-atomic': 'true' });
      const table = make('table', region, { id: 'readerboard' });
      make('caption', table).textContent = kReaderWords.board;
      const rows = ['north', 'south'].map(() => {
        const row = make('tr', table);
        const cells = [make('th', row, { scope: 'row' })];
        for (let i = 0; i < 7; ++i) cells.push(make('td', row));
        return cells;
      });
      table.hidden = true;
      const result = make('p', region, { id: 'readerresult' });
      result.hidden = true;
      document.body.insertBefore(region, $('bar'));
      this.parts = { message, turn, table, rows, result };
      for (const button of document.querySelectorAll('#bar button')) {
        const key = button.dataset.key;
        const name = kReaderWords.keys[key] || (/^[A-Z]$/.test(key) ? kReaderWords.letterKey(key) : null);
        if (name) button.setAttribute('aria-label', name);
      }
    },
    // Enter and SPACE on a focused button press it (Tab took the focus there).
    leavesKey(e) {
      return (e.key === 'Enter' || e.key === ' ') && !!e.target && e.target.tagName === 'BUTTON';
    },
    text(field, value) { this.texts[field] = value; },
    // The cells as the game numbers them (0 North's store, 1-6 a-f, 7 South's, 8-13 A-F), or
    // null before the counts are drawn; the pit under the person's marker, or 0.
    board(counts, marker) {
      if (!this.parts) return;
      const [message, prompt, southName, northName, result] = this.texts;
      const words = kReaderWords;
      const say = (node, text) => { if (node.textContent !== text) node.textContent = text; };
      say(this.parts.message, prompt ? `${message} ${prompt}` : message);
      const letter = (cell) => (cell < 7 ? 'abcdef'[cell - 1] : 'ABCDEF'[cell - 8]);
      this.parts.table.hidden = !counts;
      if (counts) {
        // Each row as the screen shows it: North's f..a, South's A..F, and the side's store.
        const [north, south] = this.parts.rows;
        say(north[0], words.side(words.sides.north, northName));
        say(south[0], words.side(words.sides.south, southName));
        for (let k = 0; k < 6; ++k) {
          const pits = [[north[k + 1], 6 - k], [south[k + 1], 8 + k]];
          for (let p = 0; p < 2; ++p) {
            const [node, cell] = pits[p];
            say(node, words.pit(letter(cell), counts[cell]));
            if (cell === marker) node.setAttribute('aria-current', 'true');
            else node.removeAttribute('aria-current');
          }
        }
        say(north[7], words.store(counts[0]));
        say(south[7], words.store(counts[7]));
      }
      let turn = '';
      if (marker && counts) {
        const north = marker < 7;
        turn = words.turn(north ? northName : southName,
          north ? words.sides.north : words.sides.south, letter(marker), words.seeds(counts[marker]));
      }
      say(this.parts.turn, turn);
      say(this.parts.result, result ? words.result(result) : '');
      this.parts.result.hidden = !result;
    },
  };

  // Offline and installed like an app: the service worker (sw.js, written by the build) keeps
  // this build's files. A newer build's worker waits; the page lets it take over only as it
  // loads, before its game starts, when no unfinished game would be lost (the journal says, if
  // the page keeps one) and no other page of the game is open, and then loads again from it,
  // whole. Until then the old build finishes its game. Workers need https or the loopback.
  const kOfflineHoldMs = 5000;    // the most the game's start waits for the worker's answer
  const kOfflineAnswerMs = 3500;  // a newer worker that answers later does not take over
  const offline = {
    build: null,      // the build of the worker that serves this page, once it said
    asked: false,     // this page asked a newer build to take over: it loads again
    begun: false,     // the game has begun: this page keeps the build it has
    decision: null,   // whether a newer build takes over, sought as the script starts

    start() {
      window.addEventListener('offline', () => this.note());
      window.addEventListener('online', () => this.note());
      this.note();
      if (!('serviceWorker' in navigator) || !window.isSecureContext) return;
      navigator.serviceWorker.addEventListener('controllerchange', () => this.controllerChanged());
      // A first visit fetches the build twice, for the page and for the worker: the worker
      // is registered once the game's code is there (open), so that the page's files come first.
      if (!navigator.serviceWorker.controller) return;
      // Sought while the game's code loads: the journal's hook is there once page.js ran.
      this.decision = navigator.serviceWorker.register('sw.js')
        .then((registration) => this.takeOver(registration)).catch(() => false);
    },
    controllerChanged() {
      // The newer build this page asked for: the page loads again from it.
      if (this.asked && !this.begun) return location.reload();
      // The first worker of a page that had none, once it kept the build.
      const controller = navigator.serviceWorker.controller;
      if (controller && !this.build)
        this.ask(controller, 'build').then((a) => { if (a && !this.build) this.build = a.build; });
    },
    // Before the game begins (a preRun): it waits until the page knows whether a newer build
    // takes over, at most a while.
    open() {
      if (!this.decision) {
        this.begun = true;
        if ('serviceWorker' in navigator && window.isSecureContext)
          navigator.serviceWorker.register('sw.js').catch(() => null);
        return;
      }
      addRunDependency('offline');
      const begin = () => {
        if (this.begun) return;
        this.begun = true;
        clearTimeout(timer);
        removeRunDependency('offline');
      };
      let timer = setTimeout(begin, kOfflineHoldMs);
      this.decision.then((taken) => {
        if (!taken || this.begun) return begin();
        // The newer build is this page's in a moment: the page loads again from it, and at the
        // latest after a while (no game has begun).
        clearTimeout(timer);
        timer = setTimeout(() => location.reload(), kOfflineHoldMs);
      });
    },
    async takeOver(registration) {
      const controller = navigator.serviceWorker.controller;
      if (controller) this.ask(controller, 'build').then((a) => { if (a) this.build = a.build; });
      const waiting = registration && registration.waiting;
      if (!waiting || !controller || this.unfinishedGame()) return false;
      this.asked = true;
      const answer = await this.ask(waiting, 'take-over', { until: Date.now() + kOfflineAnswerMs });
      this.asked = !!(answer && answer.taken);
      return this.asked;
    },
    // An unfinished game in the journal (a hook of the journal's, if the page has one): in
    // doubt, the old build goes on.
    unfinishedGame() {
      try {
        return typeof globalThis.dovivJournalUnfinished === 'function' &&
          !!globalThis.dovivJournalUnfinished();
      } catch (e) {
        return true;
      }
    },
    // A worker's answer (the hold's timer stands for one that never comes: no timer here,
    // so that nothing is scheduled while the game waits for a key).
    ask(worker, what, more = {}) {
      return new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = (e) => resolve(e.data);
        worker.postMessage(Object.assign({ what }, more), [channel.port2]);
      });
    },
    // Two screens need the network: the line above the picture says so while it is missing,
    // on a page that has no room.
    note() {
      if (link.role || link.fromLink) return;
      const said = $('status').textContent === kSay.offline;
      if (navigator.onLine === false) link.say(kSay.offline);
      else if (said) link.say('');
    },
  };

  // The journal of the running game (platform/journal.h): the game hands its text over as it
  // takes each input, and it is kept in this page's own storage, so that a page reloaded,
  // closed or discarded can play its game again to where it stood. One tab owns it (a Web
  // Lock): a second tab plays a fresh game that keeps none. A two-screen host keeps its room
  // beside it (its host token: never shown, never in an address), to open the room again.
  // Every French word of it is here, for a later catalogue.
  const kJournalWords = {
    resume: tr('Reprendre la partie'),
    fresh: tr('Nouvelle partie'),
    offer: tr('Une partie n\u2019est pas finie : vous pouvez la reprendre là où elle en était.'),
    otherTab: tr('Le jeu est déjà ouvert dans un autre onglet : cette partie-ci ne pourra pas reprendre après un rechargement.'),
    noStorage: tr('Ce navigateur ne garde rien pour cette page (navigation privée ?) : la partie ne pourra pas reprendre après un rechargement.'),
    full: tr('La mémoire de ce navigateur pour cette page est pleine : la partie ne pourra pas reprendre après un rechargement.'),
    tooLong: tr('Cette partie est trop longue pour être gardée : elle ne pourra plus reprendre après un rechargement.'),
    version: tr('La partie laissée en cours vient d\u2019une autre version du jeu : elle ne peut pas reprendre, une nouvelle partie commence.'),
    damaged: tr('La partie laissée en cours est abîmée : elle ne peut pas reprendre, une nouvelle partie commence.'),
    diverged: tr('La partie laissée en cours ne correspond pas à ce jeu : elle ne peut pas reprendre, une nouvelle partie commence.'),
    hostBack: tr('Vous avez repris la partie : elle attend votre invité pour le NORD.'),
    roomGone: tr('Votre invité n\u2019a pas pu attendre : vous continuez seul. « Jouer à deux écrans » donne un nouveau lien.'),
  };
  const journal = {
    kKey: 'doviv-journal',
    kRoomKey: 'doviv-journal-room',
    kSaidKey: 'doviv-journal-said',  // in sessionStorage: what to say after a reload
    kResumeKey: 'doviv-journal-resume',  // in sessionStorage: the journal to resume at once
    kLockName: 'doviv-journal',
    // A reload's page before this one may still be letting the lock go: on a busy phone that
    // takes more than a moment, and a tab that gave up too soon would lose its game's journal.
    kLockWaitMs: 2000,
    owner: false,       // this tab holds the lock
    keeping: false,     // this tab writes the journal (false once ended, full or refused)
    id: null,           // the id in the journal's header
    resumed: false,
    replayStartMs: 0,
    asked: false,       // the page asked whether to resume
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
      // Nothing typed while the page asked reaches the game; keys typed early otherwise do.
      if (this.asked) keyboard.buffer = [];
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
      let atOnce = false;
      try {
        atOnce = sessionStorage.getItem(this.kResumeKey) === this.idOf(text);
        sessionStorage.removeItem(this.kResumeKey);
      } catch (e) {
        atOnce = false;
      }
      if (!atOnce && !(await this.ask())) {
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
      this.asked = true;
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
    // The page reloads itself to go on with the same game (in another language).
    resumeNext() {
      if (!this.keeping || this.id === null) return;
      try {
        sessionStorage.setItem(this.kResumeKey, this.id);
      } catch (e) {
        // It will ask.
      }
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
      else if (what === 'phone') phoneKeys.toggle();
      else keyboard.pushAll(what.split(' ').map((c) => (/^\d+$/.test(c) ? Number(c) : c)));
    },
    open() {
      language.apply();
      display.open();
      pointer.open();
      phoneKeys.open();
      layout.open();
      link.open();
      analysis.open();
      reader.open();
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
    // A watching screen with nothing more to follow: its picture dimmed, and instead of its
    // key bar the way to a game of one's own (this page without the host's link).
    offerOwnGame() {
      document.documentElement.classList.add('over');
      $('overtext').hidden = true;
      const own = $('over').querySelector('a');
      own.textContent = kWords.ownGame;
      own.href = location.pathname;
      $('over').hidden = false;
    },
    // The last screen stays; a line under it says the game is over, with a way to play again.
    end(code) {
      page.ended = true;
      $('bar').hidden = true;
      $('twoscreens').hidden = true;
      $('over').hidden = false;
      phoneKeys.input.blur();
      analysis.check();
      if (code !== 0) $('overtext').textContent = tr('Le jeu s\u2019est arr\u00eat\u00e9 (code %d).', code);
    },
  };

  return { language, display, layout, keyboard, pointer, phoneKeys, sound, ticker, clock, link, journal, analysis, reader, offline, page };
})();

Doviv.offline.start();
Module['preRun'] = [() => Doviv.page.open(), () => Doviv.offline.open()];
Module['onRuntimeInitialized'] = () => Doviv.keyboard.start();
