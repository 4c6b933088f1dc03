// Debian's Firefox (firefox-esr), headless, driven over WebDriver BiDi by
// puppeteer-core from web/'s devDependencies: no driver downloaded. The web
// page test (web_page_test.py) starts it and speaks to it one JSON line at
// a time, as Selenium speaks to chromedriver:
//   {"op": "get", "url": "..."}                      opens the page
//   {"op": "eval", "script": "...", "args": [...]}   runs a function body, as
//                                                    Selenium's execute_script
//   {"op": "quit"}
// Each answer is one line, "@driver " and {"ok": true, "value": ...} or
// {"ok": false, "error": "..."}; the first gives the browser's version.
// Firefox's own output comes between them.
//
//   node examples/tests/firefox_driver.mjs <profile folder>

import { createRequire } from "node:module";
import { createInterface } from "node:readline";

// puppeteer-core is in web/'s node_modules (scripts/setup.sh runs npm ci there).
const require = createRequire(new URL("../../web/package.json", import.meta.url));
const puppeteer = require("puppeteer-core");

const FIREFOX = "/usr/bin/firefox-esr";

// Firefox writes to the same output (dumpio): an answer's line starts with a mark.
const MARK = "@driver ";

function answer(value) {
  process.stdout.write(`${MARK}${JSON.stringify(value)}\n`);
}

const browser = await puppeteer.launch({
  browser: "firefox",
  executablePath: FIREFOX,
  headless: true,
  userDataDir: process.argv[2],
  // Firefox's own output too, for the test's log.
  dumpio: true,
});
// A browser that ends on its own ends the driver, so that no command waits for it.
let closing = false;
browser.on("disconnected", () => {
  if (closing)
    return;
  answer({ ok: false, error: "Firefox ended" });
  process.exit(1);
});
try {
  const page = await browser.newPage();
  answer({ ok: true, value: await browser.version() });
  for await (const line of createInterface({ input: process.stdin })) {
    const command = JSON.parse(line);
    if (command.op === "quit")
      break;
    try {
      if (command.op === "get")
        answer({ ok: true, value: (await page.goto(command.url, { waitUntil: "load" }))?.status() ?? null });
      else if (command.op === "eval")
        answer({ ok: true, value: await page.evaluate((script, args) => new Function(script)(...args),
                                                      command.script, command.args ?? []) ?? null });
      else
        answer({ ok: false, error: `unknown op ${command.op}` });
    } catch (error) {
      answer({ ok: false, error: String(error) });
    }
  }
} finally {
  // puppeteer-core's close() may wait on for a Firefox that has ended.
  closing = true;
  await Promise.race([browser.close(), new Promise((resolve) => setTimeout(resolve, 10000))]);
  process.exit(0);
}
