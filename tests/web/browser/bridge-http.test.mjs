// The session page's HTTP side through the real bridge, as a table of raw
// requests: what it serves, what it refuses (methods, paths out of the
// page's folder, bad query values, foreign Hosts and Origins, oversized
// requests), and a shot log of an older layout with broken rows still
// served. No browser: node's own sockets.
//   SEVRIN_BIN=build/bin node --test tests/web/browser/bridge-http.test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { programsMissing, startBridge, stopAll, until } from './bridge-run.mjs';

const skip = programsMissing;
const OVERLAY = 'http://overlay.example:8080';

// An older layout (no club, no handed, fewer values), two broken rows.
const LOG = [
  'time,shot,simulator,delivered,test,carry (m),direction (deg)',
  '2026-03-14 09:26:53.045,7,GSPro,yes,no,182.88,-1.50',
  'not a row at all',
  '2026-03-14 09:27:40.120,8,GSPro,yes,no,150.10,0.75',
  '2026-03-14 09:28:,9,GSPro,yes,no,x,y',
  '2026-03-14 09:29:02.500,10,GSPro,yes,no,95.40,2.25',
].join('\r\n') + '\r\n';

let folder;
let port;
let bridge;

before(async () => {
  if (skip) return;
  folder = mkdtempSync(path.join(os.tmpdir(), 'sevrin-bridge-http-'));
  const settings = path.join(folder, 'sevrin.json');
  writeFileSync(settings, JSON.stringify({ frp: { allowOrigins: [OVERLAY] } }));
  const shotLog = path.join(folder, 'shots.csv');
  writeFileSync(shotLog, LOG);
  ({ port, bridge } = await startBridge({ folder, settings, shotLog }));
});

after(async () => {
  await stopAll();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

// One request on its own connection, read until the server closes it or
// the answer is whole; the status, headers and body as they came.
function raw(text, { timeoutMs = 5000 } = {}) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    const chunks = [];
    const timer = setTimeout(() => { socket.destroy(); reject(new Error(`no answer to ${JSON.stringify(text.slice(0, 80))}`)); }, timeoutMs);
    const finish = () => {
      clearTimeout(timer);
      socket.destroy();
      const answer = Buffer.concat(chunks).toString('latin1');
      const end = answer.indexOf('\r\n\r\n');
      const head = end < 0 ? answer : answer.slice(0, end);
      const [statusLine, ...lines] = head.split('\r\n');
      const headers = Object.fromEntries(lines.map((l) => [l.slice(0, l.indexOf(':')).toLowerCase(), l.slice(l.indexOf(':') + 1).trim()]));
      resolve({ status: Number(/^HTTP\/1\.1 (\d{3})/.exec(statusLine)?.[1] ?? 0), headers, body: end < 0 ? '' : answer.slice(end + 4), answer });
    };
    socket.on('data', (chunk) => {
      chunks.push(chunk);
      const answer = Buffer.concat(chunks).toString('latin1');
      const end = answer.indexOf('\r\n\r\n');
      if (end < 0) return;
      // A 101 or an answer whose length is known ends here; others at close.
      const length = /\r\ncontent-length: *(\d+)/i.exec(answer.slice(0, end));
      if (/^HTTP\/1\.1 (101|304)/.test(answer) || /^HEAD /.test(text)
        || (length && answer.length - end - 4 >= Number(length[1]))) finish();
    });
    socket.on('end', finish);
    socket.on('error', finish);
    socket.write(text, 'latin1');
  });
}

const own = () => `127.0.0.1:${port}`;
function request(method, target, headers = {}, body = '') {
  const all = { Host: own(), ...headers };
  if (body) all['Content-Length'] = String(Buffer.byteLength(body));
  const lines = Object.entries(all).filter(([, v]) => v !== null).map(([k, v]) => `${k}: ${v}`);
  return `${method} ${target} HTTP/1.1\r\n${lines.join('\r\n')}\r\nConnection: close\r\n\r\n${body}`;
}
const upgrade = (headers = {}) => request('GET', '/frp', {
  Upgrade: 'websocket', Connection: 'Upgrade', 'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==', 'Sec-WebSocket-Version': '13', ...headers,
}).replace('\r\nConnection: close', '');

test('the bridge serves the page, refuses the rest, and says why', { skip }, async () => {
  const page = await raw(request('GET', '/'));
  assert.equal(page.status, 200);
  assert.match(page.body, /<html/i);
  assert.equal(Number(page.headers['content-length']), Buffer.byteLength(page.body, 'latin1'));
  const etag = page.headers.etag;
  assert.ok(etag);
  const json = { 'Content-Type': 'application/json', Origin: `http://${own()}` };
  const hide = JSON.stringify({ id: '2026-03-14 09:26:53.045#7', hidden: true });
  const cases = [
    // What the page needs.
    ['HEAD of the page has no body', request('HEAD', '/'), 200, (r) => r.body === ''],
    ['an unchanged page costs a 304 without a body', request('GET', '/', { 'If-None-Match': etag }), 304,
      (r) => r.body === '' && !('content-length' in r.headers)],
    ['by its loopback name', request('GET', '/app.js', { Host: `localhost:${port}` }), 200],
    ['the history over the old log', request('GET', '/api/v1/shots'), 200,
      (r) => { const j = JSON.parse(r.body); return j.total === 3 && j.log.broken === 2; }],
    ['its figures', request('GET', '/api/v1/clubs?range=all'), 200],
    ['its dispersion', request('GET', '/api/v1/dispersion?range=30d'), 200],
    // Paths out of the page's folder, unknown ones.
    ['an unknown file', request('GET', '/nothing.html'), 404],
    ['up and out', request('GET', '/../../etc/passwd'), 404],
    ['up and out, escaped', request('GET', '/%2e%2e/%2e%2e/etc/passwd'), 404],
    ['up and out, escaped slashes', request('GET', '/..%2f..%2fetc%2fpasswd'), 404],
    ['an absolute URL', request('GET', `http://${own()}/etc/passwd`), 404],
    // Methods.
    ['POST to the page', request('POST', '/', json, '{}'), 405, (r) => r.headers.allow === 'GET, HEAD'],
    ['PUT', request('PUT', '/index.html'), 405],
    ['DELETE', request('DELETE', '/api/v1/shots'), 405],
    ['OPTIONS (no preflight answered)', request('OPTIONS', '/api/v1/hidden', { Origin: 'http://evil.example' }), 405],
    // Bad query values.
    ['a limit that is no number', request('GET', '/api/v1/shots?limit=ten'), 400, (r) => JSON.parse(r.body).error],
    ['a range it does not know', request('GET', '/api/v1/clubs?range=week'), 400],
    ['a name it does not take', request('GET', '/api/v1/dispersion?limit=5'), 400],
    // Hiding a shot: from the page itself only, as JSON.
    ['a hide from another site', request('POST', '/api/v1/hidden', { ...json, Origin: 'http://evil.example' }, hide), 403],
    ['a hide without an Origin', request('POST', '/api/v1/hidden', { ...json, Origin: null }, hide), 403],
    ['a hide as a form', request('POST', '/api/v1/hidden', { ...json, 'Content-Type': 'text/plain' }, hide), 415],
    ['a hide of no such shot', request('POST', '/api/v1/hidden', json, JSON.stringify({ id: 'nope', hidden: true })), 404],
    ['a hide that is no JSON', request('POST', '/api/v1/hidden', json, 'id=1'), 400],
    ['a hide from the page', request('POST', '/api/v1/hidden', json, hide), 200, (r) => JSON.parse(r.body).hidden === true],
    // Hosts the endpoint does not serve (DNS rebinding).
    ['a foreign Host', request('GET', '/', { Host: `evil.example:${port}` }), 403],
    ['a Host ending in a loopback address', request('GET', '/', { Host: `127.0.0.1.evil.example:${port}` }), 403],
    ['a foreign Host to the history', request('GET', '/api/v1/shots', { Host: 'evil.example' }), 403],
    // Bounds.
    ['headers over the bound', request('GET', '/', { 'X-Padding': 'a'.repeat(64 * 1024) }), 431],
    ['a body over the bound', request('POST', '/api/v1/hidden', json, `{"id":"${'a'.repeat(70 * 1024)}","hidden":true}`), 413],
    // The bus: programs and the page's own origin, an origin listed, no other.
    ['a program (no Origin)', upgrade(), 101],
    ['the page itself', upgrade({ Origin: `http://${own()}` }), 101],
    ['an overlay listed in allowOrigins', upgrade({ Origin: OVERLAY }), 101],
    ['another site', upgrade({ Origin: 'http://evil.example' }), 403],
    ['another site by a loopback name', upgrade({ Origin: 'http://localhost:1' }), 403],
    ['a rebound name, its page and Host alike', upgrade({ Host: `evil.example:${port}`, Origin: `http://evil.example:${port}` }), 403],
    // Programs dial by whatever name they know the PC by.
    ['a program by a name of the LAN', upgrade({ Host: `bay-pc.local:${port}` }), 101],
  ];
  for (const [name, text, status, check] of cases) {
    const answer = await raw(text);
    assert.equal(answer.status, status, `${name}: ${answer.answer.slice(0, 300)}`);
    if (check) assert.ok(check(answer), `${name}: ${answer.answer.slice(0, 300)}`);
  }
  // Each refusal of a foreign site is said on stderr, naming it.
  assert.match(bridge.err, /Host 'evil\.example:\d+' is not served here \(403\)/);
  // The hide stands, and the broken rows were said once.
  const shots = JSON.parse((await raw(request('GET', '/api/v1/shots'))).body);
  assert.equal(shots.shots.find((s) => s.id === '2026-03-14 09:26:53.045#7').hidden, true);
  assert.equal((bridge.err.match(/2 broken rows skipped/g) ?? []).length, 1, bridge.err);
});

// Another program on the port: the next free one is taken, and the line
// where the page is names that one.
test('a port in use gives one line and the page on the next port', { skip }, async () => {
  const holder = net.createServer();
  await new Promise((r) => { holder.listen(0, '127.0.0.1', r); });
  const held = holder.address().port;
  try {
    // Inside the first run's folder: removed once every program has stopped.
    const other = mkdtempSync(path.join(folder, 'port-'));
    const settings = path.join(other, 'sevrin.json');
    writeFileSync(settings, '{}');
    const run = await startBridge({ folder: other, settings, shotLog: path.join(other, 'shots.csv'), frp: String(held) });
    assert.notEqual(run.port, held);
    await until('the line about the port', () => run.bridge.err.includes(`port ${held} on 127.0.0.1 is in use`));
    assert.match(run.bridge.err, new RegExp(`took ${run.port} instead`));
    const page = await new Promise((resolve, reject) => {
      const socket = net.connect(run.port, '127.0.0.1', () => socket.write(`HEAD / HTTP/1.1\r\nHost: 127.0.0.1:${run.port}\r\n\r\n`));
      socket.once('data', (chunk) => { socket.destroy(); resolve(chunk.toString()); });
      socket.on('error', reject);
    });
    assert.match(page, /^HTTP\/1\.1 200 /);
  } finally {
    holder.close();
  }
});

// A phone on the LAN: a second network namespace (the phone) joined to this
// one by a veth pair. The bridge shares on every address; its line names the
// address to type, taken from the adapter list; the phone opens the page
// there and may hide a shot, as the page does from its own address. Only in
// a namespace of the test's own (run-isolated.sh, as root).
const phoneSkip = skip || (process.env.SEVRIN_ISOLATED !== '1' ? 'needs a network namespace of its own (root)' : false);
test('a phone on the LAN opens the page at the address the bridge names', { skip: phoneSkip }, async () => {
  const phone = spawn('unshare', ['-n', 'sleep', '60'], { stdio: 'ignore' });
  try {
    const pid = String(phone.pid);
    const inPhone = (...args) => execFileSync('nsenter', ['-t', pid, '-n', ...args], { encoding: 'utf8' });
    // The namespace exists once its sleep runs.
    await until('the phone', () => { try { inPhone('true'); return true; } catch { return false; } });
    execFileSync('ip', ['link', 'add', 'sevrin-lan', 'type', 'veth', 'peer', 'name', 'phone0', 'netns', pid]);
    execFileSync('ip', ['addr', 'add', '10.99.0.1/24', 'dev', 'sevrin-lan']);
    execFileSync('ip', ['link', 'set', 'sevrin-lan', 'up']);
    inPhone('ip', 'addr', 'add', '10.99.0.2/24', 'dev', 'phone0');
    inPhone('ip', 'link', 'set', 'phone0', 'up');
    inPhone('ip', 'link', 'set', 'lo', 'up');
    const lan = mkdtempSync(path.join(folder, 'lan-'));
    writeFileSync(path.join(lan, 'sevrin.json'), '{}');
    writeFileSync(path.join(lan, 'shots.csv'), LOG);
    const run = await startBridge({ folder: lan, settings: path.join(lan, 'sevrin.json'), shotLog: path.join(lan, 'shots.csv'), frp: '0.0.0.0:0' });
    const line = await until('the line naming the phone\'s address',
      () => new RegExp(`on a phone: (http://10\\.99\\.0\\.1:${run.port}/)`).exec(run.bridge.out));
    await until('the line about no authentication', () => /authentication/.test(run.bridge.err));
    const curl = (...args) => inPhone('curl', '-s', '-o', '/dev/null', '-w', '%{http_code}', '--max-time', '5', ...args);
    assert.equal(curl(line[1]), '200');
    const origin = `http://10.99.0.1:${run.port}`;
    assert.equal(curl('-X', 'POST', '-H', `Origin: ${origin}`, '-H', 'Content-Type: application/json',
      '--data', JSON.stringify({ id: '2026-03-14 09:29:02.500#10', hidden: true }), `${origin}/api/v1/hidden`), '200');
    // A name the phone's network gives the PC is not one the bridge serves.
    assert.equal(curl('-H', `Host: sevrin-pc.lan:${run.port}`, line[1]), '403');
  } finally {
    phone.kill('SIGTERM');
    try { execFileSync('ip', ['link', 'del', 'sevrin-lan'], { stdio: 'ignore' }); } catch { /* gone with the phone */ }
  }
});
