// The bus's club codes, in bag order, and their names for people.
export const BAG = Object.freeze([
  'DR', 'MD', '2W', '3W', '4W', '5W', '6W', '7W', '8W', '9W',
  '1H', '2H', '3H', '4H', '5H', '6H', '7H', '8H', '9H',
  '1I', '2I', '3I', '4I', '5I', '6I', '7I', '8I', '9I',
  'PW', 'GW', 'SW', 'LW', 'PT',
]);

const NAMES = { DR: 'Driver', MD: 'Mini driver', PW: 'Pitching wedge', GW: 'Gap wedge',
  SW: 'Sand wedge', LW: 'Lob wedge', PT: 'Putter' };
const KINDS = { W: 'wood', H: 'hybrid', I: 'iron' };

// An unknown code counts as no club, as the bus says.
export function clubCode(value) {
  return typeof value === 'string' && BAG.includes(value) ? value : null;
}

export function clubName(code) {
  const club = clubCode(code);
  if (!club) return 'No club';
  return NAMES[club] ?? `${club[0]} ${KINDS[club[1]]}`;
}

// Short, for tables and legends.
export function clubLabel(code) {
  return clubCode(code) ?? '—';
}

export function bagOrder(code) {
  const index = BAG.indexOf(code);
  return index < 0 ? BAG.length : index;
}

export function byBagOrder(a, b) {
  return bagOrder(a) - bagOrder(b);
}
