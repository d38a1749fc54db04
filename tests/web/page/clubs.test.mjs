import { test } from 'node:test';
import assert from 'node:assert/strict';
import { BAG, byBagOrder, clubCode, clubLabel, clubName } from '../../../src/web/www/clubs.js';

test('only the bus\'s codes are clubs; anything else is no club', () => {
  const cases = [
    ['DR', 'DR', 'Driver'], ['MD', 'MD', 'Mini driver'], ['3W', '3W', '3 wood'], ['4H', '4H', '4 hybrid'],
    ['7I', '7I', '7 iron'], ['PW', 'PW', 'Pitching wedge'], ['PT', 'PT', 'Putter'],
    ['7i', null, 'No club'], ['I7', null, 'No club'], ['<img src=x>', null, 'No club'],
    [null, null, 'No club'], [7, null, 'No club'], ['', null, 'No club'], ['10I', null, 'No club'],
  ];
  for (const [value, code, name] of cases) {
    assert.equal(clubCode(value), code, String(value));
    assert.equal(clubName(value), name, String(value));
  }
  assert.equal(clubLabel('<b>'), '—');
  assert.equal(BAG.length, 33);
});

test('clubs sort from the driver to the putter, no club last', () => {
  const clubs = ['PT', null, '7I', 'DR', '3W', 'SW', '5H', 'GW', '1I'];
  assert.deepEqual(clubs.sort(byBagOrder), ['DR', '3W', '5H', '1I', '7I', 'GW', 'SW', 'PT', null]);
});
