// The whole show in virtual time in the browser gives the native program's
// digests: every frame, all the sound and the timeline, with and without
// music.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { nativeDigest, openBrowser, waitForEnd } from './support.mjs';

let site;
before(async () => { site = await openBrowser(); });
after(async () => { await site.close(); });

for (const music of [true, false]) {
  test(`digests in virtual time equal the native run's, music ${music ? 'on' : 'off'}`, async () => {
    const native = nativeDigest([music ? '--music' : '--no-music']);
    const page = await site.page(`?fast=1&music=${music ? 1 : 0}`);
    await waitForEnd(page, 120_000);
    const web = await page.evaluate(() => ({ state: orb.state, code: orb.code, listing: orb.listing }));
    assert.deepEqual(page.errors, []);
    assert.equal(web.state, 'done');
    assert.equal(web.code, 0);
    const expected = await native;
    assert.match(expected, /^frames \d{4} [0-9a-f]{16}$/m);
    // Line by line, so that a difference names its frame.
    const a = web.listing.split('\n');
    const b = expected.split('\n');
    const first = a.findIndex((line, i) => line !== b[i]);
    assert.equal(first, -1, `first difference at line ${first + 1}: page "${a[first]}", native "${b[first]}"`);
    assert.equal(a.length, b.length);
    // The page shows what it has found, and the text the show wrote last.
    assert.match(await page.textContent('#listing'), /^sound \d+ [0-9a-f]{16}$/m);
    const text = await page.textContent('#listing');
    for (const line of ['orb - a vexa production for the Northern Lights Meeting 1995', 'Lantern Lane 7',
      'See you all at the Polar Glow Party 1995!'])
      assert.ok(text.includes(line + '\n'), `the end text lacks "${line}"`);
    await page.close();
  });
}
