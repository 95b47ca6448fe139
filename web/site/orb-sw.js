// The site's service worker: it keeps a copy of every file of the show, so
// that a visitor who came once can watch it offline. Every request goes to
// the network first (the host's files stay the ones shown while online),
// its answer kept; without a network, the copy answers, the page's address
// whatever its options (?start=..., ?music=...).
'use strict';

const kCache = 'orb-site';
const kFiles = ['./', 'orb-page.js', 'orb-audio.js', 'orb.js', 'orb.wasm', 'orb!.mod', 'orb.webmanifest', 'favicon.ico',
  'orb-256.png', 'orb.svg'];

self.addEventListener('install', (event) => {
  // A file the host lacks (a site without its module) leaves the others kept.
  event.waitUntil(caches.open(kCache)
    .then((cache) => Promise.all(kFiles.map((f) => cache.add(f).catch(() => {}))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin) return;
  // The page is kept once, under its address without options.
  const key = request.mode === 'navigate' ? new URL('./', self.location).href : request;
  event.respondWith(fetch(request).then((response) => {
    if (response.ok && response.status === 200) {
      const copy = response.clone();
      event.waitUntil(caches.open(kCache).then((cache) => cache.put(key, copy)));
    }
    return response;
  }, () => caches.match(key, { ignoreSearch: true }).then((kept) => kept || Response.error())));
});
