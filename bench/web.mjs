// The browser build in Debian's chromium, headless: the site's download
// (the wasm and the scripts, gzipped), the time from navigation to the
// first frame on the canvas, and the CPU time per frame shown while the
// show runs in real time, beside a trivial page's, and with the x-ray
// panel beside the picture. Each figure with its target and verdict.
//   SITE=build-web/site node bench/web.mjs
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { launchChromium } from '../tests/web/support.mjs';
import { serve } from '../web/serve.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const site = process.env.SITE ?? path.join(here, '../build-web/site');
const kRuns = 5;
const kSeconds = 10;

const results = [];
function verdict(name, value, unit, target, digits = 1) {
  const ok = value < target;
  results.push(ok);
  console.log(`${name.padEnd(44)} ${value.toFixed(digits).padStart(9)} ${unit.padEnd(3)} target < ${target} ${unit}: ${ok ? 'met' : 'NOT MET'}`);
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Sizes.
let total = 0;
for (const f of ['orb.wasm', 'orb.js', 'orb-page.js', 'orb-audio.js', 'index.html']) {
  const bytes = readFileSync(path.join(site, f));
  const gz = gzipSync(bytes, { level: 9 }).length;
  total += gz;
  console.log(`  ${f.padEnd(14)} ${String(bytes.length).padStart(8)} bytes, ${String(gz).padStart(7)} gzipped`);
}
verdict('wasm and scripts, gzipped', total / 1024, 'KB', 600);

const server = await serve(site);
const url = `http://127.0.0.1:${server.address().port}/`;
const browser = await launchChromium();

// Time to the first frame: a fresh page each run (the files from the
// server's disk cache after the first), the show started with music.
const firsts = [];
for (let i = 0; i < kRuns; ++i) {
  const page = await browser.newPage({ viewport: { width: 960, height: 720 } });
  await page.goto(url + '?music=1');
  await page.waitForFunction(() => window.orb && orb.firstFrameMs !== null, null, { polling: 10 });
  firsts.push(await page.evaluate(() => orb.firstFrameMs));
  await page.close();
}
console.log(`  first frame, ${kRuns} runs: ${firsts.map((t) => t.toFixed(0)).join(', ')} ms`);
verdict('time to the first frame (median)', median(firsts), 'ms', 300, 0);

// CPU while the show runs in real time, beside its floor: a trivial page
// that only makes a new 320 x 200 picture 70 times a second and draws the
// newest on a canvas at each animation frame, shown at the same size (the
// picture's box at 4:3, pixels kept sharp).
// The page's main thread (its tasks: the machine in wasm, the page's
// script, the browser's own frame making) and all of chromium's processes
// (software compositing included), over kSeconds, each a median of kCpuRuns.
// Both are processor time, the main thread's from /proc: the durations of
// its tasks would be wall time, which a busy machine stretches.
const kCpuRuns = 3;
const trivial = `<!doctype html><meta charset="utf-8"><title>trivial</title>
<style>html,body{margin:0;height:100%;background:#000;overflow:hidden}
body{display:flex;align-items:center;justify-content:center}
canvas{width:min(100vw,calc(100vh*4/3));height:min(100vh,calc(100vw*3/4));image-rendering:pixelated}</style>
<canvas width="320" height="200"></canvas>
<script>
// A new picture 70 times a second, the newest drawn at each animation frame.
const ctx = document.querySelector('canvas').getContext('2d', { alpha: false });
const images = [new ImageData(320, 200), new ImageData(320, 200)];
let made = 0;
let drawn = 0;
window.framesShown = 0;
setInterval(() => {
  new Uint32Array(images[made & 1].data.buffer).fill(0xff000000 | (made * 2654435761));
  ++made;
}, 1000 / 70);
(function draw() {
  if (drawn !== made) {
    ctx.putImageData(images[(made - 1) & 1], 0, 0);
    drawn = made;
    ++window.framesShown;
  }
  requestAnimationFrame(draw);
})();
</script>`;
// Beside them, no target: the trivial page with a sound of silence, the
// least a page with sound makes chromium do, that is an AudioWorklet
// filling its quanta with zeros, at the card's rate while these seconds of
// the show play (20 voices: 617400 / 20 Hz) and with the page's latency
// hint. A worklet needs an address of the site's (a secure context), so
// the page is served at one.
const kCardRate = 617400 / 20;
const withSound = trivial.replace('</script>', `
const silence = 'registerProcessor("silence", class extends AudioWorkletProcessor {' +
  ' process(inputs, outputs) { for (const c of outputs[0]) c.fill(0); return true; } });';
const audio = new AudioContext({ sampleRate: ${kCardRate}, latencyHint: 'interactive' });
audio.audioWorklet.addModule(URL.createObjectURL(new Blob([silence], { type: 'text/javascript' }))).then(() => {
  new AudioWorkletNode(audio, 'silence', { numberOfInputs: 0, outputChannelCount: [2] }).connect(audio.destination);
  window.soundRuns = audio.state === 'running';
});
</script>`);
const browserCdp = await browser.newBrowserCDPSession();
// Each process's CPU by its kind: the renderer (the page's threads, its
// compositor, its audio thread), the GPU process (the display compositor),
// the audio service, the rest (the browser's own, the network service);
// and the renderers' main threads (an idle spare renderer adds nothing),
// from the first figure of /proc's schedstat: nanoseconds on a processor.
const kinds = ['renderer', 'GPU', 'audio.mojom.AudioService'];
const mainThreadCpu = (pid) => {
  const file = `/proc/${pid}/task/${pid}/schedstat`;
  return existsSync(file) ? Number(readFileSync(file, 'utf8').split(' ')[0]) / 1e9 : 0;
};
const processCpu = async () => {
  const info = await browserCdp.send('SystemInfo.getProcessInfo');
  const cpu = { all: 0, rest: 0, main: 0 };
  for (const kind of kinds) cpu[kind] = 0;
  for (const p of info.processInfo) {
    cpu.all += p.cpuTime;
    cpu[kinds.includes(p.type) ? p.type : 'rest'] += p.cpuTime;
    if (p.type === 'renderer') cpu.main += mainThreadCpu(p.id);
  }
  return cpu;
};
async function cpuOf(open, shownOf) {
  const page = await browser.newPage({ viewport: { width: 960, height: 720 } });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const script = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return metrics.find((m) => m.name === 'ScriptDuration').value;
  };
  await open(page);
  await page.waitForFunction(`(${shownOf})() > 10`, null, { polling: 50 });
  const at = async () => ({ shown: await page.evaluate(shownOf), script: await script(), cpu: await processCpu() });
  const a = await at();
  await page.waitForTimeout(kSeconds * 1000);
  const b = await at();
  const underruns = await page.evaluate(() => (window.orb ? orb.underruns : 0));
  await page.close();
  return {
    frames: b.shown - a.shown, underruns,
    script: b.script - a.script,
    ...Object.fromEntries(Object.keys(b.cpu).map((k) => [k, b.cpu[k] - a.cpu[k]])),
  };
}
const show = [];
const floor = [];
const floorWithSound = [];
const withSoundUrl = url + 'trivial-with-sound.html';
const openWithSound = async (p) => {
  await p.route(withSoundUrl, (r) => r.fulfill({ contentType: 'text/html', body: withSound }));
  await p.goto(withSoundUrl);
  await p.waitForFunction(() => window.soundRuns !== undefined);
  if (!(await p.evaluate(() => window.soundRuns))) throw new Error('the trivial page\'s sound does not run');
};
for (let i = 0; i < kCpuRuns; ++i) {
  show.push(await cpuOf((p) => p.goto(url + '?music=1'), () => (window.orb ? orb.framesShown : 0)));
  floor.push(await cpuOf((p) => p.setContent(trivial), () => window.framesShown || 0));
  floorWithSound.push(await cpuOf(openWithSound, () => window.framesShown || 0));
}
const perFrame = (runs, key) => median(runs.map((r) => (r[key] * 1000) / r.frames));
const pages = [['the page', show], ['the trivial page', floor], ['the trivial page with sound', floorWithSound]];
for (const [name, runs] of pages) {
  console.log(`  ${name}: ${runs.map((r) => r.frames).join(', ')} frames in ${kSeconds} s; ` +
    `main thread ${perFrame(runs, 'main').toFixed(3)} ms, all processes ${perFrame(runs, 'all').toFixed(3)} ms a frame` +
    (name === 'the page' ? `; underruns ${runs.map((r) => r.underruns).join(', ')}` : ''));
  console.log(`    renderer ${perFrame(runs, 'renderer').toFixed(3)} ms, GPU process ${perFrame(runs, 'GPU').toFixed(3)} ms, ` +
    `audio service ${perFrame(runs, 'audio.mojom.AudioService').toFixed(3)} ms, the rest ${perFrame(runs, 'rest').toFixed(3)} ms`);
}
verdict("the page's script CPU per frame shown", perFrame(show, 'script'), 'ms', 1, 3);
verdict("its main thread's CPU per frame shown", perFrame(show, 'main'), 'ms', 1, 3);
verdict("its main thread beside the trivial page's", perFrame(show, 'main') / perFrame(floor, 'main'), 'x', 1.1, 2);
verdict("all processes beside the trivial page's", perFrame(show, 'all') / perFrame(floor, 'all'), 'x', 1.15, 2);
console.log(`  beside the trivial page with sound: main thread ${(perFrame(show, 'main') / perFrame(floorWithSound, 'main')).toFixed(2)} x, ` +
  `all processes ${(perFrame(show, 'all') / perFrame(floorWithSound, 'all')).toFixed(2)} x (no target)`);

// The page with the x-ray panel beside the picture (?xray=1), in runs of
// its own: the panel read from the machine and drawn in the wasm at every
// frame, the rectangles that changed handed over and put on its canvas.
// Its script CPU per frame shown, beside the page's without the panel; and
// that with the wasm's time over the panel as the page's clock counts it
// (the script figure grows by less than that time: it counts only part of
// the wasm's), both together under the target.
async function xrayCost() {
  const runs = [];
  for (let i = 0; i < kCpuRuns; ++i) {
    runs.push(await cpuOf((p) => p.goto(url + '?music=1&xray=1'),
      () => (window.orb && orb.panelsShown > 0 ? orb.framesShown : 0)));
  }
  // The wasm's time over the panels, per frame shown, in runs of its own.
  const panels = [];
  for (let i = 0; i < kCpuRuns; ++i) {
    const page = await browser.newPage({ viewport: { width: 960, height: 720 } });
    await page.goto(url + '?music=1&xray=1');
    await page.waitForFunction(() => window.orb && orb.panelsShown > 10, null, { polling: 50 });
    const at = () => page.evaluate(() => ({ ms: orb.panels.ms, shown: orb.framesShown }));
    const a = await at();
    await page.waitForTimeout(kSeconds * 1000);
    const b = await at();
    await page.close();
    panels.push((b.ms - a.ms) / (b.shown - a.shown));
  }
  const script = perFrame(runs, 'script');
  const panel = median(panels);
  console.log(`  the page with the x-ray: ${runs.map((r) => r.frames).join(', ')} frames in ${kSeconds} s; ` +
    `script ${script.toFixed(3)} ms (without it ${perFrame(show, 'script').toFixed(3)} ms), ` +
    `the panel in the wasm ${panels.map((t) => t.toFixed(3)).join(', ')} ms, ` +
    `main thread ${perFrame(runs, 'main').toFixed(3)} ms a frame (without it ${perFrame(show, 'main').toFixed(3)} ms); ` +
    `underruns ${runs.map((r) => r.underruns).join(', ')}`);
  verdict("the page's script CPU per frame, with the x-ray", script, 'ms', 1, 3);
  verdict('that and the panel in the wasm, per frame', script + panel, 'ms', 1, 3);
}
await xrayCost();

await browser.close();
server.close();
process.exit(results.every(Boolean) ? 0 : 1);
