// The page as a collector on the Flight Relay Protocol bus: it keeps what the
// other actors own (who they are, their blockers, the golfer's turn) and puts
// each shot together from its messages until the launch monitor finishes it.
import { clubCode } from './clubs.js';
import { isNumber, KMH_PER_MPH } from './units.js';

export const FRP_VERSION = '0.3.0';
export const SHOT_TIMEOUT_MS = 30000;
const TAGGED = /^(-?\d+(?:\.\d+)?(?:[eE][-+]?\d+)?)(mps|mph|kph|fps|m|yd|ft|in|mm|cm)$/;
// mph by the bridge's factor, so that a speed shown in mph is the one sent.
const TO_KMH = { kph: 1, mps: 3.6, mph: KMH_PER_MPH, fps: 1.09728 };
const TO_METRES = { m: 1, yd: 0.9144, ft: 0.3048, in: 0.0254, mm: 0.001, cm: 0.01 };

// "241.5kph" -> { value: 241.5, unit: 'kph' }; null for anything else.
export function parseTagged(text) {
  if (typeof text !== 'string') return null;
  const match = TAGGED.exec(text);
  if (!match) return null;
  const value = Number(match[1]);
  return Number.isFinite(value) ? { value, unit: match[2] } : null;
}

export function toKmh(text) {
  const tagged = parseTagged(text);
  return tagged && tagged.unit in TO_KMH ? tagged.value * TO_KMH[tagged.unit] : null;
}

export function toMetres(text) {
  const tagged = parseTagged(text);
  return tagged && tagged.unit in TO_METRES ? tagged.value * TO_METRES[tagged.unit] : null;
}

function angle(value) {
  return isNumber(value) ? value : null;
}

// A random actor id: 16 lower-case hex digits.
export function newActorId(random = (bytes) => crypto.getRandomValues(bytes)) {
  const bytes = random(new Uint8Array(8));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

export class Collector {
  constructor({ now = () => Date.now(), timeoutMs = SHOT_TIMEOUT_MS } = {}) {
    this.now = now;
    this.timeoutMs = timeoutMs;
    this.actors = new Map(); // id -> { name, roles, blockers, device, telemetry, heartbeat, seen }
    this.turns = new Map(); // id of a session actor -> its golfer.turn
    this.open = new Map(); // shot_id -> shot being put together
    this.closed = new Map(); // shot_id -> when it was finished or dropped
  }

  // Takes one message (text or object); returns the shot it finished, if any.
  take(message) {
    let m = message;
    if (typeof m === 'string') {
      try {
        m = JSON.parse(m);
      } catch {
        return null;
      }
    }
    if (!m || typeof m !== 'object' || typeof m.kind !== 'string' || typeof m.from !== 'string') {
      return null;
    }
    const now = this.now();
    switch (m.kind) {
      case 'bus.actor': this.actor(m, now); return null;
      case 'golfer.turn': this.turn(m); return null;
      case 'shot.trigger': this.trigger(m, now); return null;
      case 'shot.launch': this.part(m, 'launch'); return null;
      case 'shot.club': this.part(m, 'club'); return null;
      case 'shot.impact': this.part(m, 'impact'); return null;
      case 'shot.flight': this.flight(m); return null;
      case 'shot.finished': return this.finished(m, now);
      default: return null;
    }
  }

  actor(m, now) {
    if (m.removed === true) {
      this.forget(m.from);
      return;
    }
    this.actors.set(m.from, {
      name: typeof m.name === 'string' ? m.name : m.from,
      roles: Array.isArray(m.roles) ? m.roles.filter((r) => typeof r === 'string') : [],
      blockers: Array.isArray(m.blockers) ? m.blockers.filter((b) => typeof b === 'string') : [],
      device: m.device && typeof m.device === 'object' ? m.device : null,
      telemetry: m.telemetry && typeof m.telemetry === 'object' ? m.telemetry : {},
      heartbeat: isNumber(m.heartbeat) && m.heartbeat > 0 ? m.heartbeat : 2,
      seen: now,
    });
  }

  forget(id) {
    this.actors.delete(id);
    this.turns.delete(id);
  }

  turn(m) {
    if (m.removed === true) {
      this.turns.delete(m.from);
      return;
    }
    this.turns.set(m.from, {
      club: clubCode(m.club),
      handedness: m.handedness === 'rh' || m.handedness === 'lh' ? m.handedness : null,
      mode: typeof m.mode === 'string' ? m.mode : null,
    });
  }

  // The turn of the actor holding the session role (the first, should two
  // claim it), else the last one heard of.
  currentTurn() {
    for (const [id, turn] of this.turns) {
      if (this.actors.get(id)?.roles.includes('session')) return turn;
    }
    let last = null;
    for (const turn of this.turns.values()) last = turn;
    return last;
  }

  sessionActor() {
    for (const [id, actor] of this.actors) {
      if (actor.roles.includes('session')) return { id, ...actor };
    }
    return null;
  }

  launchMonitor() {
    for (const [id, actor] of this.actors) {
      if (actor.roles.includes('launch_monitor')) return { id, ...actor };
    }
    return null;
  }

  static key(m) {
    const key = m.key;
    if (!key || typeof key !== 'object' || typeof key.shot_id !== 'string') return null;
    return key;
  }

  trigger(m, now) {
    const key = Collector.key(m);
    if (!key || this.open.has(key.shot_id) || this.closed.has(key.shot_id)) return;
    const turn = this.currentTurn();
    this.open.set(key.shot_id, {
      id: key.shot_id,
      number: Number.isInteger(key.shot_number) ? key.shot_number : null,
      from: m.from,
      timestamp: Number.isInteger(m.timestamp) && m.timestamp >= 0 ? m.timestamp : null,
      started: now,
      club: turn?.club ?? null,
      handedness: turn?.handedness ?? null,
      launch: null,
      clubData: null,
      impact: null,
      flights: [],
    });
  }

  part(m, name) {
    const key = Collector.key(m);
    const shot = key && this.open.get(key.shot_id);
    const field = name === 'club' ? 'clubData' : name;
    if (!shot || shot[field] || !m[name] || typeof m[name] !== 'object') return;
    shot[field] = m[name];
  }

  flight(m) {
    const key = Collector.key(m);
    const shot = key && this.open.get(key.shot_id);
    const flight = m.flight;
    if (!shot || !flight || (flight.basis !== 'tracked' && flight.basis !== 'modeled')) return;
    shot.flights.push({ from: m.from, ...flight });
  }

  finished(m, now) {
    const key = Collector.key(m);
    const shot = key && this.open.get(key.shot_id);
    if (!shot) return null;
    this.open.delete(key.shot_id);
    this.closed.set(key.shot_id, now);
    return shot;
  }

  // Drops shots that never finished and actors silent for three heartbeats.
  // Returns whether anything went.
  expire() {
    const now = this.now();
    let changed = false;
    for (const [id, shot] of this.open) {
      if (now - shot.started > this.timeoutMs) {
        this.open.delete(id);
        this.closed.set(id, now);
      }
    }
    for (const [id, when] of this.closed) {
      if (now - when > this.timeoutMs) this.closed.delete(id);
    }
    for (const [id, actor] of this.actors) {
      if (now - actor.seen > 3 * actor.heartbeat * 1000) {
        this.forget(id);
        changed = true;
      }
    }
    return changed;
  }
}

// A finished shot's numbers in metres, km/h, degrees and rpm. The carry of
// the launch monitor's own flight comes first, then a tracked one, then any.
export function shotFigures(shot) {
  const launch = shot.launch ?? {};
  const club = shot.clubData ?? {};
  const flights = shot.flights ?? [];
  const flight = flights.find((f) => f.from === shot.from) ??
    flights.find((f) => f.basis === 'tracked') ?? flights[0] ?? {};
  let spin = isNumber(launch.total_spin_rpm) ? launch.total_spin_rpm : null;
  let axis = angle(launch.spin_axis);
  if (spin === null && isNumber(launch.backspin_rpm) && isNumber(launch.sidespin_rpm)) {
    spin = Math.hypot(launch.backspin_rpm, launch.sidespin_rpm);
    axis = (Math.atan2(launch.sidespin_rpm, launch.backspin_rpm) * 180) / Math.PI;
  }
  return {
    number: shot.number,
    club: shot.club,
    carry_m: toMetres(flight.carry_distance),
    ball_speed_kmh: toKmh(launch.launch_speed),
    launch_deg: angle(launch.launch_elevation),
    direction_deg: angle(launch.launch_azimuth),
    spin_rpm: spin,
    spin_axis_deg: axis,
    club_speed_kmh: toKmh(club.club_speed),
    smash: isNumber(club.smash_factor) ? club.smash_factor : null,
    path_deg: angle(club.path),
    face_deg: angle(club.face_angle),
    attack_deg: angle(club.attack_angle),
  };
}

// What the page says of itself on the bus.
export function pageActor(id, heartbeatSeconds) {
  return { kind: 'bus.actor', from: id, name: 'Sevrin session page', frp: FRP_VERSION,
    heartbeat: heartbeatSeconds, roles: ['collector'], blockers: [] };
}
