// The three browser engines the page is tried in, each behind one small driver:
//   const browser = await engines.chromium();  // or .firefox(), .webkit()
//   const page = await browser.open(url, { width, height, scale, touch });
//   await page.evaluate(fn, arg); await page.screenshot(); await page.close();
//   await browser.close();
// Chromium (Debian's, through playwright-core) emulates touch and any device pixel
// ratio; Firefox ESR (puppeteer-core over WebDriver BiDi) any ratio but no touch;
// WebKitGTK (MiniBrowser through WebKitWebDriver and selenium-webdriver) neither, and
// needs an X display ($DISPLAY). `touch` says whether the engine emulates it. Every
// browser is a child process of this one.

export async function chromiumDriver() {
  const { chromium } = await import('playwright-core');
  const browser = await chromium.launch({ executablePath: process.env.HESHBON_CHROMIUM || '/usr/bin/chromium', args: ['--no-sandbox'] });
  return {
    touch: true,
    async open(url, { width, height, scale, touch }) {
      const context = await browser.newContext({ viewport: { width, height }, deviceScaleFactor: scale, isMobile: touch, hasTouch: touch });
      const page = await context.newPage();
      await page.goto(url);
      return { evaluate: (fn, arg) => page.evaluate(fn, arg), screenshot: () => page.screenshot(), close: () => context.close() };
    },
    close: () => browser.close(),
  };
}

export async function firefoxDriver() {
  const puppeteer = (await import('puppeteer-core')).default;
  const browser = await puppeteer.launch({ browser: 'firefox', executablePath: process.env.HESHBON_FIREFOX || '/usr/bin/firefox-esr',
    headless: true, protocol: 'webDriverBiDi' });
  return {
    touch: false,
    async open(url, { width, height, scale }) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await page.setViewport({ width, height, deviceScaleFactor: scale });
      await page.goto(url);
      return { evaluate: (fn, arg) => page.evaluate(fn, arg), screenshot: () => page.screenshot(), close: () => context.close() };
    },
    close: () => browser.close(),
  };
}

// WebKitGTK's MiniBrowser through WebKitWebDriver, on the display of $DISPLAY, at one
// device pixel per CSS pixel.
export async function webkitDriver() {
  const { Builder } = await import('selenium-webdriver');
  const { spawn } = await import('node:child_process');
  const net = await import('node:net');
  const port = await new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
  const service = spawn(process.env.HESHBON_WEBKIT_DRIVER || '/usr/bin/WebKitWebDriver', [`--port=${port}`], { stdio: 'ignore' });
  const url = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i++) {
    try {
      if ((await fetch(`${url}/status`)).ok) break;
    } catch (e) {
      if (i > 100) throw new Error(`WebKitWebDriver does not answer on ${url}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  }
  return {
    touch: false,
    async open(page, { width, height }) {
      const session = new Builder().usingServer(url).withCapabilities({
        browserName: 'MiniBrowser',
        'webkitgtk:browserOptions': {
          binary: process.env.HESHBON_WEBKIT || '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser', args: ['--automation'],
        },
      }).build();
      // A browser that does not start (no display) ends the run with its reason.
      let timer;
      const driver = await Promise.race([session, new Promise((resolve, reject) => {
        timer = setTimeout(() => reject(new Error('MiniBrowser did not start within 60 s (is $DISPLAY an X display?)')), 60000);
      })]).finally(() => clearTimeout(timer));
      // The window's size for a viewport of the size asked (the window's toolbar apart).
      await driver.manage().window().setRect({ width, height });
      const [iw, ih] = await driver.executeScript('return [innerWidth, innerHeight]');
      await driver.manage().window().setRect({ width: 2 * width - iw, height: 2 * height - ih });
      await driver.get(page);
      return {
        evaluate: (fn, arg) => driver.executeScript(`return (${fn})(arguments[0])`, arg),
        screenshot: async () => Buffer.from(await driver.takeScreenshot(), 'base64'),
        close: () => driver.quit(),
      };
    },
    close: async () => service.kill(),
  };
}

export const engines = { chromium: chromiumDriver, firefox: firefoxDriver, webkit: webkitDriver };
