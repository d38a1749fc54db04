import { test } from 'node:test';
import assert from 'node:assert/strict';
import { clubColumns, meanAndSpread } from '../../../src/web/www/clubsview.js';
import { plotBox } from '../../../src/web/www/dispersionview.js';
import { deliveryText, lastLoggedFigures, tiles } from '../../../src/web/www/live.js';
import { sessionRule, summary } from '../../../src/web/www/sessionview.js';

const yd = { distance: 'yd', speed: 'mph' };

test('the live tiles show every number of the shot in the chosen units', () => {
  const shown = Object.fromEntries(tiles({ carry_m: 182.88, ball_speed_kmh: 241.5, launch_deg: 12.25,
    direction_deg: -1.5, spin_rpm: 3000, spin_axis_deg: 9.6, club_speed_kmh: 161, smash: 1.5,
    path_deg: 1.25, face_deg: -2, attack_deg: -3.5 }, yd).map((t) => [t.id, `${t.value}${t.unit ? ` ${t.unit}` : ''}`]));
  assert.deepEqual(shown, {
    carry: '200.0 yd', 'ball-speed': '150.0 mph', launch: '12.3 °', direction: '1.5° L', spin: '3000 rpm',
    'spin-axis': '9.6° R', 'club-speed': '100.0 mph', smash: '1.50', path: '1.3° R', face: '2.0° L', attack: '-3.5 °',
  });
  assert.ok(tiles(null, yd).every((t) => t.value === '–'));
});

test('opened between shots, Live takes the last logged shot that is no test shot', () => {
  const last = lastLoggedFigures([
    { id: 'b', test: true, number: 9, carry_m: 1 },
    { id: 'a', test: false, number: 8, club: '7I', delivery: 'accepted', carry_m: 150.5, face_deg: -2, spin_rpm: 'x' },
  ]);
  assert.equal(last.delivery, 'accepted');
  assert.equal(last.figures.number, 8);
  assert.equal(last.figures.club, '7I');
  assert.equal(last.figures.carry_m, 150.5);
  assert.equal(last.figures.face_deg, -2);
  assert.equal(last.figures.spin_rpm, null);
  assert.equal(last.figures.attack_deg, null);
  assert.equal(lastLoggedFigures([{ test: true }]), null);
  assert.equal(lastLoggedFigures(undefined), null);
});

test('what became of the shot is said in words', () => {
  assert.deepEqual(deliveryText('accepted'), ['ok', 'Accepted by the simulator']);
  assert.equal(deliveryText('not sent')[0], 'bad');
  assert.equal(deliveryText(undefined)[1], 'The simulator’s answer is not known yet');
});

test('the session rule is stated with its gap', () => {
  assert.equal(sessionRule(60), 'A session is a run of shots less than an hour apart: a shot an hour or more after the one before begins a new session.');
  assert.match(sessionRule(5), /less than 5 minutes apart/);
  assert.equal(summary({ range: { session: null } }), 'No shots yet.');
  const open = summary({ range: { session: { shots: 1, start: 0, end: 0, open: true } } }, 60000);
  assert.match(open, /^1 shot since .*\(still open\)\.$/);
  assert.match(summary({ range: { session: { shots: 3, start: 0, end: 0, open: false } } }, 90 * 60000), /ended 90 minutes ago/);
});

test('a club\'s mean and spread convert together; missing ones show a dash', () => {
  const [carry, speed] = clubColumns(yd);
  assert.deepEqual(meanAndSpread({ n: 3, mean: 182.88, sd: 9.144 }, carry), { mean: '200.0', sd: '10.0' });
  assert.deepEqual(meanAndSpread({ n: 1, mean: 161, sd: null }, speed), { mean: '100.0', sd: null });
  assert.deepEqual(meanAndSpread({ n: 0, mean: null, sd: null }, carry), { mean: '–', sd: null });
  assert.deepEqual([carry.head, carry.unit, speed.unit], ['Carry', 'yd', 'mph']);
});

test('the plot holds every point and ellipse, centred on the target line', () => {
  const box = plotBox([
    { points: [[-12, 150], [3, 170]], ellipse: { offline_m: 0, carry_m: 160, semi_major_m: 30, semi_minor_m: 5, angle_deg: 90 } },
    { points: [[20, 230]], ellipse: null },
  ]);
  assert.ok(Math.abs(box.side - 22) < 1e-9);
  assert.ok(Math.abs(box.far - 241.5) < 1e-9);
  assert.deepEqual(plotBox([]), { side: 5.5, far: 10.5 });
});
