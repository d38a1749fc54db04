// The Live view: the last shot's numbers, big enough to read from the mat.
import { clubName } from './clubs.js';
import { clear, el } from './dom.js';
import { distance, distanceUnit, fixed, side, speed, speedUnit, NO_VALUE } from './units.js';

const DELIVERY_TEXTS = {
  accepted: ['ok', 'Accepted by the simulator'],
  written: ['warn', 'Sent; the simulator did not confirm it'],
  refused: ['bad', 'Refused by the simulator'],
  'not sent': ['bad', 'Not sent: the simulator was not connected'],
  pending: ['warn', 'Not sent yet'],
};

export function deliveryText(delivery) {
  return DELIVERY_TEXTS[delivery] ?? ['', 'The simulator’s answer is not known yet'];
}

function spinText(figures) {
  if (figures.spin_rpm === null || figures.spin_rpm === undefined) return NO_VALUE;
  return fixed(figures.spin_rpm, 0);
}

export function tiles(figures, settings) {
  const f = figures ?? {};
  return [
    { id: 'carry', label: 'Carry', value: fixed(distance(f.carry_m, settings), 1), unit: distanceUnit(settings), hero: true },
    { id: 'ball-speed', label: 'Ball speed', value: fixed(speed(f.ball_speed_kmh, settings), 1), unit: speedUnit(settings) },
    { id: 'launch', label: 'Launch', value: fixed(f.launch_deg, 1), unit: '°' },
    { id: 'direction', label: 'Direction', value: side(f.direction_deg), unit: '' },
    { id: 'spin', label: 'Spin', value: spinText(f), unit: 'rpm' },
    { id: 'spin-axis', label: 'Spin axis', value: side(f.spin_axis_deg), unit: '' },
    { id: 'club-speed', label: 'Club speed', value: fixed(speed(f.club_speed_kmh, settings), 1), unit: speedUnit(settings) },
    { id: 'smash', label: 'Smash', value: fixed(f.smash, 2), unit: '' },
    { id: 'path', label: 'Path', value: side(f.path_deg), unit: '' },
    { id: 'face', label: 'Face', value: side(f.face_deg), unit: '' },
    { id: 'attack', label: 'Attack', value: fixed(f.attack_deg, 1), unit: '°' },
  ];
}

const FIGURES = ['carry_m', 'ball_speed_kmh', 'launch_deg', 'direction_deg', 'spin_rpm', 'spin_axis_deg',
  'club_speed_kmh', 'smash', 'path_deg', 'face_deg', 'attack_deg'];

// A shot of the history as the Live view shows one from the bus: the last
// one that is not the window's test shot, or null.
export function lastLoggedFigures(shots) {
  const row = (shots ?? []).find((s) => !s.test);
  if (!row) return null;
  const figures = { number: Number.isInteger(row.number) ? row.number : null, club: row.club ?? null };
  for (const key of FIGURES) figures[key] = typeof row[key] === 'number' ? row[key] : null;
  return { figures, delivery: row.delivery ?? null };
}

export function renderLive(root, live, settings) {
  const grid = clear(root.querySelector('#live-tiles'));
  for (const tile of tiles(live.figures, settings)) {
    grid.append(el('div', { class: tile.hero ? 'tile hero' : 'tile', 'data-tile': tile.id }, [
      el('span', { class: 'label', text: tile.label }),
      el('span', { class: 'value' }, [
        el('span', { class: 'number', text: tile.value }),
        tile.unit && tile.value !== NO_VALUE ? el('span', { class: 'unit', text: tile.unit }) : null,
      ]),
    ]));
  }
  const head = clear(root.querySelector('#live-shot'));
  if (!live.figures) {
    head.append(el('span', { text: 'Waiting for a shot…' }));
  } else {
    const number = live.figures.number;
    head.append(el('span', { class: 'shot-number', text: number === null ? 'Last shot' : `Shot ${number}` }));
    head.append(el('span', { class: 'shot-club', text: clubName(live.figures.club) }));
    const [kind, text] = deliveryText(live.delivery);
    head.append(el('span', { class: `pill ${kind}`, 'data-delivery': live.delivery ?? '', text }));
  }
  root.dataset.ready = 'true';
}

// The launch monitor and the link to the bridge, in the bar above the tiles.
export function renderBusState(root, bus) {
  const lm = root.querySelector('#lm-state');
  const monitor = bus.launchMonitor;
  let kind = 'bad';
  let text = 'Launch monitor: not on the bus';
  if (!bus.connected) {
    text = 'Not connected to the bridge';
  } else if (monitor) {
    const ready = monitor.blockers.length === 0;
    kind = ready ? 'ok' : 'warn';
    text = ready ? 'Launch monitor ready' : `Launch monitor not ready (${monitor.blockers.join(', ')})`;
  }
  lm.className = `pill ${kind}`;
  lm.dataset.ready = String(Boolean(bus.connected && monitor && monitor.blockers.length === 0));
  lm.textContent = text;
  const sim = root.querySelector('#sim-state');
  const link = monitor?.telemetry?.simulator_link;
  const name = monitor?.telemetry?.simulator;
  if (bus.connected && typeof link === 'string' && typeof name === 'string') {
    sim.hidden = false;
    sim.className = `pill ${link === 'connected' ? 'ok' : 'warn'}`;
    sim.textContent = `${name}: ${link}`;
  } else {
    sim.hidden = true;
  }
}
