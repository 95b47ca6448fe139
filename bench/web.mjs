// The browser build in Debian's chromium, headless: the site's download
// (the wasm and the scripts, gzipped), the time from navigation to the
// first frame on the canvas, and the CPU time per frame shown while the
// show runs in real time. Each figure with its target and verdict.
//   SITE=build-web/site node bench/web.mjs
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { gzipSync } from 'node:zlib';
import { serve } from '../web/serve.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
const require = createRequire(path.join(here, '../tests/web/package.json'));
const { chromium } = require('playwright-core');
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
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--mute-audio', '--autoplay-policy=no-user-gesture-required'],
});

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

// CPU per frame shown: the page's main thread (its tasks) and all of
// chromium's processes, over kSeconds of the show from its first frame.
const page = await browser.newPage({ viewport: { width: 960, height: 720 } });
const cdp = await page.context().newCDPSession(page);
await cdp.send('Performance.enable');
const browserCdp = await browser.newBrowserCDPSession();
const processCpu = async () => {
  const info = await browserCdp.send('SystemInfo.getProcessInfo');
  return info.processInfo.reduce((sum, p) => sum + p.cpuTime, 0);
};
// The page's main thread: its script (the machine in wasm, the page's
// JavaScript) and all its tasks (the browser's own frame making included).
const mainThread = async () => {
  const { metrics } = await cdp.send('Performance.getMetrics');
  const value = (name) => metrics.find((m) => m.name === name).value;
  return { script: value('ScriptDuration'), task: value('TaskDuration') };
};
await page.goto(url + '?music=1');
await page.waitForFunction(() => window.orb && orb.framesShown > 10, null, { polling: 50 });
const a = { shown: await page.evaluate(() => orb.framesShown), main: await mainThread(), cpu: await processCpu() };
await page.waitForTimeout(kSeconds * 1000);
const b = { shown: await page.evaluate(() => orb.framesShown), main: await mainThread(), cpu: await processCpu() };
const frames = b.shown - a.shown;
console.log(`  ${frames} frames shown in ${kSeconds} s; underruns ${await page.evaluate(() => orb.underruns)}`);
verdict("the page's script CPU per frame shown", ((b.main.script - a.main.script) * 1000) / frames, 'ms', 1, 3);
verdict("its main thread's CPU per frame shown", ((b.main.task - a.main.task) * 1000) / frames, 'ms', 1, 3);
console.log(`  (all of chromium's processes: ${(((b.cpu - a.cpu) * 1000) / frames).toFixed(3)} ms per frame, software compositing included)`);

await browser.close();
server.close();
process.exit(results.every(Boolean) ? 0 : 1);
