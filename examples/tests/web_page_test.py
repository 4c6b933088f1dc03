"""The example web page (examples/web/read-card.html) and the module it is
built on (web/lumvex.js) in two real headless browsers, Chromium and Firefox,
against Lumvex_Serve.exe under Wine beside the simulated library.

The page is served from small static sites on 127.0.0.1 that Chromium is told
to treat as public, as a site on the Internet is: the service lets one of them
in, refuses another, and lets in two whose loopback permission (Local Network
Access) is never granted, or denied. The simulator's call log says whether a
read started: an `Open` is the first command of every read. The service runs
as in its own tests, through tests/common/lumvex_harness.py.

Chromium through chromedriver and Selenium; Firefox (firefox-esr) through
examples/tests/firefox_driver.mjs, WebDriver BiDi by puppeteer-core under
Node. Run with Debian's Python, which has Selenium: /usr/bin/python3."""

import argparse
import http.server
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service as DriverService

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "common"))
from lumvex_harness import Service, free_port, parse_program_args  # noqa: E402

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
FIREFOX_DRIVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "firefox_driver.mjs")

# What the page shows for each of the simulator's cards, as the dialog does,
# the labels of the number and nation rows that card prints (none: the row is
# hidden), and the photo's background colour (sim/SampleCards.cpp).
CARDS = [
    ("resident", {"name": "李明轩", "sex": "男", "nation": "汉", "birth": "1987 年 04 月 22 日",
                  "id_number": "110108198704220318", "validity": "2015.06.10 - 2035.06.10"},
     {"id_number": "公民身份号码", "nation": "民族"}, (0x6F, 0xA8, 0xDC)),
    ("fingerprint", {"name": "王秀兰", "sex": "女", "nation": "壮", "birth": "1958 年 09 月 12 日",
                     "id_number": "450103195809120025", "validity": "2016.03.01 - 长期"},
     {"id_number": "公民身份号码", "nation": "民族"}, (0xE0, 0x66, 0x66)),
    ("foreign", {"name": "郝诺拉", "sex": "女", "nation": "加拿大", "birth": "1985 年 03 月 14 日",
                 "id_number": "931124198503140024", "validity": "2023.06.01 - 2033.05.31"},
     {"id_number": "证件号码", "nation": "国籍"}, (0x93, 0xC4, 0x7D)),
    ("permit", {"name": "陈嘉欣", "sex": "女", "nation": "", "birth": "1992 年 06 月 07 日",
                "id_number": "810000199206070349", "validity": "2024.09.15 - 2029.09.15"},
     {"id_number": "公民身份号码", "nation": None}, (0xF6, 0xB2, 0x6B)),
]

# The page's messages for the failures the simulator can give: a library
# that crashes inside Read gets the service's error answer, not the reader's.
FAILURES = [
    ("nocard", "没有读到证件：请把证件平放在读卡器上，再点读卡。"),
    ("nodevice", "设备连接失败，请检查设备是否插好！"),
    ("crash", "读卡器库出错，这次读卡没有结果，请重试。"),
]

failures = []


def check(ok, message):
    if not ok:
        failures.append(message)
        print(f"  FAILED: {message}", flush=True)
    return ok


class Site:
    """A static site on 127.0.0.1: a fixed set of pages and scripts, nothing else."""

    def __init__(self, pages):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                path = self.path.split("?")[0]
                body = pages.get(path)
                self.send_response(200 if body is not None else 404)
                # A module script loads only with a JavaScript type.
                kind = "text/javascript" if path.endswith(".js") else "text/html"
                self.send_header("Content-Type", f"{kind}; charset=utf-8")
                self.send_header("Content-Length", str(len(body or b"")))
                self.end_headers()
                self.wfile.write(body or b"")

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        self.origin = f"http://127.0.0.1:{self.port}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Forger:
    """Another local program on 127.0.0.1 that answers as the service does,
    with a forged card, to any page: what a crafted link could point a page
    at. Counts the requests it gets."""

    NAME = "伪造者"

    def __init__(self):
        forged = {"outcome": "card_read", "exit_code": 0, "kind": "resident_id",
                  "fields": {"name": self.NAME, "id_number": "110000000000000000"},
                  "texts": {"birth": "", "validity": "", "card_info": ""}, "photo": {"status": "missing"}}
        status = {"service": "Lumvex_Serve", "version": "3.2.0", "library_bound": True,
                  "library": {"outcome": "library_bound"}, "read_running": False, "reads_waiting": 0}
        self.requests = []
        requests = self.requests

        class Handler(http.server.BaseHTTPRequestHandler):
            def answer(self, body):
                requests.append(f"{self.command} {self.path}")
                self.send_response(200 if body is not None else 204)
                for name, value in (("Access-Control-Allow-Origin", self.headers.get("Origin", "*")),
                                    ("Access-Control-Allow-Headers", "Lumvex-Client, Content-Type"),
                                    ("Access-Control-Allow-Methods", "GET, POST, OPTIONS"),
                                    ("Access-Control-Allow-Private-Network", "true"),
                                    ("Content-Type", "application/json; charset=utf-8")):
                    self.send_header(name, value)
                data = json.dumps(body).encode() if body is not None else b""
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def do_OPTIONS(self):
                self.answer(None)

            def do_GET(self):
                self.answer(status)

            def do_POST(self):
                self.rfile.read(int(self.headers.get("Content-Length", 0)))
                self.answer(forged)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class FirefoxBrowser:
    """Firefox through firefox_driver.mjs, with the two calls of Selenium's
    WebDriver that the tests make: get() and execute_script()."""

    def __init__(self, profile, log):
        self.log = open(log, "wb")
        self.process = subprocess.Popen([shutil.which("node") or "node", FIREFOX_DRIVER, profile],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log,
                                        text=True, encoding="utf-8", start_new_session=True)
        self.version = self._answer()

    def _answer(self):
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise RuntimeError("the Firefox driver ended")
            if line.startswith("@driver "):
                break
            self.log.write(line.encode())
        answer = json.loads(line[len("@driver "):])
        if not answer["ok"]:
            raise RuntimeError(answer["error"])
        return answer["value"]

    def _send(self, **command):
        self.process.stdin.write(json.dumps(command) + "\n")
        self.process.stdin.flush()
        return self._answer()

    def get(self, url):
        self._send(op="get", url=url)

    def execute_script(self, script, *args):
        return self._send(op="eval", script=script, args=list(args))

    def quit(self):
        try:
            self.process.stdin.write(json.dumps({"op": "quit"}) + "\n")
            self.process.stdin.close()
        except OSError:
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        self.log.close()


def start_browser(profile, public_ports):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 f"--user-data-dir={profile}",
                 # The test sites stand for sites on the Internet: a public
                 # page that reaches the loopback address needs the user's
                 # permission.
                 "--ip-address-space-overrides="
                 + ",".join(f"127.0.0.1:{port}=public" for port in public_ports)):
        options.add_argument(flag)
    browser = webdriver.Chrome(service=DriverService(CHROMEDRIVER), options=options)
    browser.set_script_timeout(60)
    return browser


def set_loopback(browser, origin, setting="granted"):
    """What the user's "Allow" (granted) or "Block" (denied) in Chrome's Local
    Network Access prompt gives."""
    browser.execute_cdp_cmd("Browser.setPermission", {
        "permission": {"name": "loopback-network"}, "setting": setting, "origin": origin})


def wait_until(condition, seconds=60, pause=0.1):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(pause)
    return condition()


def page_state(browser):
    return browser.execute_script("""
        const text = (id) => document.getElementById(id).textContent;
        const photo = document.getElementById('photo');
        let corner = null;
        if (!photo.hidden && photo.complete && photo.naturalWidth > 0) {
            const canvas = document.createElement('canvas');
            canvas.width = photo.naturalWidth;
            canvas.height = photo.naturalHeight;
            const context = canvas.getContext('2d');
            context.drawImage(photo, 0, 0);
            corner = Array.from(context.getImageData(0, 0, 1, 1).data.slice(0, 3));
        }
        const label = (id) => {
            const row = document.getElementById(id).closest('.row');
            return row.hidden ? null : row.querySelector('label').textContent;
        };
        return {
            reading: !document.getElementById('cancel').disabled,
            status: text('status'),
            error: document.getElementById('status').className === 'error',
            service: text('service'),
            fields: Object.fromEntries(['name', 'sex', 'nation', 'birth', 'id_number', 'validity']
                                           .map((id) => [id, text(id)])),
            labels: {id_number: label('id_number'), nation: label('nation')},
            no_photo: document.getElementById('no_photo').hidden ? null : text('no_photo'),
            photo: photo.hidden ? null : {complete: photo.complete, width: photo.naturalWidth,
                                          height: photo.naturalHeight, corner: corner},
        };""")


def read_on_page(browser, url, wait=False):
    """Opens the page, presses the read button and returns what the page
    shows once the read has ended."""
    browser.get(url)
    browser.execute_script("document.getElementById('wait').checked = arguments[0];"
                           "document.getElementById('read').click();", wait)
    # A photo decodes after the read has ended.
    return wait_until(lambda: (lambda s: None if s["reading"] or (s["photo"] and not s["photo"]["complete"])
                               else s)(page_state(browser)))


def case(name):
    print(f"== {name}", flush=True)


def test_card_kinds(browser, service, page_url):
    for kind, expected, labels, corner in CARDS:
        case(f"allowed origin reads the {kind} card")
        service.set_control(f"card={kind} fault=none")
        state = read_on_page(browser, page_url)
        check(state and not state["error"], f"{kind}: the page shows {state}")
        if not state:
            continue
        check(state["service"] == "读卡服务已就绪。", f"{kind}: the page's service line is {state['service']!r}")
        check(state["fields"] == expected, f"{kind}: fields {state['fields']}, expected {expected}")
        check(state["labels"] == labels, f"{kind}: labels {state['labels']}, expected {labels}")
        photo = state["photo"]
        check(photo is not None and photo["complete"] and photo["width"] == 102 and photo["height"] == 126,
              f"{kind}: photo {photo}, expected a decoded 102 x 126 picture")
        check(photo is not None and photo["corner"] == list(corner),
              f"{kind}: photo's corner {photo and photo['corner']}, expected {list(corner)}")


def test_failures(browser, service, page_url):
    for fault, message in FAILURES:
        case(f"allowed origin, {fault}")
        service.set_control(f"fault={fault}")
        state = read_on_page(browser, page_url)
        check(state and state["error"] and state["status"] == message,
              f"{fault}: the page shows {state}, expected the error {message!r}")
        check(state and state["photo"] is None and state["fields"]["name"] == "",
              f"{fault}: the page shows a card: {state}")


def test_no_photo(browser, service, page_url):
    case("allowed origin, a card read without a photo")
    service.set_control("card=resident fault=nophoto")
    state = read_on_page(browser, page_url)
    expected = "读卡成功，但没有照片：读卡器没有给出照片。"
    check(state and state["status"] == expected and state["fields"]["name"] == "李明轩",
          f"no photo: the page shows {state}, expected the card and {expected!r}")
    check(state and state["photo"] is None and state["no_photo"] == "无照片",
          f"no photo: the photo box shows {state and (state['photo'], state['no_photo'])}, expected 无照片")


def test_wait_runs_out(browser, service, page_url):
    case("a wait for a card that runs out")
    service.set_control("fault=nocard")
    state = read_on_page(browser, page_url, wait=True)
    expected = "等了 2 秒，没有放卡。请把证件放在读卡器上，再点读卡。"
    check(state and state["status"] == expected and not state["error"],
          f"wait ran out: the page shows {state}, expected {expected!r} and no error")


def test_wait_and_cancel(browser, service, page_url):
    case("waiting for a card, then cancel")
    service.set_control("fault=nocard")
    service.clear_log()
    browser.get(page_url)
    browser.execute_script("document.getElementById('wait').checked = true;"
                           "document.getElementById('read').click();")
    # The service tries at its pace; two tries show it, and how long one takes.
    started = time.monotonic()
    if not check(wait_until(lambda: service.opens() >= 2, seconds=30),
                 f"waiting: {service.opens()} reads tried in 30 s, expected at least 2"):
        return
    pace = (time.monotonic() - started) / 2
    check(page_state(browser)["reading"], "waiting: the page stopped waiting by itself")
    browser.execute_script("document.getElementById('cancel').click();")
    state = wait_until(lambda: (lambda s: None if s["reading"] else s)(page_state(browser)), seconds=10)
    check(state and state["status"] == "已取消" and not state["error"],
          f"cancel: the page shows {state}, expected 已取消")
    # The read under way when the page cancelled may yet log its Open; none
    # may follow it. Three tries' time would have brought about three more.
    cancelled = service.opens()
    time.sleep(max(2.0, 3 * pace))
    after = service.opens()
    check(after <= cancelled + 1, f"cancel: {after - cancelled} reads tried after the cancel "
                                  f"(one every {pace:.1f} s before it)")
    service.set_control("card=resident fault=none")
    state = read_on_page(browser, page_url)
    check(state and state["fields"]["name"] == "李明轩", f"the read after a cancel shows {state}")


def test_refused_origin(browser, service, page_url):
    case("an origin not allowed")
    service.set_control("card=resident fault=none")
    service.clear_log()
    state = read_on_page(browser, page_url)
    check(state and state["error"] and "没有允许本网站" in state["status"] and "没有允许本网站" in state["service"],
          f"refused origin: the page shows {state}, expected the service's refusal, on reading and on opening")
    check(state and state["fields"]["name"] == "", f"refused origin: the page shows a card: {state}")
    check(service.opens() == 0, f"refused origin: {service.opens()} Open in the call log")


def test_forged_port_link(browser, service, page_url, forger):
    case("a crafted link names another local program's port")
    service.set_control("card=resident fault=none")
    state = read_on_page(browser, f"{page_url}?port={forger.port}")
    check(state and state["fields"]["name"] == "李明轩",
          f"?port=: the page shows {state and state['fields']['name']!r}, expected the service's card")
    check(not forger.requests, f"?port=: the other program got {forger.requests}")


def test_loopback_blocked(browser, service, page_url):
    case("an allowed origin whose loopback permission the user blocked")
    service.set_control("card=resident fault=none")
    service.clear_log()
    state = read_on_page(browser, page_url)
    check(state and state["error"] and "浏览器阻止了本网页" in state["status"],
          f"blocked: the page shows {state}, expected the browser's block, not a service that is not running")
    check(service.opens() == 0, f"blocked: {service.opens()} Open in the call log")


def test_no_loopback_permission(browser, service, page_url, origin):
    case("an allowed origin without the user's loopback permission")
    service.set_control("card=resident fault=none")
    service.clear_log()
    before = service.output_text()
    state = read_on_page(browser, page_url)
    # Headless Chromium answers the prompt it cannot show with a Block.
    check(state and state["error"] and "浏览器阻止了本网页" in state["status"] and state["fields"]["name"] == "",
          f"no permission: the page shows {state}, expected the browser's block")
    new_output = service.output_text()[len(before):]
    check(origin not in new_output, f"no permission: the service saw a request from {origin}: {new_output!r}")
    check(service.opens() == 0, f"no permission: {service.opens()} Open in the call log")


HOSTILE_PAGE = """<!DOCTYPE html>
<meta charset="utf-8">
<iframe name="sink"></iframe>
<form id="form" method="post" action="{service}/v1/read" target="sink"></form>
<script>
"use strict";
window.done = {{}};
const read = "{service}/v1/read";
const image = new Image();
image.onload = () => done.img = "load";
image.onerror = () => done.img = "error";
image.src = read;
const script = document.createElement("script");
script.onload = () => done.script = "load";
script.onerror = () => done.script = "error";
script.src = read;
document.head.append(script);
// A no-cors request drops the header it may not send, and gets an opaque answer.
fetch(read, {{method: "POST", mode: "no-cors", headers: {{"Lumvex-Client": "hostile"}},
             body: '{{"wait_seconds": 5}}'}})
  .then((answer) => done.fetch = answer.type, (error) => done.fetch = "error " + error);
document.querySelector("iframe").onload = () => done.form = "loaded";
document.getElementById("form").submit();
</script>
"""


def test_hostile_page(browser, service, url, where):
    case(f"a hostile page {where}: <img>, <script>, <form>, no-cors fetch")
    service.set_control("card=resident fault=none")
    service.clear_log()
    before = service.output_text()
    browser.get(url)
    done = wait_until(lambda: (lambda d: d if len(d) == 4 else None)(
        browser.execute_script("return window.done || {};")), seconds=30)
    check(done is not None, f"hostile page {where}: not every request ended: "
                            f"{browser.execute_script('return window.done || {};')}")
    if done:
        check(done["fetch"] == "opaque", f"hostile page {where}: the no-cors fetch ended {done['fetch']}, "
                                         "expected an opaque answer: the request reached the service")
    time.sleep(1)
    check(service.opens() == 0, f"hostile page {where}: {service.opens()} Open in the call log")
    # The service's log line of each: it saw them all and refused them.
    answers = re.findall(r" (GET|POST) /v1/read (\d{3}) ", service.output_text()[len(before):])
    check(len(answers) >= 4 and all(status in ("403", "405") for _, status in answers),
          f"hostile page {where}: the service answered {answers}, expected 4 refusals")
    check(wait_until(lambda: service.status()[0] == 200, seconds=10),
          f"hostile page {where}: the service no longer answers its status")


def page_with(page, old, new):
    """The page with one constant changed, as an integrator changes it: the
    text must be there exactly once."""
    if page.count(old) != 1:
        raise SystemExit(f"the page holds {old!r} {page.count(old)} times, expected once")
    return page.replace(old, new)


def run_chromium(folder, service, sites, url, forger):
    allowed, refused, unpermitted, blocked = sites
    browser = start_browser(os.path.join(folder, "chromium-profile"), [site.port for site in sites])
    try:
        for site in (allowed, refused):
            set_loopback(browser, site.origin)
        set_loopback(browser, blocked.origin, "denied")
        test_card_kinds(browser, service, url(allowed))
        test_failures(browser, service, url(allowed))
        test_no_photo(browser, service, url(allowed))
        test_wait_and_cancel(browser, service, url(allowed))
        test_wait_runs_out(browser, service, url(allowed, "short-wait.html"))
        test_forged_port_link(browser, service, url(allowed), forger)
        test_refused_origin(browser, service, url(refused))
        test_no_loopback_permission(browser, service, url(unpermitted), unpermitted.origin)
        test_loopback_blocked(browser, service, url(blocked))
        test_hostile_page(browser, service, url(allowed, "hostile.html"), "on the allowed origin")
        test_hostile_page(browser, service, url(refused, "hostile.html"), "on an origin not allowed")
        return f"Chromium {browser.capabilities.get('browserVersion')}"
    finally:
        browser.quit()


def run_firefox(folder, service, sites, url, forger):
    allowed, refused = sites[:2]
    browser = FirefoxBrowser(os.path.join(folder, "firefox-profile"), os.path.join(folder, "firefox.log"))
    try:
        test_refused_origin(browser, service, url(refused))
        test_card_kinds(browser, service, url(allowed))
        test_no_photo(browser, service, url(allowed))
        test_wait_and_cancel(browser, service, url(allowed))
        test_forged_port_link(browser, service, url(allowed), forger)
        return f"Firefox {browser.version}"
    finally:
        browser.quit()
        if failures:
            with open(os.path.join(folder, "firefox.log"), encoding="utf-8", errors="replace") as f:
                print(f"the Firefox driver's output:\n{f.read()}")


def main():
    args, rest = parse_program_args(__doc__, "--page", "--module")
    parser = argparse.ArgumentParser()
    parser.add_argument("--browser", choices=("chromium", "firefox", "both"), default="both")
    args.browser = parser.parse_args(rest).browser
    started = time.monotonic()

    service = Service(allow=(), port=free_port())
    port = service.port
    with open(args.page, "rb") as f:
        page = page_with(f.read(), b"const PORT = 47300;", f"const PORT = {port};".encode())
    with open(args.module, "rb") as f:
        module = f.read()
    service_origin = f"http://127.0.0.1:{port}"
    hostile = HOSTILE_PAGE.format(service=service_origin).encode()
    pages = {"/read-card.html": page, "/lumvex.js": module, "/hostile.html": hostile,
             "/short-wait.html": page_with(page, b"const WAIT_SECONDS = 30;", b"const WAIT_SECONDS = 2;")}
    sites = [Site(pages) for _ in range(4)]
    allowed, refused, unpermitted, blocked = sites
    forger = Forger()
    url = lambda site, name="read-card.html": f"{site.origin}/{name}"
    folder = tempfile.mkdtemp(prefix="lumvex-web-page.")
    for site in (allowed, unpermitted, blocked):
        service.args += ["--allow-origin", site.origin]
    ran = []
    try:
        service.start(wait=False)
        if not check(service.wait_listening(), f"the service did not start:\n{service.output_text()}"):
            return 1
        for name, run in (("chromium", run_chromium), ("firefox", run_firefox)):
            if args.browser in (name, "both"):
                print(f"=== {name}", flush=True)
                ran.append(run(folder, service, sites, url, forger))
    finally:
        service.close()
        for site in sites:
            site.close()
        forger.close()
        if failures:
            print(f"the service's output:\n{service.output_text()}")
        shutil.rmtree(folder, ignore_errors=True)

    print(f"{', '.join(ran)}: {len(failures)} failure(s) in {time.monotonic() - started:.0f} s")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
