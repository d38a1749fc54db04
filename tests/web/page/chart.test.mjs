import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ellipseBounds, ellipsePath, ellipsePoints, niceTicks, scale } from '../../../src/web/www/chart.js';

test('ticks are round steps covering the range', () => {
  const cases = [
    [0, 100, 5, [0, 20, 40, 60, 80, 100]],
    [0, 237, 5, [0, 50, 100, 150, 200, 250]],
    [-12.5, 12.5, 4, [-20, -10, 0, 10, 20]],
    [-12.5, 12.5, 8, [-15, -10, -5, 0, 5, 10, 15]],
    [0, 1, 5, [0, 0.2, 0.4, 0.6, 0.8, 1]],
    [5, 5, 2, [4, 5, 6]],
    [100, 0, 5, [0, 20, 40, 60, 80, 100]],
  ];
  for (const [min, max, count, want] of cases) assert.deepEqual(niceTicks(min, max, count), want, `${min}..${max}`);
  assert.deepEqual(niceTicks(NaN, 3), []);
});

test('a scale maps its domain onto its range, either way round', () => {
  const y = scale(0, 200, 400, 0);
  assert.equal(y(0), 400);
  assert.equal(y(200), 0);
  assert.equal(y(50), 300);
  assert.equal(scale(3, 3, 0, 10)(3), 0);
});

test('the ellipse outline lies on the ellipse its axes and angle describe', () => {
  const cases = [
    { offline_m: 2, carry_m: 150, semi_major_m: 10, semi_minor_m: 4, angle_deg: 90 },
    { offline_m: -3, carry_m: 200, semi_major_m: 8, semi_minor_m: 8, angle_deg: 0 },
    { offline_m: 0, carry_m: 100, semi_major_m: 12, semi_minor_m: 3, angle_deg: 30 },
  ];
  for (const e of cases) {
    const a = (e.angle_deg * Math.PI) / 180;
    for (const [x, y] of ellipsePoints(e, 36)) {
      // Back into the ellipse's own axes: (u/A)^2 + (v/B)^2 = 1.
      const dx = x - e.offline_m;
      const dy = y - e.carry_m;
      const u = dx * Math.cos(a) + dy * Math.sin(a);
      const v = -dx * Math.sin(a) + dy * Math.cos(a);
      assert.ok(Math.abs((u / e.semi_major_m) ** 2 + (v / e.semi_minor_m) ** 2 - 1) < 1e-9);
    }
    const [x0, x1, y0, y1] = ellipseBounds(e);
    for (const [x, y] of ellipsePoints(e, 720)) {
      assert.ok(x >= x0 - 1e-9 && x <= x1 + 1e-9 && y >= y0 - 1e-9 && y <= y1 + 1e-9);
    }
  }
  const upright = ellipseBounds(cases[0]);
  assert.deepEqual(upright.map((v) => Math.round(v * 1e6) / 1e6), [-2, 6, 140, 160]);
  const path = ellipsePath(cases[0], (x) => x * 10, (y) => 1000 - y, 4);
  assert.equal(path, 'M20.0 840.0 L-20.0 850.0 L20.0 860.0 L60.0 850.0 Z');
});
