// web/serve.mjs as a user starts it (as nobody when the test runs as root,
// so that file modes bind it), asked for what a site may hold: each request
// gets its status, nothing outside the site's real path is sent, and the
// server still answers after all of them.
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

const kServer = path.join(path.dirname(fileURLToPath(import.meta.url)), '../../web/serve.mjs');
const kNobody = 65534;

let base, server, address;

before(async () => {
  base = fs.mkdtempSync(path.join(os.tmpdir(), 'orb-serve-'));
  fs.chmodSync(base, 0o755);
  const site = path.join(base, 'site');
  fs.mkdirSync(path.join(site, 'sub'), { recursive: true });
  fs.writeFileSync(path.join(site, 'index.html'), 'the page\n');
  fs.writeFileSync(path.join(site, 'sub', 'inner.js'), 'inner\n');
  fs.writeFileSync(path.join(site, 'secret.txt'), 'no one may read this\n', { mode: 0o000 });
  fs.chmodSync(path.join(site, 'secret.txt'), 0o000);
  fs.writeFileSync(path.join(base, 'outside.txt'), 'outside the site\n');
  fs.symlinkSync(path.join(base, 'outside.txt'), path.join(site, 'out-link.txt'));
  fs.symlinkSync('..', path.join(site, 'up'));
  fs.symlinkSync('index.html', path.join(site, 'in-link.html'));
  execFileSync('mkfifo', [path.join(site, 'fifo')]);
  for (const p of [site, path.join(site, 'sub')]) fs.chmodSync(p, 0o755);
  const asNobody = process.getuid() === 0;
  const [cmd, args] = asNobody
    ? ['setpriv', [`--reuid=${kNobody}`, `--regid=${kNobody}`, '--clear-groups', process.execPath, kServer, site, '0']]
    : [process.execPath, [kServer, site, '0']];
  server = spawn(cmd, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  address = await new Promise((resolve, reject) => {
    let said = '';
    server.stdout.on('data', (d) => {
      said += d;
      const m = said.match(/http:\/\/127\.0\.0\.1:\d+\//);
      if (m) resolve(m[0]);
    });
    server.on('exit', (code) => reject(new Error(`the server ended (${code}) before it served`)));
  });
});

after(() => {
  server?.kill();
  fs.rmSync(base, { recursive: true, force: true });
});

// The status and the body of a request for `url` as it is written (a
// client would take the dots out of /../x).
function ask(url, method = 'GET') {
  return new Promise((resolve, reject) => {
    const req = http.request(new URL(address), { method, path: url, agent: false }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { body += d; });
      res.on('end', () => resolve({ status: res.statusCode, body }));
      res.on('error', reject);
    });
    req.on('error', reject);
    req.end();
  });
}

test('each request gets its status, and nothing outside the site is sent', async () => {
  const cases = [
    ['/', 200, 'the page\n'],
    ['/index.html', 200, 'the page\n'],
    ['/sub/inner.js', 200, 'inner\n'],
    ['/in-link.html', 200, 'the page\n'],
    ['/missing.html', 404],
    ['/sub', 404],
    ['/sub/', 404],
    ['/fifo', 404],
    ['/../outside.txt', 404],  // the dots go before the name is looked up
    ['/%2e%2e/outside.txt', 404],
    ['/out-link.txt', 403],
    ['/../outside.txt', 404],  // the dots go before the name is looked up
    ['/%zz', 400],
  ];
  if (process.getuid() !== 0 || fs.existsSync('/usr/bin/setpriv')) cases.push(['/secret.txt', 403]);
  for (const [url, status, body] of cases) {
    const got = await ask(url);
    assert.equal(got.status, status, `${url}: ${got.status} ${got.body}`);
    if (body !== undefined) assert.equal(got.body, body, url);
    assert.doesNotMatch(got.body, /outside the site|no one may read/, url);
  }
  assert.equal((await ask('/', 'POST')).status, 405);
  assert.equal((await ask('/index.html', 'HEAD')).status, 200);
  // Still there after all of them.
  assert.equal(server.exitCode, null);
  assert.equal((await ask('/index.html')).status, 200);
});
