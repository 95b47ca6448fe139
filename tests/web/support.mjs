// What the browser tests share: the site served on 127.0.0.1, Debian's
// chromium driven headless through playwright-core, and the native program
// to compare with (ORB: the orb executable; SITE: the built site folder).
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { chromium } from 'playwright-core';
import { PNG } from 'pngjs';
import { serve } from '../../web/serve.mjs';

const here = path.dirname(new URL(import.meta.url).pathname);
export const kOrb = process.env.ORB ?? path.resolve(here, '../../build/orb');
export const kSite = process.env.SITE ?? path.resolve(here, '../../build-web/site');
const kChromium = process.env.CHROMIUM ?? '/usr/bin/chromium';
const run = promisify(execFile);

// Debian's chromium, headless, in a fresh profile (playwright's launch
// makes one), with nothing reaching out of the machine; its sandbox is off
// only for root, whom it refuses to run with one.
export function launchChromium({ autoplay = true } = {}) {
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--mute-audio'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  if (autoplay) args.push('--autoplay-policy=no-user-gesture-required');
  return chromium.launch({ executablePath: kChromium, headless: true, args });
}

// The browser's rule for sound, kept by the page itself: an AudioContext
// made before the viewer's first click or key is suspended, and its
// resume() waits for one. Headless chromium keeps the rule by itself only
// most of the time: on a busy machine a page now and then has the user's
// activation without any input, and its sound starts unasked.
function holdSoundUntilGesture() {
  let gesture = false;
  const waiting = [];
  for (const type of ['pointerdown', 'keydown']) {
    window.addEventListener(type, (e) => {
      if (!e.isTrusted || gesture) return;
      gesture = true;
      for (const go of waiting.splice(0)) go();
    }, true);
  }
  const Real = window.AudioContext;
  window.AudioContext = class extends Real {
    constructor(options) {
      super(options);
      if (!gesture) super.suspend();
    }
    resume() {
      if (gesture) return super.resume();
      return new Promise((resolve, reject) => waiting.push(() => super.resume().then(resolve, reject)));
    }
  };
}

// A browser on the served site; close() ends both.
export async function openBrowser({ autoplay = true } = {}) {
  const server = await serve(kSite);
  const browser = await launchChromium({ autoplay });
  const url = `http://127.0.0.1:${server.address().port}/`;
  return {
    browser,
    url,
    async page(query = '', viewport = { width: 960, height: 720 }) {
      const page = await browser.newPage({ viewport });
      if (!autoplay) await page.addInitScript(holdSoundUntilGesture);
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      page.errors = errors;
      await page.goto(url + query);
      return page;
    },
    async close() {
      await browser.close();
      server.close();
    },
  };
}

export const waitForEnd = (page, timeout) =>
  page.waitForFunction(() => window.orb && ['done', 'failed'].includes(window.orb.state), null,
    { timeout, polling: 250 });

// A temporary folder for the native program's outputs.
export function scratch() {
  const dir = mkdtempSync(path.join(tmpdir(), 'orb-web-test-'));
  return { dir, file: (name) => path.join(dir, name), remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// Runs the native program headless with `args`; its digest listing.
export async function nativeDigest(args) {
  const s = scratch();
  try {
    await run(kOrb, ['--headless', ...args, '--digest', s.file('digest.txt')], { cwd: path.dirname(kOrb), maxBuffer: 1 << 24 });
    return readFileSync(s.file('digest.txt'), 'utf8');
  } finally {
    s.remove();
  }
}

export async function nativeFrames(args, dir) {
  await run(kOrb, ['--headless', ...args, '--frames', dir], { cwd: path.dirname(kOrb), maxBuffer: 1 << 24 });
}

export function readPng(file) {
  return PNG.sync.read(readFileSync(file));
}
