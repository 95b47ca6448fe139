// Watching on the page: a pause holds picture and sound (the line over the
// picture never in it), a part reached with the keys, the menu or the
// address shows the frames of the native `orb --start` run at the same
// retrace, a restart those of a whole run; in virtual time a start gives
// the native run's digests; after a first visit the show plays offline.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { nativeDigest, openBrowser, waitForEnd } from './support.mjs';

let site;
before(async () => { site = await openBrowser(); });
after(async () => { await site.close(); });

// The digests of a native listing by frame number.
const frameDigests = (listing) => new Map(listing.split('\n').filter((l) => l.startsWith('frame '))
  .map((l) => l.split(' ')).map(([, n, d]) => [Number(n), d]));

// The first frame and the count of frames of a part in a native listing.
const partFrames = (listing, part) => {
  const line = listing.split('\n').find((l) => l.startsWith(`part ${part} `));
  const [, , first, count] = line.split(' ');
  return { first: Number(first), count: Number(count) };
};

// The canvas read back (its 320 x 200 pixels as the show made them) and
// the digest of their RGB, as the native listing gives it, with the frame
// the page says it shows.
const canvasDigest = (page) => page.evaluate(() => {
  const c = document.getElementById('screen');
  const rgba = c.getContext('2d').getImageData(0, 0, 320, 200).data;
  let h = 0xcbf29ce484222325n;
  for (let i = 0; i < rgba.length; i += 4) {
    for (let k = 0; k < 3; ++k) h = BigInt.asUintN(64, (h ^ BigInt(rgba[i + k])) * 0x100000001b3n);
  }
  return { frame: orb.lastShown, digest: h.toString(16).padStart(16, '0') };
});

describe('pause, parts and restart in real time', { timeout: 240_000 }, () => {
  let page;
  const natives = {};
  before(async () => {
    natives.whole = nativeDigest(['--music']);
    natives.reveal = nativeDigest(['--music', '--start', 'PictureRevealPart']);
    natives.plasma = nativeDigest(['--music', '--start', 'PlasmaPart']);
    natives.objects = nativeDigest(['--music', '--start', 'ObjectShowPart']);
    page = await site.page('?music=1');
    await page.waitForFunction(() => orb.lastShown >= 30 && orb.clock === 'audio', null, { timeout: 30_000 });
  });
  after(() => page.close());

  // Paused where the page is (by P, or by `pause`), the line over the
  // picture says so, and the canvas holds the native frame of the retrace
  // it shows.
  async function pausedFrameIs(native, part, pause = () => page.keyboard.press('p')) {
    await pause();
    await page.waitForFunction(() => orb.paused && document.getElementById('flash').classList.contains('on'));
    assert.equal(await page.evaluate(() => document.getElementById('flash').textContent), 'Paused');
    const a = await canvasDigest(page);
    const expected = frameDigests(await native).get(a.frame);
    assert.ok(expected, `frame ${a.frame} is not in the native run`);
    assert.equal(a.digest, expected, `frame ${a.frame}`);
    assert.deepEqual(await page.evaluate(() => ({ part: orb.part, title: document.title })),
      { part, title: `orb - ${part} (paused)` });
    return a.frame;
  }

  test('a pause holds the machine, the picture and the sound; P goes on from there', async () => {
    const at = await pausedFrameIs(natives.whole, 'TitleZoomPart');
    const before = await page.evaluate(() => ({ made: orb.framesMade, heard: orb.heard() }));
    await page.waitForTimeout(1000);  // a second paused: nothing moves
    const still = await page.evaluate(() => ({ made: orb.framesMade, heard: orb.heard(), shown: orb.lastShown }));
    assert.ok(still.made - before.made <= 8, `${still.made - before.made} frames made while paused`);
    assert.equal(still.heard, before.heard);
    assert.equal(still.shown, at);
    await page.keyboard.press('p');
    await page.waitForFunction((at) => !orb.paused && orb.lastShown > at + 20, at);
    assert.equal(await page.evaluate(() => document.title), 'orb - TitleZoomPart');
  });

  for (const [how, act, part, native, seen] of [
    ['] (the next part)', (p) => p.keyboard.press(']'), 'PictureRevealPart', 'reveal', 232],
    ['the part menu', (p) => p.selectOption('#part', 'PlasmaPart'), 'PlasmaPart', 'plasma', 2280],
    ['[ (the part before)', (p) => p.keyboard.press('['), 'ObjectShowPart', 'objects', 918],
  ]) {
    test(`${how} goes to ${part}: the frames of \`orb --start ${part}\``, async () => {
      const begun = await page.evaluate(() => orb.begun);
      await act(page);
      await page.waitForFunction(({ begun, seen }) => orb.begun > begun && orb.lastShown >= seen + 30,
        { begun, seen }, { timeout: 60_000 });
      const frame = await pausedFrameIs(natives[native], part);
      assert.ok(frame >= seen + 30, `frame ${frame}`);
      assert.equal(await page.getAttribute('#link', 'href'), `?start=${part.replace(/Part$/, '')}`);
      await page.keyboard.press('p');
      await page.waitForFunction(() => !orb.paused);
    });
  }

  test('R begins the show again from its start, the question answered as before; paused, it goes on', async () => {
    const { begun, before } = await page.evaluate(() => ({ begun: orb.begun, before: orb.lastShown }));
    await page.keyboard.press('p');
    await page.waitForFunction(() => orb.paused);
    await page.keyboard.press('r');
    // The page itself pauses the new run at the first animation frame that
    // draws its frame 40 or a later one, however long the run took to get
    // there; what it drew first is the start of the show.
    let seen;
    const frame = await pausedFrameIs(natives.whole, 'TitleZoomPart', async () => {
      seen = await (await page.waitForFunction((begun) => {
        if (orb.begun <= begun || orb.firstShown === null || orb.lastShown < 40) return false;
        document.getElementById('pause').click();
        return { first: orb.firstShown, at: orb.lastShown };
      }, begun, { timeout: 30_000, polling: 'raf' })).jsonValue();
    });
    const title = partFrames(await natives.whole, 'TitleZoomPart');
    assert.ok(seen.first < before && seen.first < title.first + title.count, `first frame ${seen.first} (${before} before)`);
    assert.ok(seen.at >= 40 && frame >= seen.at, `paused at ${seen.at}, frame ${frame}`);
    assert.equal(await page.isVisible('#question'), false);
    assert.equal(await page.evaluate(() => orb.underruns), 0);
    assert.deepEqual(page.errors, []);
  });
});

describe('a start in virtual time', () => {
  // The address names a part loosely (any case, with or without "Part"),
  // or a retrace.
  for (const [start, music, native] of [
    ['plasma', 1, ['--music', '--start', 'PlasmaPart']],
    ['GREETINGSPART', 0, ['--no-music', '--start', 'GreetingsPart']],
    ['3000', 1, ['--music', '--start', '3000']],
  ]) {
    test(`?start=${start}&music=${music} gives the digests of \`orb ${native.join(' ')}\``, async () => {
      const expected = nativeDigest(native);
      const page = await site.page(`?fast=1&music=${music}&start=${start}`);
      await waitForEnd(page, 120_000);
      const web = await page.evaluate(() => ({ state: orb.state, code: orb.code, listing: orb.listing }));
      assert.deepEqual([web.state, web.code], ['done', 0]);
      const a = web.listing.split('\n');
      const b = (await expected).split('\n');
      const first = a.findIndex((line, i) => line !== b[i]);
      assert.equal(first, -1, `first difference at line ${first + 1}: page "${a[first]}", native "${b[first]}"`);
      assert.equal(a.length, b.length);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  test('a start that names no part says so and plays from the start', async () => {
    const page = await site.page('?music=0&start=nowhere');
    await page.waitForFunction(() => orb.lastShown >= 5);
    assert.match(await page.evaluate(() => document.getElementById('flash').textContent), /No part of the show is called "nowhere"/);
    await page.close();
  });
});

test('after a first visit the show plays offline, the network cut', async () => {
  const context = await site.browser.newContext({ viewport: { width: 960, height: 720 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(site.url + '?music=1');
  await page.waitForFunction(() => orb.lastShown >= 5);
  await page.evaluate(() => navigator.serviceWorker.ready);
  // Every file of the show is kept.
  await page.waitForFunction(async () => {
    const cache = await caches.open('orb-site');
    return (await cache.keys()).length >= 7;
  }, null, { polling: 100 });
  await context.setOffline(true);
  assert.equal(await page.evaluate(() => fetch('orb.wasm', { cache: 'no-store' }).then((r) => (r.ok ? 'kept' : r.status),
    () => 'none')), 'kept', 'the kept files answer offline');
  // So are the manifest's icons, which an install takes (one of 144 px or more).
  const icons = await page.evaluate(async () => {
    const manifest = await fetch('orb.webmanifest').then((r) => r.json());
    return Promise.all(manifest.icons.map(async (icon) => ({ ...icon, ok: (await fetch(icon.src)).ok })));
  });
  assert.ok(icons.length > 0 && icons.every((i) => i.ok), JSON.stringify(icons));
  assert.ok(icons.some((i) => i.sizes === 'any' || Number(i.sizes.split('x')[0]) >= 144), JSON.stringify(icons));
  await page.goto(site.url + '?music=1&start=scroll');
  await page.waitForFunction(() => orb.part === 'ScrollInPart' && orb.lastShown >= 830, null, { timeout: 60_000 });
  assert.equal(await page.evaluate(() => orb.clock), 'audio');
  assert.deepEqual(errors, []);
  await context.close();
});
