// A static server for the site on 127.0.0.1, on a free port (or the port given), that
// sends a file's gzipped copy (FILE.gz beside it) to a browser that takes gzip:
//   node serve.mjs SITE_DIR [PORT]
// The page and the service worker are sent for revalidation on every load, so that a new
// version is found; the files the page names by their content hash may be kept for good.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm', '.css': 'text/css',
  '.png': 'image/png', '.webmanifest': 'application/manifest+json',
};

export async function serve(dir, port = 0) {
  let root = path.resolve(dir);
  let refusing = false;
  const server = http.createServer((req, res) => {
    // The network gone: the connection dropped, as an unreachable server does.
    if (refusing) {
      req.socket.destroy();
      return;
    }
    const url = new URL(req.url, 'http://127.0.0.1');
    let file = path.resolve(root, '.' + path.posix.normalize(decodeURIComponent(url.pathname)));
    if (file === root) file = path.join(root, 'index.html');
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      res.writeHead(404);
      res.end();
      return;
    }
    const headers = { 'Content-Type': types[path.extname(file)] || 'application/octet-stream', Vary: 'Accept-Encoding' };
    headers['Cache-Control'] = url.searchParams.has('v') ? 'public, max-age=31536000, immutable' : 'no-cache';
    const gz = file + '.gz';
    if (/\bgzip\b/.test(req.headers['accept-encoding'] || '') && fs.existsSync(gz)) {
      headers['Content-Encoding'] = 'gzip';
      file = gz;
    }
    headers['Content-Length'] = fs.statSync(file).size;
    res.writeHead(200, headers);
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    // Serves another folder from now on (a new version of the site, for a test).
    serveFrom: (other) => { root = path.resolve(other); },
    // Drops every request from now on (true) or serves them again (false), for a browser
    // whose driver cannot take the network away.
    refuse: (on) => { refusing = on; },
    close: () => server.close(),
  };
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [dir, port] = process.argv.slice(2);
  if (!dir) {
    console.error('usage: node serve.mjs SITE_DIR [PORT]');
    process.exit(2);
  }
  const { base } = await serve(dir, Number(port || 8000));
  console.log(`serving ${path.resolve(dir)} at ${base}/`);
}
