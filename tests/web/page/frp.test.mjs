import { test } from 'node:test';
import assert from 'node:assert/strict';
import { webcrypto } from 'node:crypto';
import { Collector, newActorId, pageActor, parseTagged, shotFigures, toKmh, toMetres } from '../../../src/web/www/frp.js';

const LM = '7d2f9a41c03be856';
const SESSION = 'c19e04b7a2d5f318';
const key = (id, n) => ({ shot_id: id, shot_number: n });

// The messages the bridge sends for one shot.
function shot(id, n, extra = {}) {
  return [
    { kind: 'shot.trigger', from: LM, key: key(id, n), timestamp: 1794063845123 },
    { kind: 'shot.launch', from: LM, key: key(id, n), launch: { launch_speed: '241.5kph', launch_azimuth: -1.5,
      launch_elevation: 12.25, backspin_rpm: 2958, sidespin_rpm: -500, total_spin_rpm: 3000, spin_axis: -9.59, ...extra.launch } },
    { kind: 'shot.flight', from: LM, key: key(id, n), flight: { basis: 'modeled', carry_distance: '182.88m' } },
    { kind: 'shot.club', from: LM, key: key(id, n), club: { club_speed: '161kph', path: 1.25, attack_angle: -3.5,
      face_angle: 2, smash_factor: 1.45 } },
    { kind: 'shot.finished', from: LM, key: key(id, n) },
  ];
}

function feed(collector, messages) {
  let done = null;
  for (const m of messages) done = collector.take(JSON.stringify(m)) ?? done;
  return done;
}

test('unit-tagged values are read by their suffix and nothing else', () => {
  const cases = [
    ['241.5kph', 241.5, 241.5, null], ['67.2mps', 67.2, 241.92, null], ['150mph', 150, 241.5, null],
    ['182.88m', 182.88, null, 182.88], ['200yd', 200, null, 182.88], ['-7.1m', -7.1, null, -7.1],
    ['8mm', 8, null, 0.008], ['0.47in', 0.47, null, 0.011938],
  ];
  for (const [text, value, kmh, metres] of cases) {
    assert.equal(parseTagged(text).value, value, text);
    if (kmh !== null) assert.ok(Math.abs(toKmh(text) - kmh) < 1e-9, text);
    else assert.equal(toKmh(text), null, text);
    if (metres !== null) assert.ok(Math.abs(toMetres(text) - metres) < 1e-9, text);
  }
  for (const bad of ['241.5', '241.5 kph', 'kph', '', '1e400m', '12KPH', 241.5, null, '1,5m']) {
    assert.equal(parseTagged(bad), null, String(bad));
  }
});

test('a shot is put together from its parts, with the club of the turn when it was struck', () => {
  let now = 1000;
  const c = new Collector({ now: () => now });
  c.take({ kind: 'bus.actor', from: SESSION, name: 'Session', frp: '0.3.0', heartbeat: 2, roles: ['session'], blockers: [] });
  c.take({ kind: 'golfer.turn', from: SESSION, golfer: null, club: '7I', handedness: 'rh', mode: 'full' });
  const messages = shot('a', 12);
  feed(c, messages.slice(0, 2));
  // The club changes after the strike: the shot keeps the one it was hit with.
  c.take({ kind: 'golfer.turn', from: SESSION, golfer: null, club: 'DR', handedness: 'rh', mode: 'full' });
  const done = feed(c, messages.slice(2));
  assert.ok(done);
  const f = shotFigures(done);
  assert.equal(f.number, 12);
  assert.equal(f.club, '7I');
  assert.ok(Math.abs(f.carry_m - 182.88) < 1e-9);
  assert.equal(f.ball_speed_kmh, 241.5);
  assert.equal(f.direction_deg, -1.5);
  assert.equal(f.spin_rpm, 3000);
  assert.equal(f.spin_axis_deg, -9.59);
  assert.equal(f.club_speed_kmh, 161);
  assert.equal(f.face_deg, 2);
  assert.equal(f.smash, 1.45);
  assert.equal(f.attack_deg, -3.5);
  // Repeats and late parts of a finished shot change nothing.
  assert.equal(feed(c, messages), null);
});

test('the first part wins, unknown clubs are none, and bad messages are passed over', () => {
  const c = new Collector();
  c.take({ kind: 'golfer.turn', from: SESSION, club: '<img src=x onerror=alert(1)>', handedness: 'xx', mode: 'full' });
  const messages = shot('b', 1);
  messages.splice(2, 0, { ...messages[1], launch: { launch_speed: '1kph' } });
  for (const junk of ['not json', '[]', '{"kind":1}', '{"kind":"shot.trigger"}', 'null',
    JSON.stringify({ kind: 'shot.launch', from: LM, key: { shot_id: 5 } })]) {
    assert.equal(c.take(junk), null);
  }
  const f = shotFigures(feed(c, messages));
  assert.equal(f.ball_speed_kmh, 241.5);
  assert.equal(f.club, null);
});

test('spin comes from its components when no total is given; absent values stay absent', () => {
  const c = new Collector();
  const messages = shot('c', 2, { launch: { total_spin_rpm: undefined, spin_axis: undefined } });
  const f = shotFigures(feed(c, messages));
  assert.ok(Math.abs(f.spin_rpm - Math.hypot(2958, 500)) < 1e-9);
  assert.ok(Math.abs(f.spin_axis_deg - (Math.atan2(-500, 2958) * 180) / Math.PI) < 1e-9);
  const bare = shotFigures(feed(c, [messages[0], messages[4]].map((m) => ({ ...m, key: key('d', 3) }))));
  assert.deepEqual([bare.carry_m, bare.ball_speed_kmh, bare.spin_rpm, bare.face_deg], [null, null, null, null]);
});

test('a shot never finished is dropped after the timeout, and silent actors are forgotten', () => {
  let now = 0;
  const c = new Collector({ now: () => now, timeoutMs: 30000 });
  c.take({ kind: 'bus.actor', from: LM, name: 'Dravix', frp: '0.3.0', heartbeat: 2, roles: ['launch_monitor'], blockers: ['not_armed'] });
  assert.deepEqual(c.launchMonitor().blockers, ['not_armed']);
  const messages = shot('e', 4);
  feed(c, messages.slice(0, 3));
  now = 30001;
  assert.equal(c.expire(), true); // the actor too: no heartbeat for 30 s
  assert.equal(c.launchMonitor(), null);
  assert.equal(feed(c, messages.slice(3)), null);
  // A removed actor goes at once, with its turn.
  c.take({ kind: 'bus.actor', from: SESSION, name: 'S', heartbeat: 2, roles: ['session'], blockers: [] });
  c.take({ kind: 'golfer.turn', from: SESSION, club: 'PW', handedness: 'lh', mode: 'full' });
  assert.equal(c.currentTurn().club, 'PW');
  c.take({ kind: 'bus.actor', from: SESSION, removed: true });
  assert.equal(c.currentTurn(), null);
  assert.equal(c.sessionActor(), null);
});

test('the page is a collector actor with an id of 16 hex digits', () => {
  const id = newActorId((bytes) => bytes.fill(171));
  assert.equal(id, 'abababababababab');
  // The browser's own random source; node 18 has it only as a module.
  assert.match(newActorId((bytes) => webcrypto.getRandomValues(bytes)), /^[0-9a-f]{16}$/);
  assert.deepEqual(pageActor(id, 5), { kind: 'bus.actor', from: id, name: 'Sevrin session page', frp: '0.3.0',
    heartbeat: 5, roles: ['collector'], blockers: [] });
});
