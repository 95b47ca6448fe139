// Serves a folder as plain static files on 127.0.0.1, for watching the show
// on this machine (not a server for a network): `node web/serve.mjs FOLDER
// [PORT]` (port 0: any free one). Prints the address; only GET and HEAD,
// only regular files inside the folder.
import { createServer } from 'node:http';
import { createReadStream, promises as fs } from 'node:fs';
import path from 'node:path';

const kTypes = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm', '.mod': 'application/octet-stream', '.css': 'text/css; charset=utf-8',
  '.png': 'image/png', '.ico': 'image/vnd.microsoft.icon', '.svg': 'image/svg+xml', '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
};

// The status for a file that cannot be served, from the error's code.
function statusOf(err) {
  if (err?.code === 'ENOENT' || err?.code === 'ENOTDIR' || err?.code === 'ELOOP') return 404;
  if (err?.code === 'EACCES' || err?.code === 'EPERM') return 403;
  return 500;
}

const kReasons = { 400: 'bad request', 403: 'forbidden', 404: 'not found', 500: 'cannot read the file' };

function answer(res, status) {
  if (res.headersSent) {
    res.destroy();
    return;
  }
  res.writeHead(status, { 'Content-Type': 'text/plain' }).end(`${kReasons[status]}\n`);
}

// Only regular files whose real path (their links followed) is inside the
// site's real path are served; each is opened once and read from that
// descriptor, so that what was checked is what is sent. No request can end
// the server: every failure is an answer with its status.
export async function serve(folder, port = 0) {
  const root = await fs.realpath(path.resolve(folder));
  const server = createServer((req, res) => {
    handle(req, res).catch(() => answer(res, 500));
  });
  async function handle(req, res) {
    if (req.method !== 'GET' && req.method !== 'HEAD') {
      res.writeHead(405, { Allow: 'GET, HEAD' }).end();
      return;
    }
    let name;
    try {
      name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    } catch {
      answer(res, 400);
      return;
    }
    if (name.includes('\0')) {
      answer(res, 400);
      return;
    }
    if (name.endsWith('/')) name += 'index.html';
    const inside = (file) => file === root || file.startsWith(root + path.sep);
    const file = path.resolve(root, '.' + name);
    if (!inside(file)) {
      answer(res, 403);
      return;
    }
    let fh;
    try {
      const real = await fs.realpath(file);
      if (!inside(real)) {
        answer(res, 403);
        return;
      }
      fh = await fs.open(real, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK | fs.constants.O_NOFOLLOW);
      const st = await fh.stat();
      if (!st.isFile()) {
        await fh.close();
        answer(res, 404);
        return;
      }
      res.writeHead(200, {
        'Content-Type': kTypes[path.extname(real)] || 'application/octet-stream',
        'Content-Length': st.size,
        'Cache-Control': 'no-cache',
      });
      if (req.method === 'HEAD') {
        await fh.close();
        res.end();
        return;
      }
      const stream = fh.createReadStream();
      fh = undefined;  // the stream closes it
      stream.on('error', () => res.destroy());
      res.on('close', () => stream.destroy());
      stream.pipe(res);
    } catch (err) {
      if (fh) await fh.close().catch(() => {});
      answer(res, statusOf(err));
    }
  }
  server.on('clientError', (err, socket) => socket.destroy());
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', () => resolve(server));
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const folder = process.argv[2];
  const port = Number(process.argv[3] ?? 8000);
  if (!folder) {
    console.error('usage: node web/serve.mjs FOLDER [PORT]');
    process.exit(2);
  }
  try {
    await fs.access(path.join(folder, 'index.html'));
  } catch {
    console.error(`${folder}: no index.html here (build the site with \`make web\`)`);
    process.exit(1);
  }
  const server = await serve(folder, port).catch((err) => {
    console.error(`cannot serve on 127.0.0.1:${port}: ${err.message}`);
    process.exit(1);
  });
  console.log(`Serving ${folder} at http://127.0.0.1:${server.address().port}/  (Ctrl+C stops)`);
}
