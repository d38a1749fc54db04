// The Session view: this session's shots, newest first, each one hideable.
import { clubLabel } from './clubs.js';
import { clear, el } from './dom.js';
import { distance, distanceUnit, fixed, side, sideDistance, speed, speedUnit } from './units.js';

export function sessionRule(gapMinutes) {
  const gap = gapMinutes === 60 ? 'an hour' : `${gapMinutes} minutes`;
  return `A session is a run of shots less than ${gap} apart: a shot ${gap} or more after the one before begins a new session.`;
}

function timeOfDay(text) {
  return typeof text === 'string' && text.length >= 19 ? text.slice(11, 19) : String(text ?? '');
}

export function summary(data, now = Date.now()) {
  const session = data?.range?.session;
  if (!session) return 'No shots yet.';
  const count = `${session.shots} shot${session.shots === 1 ? '' : 's'}`;
  const start = new Date(session.start);
  const day = start.toLocaleDateString(undefined, { weekday: 'long', day: 'numeric', month: 'long' });
  const at = start.toLocaleTimeString(undefined, { hour: '2-digit', minute: '2-digit' });
  const ago = Math.round((now - session.end) / 60000);
  const state = session.open ? 'still open' : `ended ${ago >= 120 ? `${Math.round(ago / 60)} hours` : `${ago} minutes`} ago`;
  return `${count} since ${at}, ${day} (${state}).`;
}

export function renderSession(root, data, settings, onHide) {
  root.querySelector('#session-rule').textContent = sessionRule(data?.range?.gap_minutes ?? 60);
  root.querySelector('#session-summary').textContent = summary(data);
  const d = distanceUnit(settings);
  const s = speedUnit(settings);
  const table = clear(root.querySelector('#session-table'));
  // On a phone the first columns and the button fit; the rest wait for a
  // wider screen.
  const heads = [['#', ''], ['Time', ''], ['Club', ''], [`Carry ${d}`, 'num'], [`Offline ${d}`, 'num'],
    [`Ball ${s}`, 'num wide'], ['Launch', 'num wide'], ['Direction', 'num wide'], ['Spin', 'num wide'],
    [`Club ${s}`, 'num wide'], ['Smash', 'num wide'], ['Simulator', 'wide'], ['', '']];
  table.append(el('thead', {}, el('tr', {}, heads.map(([h, c]) => el('th', { scope: 'col', class: c || null, text: h })))));
  const body = el('tbody');
  for (const shot of data?.shots ?? []) {
    const status = shot.test ? 'test shot' : shot.delivery ?? (shot.delivered ? 'delivered' : '');
    const button = el('button', {
      type: 'button', class: 'hide',
      text: shot.hidden ? 'Show' : 'Hide',
      title: shot.hidden ? 'Count this shot again' : 'Leave this shot out of the figures (a mishit)',
      onclick: () => onHide(shot.id, !shot.hidden),
    });
    body.append(el('tr', { 'data-id': shot.id, class: shot.hidden ? 'hidden-shot' : null }, [
      el('td', { text: shot.number ?? shot.shot ?? '' }),
      el('td', { text: timeOfDay(shot.time) }),
      el('td', { class: 'club', text: clubLabel(shot.club) }),
      el('td', { class: 'num', text: fixed(distance(shot.carry_m, settings), 1) }),
      el('td', { class: 'num', text: sideDistance(distance(shot.offline_m, settings), 1) }),
      el('td', { class: 'num wide', text: fixed(speed(shot.ball_speed_kmh, settings), 1) }),
      el('td', { class: 'num wide', text: fixed(shot.launch_deg, 1) }),
      el('td', { class: 'num wide', text: side(shot.direction_deg) }),
      el('td', { class: 'num wide', text: fixed(shot.spin_rpm, 0) }),
      el('td', { class: 'num wide', text: fixed(speed(shot.club_speed_kmh, settings), 1) }),
      el('td', { class: 'num wide', text: fixed(shot.smash, 2) }),
      el('td', { class: 'status wide', text: status }),
      el('td', {}, button),
    ]));
  }
  table.append(body);
  const empty = root.querySelector('#session-empty');
  empty.hidden = (data?.shots ?? []).length > 0;
  root.dataset.ready = 'true';
  root.dataset.rows = String((data?.shots ?? []).length);
}
