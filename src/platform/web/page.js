// The page around the game: the canvas, the keyboard buffer, the speaker, the clock and the
// controls. The backend (web_platform.cpp) calls into Doviv; each part stands alone so that
// another way of playing (two screens, say) can take over one of them.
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
      if (page.ended) return;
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
      this.oscillator.connect(this.gain).connect(this.context.destination);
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
        this.gain.gain.setValueAtTime(0, at);
        this.gain.gain.linearRampToValueAtTime(this.kVolume, at + this.kRamp);
      }
      this.oscillator.frequency.setValueAtTime(hertz, at);
      this.sounding = true;
      this.startedAt = at;
    },
    stop() {
      if (!this.context || !this.sounding) return;
      const at = Math.max(this.cursor, this.startedAt + this.kShortest);
      this.gain.gain.setValueAtTime(this.kVolume, at);
      this.gain.gain.linearRampToValueAtTime(0, at + this.kRamp);
      this.sounding = false;
      this.stoppedAt = at;
    },
    advance(ms) { this.cursor += ms / 1000; },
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
      return new Promise((resolve) => setTimeout(resolve, Math.max(0, this.due - now)));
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
      $('over').hidden = false;
      phoneKeys.input.blur();
      if (code !== 0) $('overtext').textContent = 'Le jeu s\u2019est arr\u00eat\u00e9 (code ' + code + ').';
    },
  };

  return { display, keyboard, pointer, phoneKeys, sound, clock, page };
})();

Module['preRun'] = [() => Doviv.page.open()];
Module['onRuntimeInitialized'] = () => Doviv.keyboard.start();
