// lumvex.js against a fake fetch(): each answer or network failure the
// service and the browser can give, and what the module makes of it.
// Run: node --test web/tests/

import assert from "node:assert/strict";
import { afterEach, describe, it } from "node:test";

import { DEFAULT_PORT, LumvexError, loopbackPermission, readCard, status } from "../lumvex.js";

const READ_URL = `http://127.0.0.1:${DEFAULT_PORT}/v1/read`;
const STATUS_URL = `http://127.0.0.1:${DEFAULT_PORT}/v1/status`;

const CARD = {
  kind: "foreign_permanent_resident", name: "郝诺拉", english_name: "HALL NORA", sex: "female", sex_code: "2",
  ethnic_group: null, ethnic_group_code: null, nationality: "CAN", birth_date: "1985-03-14", address: null,
  id_number: "931124198503140024", issuing_authority: "国家移民管理局", valid_from: "2023-06-01",
  valid_until: "2033-05-31", long_term: false, pass_number: null, issue_count: null,
};
const PHOTO = { status: "included", media_type: "image/bmp", size: 3, base64: "Qk0A" };
const FIELDS = { name: "郝诺拉", id_number: "931124198503140024" };
const CARD_READ = { schema_version: 1, outcome: "card_read", exit_code: 0, kind: CARD.kind, fields: FIELDS, card: CARD, photo: PHOTO };
const LOAD_FAILURE = { cause: "not_64_bit", path: "Lumvex.dll", error: 193 };
const STATUS = {
  schema_version: 1, service: "Lumvex_Serve", version: "3.2.0", mode: "console", library_bound: true,
  library: { outcome: "library_bound", simulator: true }, read_running: false, reads_waiting: 0,
};

// What fetch() gives, by kind: an answer, or the TypeError a browser gives
// for every network failure (no listener, a refused preflight, a blocked
// loopback request) without saying which.
const json = (status, body, headers = {}) => () =>
  new Response(typeof body === "string" ? body : JSON.stringify(body),
               { status, headers: { "Content-Type": "application/json; charset=utf-8", ...headers } });
const empty = (status, headers = {}) => () => new Response(null, { status, headers });
const networkFailure = () => {
  throw new TypeError("Failed to fetch");
};
const opaque = () => new Response(null, { status: 200 });
// A body that breaks off after its first bytes, as when the service ends mid-answer.
const brokenBody = () =>
  new Response(new ReadableStream({
    start(controller) {
      controller.enqueue(new TextEncoder().encode('{"outcome": "card_'));
      controller.error(new TypeError("network error"));
    },
  }), { status: 200 });
// Never answers; ends with an AbortError when the request's signal fires, as fetch() does.
const hanging = (url, init) =>
  new Promise((_, reject) => {
    init.signal.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")), { once: true });
  });

let calls = [];

// Answers the calls in turn with the given handlers; a call beyond them fails the test.
function fakeFetch(...handlers) {
  calls = [];
  globalThis.fetch = async (url, init = {}) => {
    calls.push({ url, init });
    const handler = handlers[calls.length - 1];
    assert.ok(handler, `an unexpected call ${calls.length}: ${init.method ?? "GET"} ${url}`);
    return handler(url, init);
  };
}

// navigator.permissions as a browser gives it: a state per known name, a
// TypeError for a name it does not know.
function fakePermissions(states) {
  Object.defineProperty(globalThis, "navigator", {
    configurable: true,
    value: {
      permissions: {
        async query({ name }) {
          if (!(name in states))
            throw new TypeError(`'${name}' is not a valid value for enumeration PermissionName`);
          return { state: states[name] };
        },
      },
    },
  });
}

const originalFetch = globalThis.fetch;
const originalNavigator = Object.getOwnPropertyDescriptor(globalThis, "navigator");
afterEach(() => {
  globalThis.fetch = originalFetch;
  if (originalNavigator)
    Object.defineProperty(globalThis, "navigator", originalNavigator);
  else
    delete globalThis.navigator;
});

async function rejection(promise) {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  assert.fail("the call resolved; it should have rejected");
}

describe("readCard resolves for every read that ran", () => {
  const cases = [
    ["a card read", json(200, CARD_READ), { outcome: "card_read", card: CARD, photo: PHOTO, answer: CARD_READ }],
    ["a card read from a service without the typed card",
     json(200, { outcome: "card_read", exit_code: 0, fields: FIELDS, photo: { status: "missing" } }),
     { outcome: "card_read", card: null, photo: { status: "missing" },
       answer: { outcome: "card_read", exit_code: 0, fields: FIELDS, photo: { status: "missing" } } }],
    ["no card", json(200, { outcome: "no_card", exit_code: 4 }),
     { outcome: "no_card", answer: { outcome: "no_card", exit_code: 4 } }],
    ["no device", json(200, { outcome: "no_device", exit_code: 3 }),
     { outcome: "no_device", answer: { outcome: "no_device", exit_code: 3 } }],
    ["the library missing, and why", json(200, { outcome: "library_not_found", exit_code: 5, load_failure: LOAD_FAILURE }),
     { outcome: "library_not_found", loadFailure: LOAD_FAILURE,
       answer: { outcome: "library_not_found", exit_code: 5, load_failure: LOAD_FAILURE } }],
    ["entry points missing", json(200, { outcome: "entry_points_missing", exit_code: 6, missing_entry_points: ["GetName"] }),
     { outcome: "entry_points_missing", missingEntryPoints: ["GetName"],
       answer: { outcome: "entry_points_missing", exit_code: 6, missing_entry_points: ["GetName"] } }],
  ];
  for (const [name, answer, expected] of cases) {
    it(name, async () => {
      fakeFetch(answer);
      assert.deepEqual(await readCard(), expected);
      assert.equal(calls.length, 1);
    });
  }
});

describe("readCard rejects with a code for every other end", () => {
  // [case, fetch's answers in turn, permission states, code, more members of the error]
  const cases = [
    ["busy, with the service's Retry-After", [json(409, { error: "busy", outcome: "busy" }, { "Retry-After": "2" })], null,
     "busy", { status: 409, retryAfter: 2 }],
    ["busy without Retry-After", [empty(409)], null, "busy", { status: 409, retryAfter: null }],
    ["the library crashed", [json(502, { error: "crash", outcome: "library_failed" })], null, "library_failed", { status: 502 }],
    ["a 502 with no body", [empty(502)], null, "library_failed", { status: 502 }],
    ["the library hung", [json(504, { error: "hang", outcome: "library_timed_out" })], null, "library_timed_out", { status: 504 }],
    ["the console reader not started", [json(500, { error: "x", outcome: "reader_not_started" })], null,
     "reader_not_started", { status: 500 }],
    ["a wait over the service's wait-max", [json(400, { error: "wait_seconds over 10" })], null, "refused", { status: 400 }],
    ["a path the service does not know", [empty(404)], null, "refused", { status: 404 }],
    ["a status the service never gives", [empty(503)], null, "bad_answer", { status: 503 }],
    ["an outcome word the service never gives", [json(200, { outcome: "card_read_maybe" })], null, "bad_answer", { status: 200 }],
    ["a body that is not JSON", [json(200, "<html>")], null, "bad_answer", { status: 200 }],
    ["a JSON array", [json(200, [1])], null, "bad_answer", { status: 200 }],
    ["a card read without fields", [json(200, { outcome: "card_read" })], null, "bad_answer", { status: 200 }],
    ["an answer that breaks off", [brokenBody], null, "service_unreachable", { status: 200 }],
    ["nothing listening, the no-cors probe fails too", [networkFailure, networkFailure], { "loopback-network": "granted" },
     "service_unreachable", { permission: "granted" }],
    ["nothing listening, a browser without the permission", [networkFailure, networkFailure], null,
     "service_unreachable", { permission: null }],
    ["the preflight refused, the no-cors probe answered", [networkFailure, opaque], { "loopback-network": "prompt" },
     "origin_not_allowed", { permission: "prompt" }],
    ["the loopback permission denied (Chrome's new name)", [networkFailure], { "loopback-network": "denied" },
     "loopback_blocked", { permission: "denied" }],
    ["the loopback permission denied (Chrome's older name)", [networkFailure], { "local-network-access": "denied" },
     "loopback_blocked", { permission: "denied" }],
  ];
  it("an http page reads denied whatever happens: the probe decides", async () => {
    fakePermissions({ "loopback-network": "denied" });
    globalThis.isSecureContext = false;
    try {
      fakeFetch(networkFailure, networkFailure);
      const error = await rejection(readCard());
      assert.equal(error.code, "service_unreachable");
      assert.equal(error.permission, "denied");
      assert.equal(calls.length, 2, "calls made");
    } finally {
      delete globalThis.isSecureContext;
    }
  });

  for (const [name, answers, permissions, code, members] of cases) {
    it(name, async () => {
      if (permissions)
        fakePermissions(permissions);
      fakeFetch(...answers);
      const error = await rejection(readCard());
      assert.ok(error instanceof LumvexError, `${error}`);
      assert.equal(error.code, code, error.message);
      for (const [member, value] of Object.entries(members))
        assert.deepEqual(error[member], value, member);
      assert.equal(calls.length, answers.length, "calls made");
    });
  }

  it("probes with a no-cors status request, which can start no read", async () => {
    fakeFetch(networkFailure, opaque);
    await rejection(readCard());
    assert.equal(calls[1].url, STATUS_URL);
    assert.equal(calls[1].init.mode, "no-cors");
    assert.equal(calls[1].init.headers, undefined);
  });

  it("keeps the service's body on the error", async () => {
    fakeFetch(json(502, { error: "the library crashed", outcome: "library_failed" }));
    const error = await rejection(readCard());
    assert.deepEqual(error.answer, { error: "the library crashed", outcome: "library_failed" });
    assert.match(error.message, /the library crashed/);
  });
});

describe("the request a read sends", () => {
  const cases = [
    ["one try", {}, READ_URL, undefined],
    ["a wait", { wait: 30 }, READ_URL, '{"wait_seconds":30}'],
    ["another port", { port: 47555, wait: 1 }, "http://127.0.0.1:47555/v1/read", '{"wait_seconds":1}'],
  ];
  for (const [name, options, url, body] of cases) {
    it(name, async () => {
      fakeFetch(json(200, { outcome: "no_card", exit_code: 4 }));
      await readCard(options);
      assert.equal(calls[0].url, url);
      assert.equal(calls[0].init.method, "POST");
      assert.equal(calls[0].init.body, body);
      assert.equal(calls[0].init.cache, "no-store");
      assert.equal(calls[0].init.headers["Lumvex-Client"], "lumvex.js");
    });
  }

  it("names the client as asked", async () => {
    fakeFetch(json(200, { outcome: "no_card", exit_code: 4 }));
    await readCard({ client: "front desk" });
    assert.equal(calls[0].init.headers["Lumvex-Client"], "front desk");
  });

  const wrong = [
    ["a wait over 30", { wait: 31 }],
    ["a negative wait", { wait: -1 }],
    ["a wait in fractions", { wait: 1.5 }],
    ["a wait as text", { wait: "5" }],
    ["port 0", { port: 0 }],
    ["a port over 65535", { port: 65536 }],
    ["a port as text", { port: "47300" }],
    ["a time-out of 0", { timeout: 0 }],
  ];
  for (const [name, options] of wrong) {
    it(`refuses ${name} without a request`, async () => {
      fakeFetch();
      const error = await rejection(readCard(options));
      assert.ok(error instanceof RangeError, `${error}`);
      assert.equal(calls.length, 0);
    });
  }
});

describe("the caller ends the call", () => {
  it("an abort during the wait rejects with aborted and ends the request", async () => {
    fakeFetch(hanging);
    const controller = new AbortController();
    const read = readCard({ wait: 30, signal: controller.signal });
    await new Promise((resolve) => setTimeout(resolve, 10));
    controller.abort();
    const error = await rejection(read);
    assert.equal(error.code, "aborted");
    assert.ok(calls[0].init.signal.aborted, "the request's own signal ended the connection");
  });

  it("a signal aborted before the call sends nothing", async () => {
    fakeFetch();
    const error = await rejection(readCard({ signal: AbortSignal.abort() }));
    assert.equal(error.code, "aborted");
    assert.equal(calls.length, 0);
  });

  it("the caller's time-out rejects with timeout", async () => {
    fakeFetch(hanging);
    const started = Date.now();
    const error = await rejection(readCard({ wait: 30, timeout: 50 }));
    assert.equal(error.code, "timeout");
    assert.ok(Date.now() - started < 5000, "the time-out ended the call");
    assert.ok(calls[0].init.signal.aborted);
  });

  it("an abort during the probe is an abort, not an unreachable service", async () => {
    const controller = new AbortController();
    fakeFetch(networkFailure, (url, init) => {
      const answer = hanging(url, init);
      controller.abort();
      return answer;
    });
    const error = await rejection(readCard({ signal: controller.signal }));
    assert.equal(error.code, "aborted");
  });

  it("an abort after the answer changes nothing", async () => {
    const controller = new AbortController();
    fakeFetch(json(200, { outcome: "no_card", exit_code: 4 }));
    const result = await readCard({ signal: controller.signal, timeout: 1000 });
    controller.abort();
    assert.equal(result.outcome, "no_card");
  });
});

describe("status", () => {
  it("resolves with the status answer", async () => {
    fakeFetch(json(200, STATUS));
    assert.deepEqual(await status(), STATUS);
    assert.equal(calls[0].url, STATUS_URL);
    assert.equal(calls[0].init.method, "GET");
    assert.equal(calls[0].init.headers["Lumvex-Client"], "lumvex.js");
  });

  const cases = [
    ["not the service", [json(200, { service: "other" })], null, "bad_answer"],
    ["not JSON", [json(200, "ok")], null, "bad_answer"],
    ["refused", [json(403, { error: "origin" })], null, "refused"],
    ["the origin not allowed", [networkFailure, opaque], null, "origin_not_allowed"],
    ["not running", [networkFailure, networkFailure], null, "service_unreachable"],
    ["loopback blocked", [networkFailure], { "loopback-network": "denied" }, "loopback_blocked"],
  ];
  for (const [name, answers, permissions, code] of cases) {
    it(`rejects: ${name}`, async () => {
      if (permissions)
        fakePermissions(permissions);
      fakeFetch(...answers);
      assert.equal((await rejection(status())).code, code);
    });
  }
});

describe("loopbackPermission", () => {
  const cases = [
    ["no navigator", null, null],
    ["a browser that knows neither name", {}, null],
    ["Chrome's new name", { "loopback-network": "granted", "local-network-access": "denied" }, "granted"],
    ["Chrome's older name", { "local-network-access": "prompt" }, "prompt"],
  ];
  for (const [name, states, expected] of cases) {
    it(name, async () => {
      if (states)
        fakePermissions(states);
      assert.equal(await loopbackPermission(), expected);
    });
  }
});
