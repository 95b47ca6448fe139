// The page around the show: it fetches the module, starts the program
// (orb.js, orb.wasm), gives it a clock, shows its frames and its text,
// plays its sound through an AudioWorklet and hands it the keys pressed.
//
// Its controls pause the show, begin it again, go to a part, set the
// volume, show the x-ray panel beside the picture; their keys are the
// page's, every other key is the show's.
//
// Address options: ?music=1 or ?music=0 answer the music question (yes,
// no and 0 too); ?start=PART begins at a part (PlasmaPart, plasma ...) or
// at a retrace; ?fast=1 runs the whole show in virtual time and shows the
// digests of its frames and sound; ?xray=1 shows the x-ray panel from the
// start (with ?fast=1: lists its digests too); ?stats=1 shows the run's
// figures.
'use strict';

(() => {
  const params = new URLSearchParams(location.search);
  const fast = params.get('fast') === '1';
  const musicAnswer = params.has('music') ? !['0', 'no', 'false', 'off'].includes(params.get('music').toLowerCase()) : null;
  const startAt = params.get('start') || '';
  const showStats = params.get('stats') === '1';
  const xrayAsked = params.get('xray') === '1';

  // The machine is kept this far ahead of the sound being played, in
  // seconds: the sound's buffer, which covers the machine's sleeps
  // (kMinSleepWithSound) and the page's slower moments (0.054 s).
  const kLead = 0.087;
  // How far the clock runs on between two reports of the audio thread.
  const kMaxExtrapolation = 0.03;
  // How far the clock may be ahead of the sound the machine has handed
  // over: when the audio thread stops (an underrun, a suspended context)
  // the clock waits for the machine rather than run away from it.
  const kMaxAhead = 0.04;
  // The machine sleeps at least this long, in seconds, about an animation
  // frame: it then makes at once what fell due meanwhile. With sound, kept
  // ahead of what is seen, it sleeps about two: each wake of the page's
  // main thread costs more than the retrace it makes.
  const kMinSleep = 0.016;
  const kMinSleepWithSound = 0.033;
  // Without sound, a machine this far behind the clock (the page loading, a
  // key waited for) takes the clock back to where it is.
  const kHeldUp = 0.057;
  const kWidth = 320;
  const kHeight = 200;
  // The x-ray panel's pixels (viewer/xray.h): as tall as the 4:3 picture,
  // the pair 16:9.
  const kPanelWidth = 240;
  const kPanelHeight = 540;

  const $ = (id) => document.getElementById(id);
  const stage = $('stage');
  const screen = $('screen');
  const textPanel = $('text');
  const consoleText = $('console');
  const question = $('question');
  const startPanel = $('start');
  const notes = $('notes');
  const report = $('report');
  const flash = $('flash');
  const controls = $('controls');
  const partMenu = $('part');
  const volumeSlider = $('volume');
  const help = $('help');
  const panelBox = $('xray');
  const panelCanvas = $('xray-canvas');
  const panelNote = $('xray-note');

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
    paused: false,
    xray: false,            // the x-ray panel shown
    panelsShown: 0,         // frames whose panel was drawn
    panelFrame: -1,         // number of the frame of the panel drawn
    // The panels the program made, and the time it took over them (from
    // its question, xray(), to the panel handed over), in milliseconds.
    panels: { made: 0, ms: 0 },
    part: '',               // the part on screen (its timeline name)
    parts: [],              // the show's parts
    seeking: null,          // the part an unseen run goes to
    begun: 0,               // runs begun to be seen (1 after the first)
    volume: 1,              // the gain after the card, 0 to 1
    muted: false,
    lastShown: -1,          // number of the frame on the canvas
    firstShown: null,       // number of the first frame drawn of the run begun last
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
    // The run is seen from machine time t: the clock starts there.
    begin(t) {
      this.wallValue = t;
      this.wallBase = performance.now() / 1000;
      if (this.hiddenAt !== null) this.hiddenAt = this.wallBase;
      this.last = t;
      this.anchor = null;
      this.audioStart = t;
      sound.made = t;
      if (sound.ctx) this.mode = 'audio';
    },
    // The clock stands while the tab is hidden or the show paused.
    hide() {
      if (this.hiddenAt === null) this.hiddenAt = performance.now() / 1000;
    },
    show() {
      if (this.hiddenAt === null || document.hidden || orb.paused) return;
      this.wallValue = this.wall();
      this.wallBase = performance.now() / 1000;
      this.hiddenAt = null;
      if (this.anchor) this.anchor.at = performance.now() / 1000;
    },
  };
  // The sound runs while the tab is seen and the show not paused.
  const audible = () => !document.hidden && !orb.paused;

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
    gain() { return orb.muted ? 0 : orb.volume * orb.volume; },
    open(rate) {
      if (this.ctx) this.ctx.close();
      this.rate = rate;
      this.node = null;
      this.waiting = [];
      const ctx = new AudioContext({ sampleRate: rate, latencyHint: 'interactive' });
      this.ctx = ctx;
      this.resuming = 0;
      this.suspending = 0;
      ctx.onstatechange = () => this.keepRunning(ctx);
      ctx.audioWorklet.addModule('orb-audio.js').then(() => {
        if (this.ctx !== ctx) return;
        const node = new AudioWorkletNode(ctx, 'orb-sound', { numberOfInputs: 0, outputChannelCount: [2] });
        node.port.onmessage = (e) => this.reported(e.data);
        node.connect(ctx.destination);
        this.node = node;
        node.port.postMessage({ reset: this.generation, gain: this.gain() });
        for (const b of this.waiting) node.port.postMessage(b, [b.samples.buffer]);
        this.waiting = [];
        if (this.ended) node.port.postMessage({ end: true });
      }, (err) => {
        // A context closed meanwhile (the rate changed) aborts its loading.
        if (this.ctx === ctx) fail('the audio worklet could not be loaded: ' + err);
      });
      setTimeout(() => {
        if (this.ctx === ctx && ctx.state !== 'running' && audible()) startPanel.hidden = false;
      }, 300);
      this.run(audible());
      clock.useAudio();
    },
    generation: 0,       // reports of the sound before a reset are stale
    reported(m) {
      if (m.generation !== this.generation) return;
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
    // A run begun again: what was handed over and not played is dropped.
    reset() {
      this.ended = false;
      this.waiting = [];
      ++this.generation;
      if (this.node) this.node.port.postMessage({ reset: this.generation });
    },
    setGain() {
      if (this.node) this.node.port.postMessage({ gain: this.gain() });
    },
    // The context runs while the sound is to be heard (`wanted`). A
    // suspend() asked while a resume() is under way can stop the context
    // for good, its state saying "running" all the same, so that a resume()
    // asked then does nothing (a pause, a go-on and a pause again pressed
    // quickly, then R, left the show standing): a suspend waits until no
    // change is under way, a resume until no suspend is, and each change,
    // once done, looks again at what is wanted. A resume is asked even while
    // another is under way, as one held until the viewer's click (the
    // browser's rule for sound) starts only with one asked after it.
    wanted: false,
    resuming: 0,
    suspending: 0,
    run(on) {
      this.wanted = on;
      if (this.ctx) this.keepRunning(this.ctx);
    },
    // `resumed`: a resume is just done; one is not asked again at once for
    // a context it left stopped (another change of its state asks).
    keepRunning(ctx, resumed = false) {
      if (this.ctx !== ctx || ctx.state === 'closed' || this.suspending > 0) return;
      let change;
      if (this.wanted && ctx.state !== 'running') {
        if (resumed) return;
        ++this.resuming;
        change = ctx.resume().finally(() => { if (this.ctx === ctx) --this.resuming; });
      } else if (!this.wanted && ctx.state === 'running' && this.resuming === 0) {
        ++this.suspending;
        change = ctx.suspend().finally(() => { if (this.ctx === ctx) --this.suspending; });
      } else {
        return;
      }
      const resume = this.wanted;
      change.catch(() => {}).then(() => this.keepRunning(ctx, resume));
    },
  };

  // --- the picture -------------------------------------------------------
  // Frames wait, with the machine time of their retrace, until the sound of
  // that moment is heard; only the newest due frame is drawn. The canvas
  // holds the 320 x 200 pixels themselves; the browser blows them up to its
  // box (CSS, pixels kept sharp), which is set only when the window changes.
  const queue = [];       // {t, frame, image}: image null for the text mode
  const kSame = 'same';   // the image of a frame equal to the one before
  const pool = [];        // ImageData to reuse
  let textMode = true;
  const screenCtx = screen.getContext('2d', { alpha: false });

  // The picture's box: the largest 4:3 box in the window, made a whole
  // multiple of 320 x 240 device pixels when one is near (within a tenth).
  // With the x-ray panel beside it, the largest such pair (16:9), centred;
  // in a narrow window the panel goes below the picture, in the room left
  // above the controls.
  let roomBelow = false;
  function layout() {
    const dpr = window.devicePixelRatio || 1;
    const narrow = window.matchMedia('(max-aspect-ratio: 1/1), (max-width: 640px)').matches;
    const vw = window.innerWidth;
    const vh = window.innerHeight;
    const panel = orb.xray && !textMode;
    const pair = panel && !narrow;
    // The panel's width in the picture's units, where the picture is 320 x 240.
    const panelUnits = (240 * kPanelWidth) / kPanelHeight;
    let scale = Math.min(vw / (pair ? 320 + panelUnits : 320), vh / 240);
    const whole = Math.floor(scale * dpr);
    if (whole >= 1 && whole / (scale * dpr) >= 0.9) scale = whole / dpr;
    const root = document.documentElement.style;
    root.setProperty('--w', `${320 * scale}px`);
    root.setProperty('--h', `${240 * scale}px`);
    const barHeight = controls.offsetHeight;
    root.setProperty('--controls-height', `${barHeight}px`);
    // Room below the picture for the controls: they stay there.
    const below = narrow ? vh - 240 * scale : (vh - 240 * scale) / 2;
    roomBelow = below >= barHeight;
    document.documentElement.classList.toggle('xray-pair', pair);
    if (panel) {
      // The room for the panel: beside the picture, or below it.
      let room;
      if (pair) {
        const left = (vw - (320 + panelUnits) * scale) / 2;
        root.setProperty('--stage-left', `${left}px`);
        room = { left: left + 320 * scale, top: (vh - 240 * scale) / 2, width: panelUnits * scale, height: 240 * scale };
      } else {
        const top = 240 * scale + 6;
        room = { left: 0, top, width: vw, height: Math.max(0, vh - top - (roomBelow ? barHeight : 0) - 6) };
      }
      // As the native program places it: the largest whole multiple of its
      // pixels in device pixels that fits, else as large as fits, centred.
      const k = Math.floor(Math.min((room.width * dpr) / kPanelWidth, (room.height * dpr) / kPanelHeight));
      const fit = k >= 1 ? k / dpr : Math.min(room.width / kPanelWidth, room.height / kPanelHeight);
      const width = kPanelWidth * fit;
      const height = kPanelHeight * fit;
      root.setProperty('--panel-left', `${room.left + (room.width - width) / 2}px`);
      root.setProperty('--panel-top', `${room.top + (room.height - height) / 2}px`);
      root.setProperty('--panel-w', `${width}px`);
      root.setProperty('--panel-h', `${height}px`);
      // Blown up, its pixels stay sharp; made smaller, they are blended.
      panelCanvas.classList.toggle('smooth', k < 1);
    }
    document.getElementById('rotate').hidden = panel || !(narrow && vh > vw && !roomBelowRotate(below, barHeight));
    if (roomBelow) wake();
  }
  const roomBelowRotate = (below, barHeight) => below < barHeight + 30;

  function showText(on) {
    textMode = on;
    textPanel.hidden = !on;
    screen.hidden = on;
    document.documentElement.classList.toggle('text-mode', on);
    if (orb.xray) layout();
    if (on) wake();
  }

  // --- the x-ray panel ---------------------------------------------------
  // The program draws the panel of each frame while the page shows it and
  // hands over the rectangles that changed (orbPage.panel), which wait
  // with their frame in the queue. When frames are drawn, the rectangles of
  // every frame due go into one ImageData of the whole panel, and only the
  // part they cover is put on the panel's canvas. The page asks for the
  // whole panel when it has none, or when it dropped frames with changes.
  const panelCtx = panelCanvas.getContext('2d', { alpha: false });
  const kPanelBytes = kPanelWidth * kPanelHeight * 4;
  const panelPool = [];          // buffers of a panel's size to reuse
  let panelImage = null;         // the panel as the frames drawn left it
  let panelWhole = false;        // panelImage holds a whole panel
  let panelDirty = null;         // {x0, y0, x1, y1}: not yet on the canvas
  let panelAsk = false;          // the whole panel wanted with the next frame
  let panelAsked = 0;            // when the program asked xray()

  function copyRects(from, to, rects) {
    for (let i = 0; i < rects.length; i += 4) {
      const x = rects[i];
      const w = rects[i + 2];
      const y0 = rects[i + 1];
      const y1 = y0 + rects[i + 3];
      if (w === kPanelWidth) {
        to.set(from.subarray(y0 * kPanelWidth * 4, y1 * kPanelWidth * 4), y0 * kPanelWidth * 4);
        continue;
      }
      for (let y = y0; y < y1; ++y) {
        const at = (y * kPanelWidth + x) * 4;
        to.set(from.subarray(at, at + w * 4), at);
      }
    }
  }

  // The panel of a frame due: taken into the panel, its buffer kept.
  function takePanel(entry) {
    const p = entry.panel;
    entry.panel = null;
    panelPool.push(p.pixels);
    if (p.whole) panelWhole = true;
    if (!panelWhole || !orb.xray) return;
    if (!panelImage) panelImage = new ImageData(kPanelWidth, kPanelHeight);
    copyRects(p.pixels, panelImage.data, p.rects);
    const d = panelDirty || { x0: kPanelWidth, y0: kPanelHeight, x1: 0, y1: 0 };
    for (let i = 0; i < p.rects.length; i += 4) {
      d.x0 = Math.min(d.x0, p.rects[i]);
      d.y0 = Math.min(d.y0, p.rects[i + 1]);
      d.x1 = Math.max(d.x1, p.rects[i] + p.rects[i + 2]);
      d.y1 = Math.max(d.y1, p.rects[i + 1] + p.rects[i + 3]);
    }
    panelDirty = d;
    orb.panelFrame = entry.frame;
  }

  function drawPanel() {
    if (!panelDirty) return;
    const d = panelDirty;
    panelDirty = null;
    panelCtx.putImageData(panelImage, 0, 0, d.x0, d.y0, d.x1 - d.x0, d.y1 - d.y0);
    ++orb.panelsShown;
    if (!panelNote.hidden) panelNote.hidden = true;
  }

  // Frames dropped with their panels: the panel waits for a whole one.
  function panelsDropped(entries) {
    for (const f of entries) {
      if (!f.panel) continue;
      panelPool.push(f.panel.pixels);
      f.panel = null;
      panelWhole = false;
      panelAsk = true;
    }
  }

  function setXray(on) {
    if (fast || orb.xray === on) return;
    orb.xray = on;
    document.documentElement.classList.toggle('xray', on);
    panelBox.hidden = !on;
    $('xray-button').setAttribute('aria-pressed', String(on));
    panelsDropped(queue);
    panelWhole = false;
    panelDirty = null;
    panelAsk = on;
    if (on) {
      // Until the panel of a frame shown comes (the frames queued have
      // none; paused, none comes until the show goes on).
      panelCtx.fillStyle = '#0e1016';
      panelCtx.fillRect(0, 0, kPanelWidth, kPanelHeight);
      panelNote.hidden = false;
    }
    layout();
    if (orb.state === 'running') say(on ? 'X-ray on' : 'X-ray off');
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
      if (due.panel) takePanel(due);
      if (due.image === kSame) continue;
      if (image) pool.push(image);
      image = due.image;
    }
    if (!due) return;
    drawPanel();
    if (due.image === null) {
      showText(true);
      return;
    }
    const lag = heard - due.t;
    orb.sync.mean += (lag - orb.sync.mean) / ++orb.sync.count;
    orb.sync.max = Math.max(orb.sync.max, lag);
    if (textMode) showText(false);
    if (!notes.hidden) {
      notes.hidden = true;
      if (musicAnswer !== null) setTimeout(() => flash.classList.remove('on'), 4000);
    }
    if (image) {
      screenCtx.putImageData(image, 0, 0);
      pool.push(image);
    }
    orb.lastShown = due.frame;
    if (orb.firstShown === null) orb.firstShown = due.frame;
    ++orb.framesShown;
    if (orb.firstFrameMs === null) {
      orb.firstFrameMs = performance.now();
      keepForOffline();
    }
  }

  let animating = false;
  function animate() {
    present();
    if (showStats) updateStats();
    animating = orb.state === 'running' || queue.length > 0;
    if (animating) requestAnimationFrame(animate);
  }
  function animateAgain() {
    if (!animating && !fast) {
      animating = true;
      requestAnimationFrame(animate);
    }
  }

  function updateStats() {
    report.hidden = false;
    const line = `frame ${orb.lastShown}  made ${orb.framesMade}  shown ${orb.framesShown}  ` +
      `clock ${orb.clock}  underruns ${orb.underruns}`;
    if (report.textContent !== line) report.textContent = line;
  }

  // --- text --------------------------------------------------------------
  const decoder = new TextDecoder('latin1');
  let text = '';

  // --- the viewer's requests ------------------------------------------------
  // What the program takes up at its next retrace or wait (nextCommand):
  // "restart", "previous", "next", "part NAME".
  const commands = [];
  let commandWaiter = null;   // a wait of the program a request ends
  function ask(command) {
    commands.push(command);
    if (orb.paused) setPaused(false);
    if (orb.state === 'done') {
      setState('running');
      animateAgain();
    }
    wakeProgram();
  }
  function wakeProgram() {
    if (commandWaiter) {
      const w = commandWaiter;
      commandWaiter = null;
      w(2);
    }
    if (wakeSleeper) wakeSleeper();
  }

  function setPaused(on) {
    if (orb.paused === on || (on && orb.state !== 'running')) return;
    orb.paused = on;
    if (on) clock.hide();
    else clock.show();
    sound.run(audible());
    $('pause').textContent = on ? 'Play' : 'Pause';
    $('pause').title = on ? 'Go on (P)' : 'Pause (P)';
    $('pause').setAttribute('aria-pressed', String(on));
    updateTitle();
    say(on ? 'Paused' : 'Playing', on);
    wake();
    wakeProgram();
  }

  function updateTitle() {
    document.title = 'orb' + (orb.part ? ' - ' + orb.part : '') + (orb.paused ? ' (paused)' : '');
  }

  // The short line over the picture: it fades unless it is to stay.
  let flashTimer = null;
  function say(text, stay = false) {
    flash.textContent = text;
    flash.classList.add('on');
    clearTimeout(flashTimer);
    if (!stay) flashTimer = setTimeout(() => flash.classList.remove('on'), 900);
  }

  const kVolumeKey = 'orb-volume';
  function setVolume(v, muted = orb.muted, tell = true) {
    orb.volume = Math.min(1, Math.max(0, Math.round(v * 20) / 20));
    orb.muted = muted;
    volumeSlider.value = String(Math.round(orb.volume * 100));
    $('mute').textContent = muted ? 'Unmute' : 'Mute';
    $('mute').setAttribute('aria-pressed', String(muted));
    sound.setGain();
    try {
      localStorage.setItem(kVolumeKey, JSON.stringify({ volume: orb.volume, muted }));
    } catch (e) { /* storage refused: the volume holds for this visit */ }
    if (tell) say(muted ? 'Muted' : `Volume ${Math.round(orb.volume * 100)} %`);
  }
  try {
    const kept = JSON.parse(localStorage.getItem(kVolumeKey) || 'null');
    if (kept) setVolume(Number(kept.volume) || 0, Boolean(kept.muted), false);
  } catch (e) { /* nothing kept */ }

  const canAsk = () => !fast && (orb.state === 'running' || orb.state === 'done');
  function step(command) {
    if (canAsk()) ask(command);
  }

  function showHelp(on) {
    help.hidden = !on;
    if (on) $('help-close').focus();
    else if (help.contains(document.activeElement)) document.activeElement.blur();
  }

  // The controls fade while the pointer rests over the picture, the cursor
  // too; they stay while the text mode shows, while paused, while one has
  // the focus, and where the window has room below the picture.
  let idleTimer = null;
  function wake() {
    document.documentElement.classList.remove('idle');
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => {
      if (textMode || orb.paused || roomBelow || !help.hidden || controls.contains(document.activeElement)) return;
      document.documentElement.classList.add('idle');
    }, 2500);
  }

  // --- keys --------------------------------------------------------------
  // The page's own keys; the program names the keys it takes (takeKeys)
  // besides the characters of ASCII, and those go to it as their
  // KeyboardEvent.key, which it maps to the keys of its PC. Every other key
  // is the browser's, and so is every key while one of the page's controls
  // has the focus (Tab moves it there, Escape gives the keys back).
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

  const pageKeys = {
    p: () => setPaused(!orb.paused),
    r: () => step('restart'),
    '[': () => step('previous'),
    ']': () => step('next'),
    '-': () => setVolume(orb.volume - 0.1, false),
    '+': () => setVolume(orb.volume + 0.1, false),
    '=': () => setVolume(orb.volume + 0.1, false),
    m: () => setVolume(orb.volume, !orb.muted),
    x: () => setXray(!orb.xray),
    f: () => toggleFullscreen(),
    '?': () => showHelp(help.hidden),
  };
  const repeating = new Set(['-', '+', '=']);
  const onControl = () => {
    const a = document.activeElement;
    return Boolean(a) && a !== document.body && a.matches('button, select, input, a');
  };

  document.addEventListener('keydown', (e) => {
    if (e.ctrlKey || e.metaKey) return;
    if (e.altKey && e.key === 'Enter') {
      e.preventDefault();
      if (!e.repeat) toggleFullscreen();
      return;
    }
    if (e.altKey) return;
    if (e.key === 'Escape' && !help.hidden) {
      e.preventDefault();
      showHelp(false);
      return;
    }
    const own = e.key.length === 1 ? pageKeys[e.key.toLowerCase()] : undefined;
    if (own) {
      e.preventDefault();
      if (!e.repeat || repeating.has(e.key)) own();
      return;
    }
    // A control with the focus keeps its keys (Tab, Enter, Space, the
    // arrows); Escape hands the keys back to the show.
    if (onControl() || !help.hidden) {
      if (e.key === 'Escape' && onControl()) {
        e.preventDefault();
        document.activeElement.blur();
      }
      return;
    }
    if (e.key === 'Tab') return;
    if (!showKeys.has(e.key) && !(e.key.length === 1 && e.key.charCodeAt(0) < 128)) return;
    e.preventDefault();
    pushKey(e.key);
  });
  // A control clicked with the pointer gives the keys back to the show at
  // once; one reached with Tab keeps the focus.
  for (const el of document.querySelectorAll('button')) {
    el.addEventListener('click', (e) => {
      if (e.detail > 0) el.blur();
    });
  }
  volumeSlider.addEventListener('pointerup', () => volumeSlider.blur());
  stage.addEventListener('dblclick', toggleFullscreen);
  consoleText.addEventListener('dblclick', toggleFullscreen);
  $('fullscreen').addEventListener('click', toggleFullscreen);
  $('yes').addEventListener('click', () => pushKey('y'));
  $('no').addEventListener('click', () => pushKey('n'));
  $('start-button').addEventListener('click', () => {
    startPanel.hidden = true;
    sound.run(audible());
  });
  $('pause').addEventListener('click', () => setPaused(!orb.paused));
  $('restart').addEventListener('click', () => step('restart'));
  $('previous').addEventListener('click', () => step('previous'));
  $('next').addEventListener('click', () => step('next'));
  $('mute').addEventListener('click', () => setVolume(orb.volume, !orb.muted));
  volumeSlider.addEventListener('input', () => setVolume(Number(volumeSlider.value) / 100, false));
  partMenu.addEventListener('change', () => {
    step('part ' + partMenu.value);
    if (!partMenu.matches(':focus-visible')) partMenu.blur();
  });
  $('xray-button').addEventListener('click', () => setXray(!orb.xray));
  $('help-button').addEventListener('click', () => showHelp(help.hidden));
  $('help-close').addEventListener('click', () => showHelp(false));
  for (const ev of ['pointermove', 'pointerdown', 'focusin']) document.addEventListener(ev, wake);
  document.addEventListener('fullscreenchange', wake);

  // A hidden tab stops the show where it is: its sound is suspended, so the
  // clock stands; coming back, both go on together (unless paused).
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) clock.hide();
    else clock.show();
    sound.run(audible());
    if (!document.hidden && wakeSleeper) wakeSleeper();
  });
  window.addEventListener('resize', layout);

  // The service worker keeps the site for a visit offline; it fetches its
  // files once the show is under way (or waits at its question), not
  // while the page loads them itself.
  let keeping = false;
  function keepForOffline() {
    if (keeping || !('serviceWorker' in navigator) || !location.protocol.startsWith('http')) return;
    keeping = true;
    navigator.serviceWorker.register('orb-sw.js').catch(() => {});
  }

  // --- what the program calls (web/browser.cpp) ----------------------------
  // The machine's sleep; a tab coming back, a pause or a request wakes it.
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
  // Something for the program to take up: a request, or a pause.
  const pending = () => commands.length > 0 || orb.paused;
  const kPhotosensitivity = 'Photosensitivity: the show fades to white and flashes bright colours.';

  globalThis.orbPage = {
    now: () => clock.now(),
    async sleepUntil(t) {
      clock.follow(t);
      for (;;) {
        const ahead = t - clock.now();
        if (ahead <= 0 || pending()) return;
        const least = clock.mode === 'audio' ? kMinSleepWithSound : kMinSleep;
        await sleep(document.hidden ? 100 : Math.ceil(Math.max(ahead, least) * 1000));
      }
    },
    yieldOnce: () => new Promise((resolve) => {
      turns.push(resolve);
      channel.port2.postMessage(0);
    }),
    waitKey() {
      if (keys.length > 0) return Promise.resolve(1);
      if (commands.length > 0) return Promise.resolve(2);
      question.hidden = false;
      keepForOffline();
      return new Promise((resolve) => {
        keyWaiter = resolve;
        commandWaiter = resolve;
      }).then((v) => {
        keyWaiter = null;
        commandWaiter = null;
        question.hidden = true;
        return v;
      });
    },
    waitWhilePaused() {
      if (!pending() || commands.length > 0) return Promise.resolve();
      return new Promise((resolve) => {
        commandWaiter = resolve;
        wakeSleeper = resolve;
      }).then(() => {
        commandWaiter = null;
        wakeSleeper = null;
      });
    },
    waitCommand() {
      if (commands.length > 0) return Promise.resolve();
      return new Promise((resolve) => { commandWaiter = resolve; });
    },
    nextCommand: () => (commands.length > 0 ? commands.shift() : null),
    paused: () => orb.paused,
    takeKeys(names) {
      showKeys = new Set(names.split('\n'));
    },
    takeParts(names) {
      orb.parts = names.split('\n');
      for (const name of orb.parts) partMenu.add(new Option(name.replace(/Part$/, ''), name));
      partMenu.add(new Option('-', ''));
      partMenu.value = '';
    },
    // A run goes unseen to a part; the picture and the sound held wait no
    // more, and the text it writes is a new run's.
    seeking(part) {
      orb.seeking = part || 'a retrace';
      say(part ? `Going to ${part.replace(/Part$/, '')}...` : 'Going there...', true);
      this.clearText();
      panelsDropped(queue);
      while (queue.length > 0) {
        const f = queue.shift();
        if (f.image && f.image !== kSame) pool.push(f.image);
      }
      sound.reset();
    },
    begin(t) {
      const sought = orb.seeking;
      orb.seeking = null;
      panelsDropped(queue);
      while (queue.length > 0) {
        const f = queue.shift();
        if (f.image && f.image !== kSame) pool.push(f.image);
      }
      if (t === 0) this.clearText();
      sound.reset();
      clock.begin(t);
      orb.firstShown = null;
      if (++orb.begun > 1 || sought) say(sought ? orb.part.replace(/Part$/, '') || 'Here' : 'From the start');
      animateAgain();
      wakeProgram();
    },
    part(name) {
      orb.part = name;
      partMenu.value = name;
      $('link').href = '?start=' + encodeURIComponent(name ? name.replace(/Part$/, '') : '');
      $('link').hidden = !name;
      updateTitle();
    },
    note(line) {
      say(line);
      console.warn(line);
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
    xray() {
      if (!orb.xray) return 0;
      panelAsked = performance.now();
      const ask = panelAsk;
      panelAsk = false;
      return ask ? 2 : 1;
    },
    // The panel of the frame queued last: its rectangles copied out.
    panel(pixels, rects, whole) {
      ++orb.panels.made;
      orb.panels.ms += performance.now() - panelAsked;
      const entry = queue[queue.length - 1];
      if (!orb.xray || !entry) return;
      const buffer = panelPool.pop() || new Uint8Array(kPanelBytes);
      const r = Int32Array.from(rects);
      copyRects(pixels, buffer, r);
      if (entry.panel) panelPool.push(entry.panel.pixels);
      entry.panel = { pixels: buffer, rects: r, whole };
    },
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
        textPanel.hidden = true;
        controls.hidden = true;
      }
      if (orb.paused) setPaused(false);
      setState('done');
    },
  };

  function fail(why) {
    consoleText.textContent = (text ? text + '\n' : '') + why;
    notes.hidden = true;
    showText(true);
    setState('failed');
  }

  // --- start -------------------------------------------------------------
  async function start() {
    if (xrayAsked) setXray(true);
    layout();
    showText(true);
    if (fast) controls.hidden = true;
    else notes.hidden = false;
    // A page opened from the disk may fetch nothing, the program's own
    // files included.
    if (location.protocol === 'file:') {
      fail('This page cannot run from a file: the browser lets it fetch nothing, its own program included.\n\n' +
        'Serve its folder over HTTP, for example with `make web-serve` (node web/serve.mjs FOLDER),\n' +
        'and open the address it prints (http://127.0.0.1:8000/).');
      return;
    }
    if (musicAnswer !== null && !fast) say(kPhotosensitivity, true);
    const args = [];
    if (fast) args.push('--fast', musicAnswer === false ? '--no-music' : '--music');
    if (fast && xrayAsked) args.push('--xray');
    else if (musicAnswer !== null) args.push(musicAnswer ? '--music' : '--no-music');
    if (startAt) args.push('--start', startAt);
    const moduleBytes = musicAnswer === false ? null
      : fetch('orb!.mod').then((r) => (r.ok ? r.arrayBuffer() : null), () => null);
    let program;
    try {
      program = await createOrb({ print: () => {}, printErr: (s) => console.warn(s) });
    } catch (err) {
      throw new Error(`its program (orb.js, orb.wasm) could not be loaded: ${err.message || err}.\n` +
        'Is the site served whole, and is this browser online or has it been here before?');
    }
    const bytes = await moduleBytes;
    if (bytes) {
      const at = program._orb_provide_module(bytes.byteLength);
      program.HEAPU8.set(new Uint8Array(bytes), at);
    }
    if (fast) consoleText.textContent = 'Running the whole show in virtual time...';
    setState('running');
    if (!fast) animateAgain();
    program.callMain(args);
  }

  start().catch((err) => fail('The show could not start: ' + (err.message || err)));
})();
