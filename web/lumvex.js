// Reads a Chinese identity document from a web page through Lumvex_Serve.exe,
// the card reader's service on the clerk's PC (http://127.0.0.1:47300).
// One plain ES module, no dependencies: import it, call readCard(), switch on
// the result's `outcome` and on a LumvexError's `code`.

export const DEFAULT_PORT = 47300;

// The longest wait the service accepts by default (its setting wait-max).
export const WAIT_MAX = 30;

// Read outcomes that resolve: the read ran and this is what it found.
const READ_OUTCOMES = new Set([
  "card_read",
  "no_card",
  "no_device",
  "library_not_found",
  "entry_points_missing",
]);

// The service's own ends of a read, by the outcome word its answer carries,
// and by status when a body carries none.
const SERVICE_FAILURES = {
  library_failed: 502,
  library_timed_out: 504,
  reader_not_started: 500,
};

export class LumvexError extends Error {
  /**
   * @param {string} code one of the codes in lumvex.d.ts
   * @param {string} message for a developer, in English
   * @param {object} [details] status, retryAfter, answer, permission, cause
   */
  constructor(code, message, details = {}) {
    super(message, details.cause === undefined ? undefined : { cause: details.cause });
    this.name = "LumvexError";
    this.code = code;
    this.status = details.status ?? null;
    this.retryAfter = details.retryAfter ?? null;
    this.answer = details.answer ?? null;
    this.permission = details.permission ?? null;
  }
}

function serviceUrl(port, path) {
  const number = port ?? DEFAULT_PORT;
  if (!Number.isInteger(number) || number < 1 || number > 65535)
    throw new RangeError(`port must be a whole number from 1 to 65535, not ${port}`);
  return `http://127.0.0.1:${number}${path}`;
}

// One signal for the request from the caller's and the caller's time-out,
// and a way to tell afterwards which of them ended it.
function callSignal(signal, timeout) {
  if (timeout !== undefined && !(Number.isFinite(timeout) && timeout > 0))
    throw new RangeError(`timeout must be a number of milliseconds over 0, not ${timeout}`);
  const controller = new AbortController();
  const state = { timedOut: false };
  const onAbort = () => controller.abort(signal.reason);
  if (signal) {
    if (signal.aborted)
      controller.abort(signal.reason);
    else
      signal.addEventListener("abort", onAbort, { once: true });
  }
  const timer = timeout === undefined ? null : setTimeout(() => {
    state.timedOut = true;
    controller.abort();
  }, timeout);
  state.signal = controller.signal;
  state.why = () => {
    if (signal?.aborted)
      return new LumvexError("aborted", "the caller aborted the call", { cause: signal.reason });
    if (state.timedOut)
      return new LumvexError("timeout", `no answer within the caller's ${timeout} ms`);
    return null;
  };
  state.end = () => {
    clearTimeout(timer);
    signal?.removeEventListener("abort", onAbort);
  };
  return state;
}

// The state of the browser's loopback permission (Local Network Access),
// where the browser says: "granted", "denied", "prompt", or null where it
// has no such permission or will not tell (Firefox, older Chrome). Chrome
// names it "loopback-network" since it split the permission by target;
// before, "local-network-access". An unknown name throws, so each is tried.
export async function loopbackPermission() {
  const permissions = globalThis.navigator?.permissions;
  if (!permissions?.query)
    return null;
  for (const name of ["loopback-network", "local-network-access"]) {
    try {
      return (await permissions.query({ name })).state;
    } catch {
      // Not a permission this browser knows: try the next name.
    }
  }
  return null;
}

// fetch() rejects alike when the service is not running, when the browser
// kept the page from loopback, and when the service refused this page's
// origin (its preflight answer carries no CORS header, so the browser hides
// it). The permission's state tells the second, on a secure (https) page
// only: an http page reads "denied" whatever happens (Chrome lets an http
// intranet page reach loopback all the same). A no-cors request, which can
// neither carry Lumvex-Client nor start a read, tells the third: it resolves
// (with an opaque answer) whenever the service answered at all.
async function whyUnreachable(port, signal, cause) {
  const permission = await loopbackPermission();
  if (permission === "denied" && globalThis.isSecureContext !== false)
    return new LumvexError("loopback_blocked",
                           "the browser keeps this page from the loopback address (Local Network Access denied)",
                           { permission, cause });
  try {
    await fetch(serviceUrl(port, "/v1/status"), { mode: "no-cors", cache: "no-store", signal });
    return new LumvexError("origin_not_allowed",
                           `the service does not allow ${globalThis.location?.origin ?? "this origin"}`,
                           { permission, cause });
  } catch (error) {
    if (signal.aborted)
      throw error;
    return new LumvexError("service_unreachable",
                           `no answer from ${serviceUrl(port, "")}: the service is not running, or the browser blocked the request`,
                           { permission, cause });
  }
}

function retryAfterSeconds(answer) {
  const value = answer.headers.get("Retry-After");
  return value !== null && /^[0-9]+$/.test(value) ? Number(value) : null;
}

function isObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

// The answer's body as JSON, or null when it is none: a refusal's body may
// be empty, and a body that is not JSON is judged by the caller.
async function jsonBody(answer) {
  const text = await answer.text();
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

// What a read's answer means, from its status and body.
function readResult(answer, body) {
  if (answer.status === 200) {
    if (!isObject(body) || !READ_OUTCOMES.has(body.outcome))
      throw new LumvexError("bad_answer", "the read's answer is not one the service gives", { status: 200, answer: body });
    const result = { outcome: body.outcome, answer: body };
    if (body.outcome === "card_read") {
      if (!isObject(body.fields))
        throw new LumvexError("bad_answer", "a card read without fields", { status: 200, answer: body });
      // A service from before schema_version 1 has no typed card: its
      // strings stay in answer.fields.
      result.card = isObject(body.card) ? body.card : null;
      result.photo = isObject(body.photo) ? body.photo : null;
    }
    if (body.outcome === "library_not_found")
      result.loadFailure = isObject(body.load_failure) ? body.load_failure : null;
    if (body.outcome === "entry_points_missing")
      result.missingEntryPoints = Array.isArray(body.missing_entry_points) ? body.missing_entry_points : [];
    return result;
  }
  throw serviceError(answer, body);
}

// The error for any answer but a read's 200.
function serviceError(answer, body) {
  const details = { status: answer.status, answer: body };
  const said = isObject(body) && typeof body.error === "string" ? `: ${body.error}` : "";
  if (answer.status === 409)
    return new LumvexError("busy", `the reader is busy${said}`, { ...details, retryAfter: retryAfterSeconds(answer) });
  const word = isObject(body) ? body.outcome : undefined;
  for (const [code, status] of Object.entries(SERVICE_FAILURES)) {
    if (word === code || (word === undefined && answer.status === status))
      return new LumvexError(code, `the service answered ${answer.status}${said}`, details);
  }
  if (answer.status >= 400 && answer.status < 500)
    return new LumvexError("refused", `the service refused the request (${answer.status})${said}`, details);
  return new LumvexError("bad_answer", `an answer the service does not give (${answer.status})`, details);
}

// One call to the service: the request, its answer's meaning, and every
// failure on the way turned into a LumvexError.
async function call(path, init, options, meaning) {
  const url = serviceUrl(options.port, path);
  const guard = callSignal(options.signal, options.timeout);
  try {
    const stopped = guard.why();
    if (stopped)
      throw stopped;
    let answer;
    try {
      answer = await fetch(url, { ...init, cache: "no-store", signal: guard.signal });
    } catch (error) {
      throw guard.why() ?? await whyUnreachable(options.port, guard.signal, error);
    }
    let body;
    try {
      body = await jsonBody(answer);
    } catch (error) {
      // The connection broke while the body came, or the caller stopped it.
      throw guard.why() ?? new LumvexError("service_unreachable", "the answer broke off", { status: answer.status, cause: error });
    }
    return await meaning(answer, body);
  } catch (error) {
    if (error instanceof LumvexError)
      throw error;
    throw guard.why() ?? error;
  } finally {
    guard.end();
  }
}

/**
 * Reads the card on the reader once, or waits up to `wait` seconds for one.
 * Resolves for every read that ran, whatever it found; rejects with a
 * LumvexError when no read ran or its end is the service's.
 */
export function readCard({ wait = 0, signal, timeout, port, client = "lumvex.js" } = {}) {
  if (!Number.isInteger(wait) || wait < 0 || wait > WAIT_MAX)
    return Promise.reject(new RangeError(`wait must be a whole number of seconds from 0 to ${WAIT_MAX}, not ${wait}`));
  return call("/v1/read", {
    method: "POST",
    // Not a header a page may send freely: the browser asks the service
    // first (a CORS preflight), and the service says yes only to the sites
    // its owner allowed. So no <img>, form or no-cors request of another
    // page can start a read.
    headers: { "Lumvex-Client": client },
    body: wait > 0 ? JSON.stringify({ wait_seconds: wait }) : undefined,
  }, { signal, timeout, port }, readResult);
}

/**
 * The service's state: whether it runs, which library it bound, whether a
 * read is running. Call it when the clerk logs in: the browser's loopback
 * prompt, if any, then comes before the first guest rather than during a
 * check-in.
 */
export function status({ signal, timeout, port, client = "lumvex.js" } = {}) {
  return call("/v1/status", {
    method: "GET",
    // The header a read carries, so that the status request takes a read's
    // path through the browser: the same preflight, the same permission.
    headers: { "Lumvex-Client": client },
  }, { signal, timeout, port }, (answer, body) => {
    if (answer.status !== 200)
      throw serviceError(answer, body);
    if (!isObject(body) || body.service !== "Lumvex_Serve" || typeof body.library_bound !== "boolean")
      throw new LumvexError("bad_answer", "the status answer is not one the service gives", { status: 200, answer: body });
    return body;
  });
}
