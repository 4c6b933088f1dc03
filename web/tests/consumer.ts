// A small page's use of lumvex.js, for tsc: it must compile against
// lumvex.d.ts with every outcome and every error code handled.
// Run: npx tsc -p web/tests

import { type Card, LumvexError, type LumvexErrorCode, readCard, type ReadResult, status } from "../lumvex.js";

function unreachable(value: never): never {
  throw new Error(`not handled: ${String(value)}`);
}

function guestForm(card: Card): Record<string, string> {
  return {
    name: card.english_name ? `${card.name} (${card.english_name})` : card.name,
    sex: card.sex ?? card.sex_code,
    birth: card.birth_date ?? "",
    until: card.long_term ? "long term" : (card.valid_until ?? ""),
    nationality: card.nationality ?? "",
    issued: card.issue_count === null ? "" : String(card.issue_count + 1),
  };
}

function said(result: ReadResult): string {
  switch (result.outcome) {
  case "card_read":
    if (result.photo?.status === "included")
      console.log(`data:${result.photo.media_type};base64,${result.photo.base64 ?? ""}`);
    return result.card ? JSON.stringify(guestForm(result.card)) : (result.answer.fields?.name ?? "");
  case "no_card":
  case "no_device":
    return result.outcome;
  case "library_not_found":
    return result.loadFailure?.cause ?? "unknown";
  case "entry_points_missing":
    return result.missingEntryPoints.join(", ");
  default:
    return unreachable(result);
  }
}

function advice(code: LumvexErrorCode, retryAfter: number | null): string {
  switch (code) {
  case "busy":
    return `again in ${retryAfter ?? 2} s`;
  case "service_unreachable":
  case "loopback_blocked":
  case "origin_not_allowed":
  case "refused":
  case "library_failed":
  case "library_timed_out":
  case "reader_not_started":
  case "bad_answer":
  case "aborted":
  case "timeout":
    return code;
  default:
    return unreachable(code);
  }
}

export async function checkIn(cancel: AbortSignal): Promise<string> {
  const service = await status({ timeout: 5000 });
  if (!service.library_bound || service.library.simulator)
    return `library: ${service.library.outcome}`;
  try {
    return said(await readCard({ wait: 30, signal: cancel, timeout: 40_000, port: 47300 }));
  } catch (error) {
    if (error instanceof LumvexError)
      return advice(error.code, error.retryAfter);
    throw error;
  }
}
