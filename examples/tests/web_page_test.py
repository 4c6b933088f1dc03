"""The example web page (examples/web/read-card.html) in a real headless
Chromium, against Lumvex_Serve.exe under Wine beside the simulated library.

The page is served from small static sites on 127.0.0.1 that Chromium is told
to treat as public, as a site on the Internet is: the service lets one of them
in, refuses another, and lets in a third whose loopback permission (Local
Network Access) is never granted. The simulator's call log says whether a
read started: an `Open` is the first command of every read. The service runs
as in its own tests, through tests/common/lumvex_harness.py.

Run with Debian's Python, which has Selenium: /usr/bin/python3."""

import http.server
import os
import re
import shutil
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

# What the dialog shows for each of the simulator's cards, and the photo's
# background colour (sim/SampleCards.cpp).
CARDS = [
    ("resident", {"name": "李明轩", "sex": "男", "nation": "汉", "birth": "1987 年 04 月 22 日",
                  "id_number": "110108198704220318", "validity": "2015.06.10 - 2035.06.10"},
     (0x6F, 0xA8, 0xDC)),
    ("fingerprint", {"name": "王秀兰", "sex": "女", "nation": "壮", "birth": "1958 年 09 月 12 日",
                     "id_number": "450103195809120025", "validity": "2016.03.01 - 长期"},
     (0xE0, 0x66, 0x66)),
    ("foreign", {"name": "郝诺拉", "sex": "女", "nation": "加拿大", "birth": "1985 年 03 月 14 日",
                 "id_number": "931124198503140024", "validity": "2023.06.01 - 2033.05.31"},
     (0x93, 0xC4, 0x7D)),
    ("permit", {"name": "陈嘉欣", "sex": "女", "nation": "", "birth": "1992 年 06 月 07 日",
                "id_number": "810000199206070349", "validity": "2024.09.15 - 2029.09.15"},
     (0xF6, 0xB2, 0x6B)),
]

# The page's messages for the failures the simulator can give: a library
# that crashes inside Read gets the service's error answer, not the reader's.
FAILURES = [
    ("nocard", "读卡失败！"),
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
    """A static site on 127.0.0.1: a fixed set of pages, nothing else."""

    def __init__(self, pages):
        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = pages.get(self.path.split("?")[0])
                self.send_response(200 if body is not None else 404)
                self.send_header("Content-Type", "text/html; charset=utf-8")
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


def grant_loopback(browser, origin):
    """What the user's "Allow" in Chrome's Local Network Access prompt gives."""
    browser.execute_cdp_cmd("Browser.setPermission", {
        "permission": {"name": "loopback-network"}, "setting": "granted", "origin": origin})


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
        return {
            reading: !document.getElementById('cancel').disabled,
            status: text('status'),
            error: document.getElementById('status').className === 'error',
            fields: Object.fromEntries(['name', 'sex', 'nation', 'birth', 'id_number', 'validity']
                                           .map((id) => [id, text(id)])),
            photo: photo.hidden ? null : {complete: photo.complete, width: photo.naturalWidth,
                                          height: photo.naturalHeight, corner: corner},
        };""")


def read_on_page(browser, url, wait=False):
    """Opens the page, presses the read button and returns what the page
    shows once the read has ended."""
    browser.get(url)
    browser.execute_script("document.getElementById('wait').checked = arguments[0];"
                           "document.getElementById('read').click();", wait)
    return wait_until(lambda: (lambda s: None if s["reading"] else s)(page_state(browser)))


def case(name):
    print(f"== {name}", flush=True)


def test_card_kinds(browser, service, page_url):
    for kind, expected, corner in CARDS:
        case(f"allowed origin reads the {kind} card")
        service.set_control(f"card={kind} fault=none")
        state = read_on_page(browser, page_url)
        check(state and not state["error"], f"{kind}: the page shows {state}")
        if not state:
            continue
        check(state["fields"] == expected, f"{kind}: fields {state['fields']}, expected {expected}")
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
    check(state and state["error"] and "拒绝" in state["status"],
          f"refused origin: the page shows {state}, expected the service's refusal")
    check(state and state["fields"]["name"] == "", f"refused origin: the page shows a card: {state}")
    check(service.opens() == 0, f"refused origin: {service.opens()} Open in the call log")


def test_no_loopback_permission(browser, service, page_url, origin):
    case("an allowed origin without the user's loopback permission")
    service.set_control("card=resident fault=none")
    service.clear_log()
    before = service.output_text()
    state = read_on_page(browser, page_url)
    check(state and state["error"] and state["fields"]["name"] == "",
          f"no permission: the page shows {state}, expected an error")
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


def main():
    args, _ = parse_program_args(__doc__, "--page")
    started = time.monotonic()

    with open(args.page, "rb") as f:
        page = f.read()
    service = Service(allow=(), port=free_port())
    port = service.port
    service_origin = f"http://127.0.0.1:{port}"
    hostile = HOSTILE_PAGE.format(service=service_origin).encode()
    pages = {"/read-card.html": page, "/hostile.html": hostile}
    allowed, refused, unpermitted = Site(pages), Site(pages), Site(pages)
    service.args += ["--allow-origin", allowed.origin, "--allow-origin", unpermitted.origin]
    folder = tempfile.mkdtemp(prefix="lumvex-web-page.")
    browser = None
    try:
        service.start(wait=False)
        browser = start_browser(os.path.join(folder, "profile"),
                                [allowed.port, refused.port, unpermitted.port])
        for site in (allowed, refused):
            grant_loopback(browser, site.origin)
        if not check(service.wait_listening(), f"the service did not start:\n{service.output_text()}"):
            return 1
        page_url = lambda site: f"{site.origin}/read-card.html?port={port}"

        test_card_kinds(browser, service, page_url(allowed))
        test_failures(browser, service, page_url(allowed))
        test_wait_and_cancel(browser, service, page_url(allowed))
        test_refused_origin(browser, service, page_url(refused))
        test_no_loopback_permission(browser, service, page_url(unpermitted), unpermitted.origin)
        test_hostile_page(browser, service, f"{allowed.origin}/hostile.html", "on the allowed origin")
        test_hostile_page(browser, service, f"{refused.origin}/hostile.html", "on an origin not allowed")
    finally:
        if browser:
            browser.quit()
        service.close()
        for site in (allowed, refused, unpermitted):
            site.close()
        if failures:
            print(f"the service's output:\n{service.output_text()}")
        shutil.rmtree(folder, ignore_errors=True)

    print(f"Chromium {browser.capabilities.get('browserVersion') if browser else '?'}: "
          f"{len(failures)} failure(s) in {time.monotonic() - started:.0f} s")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
