import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  distance, fixed, loadSettings, saveSettings, side, sideDistance, speed, DEFAULT_SETTINGS,
} from '../../../src/web/www/units.js';

const yd = { distance: 'yd', speed: 'mph' };
const metric = { distance: 'm', speed: 'km/h' };

test('distances and speeds in the units chosen, mph by the bridge\'s factor', () => {
  const cases = [
    [distance(182.88, yd), 200], [distance(182.88, metric), 182.88],
    [distance(0, yd), 0], [distance(null, yd), null], [distance(NaN, yd), null],
    [speed(161, yd), 100], [speed(161, metric), 161], [speed(undefined, yd), null],
    [speed(241.5, yd), 150],
  ];
  for (const [got, want] of cases) {
    if (want === null) assert.equal(got, null);
    else assert.ok(Math.abs(got - want) < 1e-9, `${got} != ${want}`);
  }
});

test('numbers are shown with fixed decimals, sideways ones with their side', () => {
  const cases = [
    [fixed(182.876, 1), '182.9'], [fixed(-0.04, 1), '0.0'], [fixed(-0.05, 0), '0'], [fixed(3000.4, 0), '3000'],
    [fixed(null), '–'], [fixed(Infinity), '–'], [fixed('12'), '–'], [fixed(1.005, 2), '1.00'],
    [side(-1.5), '1.5° L'], [side(2.04), '2.0° R'], [side(0.04), '0.0°'], [side(-0.04), '0.0°'], [side(null), '–'],
    [sideDistance(-4.26), '4.3 L'], [sideDistance(0.01), '0.0'], [sideDistance(12), '12.0 R'],
  ];
  for (const [got, want] of cases) assert.equal(got, want);
});

test('the units are remembered, and only values the page knows', () => {
  const store = new Map();
  const storage = { getItem: (k) => store.get(k) ?? null, setItem: (k, v) => store.set(k, v) };
  assert.deepEqual(loadSettings(storage), DEFAULT_SETTINGS);
  saveSettings(storage, { distance: 'm', speed: 'km/h', theme: 'dark', other: 'x' });
  assert.deepEqual(loadSettings(storage), { distance: 'm', speed: 'km/h', theme: 'dark' });
  for (const text of ['{"distance":"furlong","speed":"km/h"}', 'not json', '[1]', '"m"']) {
    store.set('sevrin.settings', text);
    const settings = loadSettings(storage);
    assert.equal(settings.distance, 'yd', text);
  }
  // Storage that refuses (a private window) neither throws nor forgets this visit's choice.
  const refusing = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('denied'); } };
  assert.deepEqual(loadSettings(refusing), DEFAULT_SETTINGS);
  saveSettings(refusing, { distance: 'm' });
  assert.deepEqual(loadSettings(null), DEFAULT_SETTINGS);
});
