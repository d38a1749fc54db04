// The real programs for the page's end-to-end tests: started with free
// ports, discovery at 127.0.0.1 and, as root, without the right to change
// addresses; each one's output kept; all stopped by stopAll().
//   SEVRIN_BIN=build/bin
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import path from 'node:path';

const BIN = process.env.SEVRIN_BIN;
export const program = (name) => path.resolve(BIN ?? '', name);
export const programsMissing = !BIN ? 'SEVRIN_BIN names no folder of programs'
  : !['sevrin-bridge', 'dravix-emulator', 'sim-listener'].every((p) => existsSync(program(p)))
    ? 'the programs are not built' : false;

const asGolfer = (args) => (process.getuid?.() === 0
  ? ['setpriv', ['--bounding-set=-net_admin', '--inh-caps=-net_admin', '--', ...args]]
  : [args[0], args.slice(1)]);

const children = [];
export function start(args, options) {
  const [command, rest] = asGolfer(args);
  const child = spawn(command, rest, { ...options, stdio: ['ignore', 'pipe', 'pipe'] });
  child.out = '';
  child.err = '';
  child.stdout.on('data', (chunk) => { child.out += chunk; });
  child.stderr.on('data', (chunk) => { child.err += chunk; });
  children.push(child);
  return child;
}

export async function stopAll() {
  for (const child of children.splice(0).reverse()) {
    if (child.exitCode === null && child.signalCode === null) {
      const ended = new Promise((r) => { child.once('exit', r); });
      child.kill('SIGTERM');
      await ended;
    }
  }
}

export async function until(what, check, timeoutMs = 20000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

// The user's folders, all in the test's own.
export const userFolders = (folder) => ({ ...process.env, XDG_RUNTIME_DIR: folder, XDG_STATE_HOME: folder,
  XDG_CONFIG_HOME: folder, XDG_DATA_HOME: folder });

// The bridge with its FRP endpoint on a free port; the page's address from
// its one line. devicePort: the emulator's discovery port (else a closed one).
export async function startBridge({ folder, settings, shotLog, simPort = 9, devicePort = 9, frp = '0', extra = [] }) {
  const bridge = start([program('sevrin-bridge'), '--discovery-target', '127.0.0.1', '--simulator', 'gspro',
    '--sim-port', String(simPort), '--settings', settings, '--frp', frp, '--shot-log', shotLog, ...extra],
  { cwd: folder, env: { ...userFolders(folder), SEVRIN_DISCOVERY_PORTS: `${devicePort}:0` } });
  const url = (await until('the bridge to say where the page is',
    () => /^Shot history in a browser: (http:\/\/127\.0\.0\.1:\d+\/)(?: \(on a phone: \S+\))?$/m.exec(bridge.out)))[1];
  return { bridge, url, port: Number(new URL(url).port) };
}

// RFC 4180, as the shot log writes it: quoted cells may hold commas, quotes
// and line breaks.
export function parseCsv(text) {
  const rows = [];
  let row = [];
  let cell = '';
  let quoted = false;
  for (let i = 0; i < text.length; i += 1) {
    const c = text[i];
    if (quoted) {
      if (c === '"' && text[i + 1] === '"') { cell += '"'; i += 1; } else if (c === '"') quoted = false; else cell += c;
    } else if (c === '"') {
      quoted = true;
    } else if (c === ',') {
      row.push(cell); cell = '';
    } else if (c === '\n' || c === '\r') {
      if (c === '\r' && text[i + 1] === '\n') i += 1;
      row.push(cell); rows.push(row); row = []; cell = '';
    } else {
      cell += c;
    }
  }
  if (cell !== '' || row.length) { row.push(cell); rows.push(row); }
  const [header = [], ...body] = rows;
  return { header, rows: body.map((cells) => Object.fromEntries(header.map((name, i) => [name, cells[i] ?? '']))) };
}
