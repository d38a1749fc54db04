import { test } from 'node:test';
import assert from 'node:assert/strict';
import { csvFileName, toCsv } from '../../../src/web/www/csv.js';

const shot = {
  time: '2026-03-14 09:26:53.045', number: 7, club: '7I', carry_m: 182.88, offline_m: -4.79,
  ball_speed_kmh: 161, launch_deg: 12.25, direction_deg: -1.5, spin_rpm: 3000, spin_axis_deg: -9.6,
  club_speed_kmh: 128.8, smash: 1.25, path_deg: 1.25, face_deg: 2, attack_deg: -3.5, delivery: 'accepted', hidden: false,
};

test('the shown shots as RFC 4180 lines in the units of the page', () => {
  const text = toCsv([shot, { time: '2026-03-14 09:30:00.000', number: 8, club: null, hidden: true }],
    { distance: 'yd', speed: 'mph' });
  const lines = text.split('\r\n');
  assert.equal(lines.length, 4);
  assert.equal(lines[3], '');
  assert.equal(lines[0], 'time,shot,club,carry (yd),offline (yd),ball speed (mph),launch (deg),direction (deg),'
    + 'spin (rpm),spin axis (deg),club speed (mph),smash,path (deg),face (deg),attack (deg),delivery,hidden');
  assert.equal(lines[1], '2026-03-14 09:26:53.045,7,7I,200.0,-5.2,100.0,12.3,-1.5,3000,-9.6,80.0,1.25,1.3,2.0,-3.5,accepted,no');
  assert.equal(lines[2], '2026-03-14 09:30:00.000,8,,,,,,,,,,,,,,,yes');
  const metric = toCsv([shot], { distance: 'm', speed: 'km/h' }).split('\r\n');
  assert.match(metric[0], /carry \(m\),offline \(m\),ball speed \(km\/h\)/);
  assert.match(metric[1], /,182\.9,-4\.8,161\.0,/);
});

test('text cells are quoted when they must be and never run as formulas', () => {
  const odd = { ...shot, time: '=HYPERLINK("x")', delivery: 'a, "b"' };
  const line = toCsv([odd], { distance: 'm', speed: 'km/h' }).split('\r\n')[1];
  assert.ok(line.startsWith('"\'=HYPERLINK(""x"")",'), line);
  assert.ok(line.endsWith(',"a, ""b""",no'), line);
});

test('the file is named after the day', () => {
  assert.equal(csvFileName(new Date(2026, 2, 4, 23, 59)), 'sevrin-shots-2026-03-04.csv');
});
