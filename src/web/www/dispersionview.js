// The Dispersion view: carry against offline, per club, with each club's 95 %
// ellipse.
import { ellipseBounds, ellipsePath, niceTicks, PALETTE, scale } from './chart.js';
import { clubLabel, clubName } from './clubs.js';
import { clear, el, svg } from './dom.js';
import { distance, distanceUnit, fixed, sideDistance } from './units.js';

// The box the plot shows, in data units: offline symmetric about the target
// line, carry from 0.
export function plotBox(clubs) {
  let side = 5;
  let far = 10;
  for (const club of clubs) {
    for (const [offline, carry] of club.points) {
      side = Math.max(side, Math.abs(offline));
      far = Math.max(far, carry);
    }
    if (club.ellipse) {
      const [x0, x1, , y1] = ellipseBounds(club.ellipse);
      side = Math.max(side, Math.abs(x0), Math.abs(x1));
      far = Math.max(far, y1);
    }
  }
  return { side: side * 1.1, far: far * 1.05 };
}

// The ellipse in the units shown (it was worked out in metres).
function shown(ellipse, settings) {
  const f = distance(1, settings);
  return { ...ellipse, offline_m: ellipse.offline_m * f, carry_m: ellipse.carry_m * f,
    semi_major_m: ellipse.semi_major_m * f, semi_minor_m: ellipse.semi_minor_m * f };
}

export function renderDispersion(root, data, settings, off, onToggle) {
  const node = clear(root.querySelector('#dispersion-plot'));
  const clubs = (data?.clubs ?? []).map((club, i) => ({
    ...club,
    colour: PALETTE[i % PALETTE.length],
    points: club.points.map(([o, c]) => [distance(o, settings), distance(c, settings)]),
    ellipse: club.ellipse ? shown(club.ellipse, settings) : null,
  }));
  const visible = clubs.filter((c) => !off.has(c.club ?? ''));
  const width = Math.max(280, node.parentElement?.clientWidth || 600);
  const height = Math.round(Math.min(Math.max(width * 1.15, 320), 640));
  node.setAttribute('viewBox', `0 0 ${width} ${height}`);
  node.setAttribute('width', String(width));
  node.setAttribute('height', String(height));
  const pad = { left: 48, right: 12, top: 12, bottom: 40 };
  const box = plotBox(visible);
  const xs = niceTicks(-box.side, box.side, width < 420 ? 4 : 8);
  const ys = niceTicks(0, box.far, 6);
  const x = scale(xs[0], xs[xs.length - 1], pad.left, width - pad.right);
  const y = scale(0, ys[ys.length - 1], height - pad.bottom, pad.top);
  for (const t of xs) {
    node.append(svg('line', { class: t === 0 ? 'grid target' : 'grid', x1: x(t), x2: x(t), y1: pad.top, y2: height - pad.bottom }));
    node.append(svg('text', { class: 'tick', x: x(t), y: height - pad.bottom + 16, 'text-anchor': 'middle', text: String(Math.abs(t)) }));
  }
  for (const t of ys) {
    node.append(svg('line', { class: 'grid', x1: pad.left, x2: width - pad.right, y1: y(t), y2: y(t) }));
    node.append(svg('text', { class: 'tick', x: pad.left - 6, y: y(t) + 4, 'text-anchor': 'end', text: String(t) }));
  }
  const unit = distanceUnit(settings);
  node.append(svg('text', { class: 'axis-label', x: pad.left, y: height - 4, text: `← left   offline (${unit})   right →` }));
  node.append(svg('text', { class: 'axis-label', x: pad.left + 4, y: pad.top + 12, text: `carry (${unit})` }));
  let count = 0;
  for (const club of visible) {
    if (club.ellipse) {
      node.append(svg('path', { class: 'ellipse', d: ellipsePath(club.ellipse, x, y), stroke: club.colour, fill: club.colour, 'data-club': club.club ?? '' }));
    }
    for (const [offline, carry] of club.points) {
      const point = svg('circle', { class: 'point', cx: x(offline).toFixed(1), cy: y(carry).toFixed(1), r: 4, fill: club.colour, 'data-club': club.club ?? '' });
      point.append(svg('title', { text: `${clubLabel(club.club)}: ${fixed(carry, 1)} ${unit}, ${sideDistance(offline, 1)}` }));
      node.append(point);
      count += 1;
    }
  }
  const legend = clear(root.querySelector('#dispersion-legend'));
  for (const club of clubs) {
    const key = club.club ?? '';
    legend.append(el('button', {
      type: 'button', class: off.has(key) ? 'key off' : 'key', 'data-club': key,
      'aria-pressed': String(!off.has(key)), title: clubName(club.club),
      onclick: () => onToggle(key),
    }, [el('span', { class: 'swatch', 'data-colour': club.colour }), `${clubLabel(club.club)} (${club.points.length})`]));
  }
  for (const swatch of legend.querySelectorAll('.swatch')) swatch.style.background = swatch.dataset.colour;
  const more = data && data.points > data.shown ? ` The newest ${data.shown} of ${data.points} shots are drawn.` : '';
  root.querySelector('#dispersion-count').textContent =
    `${count} shot${count === 1 ? '' : 's'} shown.${more}`;
  root.querySelector('#dispersion-empty').hidden = count > 0;
  root.dataset.ready = 'true';
  root.dataset.points = String(count);
}
