// The shown shots as a CSV file a spreadsheet opens: RFC 4180, CRLF, '.' as
// the decimal point, the units chosen on the page in the header.
import { clubLabel } from './clubs.js';
import { distance, distanceUnit, fixed, isNumber, speed, speedUnit } from './units.js';

function field(value) {
  const text = value === null || value === undefined ? '' : String(value);
  // A cell a spreadsheet would run as a formula is kept as text.
  const safe = /^[=+@\t\r]/.test(text) ? `'${text}` : text;
  return /[",\r\n]/.test(safe) ? `"${safe.replace(/"/g, '""')}"` : safe;
}

function number(value, decimals) {
  return isNumber(value) ? fixed(value, decimals) : '';
}

export function columns(settings) {
  const d = distanceUnit(settings);
  const s = speedUnit(settings);
  return [
    ['time', (shot) => shot.time],
    ['shot', (shot) => shot.number ?? shot.shot ?? ''],
    ['club', (shot) => (shot.club ? clubLabel(shot.club) : '')],
    [`carry (${d})`, (shot) => number(distance(shot.carry_m, settings), 1)],
    [`offline (${d})`, (shot) => number(distance(shot.offline_m, settings), 1)],
    [`ball speed (${s})`, (shot) => number(speed(shot.ball_speed_kmh, settings), 1)],
    ['launch (deg)', (shot) => number(shot.launch_deg, 1)],
    ['direction (deg)', (shot) => number(shot.direction_deg, 1)],
    ['spin (rpm)', (shot) => number(shot.spin_rpm, 0)],
    ['spin axis (deg)', (shot) => number(shot.spin_axis_deg, 1)],
    [`club speed (${s})`, (shot) => number(speed(shot.club_speed_kmh, settings), 1)],
    ['smash', (shot) => number(shot.smash, 2)],
    ['path (deg)', (shot) => number(shot.path_deg, 1)],
    ['face (deg)', (shot) => number(shot.face_deg, 1)],
    ['attack (deg)', (shot) => number(shot.attack_deg, 1)],
    ['delivery', (shot) => shot.delivery ?? ''],
    ['hidden', (shot) => (shot.hidden ? 'yes' : 'no')],
  ];
}

export function toCsv(shots, settings) {
  const cols = columns(settings);
  const lines = [cols.map(([name]) => field(name)).join(',')];
  for (const shot of shots) lines.push(cols.map(([, value]) => field(value(shot))).join(','));
  return `${lines.join('\r\n')}\r\n`;
}

export function csvFileName(date = new Date()) {
  const pad = (n) => String(n).padStart(2, '0');
  return `sevrin-shots-${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}.csv`;
}
