// The page as a viewer meets it: the question on the page, answered with
// a button or a key; the sound starting with that gesture (or with a click
// when the address answered the question); the page's own keys.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { openBrowser } from './support.mjs';

let site;        // sound allowed without a gesture
let strict;      // the browser's usual rule: sound only after a gesture
before(async () => {
  site = await openBrowser();
  strict = await openBrowser({ autoplay: false });
});
after(async () => {
  await site.close();
  await strict.close();
});

const framesPast = (page, n) =>
  page.waitForFunction((n) => window.orb && orb.lastShown >= n, n, { timeout: 30_000, polling: 50 });

for (const [how, answer, clock] of [
  ['the Yes button', (p) => p.click('#yes'), 'audio'],
  ['the No button', (p) => p.click('#no'), 'wall'],
  ['the key y', (p) => p.keyboard.press('y'), 'audio'],
  ['the key N', (p) => p.keyboard.press('Shift+N'), 'wall'],
]) {
  test(`the question is asked on the page and answered with ${how}`, async () => {
    const page = await strict.page();
    await page.waitForSelector('#question:not([hidden])');
    assert.match(await page.textContent('#console'), /You need a GUS for music!\n.*\n\nDo you want music\? $/);
    // The page's own key toggles fullscreen and does not answer.
    await page.keyboard.press('f');
    await page.waitForFunction(() => document.fullscreenElement !== null);
    await page.keyboard.press('f');
    await page.waitForFunction(() => document.fullscreenElement === null);
    assert.equal(await page.isVisible('#question'), true);
    await answer(page);
    await framesPast(page, 20);
    const state = await page.evaluate(() => ({ clock: orb.clock, canvas: !document.getElementById('screen').hidden }));
    assert.deepEqual(state, { clock, canvas: true });
    assert.equal(await page.isVisible('#question'), false);
    assert.deepEqual(page.errors, []);
    await page.close();
  });
}

test('the page hands the show the keys its PC has, by name, and leaves the others to the browser', async () => {
  const page = await site.page();
  await page.waitForSelector('#question:not([hidden])');
  await page.evaluate(() => {
    window.pressed = [];
    window.addEventListener('keydown', (e) => window.pressed.push([e.key, e.defaultPrevented]));
  });
  for (const key of ['Shift', 'F12', 'ArrowUp']) await page.keyboard.press(key);
  await framesPast(page, 20);
  const seen = await page.evaluate(() => ({ pressed: window.pressed, keys: orb.keys, clock: orb.clock }));
  assert.deepEqual(seen.pressed, [['Shift', false], ['F12', false], ['ArrowUp', true]]);
  // Up answered the question (no music): a key without a character.
  assert.deepEqual(seen.keys, [{ frame: -1, ascii: 0, scan: 0x48 }]);
  assert.equal(seen.clock, 'wall');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('answered by the address, the show waits for a click to start its sound', async () => {
  const page = await strict.page('?music=1');
  await page.waitForSelector('#start:not([hidden])');
  const before = await page.evaluate(() => orb.framesMade);
  await page.waitForTimeout(500);
  assert.ok((await page.evaluate(() => orb.framesMade)) - before <= 10, 'the show ran on without its sound');
  await page.click('#start-button');
  await framesPast(page, 60);
  assert.equal(await page.evaluate(() => orb.clock), 'audio');
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('?music=0 plays the show at once, paced by the page clock', async () => {
  const page = await strict.page('?music=0');
  await framesPast(page, 60);
  const state = await page.evaluate(() => ({ clock: orb.clock, question: !document.getElementById('question').hidden }));
  assert.deepEqual(state, { clock: 'wall', question: false });
  await page.close();
});
