// Drives Debian's Chromium headless through chromedriver's WebDriver HTTP API
// with node's own fetch: nothing is downloaded, no browser of its own.
//   const browser = await Browser.start();
//   await browser.open('http://127.0.0.1:5880/#session');
//   await browser.waitFor('document.querySelector("#view-session").dataset.ready === "true"');
//   await browser.screenshot('build/screenshots/page-session-phone.png');
//   await browser.quit();
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

const CHROMIUM = ['/usr/bin/chromium', '/usr/bin/chromium-browser'];
const CHROMEDRIVER = ['/usr/bin/chromedriver', '/usr/lib/chromium/chromedriver'];

export const PHONE = { width: 390, height: 844, name: 'phone' };
export const DESKTOP = { width: 1280, height: 900, name: 'desktop' };

export function findBrowser() {
  const browser = CHROMIUM.find((p) => existsSync(p));
  const driver = CHROMEDRIVER.find((p) => existsSync(p));
  return browser && driver ? { browser, driver } : null;
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export class Browser {
  constructor(driver, port, session, profile) {
    this.driver = driver;
    this.base = `http://127.0.0.1:${port}`;
    this.session = session;
    this.profile = profile;
  }

  // Starts chromedriver on a free loopback port and a headless Chromium with
  // a new empty profile that talks to nothing but the pages it is sent to.
  static async start({ timeoutMs = 20000 } = {}) {
    const found = findBrowser();
    if (!found) throw new Error('chromium and chromium-driver are not installed (scripts/setup.sh)');
    const port = await freePort();
    const driver = spawn(found.driver, [`--port=${port}`, '--allowed-ips=127.0.0.1'], { stdio: 'ignore' });
    const profile = mkdtempSync(path.join(os.tmpdir(), 'sevrin-chromium-'));
    const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--disable-default-apps', '--disable-extensions', '--no-pings', '--disable-breakpad',
      '--disable-domain-reliability', '--metrics-recording-only', '--hide-scrollbars',
      // Every name but loopback's resolves to nothing.
      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1, EXCLUDE localhost',
      `--user-data-dir=${profile}`, '--window-size=1280,900'];
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    const deadline = Date.now() + timeoutMs;
    let lastError = null;
    while (Date.now() < deadline) {
      try {
        const response = await fetch(`http://127.0.0.1:${port}/session`, {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ capabilities: { alwaysMatch: {
            browserName: 'chrome', 'goog:chromeOptions': { binary: found.browser, args } } } }),
        });
        const body = await response.json();
        if (!response.ok) throw new Error(body.value?.message ?? `HTTP ${response.status}`);
        return new Browser(driver, port, body.value.sessionId, profile);
      } catch (error) {
        lastError = error;
        await sleep(100);
      }
    }
    driver.kill();
    rmSync(profile, { recursive: true, force: true });
    throw new Error(`chromedriver did not start a browser: ${lastError?.message}`);
  }

  async command(method, route, body) {
    const response = await fetch(`${this.base}/session/${this.session}${route}`, {
      method,
      headers: body ? { 'Content-Type': 'application/json' } : undefined,
      body: body ? JSON.stringify(body) : undefined,
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`${method} ${route}: ${answer.value?.message ?? response.status}`);
    return answer.value;
  }

  open(url) {
    return this.command('POST', '/url', { url });
  }

  // Runs a function body in the page and returns what it returns.
  run(body, ...args) {
    return this.command('POST', '/execute/sync', { script: body, args });
  }

  // Waits until the expression is true in the page.
  async waitFor(expression, timeoutMs = 10000) {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      if (await this.run(`return Boolean(${expression});`)) return;
      await sleep(50);
    }
    throw new Error(`timed out waiting for ${expression}`);
  }

  // The viewport's size; the window is made larger by its frame.
  async size({ width, height }) {
    await this.command('POST', '/window/rect', { width, height });
    const inner = await this.run('return [window.innerWidth, window.innerHeight];');
    await this.command('POST', '/window/rect', { width: width * 2 - inner[0], height: height * 2 - inner[1] });
  }

  async screenshot(file) {
    const png = await this.command('GET', '/screenshot');
    mkdirSync(path.dirname(file), { recursive: true });
    writeFileSync(file, Buffer.from(png, 'base64'));
    return file;
  }

  async quit() {
    try {
      await fetch(`${this.base}/session/${this.session}`, { method: 'DELETE' });
    } finally {
      this.driver.kill();
      rmSync(this.profile, { recursive: true, force: true });
    }
  }
}
