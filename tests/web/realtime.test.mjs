// The show in real time in chromium, as a viewer sees it: the machine's
// 70.086 Hz paced by the sound, no underrun, the native frames on the
// canvas, a hidden tab that stops and resumes the show, and a key that
// changes the timeline as `orb --key-at` does at the same retrace.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { PNG } from 'pngjs';
import { nativeDigest, nativeFrames, openBrowser, readPng, scratch, waitForEnd } from './support.mjs';

const kRetraceHz = 25_175_000 / (800 * 449);
const kObjectShowStart = 918;  // retrace at which the 3D part begins

let site;
let page;
let frames;  // the native frames, made while the page runs
before(async () => {
  site = await openBrowser();
  const s = scratch();
  frames = { s, made: nativeFrames(['--music'], s.file('frames')) };
  mkdirSync(s.file('frames'));
  page = await site.page('?music=1');
});
after(async () => {
  await site.close();
  frames.s.remove();
});

const orbState = () => page.evaluate(() => ({
  made: orb.framesMade, shown: orb.lastShown, underruns: orb.underruns, heard: orb.heard(), at: performance.now(),
  clock: orb.clock, state: orb.state,
}));
const waitForFrame = (n, timeout = 60_000) =>
  page.waitForFunction((n) => window.orb && orb.lastShown >= n, n, { timeout, polling: 20 });

// The screenshot of the canvas taken back to 320 x 200 by sampling the
// middle of every source pixel.
function sampleBack(png) {
  const out = new Uint8Array(320 * 200 * 3);
  for (let y = 0; y < 200; ++y) {
    const sy = Math.floor(((y + 0.5) * png.height) / 200);
    for (let x = 0; x < 320; ++x) {
      const sx = Math.floor(((x + 0.5) * png.width) / 320);
      const i = (sy * png.width + sx) * 4;
      out.set([png.data[i], png.data[i + 1], png.data[i + 2]], (y * 320 + x) * 3);
    }
  }
  return out;
}
function samePixels(shot, frameFile) {
  const ref = readPng(frameFile);
  let same = 0;
  for (let i = 0; i < 320 * 200; ++i) {
    const j = i * 4;
    if (shot[i * 3] === ref.data[j] && shot[i * 3 + 1] === ref.data[j + 1] && shot[i * 3 + 2] === ref.data[j + 2]) ++same;
  }
  return same / (320 * 200);
}

describe('real time', { timeout: 240_000 }, () => {
  test('about 10 s keep 70.09 +- 0.5 retraces a second of wall time, with no underrun', async () => {
    await waitForFrame(20);
    const a = await orbState();
    await page.waitForTimeout(10_000);
    const b = await orbState();
    const rate = ((b.made - a.made) * 1000) / (b.at - a.at);
    assert.equal(b.clock, 'audio');
    assert.ok(Math.abs(rate - kRetraceHz) <= 0.5, `${rate.toFixed(3)} retraces a second`);
    assert.equal(b.underruns, 0);
    // The frame on the canvas is the one of the sound being heard.
    const sync = await page.evaluate(() => orb.sync);
    assert.ok(sync.count > 500 && sync.mean < 0.02, JSON.stringify(sync));
  });

  test('a hidden tab stops picture and sound, and both go on from where they were', async () => {
    const hide = (hidden) => page.evaluate((hidden) => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);
    const a = await orbState();
    await hide(true);
    await page.waitForTimeout(3000);
    const b = await orbState();
    await hide(false);
    await page.waitForTimeout(500);
    const c = await orbState();
    // While hidden the machine made at most the frames its sound buffer holds.
    assert.ok(b.made - a.made <= 10, `${b.made - a.made} frames made while hidden`);
    // After it, no burst of frames: about half a second's worth.
    assert.ok(c.made - b.made <= 0.5 * kRetraceHz + 10, `${c.made - b.made} frames in the 0.5 s after`);
    assert.ok(c.heard - a.heard < 1.0, `the sound went on ${(c.heard - a.heard).toFixed(3)} s of show in 3.5 s`);
    assert.equal(c.underruns, 0);
  });

  test('a screenshot in the 3D part shows the native frame of its retrace', async () => {
    await frames.made;
    await waitForFrame(kObjectShowStart + 40);
    const shotAt = await orbState();
    const shot = sampleBack(PNG.sync.read(await page.locator('#screen').screenshot()));
    const shotEnd = await orbState();
    let best = { match: 0, frame: -1 };
    for (let n = shotAt.shown - 2; n <= shotEnd.shown; ++n) {
      const match = samePixels(shot, frames.s.file(`frames/frame-${String(n).padStart(6, '0')}.png`));
      if (match > best.match) best = { match, frame: n };
    }
    assert.ok(best.match >= 0.995, `best: frame ${best.frame}, ${(best.match * 100).toFixed(2)} % of pixels equal`);
  });

  test('a key in the 3D part reaches the buffer at a retrace, and --key-at there gives the same timeline', async () => {
    await waitForFrame(kObjectShowStart + 200);
    await page.keyboard.press('Space');
    await waitForEnd(page, 120_000);
    const web = await page.evaluate(() => ({ keys: orb.keys, listing: orb.listing, underruns: orb.underruns }));
    assert.equal(web.keys.length, 1);
    const [key] = web.keys;
    assert.deepEqual([key.ascii, key.scan], [32, 0x39]);
    assert.ok(key.frame > kObjectShowStart + 200, `key at ${key.frame}`);
    const native = await nativeDigest(['--music', '--key-at', String(key.frame)]);
    const timeline = (text) => text.split('\n').filter((l) => /^(part|graphics) /.test(l));
    assert.deepEqual(timeline(web.listing), timeline(native));
    // The key ended the 3D part early: the timeline differs from a whole run.
    assert.notDeepEqual(timeline(native), timeline(await nativeDigest(['--music'])));
    assert.equal(web.underruns, 0);
    // The page ends on the text mode with the show's end text.
    await page.waitForFunction(() => document.getElementById('screen').hidden, null, { timeout: 5000 });
    assert.match(await page.textContent('#console'), /^orb - a vexa production.*\n(.*\n){10}See you all at the Polar Glow Party 1995!\n$/);
    assert.deepEqual(page.errors, []);
  });
});
