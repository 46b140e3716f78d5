// Puts the site together from the linked program (heshbon.js, .wasm, .data), the page's
// files and the icons:
//   node make_site.mjs BUILT_DIR PAGE_DIR ICON_DIR SITE_DIR
// - every file the page loads is named with a hash of its content (as a query string),
//   so that a new version never runs beside an old file, and the page, the manifest and
//   the service worker name them so;
// - each compressible file gets a gzipped copy beside it (FILE.gz) for servers that
//   send those;
// - heshbon.html holds the whole program in one file (script, wasm and data embedded)
//   for use from a folder (file://), where the multi-file page cannot load its parts.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const [built, pageDir, iconDir, siteDir] = process.argv.slice(2);
if (process.argv.length !== 6 || !built || !pageDir || !siteDir) {
  console.error('usage: node make_site.mjs BUILT_DIR PAGE_DIR ICON_DIR SITE_DIR');
  process.exit(2);
}

const read = (dir, name) => fs.readFileSync(path.join(dir, name));
const hash = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex').slice(0, 12);

fs.rmSync(siteDir, { recursive: true, force: true });
fs.mkdirSync(siteDir, { recursive: true });

const contents = new Map();
for (const name of ['heshbon.js', 'heshbon.wasm', 'heshbon.data', 'heshbon-synth.wasm']) contents.set(name, read(built, name));
for (const name of ['page.js', 'page.css', 'audio-sink.js']) contents.set(name, read(pageDir, name));
const icons = [192, 512].filter((size) => iconDir !== '' && fs.existsSync(path.join(iconDir, `icon-${size}.png`)));
for (const size of icons) contents.set(`icon-${size}.png`, read(iconDir, `icon-${size}.png`));

const files = {};
const address = (name) => `${name}?v=${hash(contents.get(name))}`;
for (const name of contents.keys()) files[name] = { url: address(name), size: contents.get(name).length };

const manifest = read(pageDir, 'manifest.webmanifest').toString('utf8').replace(
  '@ICONS@',
  JSON.stringify(icons.map((size) => ({ src: files[`icon-${size}.png`].url, sizes: `${size}x${size}`, type: 'image/png', purpose: 'any' }))),
);
contents.set('manifest.webmanifest', Buffer.from(manifest));
files['manifest.webmanifest'] = { url: address('manifest.webmanifest'), size: manifest.length };

const version = hash(Buffer.from(Object.values(files).map((f) => f.url).join('\n')));
const siteScript = `<script>window.heshbonSite = ${JSON.stringify({ version, files })};</script>`;

// Inline text in a script element must not close it early.
function inlineScript(text) {
  if (/<!--/.test(text)) throw new Error('a script to inline holds "<!--"');
  return `<script>${text.replace(/<\/(script)/gi, '<\\/$1')}</script>`;
}

const template = read(pageDir, 'index.html').toString('utf8');
const icon = icons.length ? files[`icon-${icons[0]}.png`].url : 'data:,';
const index = template
  .replace('<!--site-->', siteScript)
  .replace('href="manifest.webmanifest"', `href="${files['manifest.webmanifest'].url}"`)
  .replaceAll('href="icon-192.png"', `href="${icon}"`)
  .replace('href="page.css"', `href="${files['page.css'].url}"`)
  .replace('src="page.js"', `src="${files['page.js'].url}"`);
if (index === template) throw new Error('index.html has none of the places the build fills in');

const worker = read(pageDir, 'sw.js').toString('utf8')
  .replace('@VERSION@', version)
  .replace('@FILES@', JSON.stringify(['./', ...Object.values(files).map((f) => f.url)]));

// The one-file page: the style, the files and the scripts inline, without the parts that
// need a server (the manifest, the service worker).
const base64 = (name) => contents.get(name).toString('base64');
const embedded = `<script>window.heshbonEmbedded = ${JSON.stringify({
  wasm: base64('heshbon.wasm'),
  data: base64('heshbon.data'),
  synth: base64('heshbon-synth.wasm'),
  sink: contents.get('audio-sink.js').toString('utf8'),
})};</script>`;
const single = template
  .replace('<!--site-->', siteScript + '\n' + embedded)
  .replace('<link rel="manifest" href="manifest.webmanifest">\n', '')
  .replaceAll('href="icon-192.png"', 'href="data:,"')
  .replace('<link rel="stylesheet" href="page.css">', `<style>${contents.get('page.css')}</style>`)
  .replace('<script src="page.js"></script>', () =>
    inlineScript(contents.get('page.js').toString('utf8')) + '\n' + inlineScript(contents.get('heshbon.js').toString('utf8')));

const out = new Map([...contents, ['index.html', Buffer.from(index)], ['sw.js', Buffer.from(worker)], ['heshbon.html', Buffer.from(single)]]);
for (const [name, bytes] of out) {
  fs.writeFileSync(path.join(siteDir, name), bytes);
  if (!name.endsWith('.png')) fs.writeFileSync(path.join(siteDir, name + '.gz'), zlib.gzipSync(bytes, { level: 9 }));
}
console.log(`site version ${version} in ${siteDir}`);
