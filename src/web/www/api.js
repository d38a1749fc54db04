// The page's calls to the bridge's history, version 1.
export class ApiError extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

export const MAX_PAGE = 1000;

export class Api {
  constructor(fetchFn = (...args) => fetch(...args), base = '') {
    this.fetch = fetchFn;
    this.base = base;
  }

  static query(params) {
    const pairs = Object.entries(params)
      .filter(([, v]) => v !== undefined && v !== null && v !== '')
      .map(([k, v]) => `${encodeURIComponent(k)}=${encodeURIComponent(String(v))}`);
    return pairs.length ? `?${pairs.join('&')}` : '';
  }

  async call(path, options) {
    let response;
    try {
      response = await this.fetch(`${this.base}/api/v1/${path}`, options);
    } catch (error) {
      throw new ApiError(0, `The bridge cannot be reached (${error.message}).`);
    }
    let body = null;
    try {
      body = await response.json();
    } catch {
      body = null;
    }
    if (!response.ok) {
      const reason = body && typeof body.error === 'string' ? body.error : `HTTP ${response.status}`;
      throw new ApiError(response.status, reason);
    }
    if (!body || body.api !== 1) throw new ApiError(response.status, 'The bridge answered something else.');
    return body;
  }

  shots({ range = 'all', offset, limit, from, to } = {}) {
    return this.call(`shots${Api.query({ range, offset, limit, from, to })}`);
  }

  // Every shot of a range, page by page, up to cap.
  async allShots(range, cap = 5000) {
    const first = await this.shots({ range, limit: MAX_PAGE });
    const shots = [...first.shots];
    while (shots.length < first.total && shots.length < cap) {
      const next = await this.shots({ range, offset: shots.length, limit: MAX_PAGE });
      if (!next.shots.length) break;
      shots.push(...next.shots);
    }
    return { ...first, shots };
  }

  clubs(range) {
    return this.call(`clubs${Api.query({ range })}`);
  }

  dispersion(range) {
    return this.call(`dispersion${Api.query({ range })}`);
  }

  hide(id, hidden) {
    return this.call('hidden', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ id, hidden }),
    });
  }
}
