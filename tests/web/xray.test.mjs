// The x-ray panel on the page: X, its button and ?xray=1 show it beside
// the picture and take it away, the frames on the show's canvas those of
// a run without it; paused, the panel on its canvas (and a screenshot of
// it) is the native `orb --xray` panel of the retrace on screen; beside the
// picture on a desktop, below it on a phone, over nothing; in virtual time
// the page lists the native program's panel digests, line for line.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { PNG } from 'pngjs';
import { nativeDigest, openBrowser, waitForEnd } from './support.mjs';

let site;
before(async () => { site = await openBrowser(); });
after(async () => { await site.close(); });

// A native listing's digests by frame number: of the frames ("frame") or
// of the panels ("xray").
const digestsOf = (listing, word) => new Map(listing.split('\n').filter((l) => l.startsWith(word + ' '))
  .map((l) => l.split(' ')).map(([, n, d]) => [Number(n), d]));

// FNV-1a of bytes, as the listing writes it.
const fnv = (bytes, step = 1, take = 1) => {
  let h = 0xcbf29ce484222325n;
  for (let i = 0; i < bytes.length; i += step) {
    for (let k = 0; k < take; ++k) h = BigInt.asUintN(64, (h ^ BigInt(bytes[i + k])) * 0x100000001b3n);
  }
  return h.toString(16).padStart(16, '0');
};

// What the page shows, read back from its two canvases: the frame's RGB
// and the panel's RGBA, with the frame the page says it shows.
const shown = (page) => page.evaluate(() => {
  const pixels = (id) => {
    const c = document.getElementById(id);
    return Array.from(c.getContext('2d').getImageData(0, 0, c.width, c.height).data);
  };
  return { frame: orb.lastShown, panelFrame: orb.panelFrame, screen: pixels('screen'), panel: pixels('xray-canvas') };
});

// The boxes of the picture, the panel and the controls.
const boxes = (page) => page.evaluate(() => {
  const box = (id) => {
    const el = document.getElementById(id);
    if (getComputedStyle(el).display === 'none' || el.closest('[hidden]')) return null;
    const r = el.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  };
  return { screen: box('screen'), panel: box('xray-canvas'), controls: box('controls'), w: innerWidth, h: innerHeight };
});
const overlap = (a, b) => Math.min(a.right, b.right) - Math.max(a.left, b.left) > 0.5 &&
  Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 0.5;
const inside = (a, w, h) => a.left >= -0.5 && a.top >= -0.5 && a.right <= w + 0.5 && a.bottom <= h + 0.5;

async function pause(page) {
  await page.keyboard.press('p');
  await page.waitForFunction(() => orb.paused);
}

// Paused, the picture is the native frame of its retrace and the panel
// that retrace's native panel.
async function pausedShowsTheNative(page, native) {
  const s = await shown(page);
  assert.equal(fnv(s.screen, 4, 3), digestsOf(native, 'frame').get(s.frame), `the frame ${s.frame}`);
  assert.equal(s.panelFrame, s.frame);
  assert.equal(fnv(s.panel), digestsOf(native, 'xray').get(s.frame), `the panel of frame ${s.frame}`);
  return s.frame;
}

test('in virtual time with ?xray=1 the page lists the panels of `orb --headless --xray --digest`, line for line', async () => {
  const native = nativeDigest(['--music', '--xray']);
  const page = await site.page('?fast=1&music=1&xray=1');
  await waitForEnd(page, 180_000);
  const web = await page.evaluate(() => ({ state: orb.state, code: orb.code, listing: orb.listing }));
  assert.deepEqual([web.state, web.code, page.errors], ['done', 0, []]);
  const a = web.listing.split('\n');
  const b = (await native).split('\n');
  assert.ok(b.filter((l) => l.startsWith('xray ')).length > 5000);
  const first = a.findIndex((line, i) => line !== b[i]);
  assert.equal(first, -1, `first difference at line ${first + 1}: page "${a[first]}", native "${b[first]}"`);
  assert.equal(a.length, b.length);
  await page.close();
});

describe('the panel in real time', { timeout: 240_000 }, () => {
  let page;
  let native;
  before(async () => {
    native = nativeDigest(['--music', '--xray']);
    page = await site.page('?music=1&start=plasma');
    await page.waitForFunction(() => orb.lastShown >= 2300, null, { timeout: 60_000 });
    native = await native;
  });
  after(() => page.close());

  test('X puts the panel beside the picture and takes it away; the picture shows the native frames all along', async () => {
    const alone = await boxes(page);
    assert.equal(alone.panel, null);
    await page.keyboard.press('x');
    await page.waitForFunction(() => orb.xray && orb.panelsShown > 5);
    const pair = await boxes(page);
    // The picture at 4:3 and the panel at its own size (240 x 540, whole
    // pixels fit here) to its right, the pair centred in the window.
    assert.ok(Math.abs(pair.screen.width / pair.screen.height - 4 / 3) < 0.01, JSON.stringify(pair.screen));
    assert.deepEqual([pair.panel.width, pair.panel.height], [240, 540]);
    assert.ok(pair.panel.left >= pair.screen.right - 0.5 && !overlap(pair.screen, pair.panel), JSON.stringify(pair));
    const roomRight = pair.screen.right + (pair.screen.height * 240) / 540;
    assert.ok(Math.abs(pair.screen.left - (pair.w - roomRight)) < 1, JSON.stringify(pair));
    assert.ok(pair.screen.width < alone.screen.width);
    await pause(page);
    const at = await pausedShowsTheNative(page, native);
    // A screenshot of the panel: its pixels on the screen are the native
    // panel's.
    const shot = PNG.sync.read(await page.locator('#xray-canvas').screenshot());
    assert.deepEqual([shot.width, shot.height], [240, 540]);
    assert.equal(fnv(shot.data), digestsOf(native, 'xray').get(at), `the screenshot of the panel of frame ${at}`);
    await page.keyboard.press('p');
    await page.keyboard.press('x');
    await page.waitForFunction(() => !orb.xray && document.getElementById('xray').hidden);
    const panels = await page.evaluate(() => orb.panelsShown);
    await page.waitForFunction((at) => orb.lastShown > at + 30, at);
    assert.deepEqual(await boxes(page), alone);
    await pause(page);
    const s = await shown(page);
    assert.equal(fnv(s.screen, 4, 3), digestsOf(native, 'frame').get(s.frame), `the frame ${s.frame}`);
    assert.equal(await page.evaluate(() => orb.panelsShown), panels);
    await page.keyboard.press('p');
    assert.deepEqual(page.errors, []);
  });

  test('a part chosen while the panel is on shows its native panels from there', async () => {
    await page.keyboard.press('x');
    await page.waitForFunction(() => orb.xray);
    const begun = await page.evaluate(() => orb.begun);
    // A part before the one playing, wherever the show has got to.
    await page.selectOption('#part', 'ObjectShowPart');
    // Paused by the page itself at the first animation frame that draws a
    // frame of the new run: its panel is whole though the frames queued
    // before the seek, with their changes to the panel, were dropped.
    await page.waitForFunction((begun) => {
      if (orb.begun <= begun || orb.firstShown === null) return false;
      document.getElementById('pause').click();
      return true;
    }, begun, { timeout: 60_000, polling: 'raf' });
    await page.waitForFunction(() => orb.paused);
    assert.equal(await page.evaluate(() => orb.part), 'ObjectShowPart');
    assert.ok(await pausedShowsTheNative(page, native) >= 918);
    await page.keyboard.press('p');
    await page.keyboard.press('x');
    await page.waitForFunction(() => !orb.xray);
  });

  test('the X-ray button toggles it too and says whether it is on; the help lists its key', async () => {
    for (const on of [true, false]) {
      await page.click('#xray-button');
      await page.waitForFunction((on) => orb.xray === on && document.getElementById('xray').hidden === !on, on);
      assert.equal(await page.getAttribute('#xray-button', 'aria-pressed'), String(on));
    }
    await page.keyboard.press('?');
    await page.waitForSelector('#help:not([hidden])');
    assert.match(await page.textContent('#help'), /X\s*the x-ray beside the picture/);
    await page.keyboard.press('Escape');
    await page.waitForSelector('#help', { state: 'hidden' });
  });
});

test('?xray=1 begins with the panel on: paused, the native panel of the frame on screen', async () => {
  const native = nativeDigest(['--no-music', '--xray']);
  const page = await site.page('?music=0&xray=1');
  await page.waitForFunction(() => orb.xray && orb.lastShown >= 60 && orb.panelsShown > 5, null, { timeout: 60_000 });
  await pause(page);
  await pausedShowsTheNative(page, await native);
  assert.deepEqual(page.errors, []);
  await page.close();
});

describe('the panel on a phone and on a desktop', () => {
  for (const [where, viewport] of [['a phone', { width: 390, height: 844 }], ['a desktop', { width: 1280, height: 720 }]]) {
    test(`on ${where} (${viewport.width}x${viewport.height}) the picture, the panel and the controls lie over nothing`, async () => {
      const page = await site.page('?music=0&xray=1&start=ObjectShowPart', viewport);
      await page.waitForFunction(() => orb.lastShown >= 930 && orb.panelsShown > 5, null, { timeout: 60_000 });
      await page.mouse.move(5, 5);
      const b = await boxes(page);
      for (const [name, box] of Object.entries({ screen: b.screen, panel: b.panel, controls: b.controls }))
        assert.ok(inside(box, b.w, b.h), `${name} outside the window: ${JSON.stringify(box)}`);
      assert.ok(!overlap(b.screen, b.panel), JSON.stringify(b));
      assert.ok(!overlap(b.panel, b.controls), JSON.stringify(b));
      assert.ok(Math.abs(b.panel.width / b.panel.height - 240 / 540) < 0.01, JSON.stringify(b.panel));
      // As large as the room allows, in whole pixels where they fit: a
      // phone's width leaves it below the picture, a desktop's beside it.
      if (viewport.width < viewport.height) assert.ok(b.panel.top >= b.screen.bottom && b.panel.height > 300, JSON.stringify(b));
      else assert.ok(b.panel.left >= b.screen.right && b.panel.height === 540, JSON.stringify(b));
      assert.equal(await page.isVisible('#xray-note'), false);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }
});
