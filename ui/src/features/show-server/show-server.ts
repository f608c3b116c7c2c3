// The page's one way to the show server: a check of the show file against
// the server, or a sync that writes the server's version into the show file.
// Both fail instead of resolving when the settings store, the sync's backup
// or reading the show file fails: then nothing has been sent or written.
// Callers turn the outcome into log lines and toasts.
import { invokeReadFile, invokeWriteFile } from "@/bridge/commands";
import { fetch, type HttpResponse } from "@/bridge/http";
import { backupShowFile } from "@/features/backups/backups";
import { getStoredText, loadSettingsStore } from "@/features/settings/settings-store";

export const checkPath = "/gamecontrol/cogs/check";
export const syncPath = "/gamecontrol/cogs/sync";
export const showServerPort = 8000;

export const notSetText = "COGS file or Quenby IP address not set";
export const writeFailedText = "ERROR: Unable to write to cogs file.";
export const connectionFailedText = "ERROR: Unable to connect to Quenby.";

/**
 * `result` true: the show is in step (check) or the server's version has been
 * written (sync); `data` is the server's whole parsed answer. `result` false:
 * `error` is one of the texts above or the server's `detail`, passed on
 * unchanged, so it need not be text when the server sends none.
 */
export type ShowServerOutcome = { result: true; data: unknown } | { result: false; error: unknown };

/** The server's URL for `path` (`checkPath` or `syncPath`); the address goes in as stored. */
export function showServerUrl(address: string, path: string): string {
  return `http://${address}:${showServerPort}${path}`;
}

/** The sync's write-back: `data` as JSON.stringify writes it with a two-space indent. */
export function serializeShow(data: unknown): string {
  return JSON.stringify(data, null, 2);
}

/** Checks the stored show file against the stored server. */
export async function checkShow(): Promise<ShowServerOutcome> {
  const stored = await storedShowAndServer();
  return stored ? exchangeShow(stored, checkPath) : { result: false, error: notSetText };
}

/**
 * Syncs the stored show file with the stored server: backs it up, then
 * writes the server's version over it.
 */
export async function syncShow(): Promise<ShowServerOutcome> {
  const stored = await storedShowAndServer();
  if (!stored) return { result: false, error: notSetText };
  await backupShowFile();
  const outcome = await exchangeShow(stored, syncPath);
  if (outcome.result && !(await writeSyncedShow(stored.showFile, outcome.data))) {
    return { result: false, error: writeFailedText };
  }
  return outcome;
}

type ShowAndServer = { showFile: string; address: string };

/** The stored show file and server address, read anew; none when either is not set. */
async function storedShowAndServer(): Promise<ShowAndServer | undefined> {
  const store = await loadSettingsStore();
  const showFile = await getStoredText(store, "cogs");
  const address = await getStoredText(store, "quenby");
  return showFile && address ? { showFile, address } : undefined;
}

/** What a check and a sync share: the show file's text posted to `path`, the answer as an outcome. */
async function exchangeShow(stored: ShowAndServer, path: string): Promise<ShowServerOutcome> {
  const show = await invokeReadFile(stored.showFile);
  let status: number;
  let answer: unknown;
  try {
    ({ status, answer } = await post(showServerUrl(stored.address, path), show));
  } catch {
    return { result: false, error: connectionFailedText };
  }
  if (status !== 200) return { result: false, error: memberOf(answer, "detail") };
  return { result: true, data: answer };
}

class NoAnswerError extends Error {}

/**
 * Posts the show and parses the answer. Fails when no answer came, when its
 * body is not JSON (an empty body too), or when an error answer is JSON null.
 */
async function post(url: string, show: string): Promise<{ status: number; answer: unknown }> {
  const response: HttpResponse = await fetch(url, { method: "POST", body: show });
  const answer = await response.json();
  if (response.status !== 200 && answer === null) throw new NoAnswerError();
  return { status: response.status, answer };
}

function memberOf(value: unknown, key: string): unknown {
  return typeof value === "object" && value !== null
    ? (value as Record<string, unknown>)[key]
    : undefined;
}

/** Writes the answer's `data` over the show file; false when there is none or the write fails. */
async function writeSyncedShow(showFile: string, answer: unknown): Promise<boolean> {
  if (typeof answer !== "object" || answer === null || !Object.hasOwn(answer, "data")) {
    console.error("The sync answer holds no data to write", answer);
    return false;
  }
  try {
    await invokeWriteFile(showFile, serializeShow((answer as { data: unknown }).data));
    return true;
  } catch (error) {
    console.error(error);
    return false;
  }
}

export type OutcomeKind =
  | { kind: "in-step" }
  | { kind: "plugin-error"; error: string }
  | { kind: "connection-failure"; error: string }
  | { kind: "other"; error: string };

/**
 * Which branch an outcome takes: in step, the plugin missing or out of date
 * (a `detail` beginning "Plugin Error"), the server out of reach, or any other
 * error (for a check: the show is out of step). An error answer without a
 * text `detail` counts as "other", with a text saying what came.
 */
export function classifyOutcome(outcome: ShowServerOutcome): OutcomeKind {
  if (outcome.result) return { kind: "in-step" };
  const error = errorText(outcome.error);
  if (error.startsWith("Plugin Error")) return { kind: "plugin-error", error };
  if (error === connectionFailedText) return { kind: "connection-failure", error };
  return { kind: "other", error };
}

function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error === undefined) return "Quenby answered with an error and no detail";
  return `Quenby answered with an error: ${JSON.stringify(error)}`;
}
