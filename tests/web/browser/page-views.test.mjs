// The session page in a real browser, against the test server
// (session-page-server) over a shot log made here: each view's DOM is read
// and checked, and screenshots of each at phone and desktop widths go to
// SEVRIN_SCREENSHOTS (default build/screenshots).
//   SEVRIN_PAGE_SERVER=build/tests/session-page-server node --test tests/web/browser/
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Browser, DESKTOP, findBrowser, PHONE } from './webdriver.mjs';

const SERVER = process.env.SEVRIN_PAGE_SERVER;
const SHOTS_DIR = process.env.SEVRIN_SCREENSHOTS ?? path.resolve('build/screenshots');
const skip = !SERVER ? 'SEVRIN_PAGE_SERVER names no server' : !findBrowser() ? 'chromium and chromium-driver are not installed' : false;

const HEADER = 'time,shot,simulator,delivered,test,ball speed (mph),ball speed (km/h),launch angle (deg),'
  + 'direction (deg),total spin (rpm),side spin (rpm),back spin (rpm),carry (m),carry (yd),'
  + 'club speed (km/h),club speed (mph),smash,face to target (deg),face to path (deg),'
  + 'club path (deg),attack angle (deg),lie (deg),loft (deg),close rate,impact x (mm),'
  + 'impact y (mm),number sent,delivery,outputs,club,handed';

function localText(ms) {
  const d = new Date(ms);
  const p = (n, w = 2) => String(n).padStart(w, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}:`
    + `${p(d.getSeconds())}.${p(d.getMilliseconds(), 3)}`;
}

// This session's shots: drivers, 7-irons and wedges with a spread; an older
// session three days before; one broken row.
const now = Date.now();
const session = [];
const clubs = ['DR', '7I', 'PW'];
const base = { DR: [205, 0], '7I': [150, 0], PW: [95, 0] };
for (let i = 0; i < 12; i += 1) {
  const club = clubs[i % 3];
  const carry = base[club][0] + ((i * 7) % 11) - 5 + 0.37;
  const direction = (((i * 5) % 9) - 4) * 0.75;
  session.push({ number: i + 1, club, carry, direction, time: now - (12 - i) * 4 * 60000 });
}
function row(shot) {
  const mph = 93.75;
  return [localText(shot.time), shot.number, 'GSPro', 'yes', 'no', mph.toFixed(2), (mph * 1.61).toFixed(2), '12.25',
    shot.direction.toFixed(2), '3000', '-500', '2958', shot.carry.toFixed(2), (shot.carry / 0.9144).toFixed(2),
    '161.00', '100.00', '1.45', '-2.00', '0.75', '1.25', '-3.50', '0.50', '14.75', '1250.00', '-3.25', '4.50',
    shot.number, 'accepted', 'GSPro: accepted', shot.club, 'rh'].join(',');
}
const older = [0, 1, 2].map((i) => ({ number: 100 + i, club: '7I', carry: 140 + i, direction: 0, time: now - 3 * 86400000 + i * 60000 }));
const log = `${[HEADER, ...older.map(row), 'not,a,row', ...session.map(row)].join('\r\n')}\r\n`;

let folder;
let server;
let baseUrl;
let browser;

before(async () => {
  if (skip) return;
  folder = mkdtempSync(path.join(os.tmpdir(), 'sevrin-page-'));
  const shotLog = path.join(folder, 'shots.csv');
  writeFileSync(shotLog, log);
  server = spawn(SERVER, ['--shot-log', shotLog, '--shot-number', '12', '--shot-delay-ms', '800'],
    { stdio: ['ignore', 'pipe', 'inherit'] });
  baseUrl = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const match = /^(http:\/\/127\.0\.0\.1:\d+\/)$/m.exec(text);
      if (match) resolve(match[1]);
    });
    server.on('exit', (code) => reject(new Error(`the server ended with ${code}`)));
  });
  browser = await Browser.start();
});

after(async () => {
  await browser?.quit();
  server?.kill('SIGTERM');
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const ready = (view) => `document.querySelector('#view-${view}')?.dataset.ready === 'true'`;
const text = (selector) => browser.run(`return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null;`);

async function pictures(view, before = async () => {}) {
  for (const size of [PHONE, DESKTOP]) {
    await browser.size(size);
    await before();
    await browser.run('window.dispatchEvent(new Event("resize"));');
    await new Promise((r) => setTimeout(r, 300));
    await browser.screenshot(path.join(SHOTS_DIR, `page-${view}-${size.name}.png`));
  }
}

function expectedClubs(hiddenNumbers) {
  const byClub = new Map();
  for (const shot of session) {
    if (hiddenNumbers.includes(shot.number)) continue;
    const carries = byClub.get(shot.club) ?? [];
    carries.push(Number(shot.carry.toFixed(2)));
    byClub.set(shot.club, carries);
  }
  return clubs.map((club) => {
    const carries = byClub.get(club);
    const mean = carries.reduce((a, b) => a + b, 0) / carries.length;
    const sd = Math.sqrt(carries.reduce((a, b) => a + (b - mean) ** 2, 0) / (carries.length - 1));
    return [club, String(carries.length), (mean / 0.9144).toFixed(1), `± ${(sd / 0.9144).toFixed(1)}`];
  });
}

test('Live shows the shot from the bus with its club, the simulator\'s answer and readiness', { skip }, async () => {
  await browser.size(DESKTOP);
  await browser.open(`${baseUrl}#live`);
  await browser.waitFor(`document.querySelector('#lm-state').dataset.ready === 'true'`);
  // The bus's shot, after the log's last one shown until it came.
  await browser.waitFor(`document.querySelector('[data-tile="carry"] .number')?.textContent === '200.0'`);
  await browser.waitFor(`document.querySelector('#live-shot [data-delivery]')?.dataset.delivery === 'accepted'`);
  assert.equal(await text('#live-shot .shot-number'), 'Shot 12');
  assert.equal(await text('#live-shot .shot-club'), '7 iron');
  assert.equal(await text('[data-tile="carry"] .number'), '200.0');
  assert.equal(await text('[data-tile="ball-speed"] .number'), '150.0');
  assert.equal(await text('[data-tile="face"] .number'), '2.0° R');
  assert.equal(await text('#sim-state'), 'GSPro: connected');
  // The club picked here goes to the session on the bus and comes back as its turn.
  assert.equal(await browser.run(`return document.querySelector('#club-pick').dataset.turn;`), '7I');
  await browser.run(`const s = document.querySelector('#club-pick'); s.value = 'DR'; s.dispatchEvent(new Event('change'));`);
  await browser.waitFor(`document.querySelector('#club-pick').dataset.turn === 'DR'`);
  await pictures('live');
});

test('units are remembered across a reload, and the dark theme applies', { skip }, async () => {
  await browser.size(PHONE);
  await browser.run(`const s = document.querySelector('#unit-distance'); s.value = 'm'; s.dispatchEvent(new Event('change'));`);
  assert.equal(await text('[data-tile="carry"] .unit'), 'm');
  await browser.open(`${baseUrl}#live`);
  await browser.waitFor(ready('live'));
  assert.equal(await browser.run(`return document.querySelector('#unit-distance').value;`), 'm');
  await browser.run(`const s = document.querySelector('#unit-distance'); s.value = 'yd'; s.dispatchEvent(new Event('change'));`);
  await browser.run(`const t = document.querySelector('#unit-theme'); t.value = 'dark'; t.dispatchEvent(new Event('change'));`);
  await browser.waitFor(`document.querySelector('#live-shot .shot-number')`);
  const background = await browser.run('return getComputedStyle(document.body).backgroundColor;');
  assert.equal(background, 'rgb(15, 21, 17)');
  await browser.screenshot(path.join(SHOTS_DIR, 'page-live-phone-dark.png'));
  await browser.run(`const t = document.querySelector('#unit-theme'); t.value = 'light'; t.dispatchEvent(new Event('change'));`);
});

test('Session lists this session newest first, and a hidden shot stays hidden after a reload', { skip }, async () => {
  await browser.size(DESKTOP);
  await browser.open(`${baseUrl}#session`);
  await browser.waitFor(ready('session'));
  const rows = await browser.run(`return [...document.querySelectorAll('#session-table tbody tr')].map((r) => r.children[0].textContent);`);
  assert.deepEqual(rows, session.map((s) => String(s.number)).reverse());
  assert.match(await text('#session-rule'), /less than an hour apart/);
  const id = await browser.run(`return document.querySelector('#session-table tbody tr[data-id]').dataset.id;`);
  await browser.run(`document.querySelector('#session-table tbody tr button.hide').click();`);
  await browser.waitFor(`document.querySelector('#session-table tbody tr')?.classList.contains('hidden-shot')`);
  await browser.open(`${baseUrl}#session`);
  await browser.waitFor(ready('session'));
  assert.equal(await browser.run(`return document.querySelector('#session-table tbody tr').dataset.id;`), id);
  assert.equal(await browser.run(`return document.querySelector('#session-table tbody tr').className;`), 'hidden-shot');
  await pictures('session', () => browser.waitFor(ready('session')));
});

test('Clubs gives each club\'s count, mean and spread as computed from the shot log', { skip }, async () => {
  await browser.size(DESKTOP);
  await browser.open(`${baseUrl}#clubs`);
  await browser.waitFor(ready('clubs'));
  const table = await browser.run(`return [...document.querySelectorAll('#clubs-table tbody tr')].map((r) =>
    [r.children[0].textContent, r.children[1].textContent, r.children[2].querySelector('.mean').textContent,
     r.children[2].querySelector('.sd')?.textContent ?? null]);`);
  assert.deepEqual(table, expectedClubs([12]));
  assert.match(await text('#clubs-note'), /1 hidden shot left out/);
  assert.equal(await browser.run(`return document.querySelectorAll('#gapping .gap-row').length;`), 3);
  await pictures('clubs', () => browser.waitFor(ready('clubs')));
});

test('Dispersion draws a point per counted shot and an ellipse per club', { skip }, async () => {
  await browser.size(DESKTOP);
  await browser.open(`${baseUrl}#dispersion`);
  await browser.waitFor(ready('dispersion'));
  assert.equal(await browser.run(`return document.querySelectorAll('#dispersion-plot circle.point').length;`), 11);
  assert.equal(await browser.run(`return document.querySelectorAll('#dispersion-plot path.ellipse').length;`), 3);
  assert.match(await text('#view-dispersion'), /no landing point/);
  await pictures('dispersion', () => browser.waitFor(ready('dispersion')));
});
