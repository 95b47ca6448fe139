// The page as a visitor meets it on a phone and on a desktop: its text
// readable and never over other text, the end text alone once the picture
// has gone, the keyboard on the page's controls (Tab, Enter, Space, Escape)
// never reaching the show, the key help, the controls and cursor out of
// the way in fullscreen, and a page opened from the disk saying what to do.
import assert from 'node:assert/strict';
import { pathToFileURL } from 'node:url';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { kSite, openBrowser, waitForEnd } from './support.mjs';

let site;
before(async () => { site = await openBrowser(); });
after(async () => { await site.close(); });

const kSizes = [['a phone', { width: 390, height: 844 }], ['a desktop', { width: 1280, height: 720 }]];

// Every piece of text seen (a text node's line boxes) and every control's
// box, with its font size; pairs that overlap, and boxes outside the window.
function textLayout() {
  const boxes = [];
  const seen = (el) => {
    for (let e = el; e; e = e.parentElement) {
      const cs = getComputedStyle(e);
      if (cs.display === 'none' || cs.visibility === 'hidden' || Number(cs.opacity) === 0) return false;
    }
    return true;
  };
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  for (let n; (n = walker.nextNode());) {
    const el = n.parentElement;
    if (!n.textContent.trim() || el.closest('script, style, noscript') || !seen(el)) continue;
    const range = document.createRange();
    range.selectNodeContents(n);
    for (const r of range.getClientRects()) {
      if (r.width < 1 || r.height < 1) continue;
      boxes.push({ owner: el, what: n.textContent.trim().slice(0, 40), r, size: parseFloat(getComputedStyle(el).fontSize) });
    }
  }
  // A slider holds no text: its box counts, its font does not.
  for (const el of document.querySelectorAll('button, select, input')) {
    if (!seen(el)) continue;
    const r = el.getBoundingClientRect();
    boxes.push({ owner: el, what: `<${el.id}>`, r, size: el.type === 'range' ? 14 : parseFloat(getComputedStyle(el).fontSize) });
  }
  const overlaps = [];
  for (let i = 0; i < boxes.length; ++i) {
    for (let j = i + 1; j < boxes.length; ++j) {
      const a = boxes[i];
      const b = boxes[j];
      if (a.owner.contains(b.owner) || b.owner.contains(a.owner)) continue;
      const w = Math.min(a.r.right, b.r.right) - Math.max(a.r.left, b.r.left);
      const h = Math.min(a.r.bottom, b.r.bottom) - Math.max(a.r.top, b.r.top);
      if (w > 1 && h > 1) overlaps.push(`"${a.what}" over "${b.what}"`);
    }
  }
  const outside = boxes.filter((b) => b.r.left < -1 || b.r.top < -1 || b.r.right > innerWidth + 1 || b.r.bottom > innerHeight + 1)
    .map((b) => b.what);
  const small = boxes.filter((b) => b.size < 14).map((b) => `${b.what} (${b.size}px)`);
  return { count: boxes.length, overlaps, outside, small };
}

const focusedId = (page) => page.evaluate(() => document.activeElement?.id ?? null);

describe('the page on a phone and on a desktop', () => {
  for (const [where, viewport] of kSizes) {
    test(`on ${where} (${viewport.width}x${viewport.height}) the question and the end text are readable, alone, over nothing`, async () => {
      // The end is near: after the answer the show runs unseen to it.
      const page = await site.page('?start=5770', viewport);
      await page.waitForSelector('#question:not([hidden])');
      const asked = await page.evaluate(textLayout);
      assert.ok(asked.count > 10, `only ${asked.count} pieces of text`);
      assert.deepEqual({ overlaps: asked.overlaps, outside: asked.outside, small: asked.small },
        { overlaps: [], outside: [], small: [] });
      await page.click('#no');
      await waitForEnd(page, 60_000);
      await page.waitForFunction(() => getComputedStyle(document.getElementById('screen')).display === 'none');
      const end = await page.evaluate(textLayout);
      assert.deepEqual({ overlaps: end.overlaps, outside: end.outside, small: end.small },
        { overlaps: [], outside: [], small: [] });
      const shown = await page.evaluate(() => ({
        state: orb.state,
        canvas: getComputedStyle(document.getElementById('screen')).display,
        question: document.getElementById('question').hidden,
        notes: document.getElementById('notes').hidden,
        text: document.getElementById('console').textContent,
      }));
      assert.deepEqual({ ...shown, text: undefined }, { state: 'done', canvas: 'none', question: true, notes: true, text: undefined });
      assert.match(shown.text, /^orb - a vexa production.*\n(.*\n){10}See you all at the Polar Glow Party 1995!\n$/);
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  test('the picture is 4:3, as large as the window allows, its 320x200 pixels scaled by the browser', async () => {
    for (const [, viewport] of kSizes) {
      const page = await site.page('?music=0', viewport);
      await page.waitForFunction(() => orb.lastShown >= 5);
      const box = await page.evaluate(() => {
        const c = document.getElementById('screen');
        const r = c.getBoundingClientRect();
        return { width: r.width, height: r.height, pixels: [c.width, c.height], rendering: getComputedStyle(c).imageRendering };
      });
      assert.deepEqual(box.pixels, [320, 200]);
      assert.ok(['pixelated', 'crisp-edges'].includes(box.rendering), box.rendering);
      assert.ok(Math.abs(box.width / box.height - 4 / 3) < 0.01, JSON.stringify(box));
      const fit = Math.min(viewport.width / 320, viewport.height / 240);
      assert.ok(box.width >= 0.9 * 320 * fit && box.width <= 320 * fit + 0.5, JSON.stringify(box));
      await page.close();
    }
  });
});

describe('the keyboard on the page', () => {
  // The button hands the show its answer's key, and only that.
  for (const [keys, focused, clock, ascii] of [
    [['Tab', 'Enter'], 'yes', 'audio', 121],
    [['Tab', 'Tab', 'Enter'], 'no', 'wall', 110],
    [['Tab', 'Tab', 'Space'], 'no', 'wall', 110],
  ]) {
    test(`${keys.join(', ')} at the question presses the ${focused} button, and none of the keys reaches the show`, async () => {
      const page = await site.page();
      await page.waitForSelector('#question:not([hidden])');
      for (const key of keys.slice(0, -1)) await page.keyboard.press(key);
      assert.equal(await focusedId(page), focused);
      assert.equal(await page.isVisible('#question'), true);
      await page.keyboard.press(keys.at(-1));
      await page.waitForFunction(() => orb.lastShown >= 10);
      const state = await page.evaluate(() => ({
        keys: orb.keys.map((k) => k.ascii), clock: orb.clock, question: !document.getElementById('question').hidden,
      }));
      assert.deepEqual(state, { keys: [ascii], clock, question: false });
      assert.deepEqual(page.errors, []);
      await page.close();
    });
  }

  test("the page's controls keep the keys while they have the focus; Escape hands them back to the show", async () => {
    const page = await site.page('?music=0');
    await page.waitForFunction(() => orb.lastShown >= 10);
    await page.focus('#pause');
    await page.keyboard.press('Space');
    await page.waitForFunction(() => orb.paused && document.title.endsWith('(paused)'));
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => !orb.paused);
    await page.focus('#volume');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('k');
    assert.deepEqual(await page.evaluate(() => ({ keys: orb.keys.length, volume: orb.volume })), { keys: 0, volume: 0.95 });
    await page.keyboard.press('Escape');
    assert.equal(await focusedId(page), '');
    // Now a key is the show's: it ends the title part, which waits for one.
    await page.keyboard.press('k');
    await page.waitForFunction(() => orb.keys.length === 1);
    assert.deepEqual(page.errors, []);
    await page.close();
  });

  test('? shows the keys and the rule of the show, Escape closes it; no key reaches the show meanwhile', async () => {
    const page = await site.page();
    await page.waitForSelector('#question:not([hidden])');
    await page.keyboard.press('?');
    await page.waitForSelector('#help:not([hidden])');
    const words = await page.textContent('#help');
    assert.match(words, /ends at once the parts that wait for a key/);
    assert.match(words, /To pause, use P/);
    await page.keyboard.press('y');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#help', { state: 'hidden' });
    assert.equal(await page.isVisible('#question'), true);
    assert.deepEqual(await page.evaluate(() => orb.keys), []);
    await page.close();
  });

  test('in fullscreen the controls and the cursor go once the pointer rests, and come back when it moves', async () => {
    const page = await site.page('?music=0');
    await page.waitForFunction(() => orb.lastShown >= 10);
    await page.mouse.move(200, 200);
    await page.keyboard.press('f');
    await page.waitForFunction(() => document.fullscreenElement !== null);
    await page.waitForFunction(() => document.documentElement.classList.contains('idle') &&
      getComputedStyle(document.getElementById('controls')).opacity === '0', null, { timeout: 10_000 });
    const idle = await page.evaluate(() => ({
      controls: getComputedStyle(document.getElementById('controls')).pointerEvents,
      cursor: getComputedStyle(document.getElementById('screen')).cursor,
    }));
    assert.deepEqual(idle, { controls: 'none', cursor: 'none' });
    await page.mouse.move(300, 300);
    await page.waitForFunction(() => !document.documentElement.classList.contains('idle'));
    await page.keyboard.press('f');
    await page.waitForFunction(() => document.fullscreenElement === null);
    await page.close();
  });
});

test('opened from the disk, the page says how to serve it', async () => {
  const page = await site.browser.newPage();
  await page.goto(pathToFileURL(path.join(kSite, 'index.html')).href);
  await page.waitForFunction(() => window.orb && orb.state === 'failed');
  const text = await page.textContent('#console');
  assert.match(text, /cannot run from a file/);
  assert.match(text, /make web-serve/);
  assert.doesNotMatch(text, /Failed to fetch/);
  await page.close();
});
