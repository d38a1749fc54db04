// The geometry of the charts, apart from drawing: scales, tick marks and the
// outline of an ellipse under scales that may differ across and along.

// Round steps (1, 2, 5 times a power of ten) covering [min, max].
export function niceTicks(min, max, count = 5) {
  if (!Number.isFinite(min) || !Number.isFinite(max)) return [];
  if (min > max) [min, max] = [max, min];
  if (min === max) {
    min -= 1;
    max += 1;
  }
  const raw = (max - min) / Math.max(1, count);
  const power = 10 ** Math.floor(Math.log10(raw));
  const step = [1, 2, 5, 10].map((m) => m * power).find((s) => s >= raw);
  const ticks = [];
  const first = Math.floor(min / step) * step;
  for (let t = first; t <= max + step * 1e-9; t += step) {
    ticks.push(Number(t.toFixed(10)));
    if (ticks.length > 100) break;
  }
  if (ticks[ticks.length - 1] < max) ticks.push(Number((first + ticks.length * step).toFixed(10)));
  return ticks;
}

// Maps [d0, d1] onto [r0, r1].
export function scale(d0, d1, r0, r1) {
  const span = d1 - d0 || 1;
  return (v) => r0 + ((v - d0) / span) * (r1 - r0);
}

// Points of the ellipse (centre, half-axes, angle of the major axis from the
// x axis towards y, in degrees) in data units.
export function ellipsePoints(ellipse, steps = 72) {
  const a = (ellipse.angle_deg * Math.PI) / 180;
  const cos = Math.cos(a);
  const sin = Math.sin(a);
  const points = [];
  for (let i = 0; i < steps; i += 1) {
    const t = (2 * Math.PI * i) / steps;
    const u = ellipse.semi_major_m * Math.cos(t);
    const v = ellipse.semi_minor_m * Math.sin(t);
    points.push([ellipse.offline_m + u * cos - v * sin, ellipse.carry_m + u * sin + v * cos]);
  }
  return points;
}

// An SVG path through the ellipse's points under the two scales.
export function ellipsePath(ellipse, sx, sy, steps = 72) {
  const points = ellipsePoints(ellipse, steps);
  return `${points.map(([x, y], i) => `${i ? 'L' : 'M'}${sx(x).toFixed(1)} ${sy(y).toFixed(1)}`).join(' ')} Z`;
}

// The box [xmin, xmax, ymin, ymax] of an ellipse.
export function ellipseBounds(ellipse) {
  const a = (ellipse.angle_deg * Math.PI) / 180;
  const A = ellipse.semi_major_m;
  const B = ellipse.semi_minor_m;
  const dx = Math.hypot(A * Math.cos(a), B * Math.sin(a));
  const dy = Math.hypot(A * Math.sin(a), B * Math.cos(a));
  return [ellipse.offline_m - dx, ellipse.offline_m + dx, ellipse.carry_m - dy, ellipse.carry_m + dy];
}

// Colours for clubs, told apart in light and dark alike.
export const PALETTE = ['#2f7ed8', '#e4572e', '#29a36a', '#a05ad6', '#d4a017', '#17a2b8',
  '#d6336c', '#6c757d', '#8c564b', '#1f9e89'];
