// Declarations of lumvex.js: the card reader's loopback service from a web page.

export declare const DEFAULT_PORT: 47300;
export declare const WAIT_MAX: 30;

export type CardKind =
  | "resident_id"
  | "resident_id_fingerprint"
  | "foreign_permanent_resident"
  | "hmt_residence_permit";

/** The card's typed values (the answer's `card`); null where the kind has none. */
export interface Card {
  kind: CardKind;
  /** The Chinese name. */
  name: string;
  /** Foreigner's card only. */
  english_name: string | null;
  /** Code 1, 2, 0, 9; null for any other code. */
  sex: "male" | "female" | "unknown" | "unstated" | null;
  /** The card's code, as in fields.sex_code. */
  sex_code: string;
  /** Resident cards: the ethnic group's text (fields.nation). */
  ethnic_group: string | null;
  /** Resident cards: fields.nation_code. */
  ethnic_group_code: string | null;
  /** Foreigner's card: the ISO 3166-1 alpha-3 code the card carries ("CAN"). */
  nationality: string | null;
  /** YYYY-MM-DD; null when the card's text is no valid calendar date. */
  birth_date: string | null;
  address: string | null;
  id_number: string;
  issuing_authority: string | null;
  /** YYYY-MM-DD. */
  valid_from: string | null;
  /** YYYY-MM-DD; null when long-term, or when the text is no date. */
  valid_until: string | null;
  /** valid_until is the long-term mark (长期). */
  long_term: boolean;
  /** Residence permit only. */
  pass_number: string | null;
  /** Residence permit only; null when not a plain number. */
  issue_count: number | null;
}

export type PhotoStatus =
  | "included"
  | "written"
  | "not_written"
  | "omitted"
  | "missing"
  | "stale"
  | "too_large"
  | "unreadable"
  | "refused";

export interface Photo {
  status: PhotoStatus;
  /** "image/bmp" whenever the photo carries bytes. */
  media_type?: "image/bmp";
  size?: number;
  /** The photo's bytes, with status "included". */
  base64?: string;
  /** With status "refused": a word saying why. */
  reason?: string;
  [member: string]: unknown;
}

export interface LoadFailure {
  cause: "absent" | "not_64_bit" | "dependency_missing" | "other" | string;
  /** The file's name (the service gives no folder). */
  path: string;
  error: number;
}

/** The console reader's JSON as the service relays it; every member it has. */
export interface ReadAnswer {
  schema_version?: number;
  outcome: ReadOutcome;
  exit_code: number;
  kind?: CardKind;
  /** The card's texts under stable English names, as the library gave them. */
  fields?: Record<string, string>;
  /** The birth date, validity and card info as the dialog shows them. */
  texts?: { birth: string; validity: string; card_info: string; dump?: string };
  card?: Card;
  photo?: Photo;
  load_failure?: LoadFailure;
  missing_entry_points?: string[];
  [member: string]: unknown;
}

export type ReadOutcome = "card_read" | "no_card" | "no_device" | "library_not_found" | "entry_points_missing";

export type ReadResult =
  | {
      outcome: "card_read";
      /** Null only from a service older than schema_version 1; answer.fields then holds the strings. */
      card: Card | null;
      photo: Photo | null;
      answer: ReadAnswer;
    }
  | { outcome: "no_card"; answer: ReadAnswer }
  | { outcome: "no_device"; answer: ReadAnswer }
  | { outcome: "library_not_found"; loadFailure: LoadFailure | null; answer: ReadAnswer }
  | { outcome: "entry_points_missing"; missingEntryPoints: string[]; answer: ReadAnswer };

/** The answer of GET /v1/status. */
export interface StatusAnswer {
  schema_version?: 1;
  service: "Lumvex_Serve";
  /** The service's program version, "3.2.0". */
  version: string;
  mode?: "service" | "logon" | "console";
  library_bound: boolean;
  /** What Lumvex_Read.exe --check-library found, paths cut to file names. */
  library: {
    outcome: "library_bound" | "library_not_found" | "entry_points_missing" | string;
    simulator?: boolean;
    load_failure?: LoadFailure;
    missing_entry_points?: string[];
    [member: string]: unknown;
  };
  read_running: boolean;
  reads_waiting: number;
  [member: string]: unknown;
}

/** The browser's loopback permission (Local Network Access), where it tells it. */
export type LoopbackPermission = "granted" | "denied" | "prompt";

export type LumvexErrorCode =
  /** Nothing answers on the port: the service is not running (or another port). */
  | "service_unreachable"
  /** The browser keeps this page from the loopback address: Local Network Access denied (told on https pages only). */
  | "loopback_blocked"
  /** The service runs but does not allow this page's origin (allow-origin). */
  | "origin_not_allowed"
  /** The reader is busy and the queue full; retryAfter says when to try again. */
  | "busy"
  /** The service refused the request (400, 403, 404, 405, 413, 431): see status and answer. */
  | "refused"
  /** The library crashed inside the read, or the console reader failed (502). */
  | "library_failed"
  /** The library did not return within the service's library-timeout (504). */
  | "library_timed_out"
  /** The service could not start Lumvex_Read.exe (500). */
  | "reader_not_started"
  /** An answer the service does not give. */
  | "bad_answer"
  /** The caller's signal aborted the call. */
  | "aborted"
  /** The caller's timeout ran out. */
  | "timeout";

export declare class LumvexError extends Error {
  constructor(
    code: LumvexErrorCode,
    message: string,
    details?: { status?: number; retryAfter?: number; answer?: unknown; permission?: LoopbackPermission | null; cause?: unknown },
  );
  readonly name: "LumvexError";
  readonly code: LumvexErrorCode;
  /** The HTTP status, when the service answered. */
  readonly status: number | null;
  /** Seconds, from the busy answer's Retry-After. */
  readonly retryAfter: number | null;
  /** The service's JSON body, when it had one. */
  readonly answer: unknown;
  /** The loopback permission's state where the browser told it, for the three network codes. */
  readonly permission: LoopbackPermission | null;
}

export interface CallOptions {
  /** Aborts the call: rejects with code "aborted", and the service stops its wait. */
  signal?: AbortSignal;
  /** Milliseconds for the whole call, wait included; none by default. Rejects with code "timeout". */
  timeout?: number;
  /** The service's port; 47300 by default. */
  port?: number;
  /** The Lumvex-Client header's value; "lumvex.js" by default. */
  client?: string;
}

export interface ReadOptions extends CallOptions {
  /** Seconds to wait for a card to be placed, 0 to 30; 0 (one try) by default. */
  wait?: number;
}

export declare function readCard(options?: ReadOptions): Promise<ReadResult>;
export declare function status(options?: CallOptions): Promise<StatusAnswer>;
export declare function loopbackPermission(): Promise<LoopbackPermission | null>;
