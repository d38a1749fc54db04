// The session page as a golfer gets it: the real bridge (discovery at
// 127.0.0.1, free ports, no right to change addresses) with the emulated
// launch monitor and a GSPro listener whose golfer changes club after every
// shot. The page is checked against the shot log the bridge wrote, read here
// on its own; screenshots of each view at phone and desktop widths go to
// SEVRIN_SCREENSHOTS (default build/screenshots), as bridge-VIEW-WIDTH.png.
//   SEVRIN_BIN=build/bin node --test tests/web/browser/bridge-page.test.mjs
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { parseCsv, program, programsMissing, start, startBridge, stopAll, until, userFolders } from './bridge-run.mjs';
import { Browser, DESKTOP, findBrowser, PHONE } from './webdriver.mjs';

const SHOTS_DIR = process.env.SEVRIN_SCREENSHOTS ?? path.resolve('build/screenshots');
const SHOTS = 6;
// GSPro's codes, as its player reply gives them, and the bus's for each.
const ANNOUNCED = ['DR', 'I7', 'PW'];
const BUS_CODES = { DR: 'DR', I7: '7I', PW: 'PW' };
assert.deepEqual(Object.keys(BUS_CODES), ANNOUNCED);
const skip = programsMissing || (!findBrowser() ? 'chromium and chromium-driver are not installed' : false);

let folder;
let shotLog;
let pageUrl;
let browser;

before(async () => {
  if (skip) return;
  folder = mkdtempSync(path.join(os.tmpdir(), 'sevrin-bridge-page-'));
  shotLog = path.join(folder, 'shots.csv');
  writeFileSync(path.join(folder, 'sevrin.json'), '{}\n');
  const env = userFolders(folder);

  const listener = start([program('sim-listener'), '--sim', 'gspro', '--port', '0', '--clubs', ANNOUNCED.join(',')], { cwd: folder, env });
  const simPort = (await until('the GSPro listener', () => /^listening on 127\.0\.0\.1:(\d+)$/m.exec(listener.out)))[1];
  const emulator = start([program('dravix-emulator'), '--discovery-port', '0', '--ws-port', '0', '--shots', String(SHOTS),
    '--shot-interval-ms', '400'], { cwd: folder, env });
  const devicePort = (await until('the emulator', () => /^discovery on 127\.0\.0\.1:(\d+)$/m.exec(emulator.out)))[1];
  ({ url: pageUrl } = await startBridge({ folder, settings: path.join(folder, 'sevrin.json'), shotLog, simPort, devicePort }));
  // Every shot in the shot log and answered by the listener.
  await until(`${SHOTS} shots in the shot log`, () => existsSync(shotLog)
    && parseCsv(readFileSync(shotLog, 'utf8')).rows.filter((r) => r.time).length >= SHOTS, 60000);
  browser = await Browser.start();
});

after(async () => {
  await browser?.quit();
  await stopAll();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const ready = (view) => `document.querySelector('#view-${view}')?.dataset.ready === 'true'`;

function shotLogRows() {
  const { header, rows } = parseCsv(readFileSync(shotLog, 'utf8'));
  return { header, rows: rows.filter((r) => r.time && r.test !== 'yes') };
}

// The Clubs table the page should show, from the shot log alone: per club
// (whatever clubs it holds; "—" without one), the count and the carry's mean
// and standard deviation in yards.
function expectedClubs(hiddenIds) {
  const { rows } = shotLogRows();
  const byClub = new Map();
  for (const r of rows) {
    if (hiddenIds.includes(r.time)) continue;
    const label = Object.values(BUS_CODES).includes(r.club) ? r.club : '—';
    const carries = byClub.get(label) ?? [];
    carries.push(Number(r['carry (m)']));
    byClub.set(label, carries);
  }
  return [...byClub.entries()].map(([club, carries]) => {
    const mean = carries.reduce((a, b) => a + b, 0) / carries.length;
    const sd = carries.length > 1
      ? `± ${(Math.sqrt(carries.reduce((a, b) => a + (b - mean) ** 2, 0) / (carries.length - 1)) / 0.9144).toFixed(1)}` : null;
    return [club, String(carries.length), (mean / 0.9144).toFixed(1), sd];
  }).sort((a, b) => a[0].localeCompare(b[0]));
}

async function pictures(view) {
  for (const size of [PHONE, DESKTOP]) {
    await browser.size(size);
    await browser.open(`${pageUrl}#${view}`);
    await browser.waitFor(ready(view));
    await browser.screenshot(path.join(SHOTS_DIR, `bridge-${view}-${size.name}.png`));
  }
}

test('the page lists every shot the bridge logged, newest first', { skip }, async () => {
  await browser.size(DESKTOP);
  await browser.open(`${pageUrl}#session`);
  await browser.waitFor(ready('session'));
  const numbers = await browser.run(`return [...document.querySelectorAll('#session-table tbody tr')].map((r) => r.children[0].textContent);`);
  const logged = shotLogRows().rows.map((r) => r.shot);
  assert.equal(numbers.length, SHOTS);
  assert.deepEqual(numbers, [...logged].reverse());
  await pictures('session');
});

test('Clubs equals the table computed from the shot log, with the clubs the golfer announced', { skip }, async () => {
  await browser.size(DESKTOP);
  await browser.open(`${pageUrl}#clubs`);
  await browser.waitFor(ready('clubs'));
  const table = await browser.run(`return [...document.querySelectorAll('#clubs-table tbody tr')].map((r) =>
    [r.children[0].textContent, r.children[1].textContent, r.children[2].querySelector('.mean').textContent,
     r.children[2].querySelector('.sd')?.textContent ?? null]);`);
  assert.deepEqual([...table].sort((a, b) => a[0].localeCompare(b[0])), expectedClubs([]));
  // Once the shot log records the club, the listener's changes show.
  if (shotLogRows().header.includes('club')) {
    assert.deepEqual(table.map((r) => r[0]).filter((c) => c !== '—').sort(), Object.values(BUS_CODES).sort());
  }
  await pictures('clubs');
});

test('Dispersion draws a point for every shot', { skip }, async () => {
  await browser.size(DESKTOP);
  await browser.open(`${pageUrl}#dispersion`);
  await browser.waitFor(ready('dispersion'));
  assert.equal(await browser.run(`return document.querySelectorAll('#dispersion-plot circle.point').length;`), SHOTS);
  await pictures('dispersion');
});

test('Live shows the launch monitor ready and, between shots, the last one logged', { skip }, async () => {
  await browser.size(PHONE);
  await browser.open(`${pageUrl}#live`);
  await browser.waitFor(`document.querySelector('#lm-state')?.dataset.ready === 'true'`);
  const last = shotLogRows().rows.at(-1);
  await browser.waitFor(`document.querySelector('#live-shot .shot-number')?.textContent === 'Shot ${last['number sent']}'`);
  assert.equal(await browser.run(`return document.querySelector('[data-tile="carry"] .number').textContent;`),
    (Number(last['carry (m)']) / 0.9144).toFixed(1));
  await pictures('live');
});

test('a shot hidden stays hidden after a reload and leaves the figures', { skip }, async () => {
  await browser.size(DESKTOP);
  await browser.open(`${pageUrl}#session`);
  await browser.waitFor(ready('session'));
  const id = await browser.run(`return document.querySelector('#session-table tbody tr[data-id]').dataset.id;`);
  await browser.run(`document.querySelector('#session-table tbody tr button.hide').click();`);
  await browser.waitFor(`document.querySelector('#session-table tbody tr')?.classList.contains('hidden-shot')`);
  await browser.open(`${pageUrl}#session`);
  await browser.waitFor(ready('session'));
  assert.equal(await browser.run(`return document.querySelector('#session-table tbody tr').dataset.id;`), id);
  assert.equal(await browser.run(`return document.querySelector('#session-table tbody tr').className;`), 'hidden-shot');
  await browser.open(`${pageUrl}#dispersion`);
  await browser.waitFor(ready('dispersion'));
  assert.equal(await browser.run(`return document.querySelectorAll('#dispersion-plot circle.point').length;`), SHOTS - 1);
});

function localText(ms) {
  const d = new Date(ms);
  const p = (n, w = 2) => String(n).padStart(w, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}:`
    + `${p(d.getSeconds())}.${p(d.getMilliseconds(), 3)}`;
}

// Years of practice in a file an older version began (no outputs, club or
// handed columns), with broken rows among them: the page still loads, and
// this session is its last 20 shots.
test('a long shot log of an older layout with broken rows still loads', { skip }, async () => {
  const long = path.join(folder, 'long');
  mkdirSync(long);
  const log = path.join(long, 'shots.csv');
  const header = 'time,shot,simulator,delivered,test,ball speed (mph),ball speed (km/h),launch angle (deg),'
    + 'direction (deg),total spin (rpm),side spin (rpm),back spin (rpm),carry (m),carry (yd)';
  const now = Date.now();
  const lines = [header];
  const rows = 100000;
  const session = 20;
  for (let i = 0; i < rows; i += 1) {
    const recent = i >= rows - session;
    const time = recent ? now - (rows - i) * 60000 : now - 3 * 3600000 - (rows - i) * 60000;
    const carry = 100 + (i % 50);
    lines.push(`${localText(time)},${i + 1},GSPro,yes,no,100.00,160.93,12.00,${(i % 7) - 3}.00,3000,-200,2990,${carry}.00,${(carry / 0.9144).toFixed(2)}`);
    if (i % 10000 === 5) lines.push('broken,row');
  }
  writeFileSync(log, `${lines.join('\r\n')}\r\n`);
  writeFileSync(path.join(long, 'sevrin.json'), '{}\n');
  const { url } = await startBridge({ folder: long, settings: path.join(long, 'sevrin.json'), shotLog: log });
  await browser.size(DESKTOP);
  await browser.open(`${url}#session`);
  await browser.waitFor(ready('session'), 20000);
  const numbers = await browser.run(`return [...document.querySelectorAll('#session-table tbody tr')].map((r) => r.children[0].textContent);`);
  assert.deepEqual(numbers, Array.from({ length: session }, (_, k) => String(rows - k)));
  await browser.open(`${url}#clubs`);
  await browser.waitFor(ready('clubs'), 20000);
  assert.equal(await browser.run(`return document.querySelector('#clubs-table tbody tr').children[1].textContent;`), String(session));
});
