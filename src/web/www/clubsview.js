// The Clubs view: per club, the mean and spread of each number, and the
// gapping chart of mean carry.
import { niceTicks, scale } from './chart.js';
import { clubLabel, clubName } from './clubs.js';
import { clear, el, svg } from './dom.js';
import { distance, distanceUnit, fixed, speed, speedUnit, isNumber } from './units.js';

// Each column: its heading, the figures' key, and how a value is shown.
export function clubColumns(settings) {
  return [
    { key: 'carry_m', head: 'Carry', unit: distanceUnit(settings), convert: (v) => distance(v, settings), decimals: 1 },
    { key: 'ball_speed_kmh', head: 'Ball speed', short: 'Ball', unit: speedUnit(settings), convert: (v) => speed(v, settings), decimals: 1 },
    { key: 'launch_deg', head: 'Launch', unit: '°', convert: (v) => v, decimals: 1 },
    { key: 'spin_rpm', head: 'Spin', unit: 'rpm', convert: (v) => v, decimals: 0 },
    { key: 'direction_deg', head: 'Direction', short: 'Dir.', unit: '°', convert: (v) => v, decimals: 1 },
  ];
}

// A spread converts with its value's factor (both are linear).
export function meanAndSpread(figures, column) {
  const mean = isNumber(figures?.mean) ? fixed(column.convert(figures.mean), column.decimals) : '–';
  const sd = isNumber(figures?.sd) ? fixed(Math.abs(column.convert(figures.sd)), column.decimals) : null;
  return { mean, sd };
}

function cell(figures, column) {
  const { mean, sd } = meanAndSpread(figures, column);
  return el('td', { class: 'num' }, [
    el('span', { class: 'mean', text: mean }),
    sd === null ? null : el('span', { class: 'sd', text: `± ${sd}` }),
  ]);
}

export function renderClubs(root, data, settings) {
  const columns = clubColumns(settings);
  const table = clear(root.querySelector('#clubs-table'));
  table.append(el('thead', {}, el('tr', {}, [
    el('th', { scope: 'col', text: 'Club' }),
    el('th', { scope: 'col', class: 'num', text: 'Shots' }),
    ...columns.map((c) => el('th', { scope: 'col', class: 'num' }, [
      el('span', { class: c.short ? 'head long' : 'head', text: c.head }),
      c.short ? el('span', { class: 'head short', text: c.short }) : null,
      el('span', { class: 'head-unit', text: c.unit }),
    ])),
  ])));
  const body = el('tbody');
  const clubs = data?.clubs ?? [];
  for (const club of clubs) {
    body.append(el('tr', { 'data-club': club.club ?? '' }, [
      el('th', { scope: 'row', title: clubName(club.club), text: clubLabel(club.club) }),
      el('td', { class: 'num shots', text: club.shots }),
      ...columns.map((c) => cell(club[c.key], c)),
    ]));
  }
  table.append(body);
  const excluded = data?.excluded ?? { hidden: 0, test: 0 };
  const notes = [];
  if (excluded.hidden) notes.push(`${excluded.hidden} hidden shot${excluded.hidden === 1 ? '' : 's'} left out`);
  if (excluded.test) notes.push(`${excluded.test} test shot${excluded.test === 1 ? '' : 's'} left out`);
  root.querySelector('#clubs-note').textContent =
    `Mean ± standard deviation over each club's shots.${notes.length ? ` ${notes.join(', ')}.` : ''}`;
  root.querySelector('#clubs-empty').hidden = clubs.length > 0;
  renderGapping(root.querySelector('#gapping'), clubs, settings);
  root.dataset.ready = 'true';
}

// Mean carry per club as a bar, its spread as a whisker of one deviation.
export function renderGapping(node, clubs, settings) {
  clear(node);
  const rows = clubs.filter((c) => isNumber(c.carry_m?.mean));
  const width = Math.max(280, node.parentElement?.clientWidth || 600);
  const rowHeight = 30;
  const left = 56;
  const right = 64;
  const top = 8;
  const bottom = 28;
  const height = top + bottom + rowHeight * Math.max(1, rows.length);
  node.setAttribute('viewBox', `0 0 ${width} ${height}`);
  node.setAttribute('width', String(width));
  node.setAttribute('height', String(height));
  if (!rows.length) return;
  const max = Math.max(...rows.map((c) => distance(c.carry_m.mean + (c.carry_m.sd || 0), settings)));
  const ticks = niceTicks(0, max, width < 420 ? 4 : 8);
  const x = scale(0, ticks[ticks.length - 1], left, width - right);
  for (const t of ticks) {
    node.append(svg('line', { class: 'grid', x1: x(t), x2: x(t), y1: top, y2: height - bottom }));
    node.append(svg('text', { class: 'tick', x: x(t), y: height - bottom + 16, 'text-anchor': 'middle', text: String(t) }));
  }
  node.append(svg('text', { class: 'axis-label', x: width - right, y: height - 2, 'text-anchor': 'end', text: `carry (${distanceUnit(settings)})` }));
  rows.forEach((club, i) => {
    const y = top + i * rowHeight + rowHeight / 2;
    const mean = distance(club.carry_m.mean, settings);
    const sd = isNumber(club.carry_m.sd) ? distance(club.carry_m.sd, settings) : 0;
    const g = svg('g', { class: 'gap-row', 'data-club': club.club ?? '' });
    g.append(svg('text', { class: 'club-label', x: left - 8, y: y + 4, 'text-anchor': 'end', text: clubLabel(club.club) }));
    g.append(svg('rect', { class: 'bar', x: x(0), y: y - 9, width: Math.max(0, x(mean) - x(0)), height: 18, rx: 3 }));
    if (sd > 0) {
      g.append(svg('line', { class: 'whisker', x1: x(mean - sd), x2: x(mean + sd), y1: y, y2: y }));
      g.append(svg('line', { class: 'whisker', x1: x(mean - sd), x2: x(mean - sd), y1: y - 6, y2: y + 6 }));
      g.append(svg('line', { class: 'whisker', x1: x(mean + sd), x2: x(mean + sd), y1: y - 6, y2: y + 6 }));
    }
    g.append(svg('text', { class: 'bar-value', x: x(mean + sd) + 6, y: y + 4, text: fixed(mean, 1) }));
    node.append(g);
  });
}
