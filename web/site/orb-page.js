// The page around the show: it fetches the module, starts the program
// (orb.js, orb.wasm), gives it a clock, shows its frames and its text,
// plays its sound through an AudioWorklet and hands it the keys pressed.
//
// Address options: ?music=1 or ?music=0 answer the music question;
// ?fast=1 runs the whole show in virtual time and shows the digests of its
// frames and sound; ?stats=1 shows the run's figures under the picture.
'use strict';

(() => {
  const params = new URLSearchParams(location.search);
  const fast = params.get('fast') === '1';
  const musicAnswer = params.has('music') ? params.get('music') !== '0' : null;
  const showStats = params.get('stats') === '1';

  // The machine is kept this far ahead of the sound being played, in
  // seconds: the sound's buffer, which covers the machine's sleeps and the
  // page's slower moments.
  const kLead = 0.07;
  // How far the clock runs on between two reports of the audio thread.
  const kMaxExtrapolation = 0.03;
  // How far the clock may be ahead of the sound the machine has handed
  // over: when the audio thread stops (an underrun, a suspended context)
  // the clock waits for the machine rather than run away from it.
  const kMaxAhead = 0.04;
  // The machine sleeps at least this long, in seconds, about an animation
  // frame: it then makes at once what fell due meanwhile.
  const kMinSleep = 0.016;
  // Without sound, a machine this far behind the clock (the page loading, a
  // key waited for) takes the clock back to where it is.
  const kHeldUp = 0.057;
  const kWidth = 320;
  const kHeight = 200;

  const $ = (id) => document.getElementById(id);
  const stage = $('stage');
  const screen = $('screen');
  const consoleText = $('console');
  const question = $('question');
  const startPanel = $('start');
  const report = $('report');

  // What tests and curious viewers can read: window.orb.
  const orb = {
    state: 'loading',       // loading, running, done, failed
    fast,
    music: musicAnswer,
    keys: [],               // {frame, ascii, scan}: keys that reached the BIOS buffer
    listing: '',            // the run's digests (fast) or timeline
    code: null,             // the program's exit code
    framesMade: 0,          // frames the machine made
    framesShown: 0,         // frames drawn on the canvas
    lastShown: -1,          // number of the frame on the canvas
    underruns: 0,
    underrunsAt: [],        // the machine time of each
    clock: 'wall',
    firstFrameMs: null,     // from navigation to the first frame drawn
    // How far behind the sound heard the frame drawn is, in seconds (a
    // frame is due at its retrace and drawn at the next animation frame).
    sync: { count: 0, mean: 0, max: 0 },
    now: () => clock.now(),
    heard: () => clock.heard(),
  };
  window.orb = orb;
  const setState = (s) => {
    orb.state = s;
    document.documentElement.dataset.state = s;
  };

  // --- the clock ---------------------------------------------------------
  // Machine time in seconds. Without sound it is the page's own clock, which
  // stops while the tab is hidden. With sound it is the position of the
  // audio thread (the sound being played), carried on between its reports.
  const clock = {
    mode: 'wall',
    wallBase: performance.now() / 1000,
    wallValue: 0,        // machine time at wallBase
    hiddenAt: null,
    anchor: null,        // {position, at}: audio position reported at page time `at`
    audioStart: 0,       // where the clock stood when the sound began
    last: 0,             // the clock never goes back
    latency: 0,          // from the audio thread to the ear
    wall() {
      const t = this.hiddenAt !== null ? this.hiddenAt : performance.now() / 1000;
      return this.wallValue + (t - this.wallBase);
    },
    // The machine time of what is played now (before the output latency).
    played() {
      if (this.mode === 'wall') return this.wall();
      if (!this.anchor) return this.audioStart;
      const since = this.hiddenAt !== null ? 0 : performance.now() / 1000 - this.anchor.at;
      return Math.min(this.anchor.position + Math.min(Math.max(since, 0), kMaxExtrapolation), sound.made);
    },
    now() {
      const t = this.mode === 'wall' ? this.wall() : Math.min(this.played() + kLead, sound.made + kMaxAhead);
      if (t > this.last) this.last = t;
      return this.last;
    },
    // The machine time of the sound reaching the ear: the frame to show.
    heard() {
      return this.mode === 'wall' ? this.wall() : this.played() - this.latency;
    },
    // The machine is at `t`, waiting for the clock. Without sound, a clock
    // far ahead of it goes back to where the machine is, so that the show
    // goes on from there rather than catching up in a burst of frames. With
    // sound the clock cannot get far ahead of the machine (kMaxAhead).
    follow(t) {
      if (this.mode !== 'wall' || this.wall() - t <= kHeldUp) return;
      this.wallValue -= this.wall() - t;
      this.last = Math.min(this.last, t);
    },
    // The sound begins (again, on a new context): until its first report
    // the clock lets the machine fill the buffer from where it stands.
    useAudio() {
      this.audioStart = this.now();
      sound.made = Math.max(sound.made, this.audioStart);
      this.mode = 'audio';
      this.anchor = null;
      orb.clock = 'audio';
    },
    // The show has ended: no more sound comes, and the clock goes on by
    // itself from what is heard, so that what is left to show is shown.
    end() {
      if (this.mode === 'wall') return;
      this.wallValue = this.heard();
      this.wallBase = performance.now() / 1000;
      this.mode = 'wall';
    },
    hide() {
      if (this.hiddenAt === null) this.hiddenAt = performance.now() / 1000;
    },
    show() {
      if (this.hiddenAt === null) return;
      this.wallValue = this.wall();
      this.wallBase = performance.now() / 1000;
      this.hiddenAt = null;
      if (this.anchor) this.anchor.at = performance.now() / 1000;
    },
  };

  // --- sound ---------------------------------------------------------------
  // One AudioContext at the card's rate (a new one if the rate changes),
  // with the worklet that plays the blocks.
  const sound = {
    ctx: null,
    node: null,
    rate: 0,
    waiting: [],         // blocks made before the worklet was ready
    made: 0,             // machine time of the end of the sound handed over
    allowed: musicAnswer === null ? false : true,
    ended: false,
    open(rate) {
      if (this.ctx) this.ctx.close();
      this.rate = rate;
      this.node = null;
      this.waiting = [];
      const ctx = new AudioContext({ sampleRate: rate, latencyHint: 'interactive' });
      this.ctx = ctx;
      if (ctx.state !== 'running') ctx.resume();
      ctx.audioWorklet.addModule('orb-audio.js').then(() => {
        if (this.ctx !== ctx) return;
        const node = new AudioWorkletNode(ctx, 'orb-sound', { numberOfInputs: 0, outputChannelCount: [2] });
        node.port.onmessage = (e) => this.reported(e.data);
        node.connect(ctx.destination);
        this.node = node;
        for (const b of this.waiting) node.port.postMessage(b, [b.samples.buffer]);
        this.waiting = [];
        if (this.ended) node.port.postMessage({ end: true });
      }, (err) => {
        // A context closed meanwhile (the rate changed) aborts its loading.
        if (this.ctx === ctx) fail('the audio worklet could not be loaded: ' + err);
      });
      setTimeout(() => {
        if (this.ctx === ctx && ctx.state !== 'running') startPanel.hidden = false;
      }, 300);
      clock.useAudio();
    },
    reported(m) {
      if (m.underrun !== undefined) {
        orb.underrunsAt.push(m.underrun);
        return;
      }
      clock.anchor = { position: m.position, at: performance.now() / 1000 };
      clock.latency = (this.ctx.outputLatency || 0) + (this.ctx.baseLatency || 0);
      orb.underruns = m.underruns;
    },
    block(samples, rate, t) {
      if (!this.allowed) return;
      if (rate !== this.rate) this.open(rate);
      const b = { samples: new Float32Array(samples), rate, t };
      this.made = Math.max(this.made, t + (samples.length >> 1) / rate);
      if (this.node) this.node.port.postMessage(b, [b.samples.buffer]);
      else this.waiting.push(b);
    },
    end() {
      this.ended = true;
      if (this.node) this.node.port.postMessage({ end: true });
    },
  };

  // --- the picture -------------------------------------------------------
  // Frames wait, with the machine time of their retrace, until the sound of
  // that moment is heard; only the newest due frame is drawn. The 320 x 200
  // pixels are blown up by whole factors (ceil(box / 320) across,
  // ceil(box / 200) down) into the canvas, which the browser then filters
  // linearly down to its box: sharp pixels at 4:3 at any size, as in the
  // native window, with one copy of the picture a frame on this thread.
  const queue = [];       // {t, frame, image}: image null for the text mode
  const kSame = 'same';   // the image of a frame equal to the one before
  const pool = [];        // ImageData to reuse
  let textMode = true;
  const source = document.createElement('canvas');
  source.width = kWidth;
  source.height = kHeight;
  const sourceCtx = source.getContext('2d');
  const screenCtx = screen.getContext('2d', { alpha: false, desynchronized: true });

  function layout() {
    const dpr = window.devicePixelRatio || 1;
    const box = stage.getBoundingClientRect();
    const w = kWidth * Math.max(1, Math.ceil((box.width * dpr) / kWidth));
    const h = kHeight * Math.max(1, Math.ceil((box.height * dpr) / kHeight));
    if (screen.width !== w || screen.height !== h) {
      screen.width = w;
      screen.height = h;
      if (!textMode && orb.lastShown >= 0) draw();
    }
  }

  function draw() {
    screenCtx.imageSmoothingEnabled = false;
    screenCtx.drawImage(source, 0, 0, screen.width, screen.height);
  }

  function showText(on) {
    textMode = on;
    consoleText.hidden = !on;
    screen.hidden = on;
  }

  // The newest frame due; a frame the same as the one before it is not
  // drawn again (the canvas shows it already), but one skipped over may
  // hold the picture to draw.
  function present() {
    const heard = clock.heard();
    let due = null;
    let image = null;
    while (queue.length > 0 && queue[0].t <= heard) {
      due = queue.shift();
      if (due.image === kSame) continue;
      if (image) pool.push(image);
      image = due.image;
    }
    if (!due) return;
    if (due.image === null) {
      showText(true);
      return;
    }
    const lag = heard - due.t;
    orb.sync.mean += (lag - orb.sync.mean) / ++orb.sync.count;
    orb.sync.max = Math.max(orb.sync.max, lag);
    if (textMode) showText(false);
    if (image) {
      sourceCtx.putImageData(image, 0, 0);
      pool.push(image);
      draw();
    }
    orb.lastShown = due.frame;
    ++orb.framesShown;
    if (orb.firstFrameMs === null) orb.firstFrameMs = performance.now();
  }

  function animate() {
    present();
    if (showStats) updateStats();
    if (orb.state === 'running' || queue.length > 0) requestAnimationFrame(animate);
  }

  function updateStats() {
    report.hidden = false;
    report.textContent = `frame ${orb.lastShown}  made ${orb.framesMade}  shown ${orb.framesShown}  ` +
      `clock ${orb.clock}  underruns ${orb.underruns}`;
  }

  // --- text --------------------------------------------------------------
  const decoder = new TextDecoder('latin1');
  let text = '';

  // --- keys --------------------------------------------------------------
  // The program names the keys it takes (takeKeys) besides the characters
  // of ASCII; those go to it as their KeyboardEvent.key, which it maps to
  // the keys of its PC. Every other key is the browser's.
  let showKeys = new Set();
  const keys = [];
  let keyWaiter = null;

  function pushKey(name) {
    sound.allowed = true;
    keys.push(name);
    if (keyWaiter) {
      const w = keyWaiter;
      keyWaiter = null;
      w(1);
    }
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(() => {});
  }

  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.metaKey) return;
    if ((e.altKey && e.key === 'Enter') || (!e.altKey && (e.key === 'f' || e.key === 'F'))) {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    if (e.altKey) return;
    if (!showKeys.has(e.key) && !(e.key.length === 1 && e.key.charCodeAt(0) < 128)) return;
    e.preventDefault();
    pushKey(e.key);
  });
  screen.addEventListener('dblclick', toggleFullscreen);
  consoleText.addEventListener('dblclick', toggleFullscreen);
  $('fullscreen').addEventListener('click', toggleFullscreen);
  $('yes').addEventListener('click', () => pushKey('y'));
  $('no').addEventListener('click', () => pushKey('n'));
  $('start-button').addEventListener('click', () => {
    startPanel.hidden = true;
    if (sound.ctx) sound.ctx.resume();
  });

  // A hidden tab stops the show where it is: its sound is suspended, so the
  // clock stands; coming back, both go on together.
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) {
      clock.hide();
      if (sound.ctx) sound.ctx.suspend();
    } else {
      clock.show();
      if (sound.ctx) sound.ctx.resume();
      if (wakeSleeper) wakeSleeper();
    }
  });
  window.addEventListener('resize', layout);

  // --- what the program calls (web/browser.cpp) ----------------------------
  // The machine's sleep; a tab coming back wakes it at once.
  let wakeSleeper = null;
  const sleep = (ms) => new Promise((resolve) => {
    const wake = () => {
      clearTimeout(timer);
      wakeSleeper = null;
      resolve();
    };
    const timer = setTimeout(wake, ms);
    wakeSleeper = wake;
  });
  const channel = new MessageChannel();
  const turns = [];
  channel.port1.onmessage = () => turns.shift()();

  globalThis.orbPage = {
    now: () => clock.now(),
    async sleepUntil(t) {
      clock.follow(t);
      for (;;) {
        const ahead = t - clock.now();
        if (ahead <= 0) return;
        await sleep(document.hidden ? 100 : Math.ceil(Math.max(ahead, kMinSleep) * 1000));
      }
    },
    yieldOnce: () => new Promise((resolve) => {
      turns.push(resolve);
      channel.port2.postMessage(0);
    }),
    waitKey() {
      if (keys.length > 0) return Promise.resolve(1);
      question.hidden = false;
      return new Promise((resolve) => { keyWaiter = resolve; }).then((v) => {
        question.hidden = true;
        return v;
      });
    },
    takeKeys(names) {
      showKeys = new Set(names.split('\n'));
    },
    nextKey: () => (keys.length > 0 ? keys.shift() : null),
    keyDelivered(frame, ascii, scan) {
      orb.keys.push({ frame, ascii, scan });
    },
    clearText() {
      text = '';
      consoleText.textContent = '';
    },
    writeText(bytes) {
      text += decoder.decode(bytes);
      consoleText.textContent = text;
    },
    frame(pixels, t, frame, same) {
      if (frame >= 0) ++orb.framesMade;
      if (pixels) {
        let image = pool.pop();
        if (!image) image = new ImageData(kWidth, kHeight);
        image.data.set(pixels);
        queue.push({ t, frame, image });
      } else {
        queue.push({ t, frame, image: same ? kSame : null });
      }
    },
    sound: (samples, rate, t) => sound.block(samples, rate, t),
    done(code, listing) {
      orb.code = code;
      orb.listing = listing;
      sound.end();
      clock.end();
      if (fast) {
        const out = $('listing');
        out.textContent = text + '\n' + listing;
        out.hidden = false;
        stage.hidden = true;
      }
      setState('done');
    },
  };

  function fail(why) {
    consoleText.textContent = text + '\n' + why;
    showText(true);
    setState('failed');
  }

  // --- start -------------------------------------------------------------
  async function start() {
    layout();
    showText(true);
    const args = [];
    if (fast) args.push('--fast', musicAnswer === false ? '--no-music' : '--music');
    else if (musicAnswer !== null) args.push(musicAnswer ? '--music' : '--no-music');
    const moduleBytes = musicAnswer === false ? null
      : fetch('orb!.mod').then((r) => (r.ok ? r.arrayBuffer() : null), () => null);
    const program = await createOrb({ print: () => {}, printErr: (s) => console.warn(s) });
    const bytes = await moduleBytes;
    if (bytes) {
      const at = program._orb_provide_module(bytes.byteLength);
      program.HEAPU8.set(new Uint8Array(bytes), at);
    }
    if (fast) consoleText.textContent = 'Running the whole show in virtual time...';
    setState('running');
    if (!fast) requestAnimationFrame(animate);
    program.callMain(args);
  }

  start().catch((err) => fail('The show could not start: ' + err));
})();
