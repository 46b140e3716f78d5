// The site's service worker: keeps the files of one version of the site for use without
// network. The build writes the version and the files' content-hashed addresses below.
// A new version installs beside the running one and takes over when no page of the old
// one is open any more (the next start); its activation removes the old files.
'use strict';

const VERSION = '@VERSION@';
const FILES = @FILES@;
const CACHE = 'heshbon-' + VERSION;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches.keys()
      .then((keys) => Promise.all(keys.filter((k) => k.startsWith('heshbon-') && k !== CACHE).map((k) => caches.delete(k))))
      .then(() => self.clients.claim()),
  );
});

// The page itself from the cache of this version (the page names the files it needs by
// their hashes), the files by their exact addresses; anything else from the network.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin) return;
  const page = request.mode === 'navigate' && /\/(index\.html)?$/.test(url.pathname);
  event.respondWith(
    caches.open(CACHE).then((cache) => cache.match(page ? './' : request, { ignoreSearch: page })).then((hit) => hit || fetch(request)),
  );
});
