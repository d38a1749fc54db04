// The session page: live shots from the bus, the history from the bridge.
import { Api } from './api.js';
import { BAG, clubName } from './clubs.js';
import { renderClubs } from './clubsview.js';
import { csvFileName, toCsv } from './csv.js';
import { renderDispersion } from './dispersionview.js';
import { clear, el } from './dom.js';
import { Collector, newActorId, pageActor, shotFigures } from './frp.js';
import { lastLoggedFigures, renderBusState, renderLive } from './live.js';
import { renderSession } from './sessionview.js';
import { loadSettings, saveSettings } from './units.js';

const VIEWS = ['live', 'session', 'clubs', 'dispersion'];
const RANGES = [['session', 'This session'], ['30d', 'Last 30 days'], ['all', 'Every shot']];
const HEARTBEAT_SECONDS = 5;
const api = new Api();
const storage = (() => {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
})();

const state = {
  settings: loadSettings(storage),
  view: 'live',
  live: { figures: null, delivery: null },
  session: null,
  clubs: { range: 'session', data: null },
  dispersion: { range: 'session', data: null, off: new Set() },
  bus: { connected: false, launchMonitor: null, session: null },
};

const $ = (selector) => document.querySelector(selector);

function actorId() {
  let id = storage?.getItem('sevrin.actor');
  if (!/^[0-9a-f]{16}$/.test(id ?? '')) {
    id = newActorId();
    storage?.setItem('sevrin.actor', id);
  }
  return id;
}

function showError(where, error) {
  const note = $(`#${where}-error`);
  if (!note) return;
  note.hidden = !error;
  note.textContent = error ? error.message : '';
}

// --- the views ------------------------------------------------------------

// Fetches a view's data, says what failed, and draws what it has.
async function load(view, fetchData, draw) {
  try {
    await fetchData();
    showError(view, null);
  } catch (error) {
    showError(view, error);
  }
  draw();
}

const drawSession = () => renderSession($('#view-session'), state.session, state.settings, hide);
const drawClubs = () => renderClubs($('#view-clubs'), state.clubs.data, state.settings);
const loadSession = () => load('session', async () => { state.session = await api.allShots('session'); }, drawSession);
const loadClubs = () => load('clubs', async () => { state.clubs.data = await api.clubs(state.clubs.range); }, drawClubs);
const loadDispersion = () => load('dispersion', async () => {
  state.dispersion.data = await api.dispersion(state.dispersion.range);
}, () => drawDispersion());

function drawDispersion() {
  renderDispersion($('#view-dispersion'), state.dispersion.data, state.settings, state.dispersion.off, (club) => {
    if (state.dispersion.off.has(club)) state.dispersion.off.delete(club);
    else state.dispersion.off.add(club);
    drawDispersion();
  });
}

const LOADERS = { live: async () => {}, session: loadSession, clubs: loadClubs, dispersion: loadDispersion };

async function hide(id, hidden) {
  try {
    await api.hide(id, hidden);
    showError('session', null);
  } catch (error) {
    showError('session', error);
  }
  await loadSession();
}

function redraw() {
  renderLive($('#view-live'), state.live, state.settings);
  if (state.session) drawSession();
  if (state.clubs.data) drawClubs();
  if (state.dispersion.data) drawDispersion();
}

function show(view) {
  state.view = VIEWS.includes(view) ? view : 'live';
  for (const name of VIEWS) {
    $(`#view-${name}`).hidden = name !== state.view;
    const link = $(`#views a[data-view="${name}"]`);
    if (name === state.view) link.setAttribute('aria-current', 'page');
    else link.removeAttribute('aria-current');
  }
  LOADERS[state.view]();
}

// --- the bus --------------------------------------------------------------

const collector = new Collector();
const me = actorId();
let socket = null;
let retry = 1000;
let refreshTimer = null;
let selectRef = 0;

function send(message) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
}

function busChanged() {
  state.bus.launchMonitor = collector.launchMonitor();
  state.bus.session = collector.sessionActor();
  renderBusState($('#view-live'), state.bus);
  const picker = $('#club-pick');
  const turn = collector.currentTurn();
  picker.disabled = !state.bus.connected || !state.bus.session;
  picker.title = picker.disabled ? 'Nothing on the bus takes the club yet' : 'The club in your hand';
  picker.value = turn?.club ?? '';
  picker.dataset.turn = turn?.club ?? '';
}

// The simulator's answer and the logged club come from the shot log.
async function learnDelivery(figures, attempt = 0) {
  try {
    const recent = await api.shots({ range: 'session', limit: 5 });
    const row = recent.shots.find((s) => s.number === figures.number);
    if (row) {
      if (state.live.figures !== figures) return;
      state.live.delivery = row.delivery ?? null;
      if (!figures.club && row.club) figures.club = row.club;
      renderLive($('#view-live'), state.live, state.settings);
      return;
    }
  } catch {
    // The history may be off; the live numbers stand on their own.
  }
  if (attempt < 3) setTimeout(() => learnDelivery(figures, attempt + 1), 700);
}

// Opened between shots, Live shows this session's last shot from the shot
// log until the bus brings the next one.
async function showLastLogged() {
  try {
    const last = lastLoggedFigures((await api.shots({ range: 'session', limit: 5 })).shots);
    if (!last || state.live.figures) return;
    state.live = last;
    renderLive($('#view-live'), state.live, state.settings);
  } catch {
    // The history may be off; Live waits for the bus.
  }
}

function shotFinished(shot) {
  state.live = { figures: shotFigures(shot), delivery: null };
  renderLive($('#view-live'), state.live, state.settings);
  learnDelivery(state.live.figures);
  clearTimeout(refreshTimer);
  refreshTimer = setTimeout(() => {
    if (state.view !== 'live') LOADERS[state.view]();
  }, 600);
}

function connect() {
  const scheme = location.protocol === 'https:' ? 'wss' : 'ws';
  socket = new WebSocket(`${scheme}://${location.host}/frp`);
  socket.addEventListener('open', () => {
    retry = 1000;
    state.bus.connected = true;
    send(pageActor(me, HEARTBEAT_SECONDS));
    send({ kind: 'bus.sync', from: me });
    busChanged();
  });
  socket.addEventListener('message', (event) => {
    const shot = collector.take(event.data);
    if (shot) shotFinished(shot);
    busChanged();
  });
  socket.addEventListener('close', () => {
    state.bus.connected = false;
    for (const id of [...collector.actors.keys()]) collector.forget(id);
    busChanged();
    setTimeout(connect, retry);
    retry = Math.min(retry * 2, 10000);
  });
}

// --- start ----------------------------------------------------------------

const systemDark = window.matchMedia('(prefers-color-scheme: dark)');

function applyTheme() {
  const theme = state.settings.theme;
  document.documentElement.dataset.theme = theme === 'auto' ? (systemDark.matches ? 'dark' : 'light') : theme;
}

function setUp() {
  const picker = $('#club-pick');
  picker.append(el('option', { value: '', text: 'No club' }));
  for (const code of BAG) picker.append(el('option', { value: code, text: clubName(code) }));
  picker.addEventListener('change', () => {
    selectRef += 1;
    send({ kind: 'golfer.select', from: me, ref: `page-${selectRef}`, club: picker.value || null });
  });

  for (const [key, id] of [['distance', '#unit-distance'], ['speed', '#unit-speed'], ['theme', '#unit-theme']]) {
    const select = $(id);
    select.value = state.settings[key];
    select.addEventListener('change', () => {
      state.settings = { ...state.settings, [key]: select.value };
      saveSettings(storage, state.settings);
      applyTheme();
      redraw();
    });
  }
  applyTheme();
  systemDark.addEventListener('change', applyTheme);

  for (const [view, holder] of [['clubs', state.clubs], ['dispersion', state.dispersion]]) {
    const group = $(`#view-${view} .range`);
    for (const [range, label] of RANGES) {
      const button = el('button', { type: 'button', 'data-range': range, text: label,
        'aria-pressed': String(range === holder.range) });
      button.addEventListener('click', () => {
        holder.range = range;
        for (const other of group.children) other.setAttribute('aria-pressed', String(other === button));
        LOADERS[view]();
      });
      group.append(button);
    }
  }

  $('#export-csv').addEventListener('click', () => {
    const text = toCsv(state.session?.shots ?? [], state.settings);
    const url = URL.createObjectURL(new Blob([text], { type: 'text/csv' }));
    const link = el('a', { href: url, download: csvFileName() });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  });

  window.addEventListener('hashchange', () => show(location.hash.slice(1)));
  let resizeTimer = null;
  window.addEventListener('resize', () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(redraw, 150);
  });
  window.addEventListener('pagehide', () => send({ kind: 'bus.actor', from: me, removed: true }));
  setInterval(() => {
    send(pageActor(me, HEARTBEAT_SECONDS));
    if (collector.expire()) busChanged();
  }, HEARTBEAT_SECONDS * 1000);

  clear($('#live-tiles'));
  renderLive($('#view-live'), state.live, state.settings);
  showLastLogged();
  busChanged();
  show(location.hash.slice(1));
  connect();
}

setUp();
