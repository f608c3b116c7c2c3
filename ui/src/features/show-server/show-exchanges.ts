// How every check and sync begins, from the screen or in the background: the
// log line that opens it, the exchange with the server, and the branch its
// outcome takes; and how a check's branch is reported, with what the screen
// and the background do differently as arguments.
import { toast } from "sonner";

import { installPlugin } from "@/bridge/commands";
import { backupsQueryKey } from "@/features/backups/backups";
import { addLog } from "@/features/logs/log-atom";
import {
  checkShow,
  classifyOutcome,
  type OutcomeKind,
  syncShow,
} from "@/features/show-server/show-server";
import { queryClient } from "@/lib/query-client";
import { runFlow } from "@/lib/run-flow";

export const inSyncText = "Show is in sync with Quenby";

export async function checkWithQuenby(): Promise<OutcomeKind> {
  addLog("Checking with Quenby...");
  const outcome = await checkShow();
  console.log(outcome);
  return classifyOutcome(outcome);
}

export async function syncWithQuenby(): Promise<OutcomeKind> {
  addLog("Syncing with Quenby...");
  const outcome = await syncShow();
  // The sync made a backup whatever its outcome; show it in the list.
  void queryClient.invalidateQueries({ queryKey: backupsQueryKey });
  return classifyOutcome(outcome);
}

/** What a check's report on the screen and in the background do differently. */
export type CheckReport = {
  /** A show in step also gets the success toast, not only its log line. */
  inSyncToast: boolean;
  /** How long the "Show is out of sync" toast stands. */
  outOfSyncToastMs: number;
  /** What that toast's "Sync Now" runs. */
  syncNow: () => Promise<void>;
  /** The desktop notifications awaited after the plugin and out-of-sync toasts. */
  notifications?: { pluginUpdate: () => Promise<void>; outOfSync: () => Promise<void> };
  /**
   * A toast equal to one still standing takes its place, and its lifetime
   * starts again, rather than stand beside it. Checks that come at every
   * save of the show (the background's) then hold one toast of each kind,
   * however many there are, also while the window is hidden and no toast's
   * time runs.
   */
  replaceEqualToast?: boolean;
};

/** Logs a check's outcome; a toast offers what the operator has to do. */
export async function reportCheckOutcome(branch: OutcomeKind, report: CheckReport): Promise<void> {
  switch (branch.kind) {
    case "in-step":
      if (report.inSyncToast) reportInSync();
      else addLog(inSyncText);
      return;
    case "plugin-error":
      addLog(branch.error);
      offerPluginInstall("Plugin is out of date. Please update now.", "Update Plugin", report);
      await report.notifications?.pluginUpdate();
      return;
    case "connection-failure":
      addLog("Unable to connect to Quenby");
      return;
    case "other":
      addLog(branch.error);
      offerAction("Show is out of sync with Quenby.", "Sync Now", report.syncNow, {
        durationMs: report.outOfSyncToastMs,
        replace: report.replaceEqualToast,
      });
      await report.notifications?.outOfSync();
  }
}

/** A show in step, as the screen reports it: the log line and the success toast. */
export function reportInSync(): void {
  addLog(inSyncText);
  toast.success(inSyncText);
}

/** The toast's button installs at once: no confirmation, no backup, no log. */
export function offerPluginInstall(
  text: string,
  label: string,
  { replaceEqualToast }: Pick<CheckReport, "replaceEqualToast"> = {},
): void {
  offerAction(text, label, installPlugin, { durationMs: 10000, replace: replaceEqualToast });
}

/**
 * A toast whose button runs `action` (not awaited) and closes it. With
 * `replace`, the toast is known by its text and button, so that the toast
 * component puts it in the place of an equal one still standing.
 */
function offerAction(
  text: string,
  label: string,
  action: () => Promise<unknown>,
  { durationMs, replace = false }: { durationMs: number; replace?: boolean | undefined },
): void {
  const id = replace ? `${text}\n${label}` : undefined;
  toast(text, {
    id,
    action: { label, onClick: () => runFlow(action) },
    duration: id === undefined ? durationMs : lifetimeAnew(id, durationMs),
  });
}

/**
 * The toast component keeps what is left of a standing toast's time when the
 * toast is put anew in its place (that time has stopped while the page was
 * hidden), and sets it to the whole duration only when the duration changes.
 * So a replacement gives a duration 1 ms off the standing toast's.
 */
function lifetimeAnew(id: string, durationMs: number): number {
  const standing = toast.getToasts().find((shown) => shown.id === id);
  return standing && "duration" in standing && standing.duration === durationMs
    ? durationMs + 1
    : durationMs;
}
