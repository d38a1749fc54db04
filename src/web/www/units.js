// Units the golfer reads in. The history and the bus give metres and km/h;
// mph use the bridge's own factor, so that the page agrees with the shot log
// and with what the simulator was sent.
export const KMH_PER_MPH = 1.61;
export const METRES_PER_YARD = 0.9144;
export const NO_VALUE = '–';

export const DEFAULT_SETTINGS = Object.freeze({ distance: 'yd', speed: 'mph', theme: 'auto' });
const CHOICES = { distance: ['yd', 'm'], speed: ['mph', 'km/h'], theme: ['auto', 'light', 'dark'] };
const STORAGE_KEY = 'sevrin.settings';

export function isNumber(value) {
  return typeof value === 'number' && Number.isFinite(value);
}

export function distance(metres, settings) {
  if (!isNumber(metres)) return null;
  return settings.distance === 'm' ? metres : metres / METRES_PER_YARD;
}

export function speed(kmh, settings) {
  if (!isNumber(kmh)) return null;
  return settings.speed === 'km/h' ? kmh : kmh / KMH_PER_MPH;
}

export function distanceUnit(settings) {
  return settings.distance === 'm' ? 'm' : 'yd';
}

export function speedUnit(settings) {
  return settings.speed === 'km/h' ? 'km/h' : 'mph';
}

// Fixed decimals; a dash for no value; never "-0.0".
export function fixed(value, decimals = 1) {
  if (!isNumber(value)) return NO_VALUE;
  const text = value.toFixed(decimals);
  return /^-0(\.0*)?$/.test(text) ? text.slice(1) : text;
}

// A sideways angle as golfers say it: "1.5° R", "2.0° L".
export function side(degrees, decimals = 1) {
  if (!isNumber(degrees)) return NO_VALUE;
  const text = fixed(Math.abs(degrees), decimals);
  if (Number(text) === 0) return `${text}°`;
  return `${text}° ${degrees < 0 ? 'L' : 'R'}`;
}

// An offline distance: "4.2 R", "0.0".
export function sideDistance(value, decimals = 1) {
  if (!isNumber(value)) return NO_VALUE;
  const text = fixed(Math.abs(value), decimals);
  if (Number(text) === 0) return text;
  return `${text} ${value < 0 ? 'L' : 'R'}`;
}

export function loadSettings(storage) {
  const settings = { ...DEFAULT_SETTINGS };
  let saved = null;
  try {
    saved = JSON.parse(storage?.getItem(STORAGE_KEY) ?? 'null');
  } catch {
    saved = null;
  }
  if (saved && typeof saved === 'object') {
    for (const [key, values] of Object.entries(CHOICES)) {
      if (values.includes(saved[key])) settings[key] = saved[key];
    }
  }
  return settings;
}

export function saveSettings(storage, settings) {
  const kept = {};
  for (const [key, values] of Object.entries(CHOICES)) {
    if (values.includes(settings[key])) kept[key] = settings[key];
  }
  try {
    storage?.setItem(STORAGE_KEY, JSON.stringify(kept));
  } catch {
    // Private windows may refuse storage: the choice then lasts this visit.
  }
}
