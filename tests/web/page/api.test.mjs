import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Api, ApiError } from '../../../src/web/www/api.js';

// A fetch that answers from a table and records what was asked.
function fakeFetch(answer) {
  const calls = [];
  const fn = async (url, options) => {
    calls.push({ url, options });
    const { status = 200, body } = answer(url, options);
    return { ok: status >= 200 && status < 300, status, json: async () => (typeof body === 'string' ? JSON.parse(body) : body) };
  };
  fn.calls = calls;
  return fn;
}

test('requests name the range and the page, and a hide is a JSON POST', async () => {
  const fetch = fakeFetch(() => ({ body: { api: 1, shots: [], total: 0 } }));
  const api = new Api(fetch);
  await api.shots({ range: 'session', offset: 0, limit: 50 });
  await api.clubs('30d');
  await api.dispersion('all');
  await api.hide('2026-03-14 09:26:53.045#7', true);
  assert.deepEqual(fetch.calls.map((c) => c.url), [
    '/api/v1/shots?range=session&offset=0&limit=50',
    '/api/v1/clubs?range=30d',
    '/api/v1/dispersion?range=all',
    '/api/v1/hidden',
  ]);
  const post = fetch.calls[3].options;
  assert.equal(post.method, 'POST');
  assert.equal(post.headers['Content-Type'], 'application/json');
  assert.deepEqual(JSON.parse(post.body), { id: '2026-03-14 09:26:53.045#7', hidden: true });
});

test('every shot of a range is fetched page by page, up to the cap', async () => {
  const all = Array.from({ length: 2500 }, (_, i) => ({ number: 2500 - i }));
  const fetch = fakeFetch((url) => {
    const params = new URL(url, 'http://x').searchParams;
    const offset = Number(params.get('offset') ?? 0);
    const limit = Number(params.get('limit'));
    return { body: { api: 1, total: all.length, shots: all.slice(offset, offset + limit) } };
  });
  const got = await new Api(fetch).allShots('all');
  assert.equal(got.shots.length, 2500);
  assert.equal(got.shots[2499].number, 1);
  assert.equal(fetch.calls.length, 3);
  assert.equal((await new Api(fetch).allShots('all', 1000)).shots.length, 1000);
});

test('failures say what the bridge said, or that it cannot be reached', async () => {
  const cases = [
    [() => ({ status: 400, body: { api: 1, error: "bad value for 'limit'" } }), 400, "bad value for 'limit'"],
    [() => ({ status: 404, body: 'not json' }), 404, 'HTTP 404'],
    [() => ({ status: 200, body: { something: 'else' } }), 200, 'The bridge answered something else.'],
    [() => { throw new Error('Failed to fetch'); }, 0, 'The bridge cannot be reached (Failed to fetch).'],
  ];
  for (const [answer, status, message] of cases) {
    const api = new Api(fakeFetch(answer));
    await assert.rejects(api.clubs('all'), (error) => {
      assert.ok(error instanceof ApiError);
      assert.equal(error.status, status);
      assert.equal(error.message, message);
      return true;
    });
  }
});
