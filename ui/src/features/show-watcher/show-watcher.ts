// Background checks of the show: at start, five minutes later, and on every
// modification of the show file stored in the settings when the page
// started. Outcomes go to the log; when the operator has something to do, a
// toast offers the action and a desktop notification follows.
import { watch, type WatchEvent } from "@/bridge/files";
import { addLog } from "@/features/logs/log-atom";
import {
  ensureNotificationPermission,
  notifyOutOfSync,
  notifyPluginUpdate,
} from "@/features/notifications/notifications";
import { storedShowFilePath } from "@/features/settings/settings-store";
import {
  checkWithQuenby,
  inSyncText,
  reportCheckOutcome,
  syncWithQuenby,
} from "@/features/show-server/show-exchanges";
import { runFlow } from "@/lib/run-flow";

export const watchStartDelayMs = 1000;
export const secondCheckDelayMs = 300000;
export const backgroundToastDurationMs = 10000;

type Unwatch = () => Promise<void>;

/**
 * The page's one watch of the show file: off, being started, or active with
 * the function that ends it. Shared by every mount, so a page load never
 * runs two watches. A stop that comes while the watch is being started ends
 * it as soon as it is in place.
 */
type WatchSlot =
  | { state: "off" }
  | { state: "starting"; stopped: boolean }
  | { state: "active"; unwatch: Unwatch };

let showFileUnwatch: WatchSlot = { state: "off" };

/** Starts the watch of the stored show file, unless one runs or is being started. */
export async function startWatcher(): Promise<void> {
  // Asks the operator early, not with the first notification. A failure here
  // concerns notifications only; the watch starts all the same.
  await ensureNotificationPermission().catch((error: unknown) => console.error(error));
  if (showFileUnwatch.state !== "off") return;

  const starting: WatchSlot = { state: "starting", stopped: false };
  showFileUnwatch = starting;
  let unwatch: Unwatch;
  try {
    const showFile = await storedShowFilePath();
    console.log("Watching cogs file", showFile);
    if (!showFile) return;
    unwatch = await watch([showFile], { recursive: false }, (event) =>
      runFlow(() => onShowFileEvent(event)),
    );
  } finally {
    if (showFileUnwatch === starting) showFileUnwatch = { state: "off" };
  }
  if (starting.stopped) {
    runFlow(unwatch);
    return;
  }
  showFileUnwatch = { state: "active", unwatch };
  console.log("Watcher started");
}

/** Ends the active watch, if any; does not wait for the file service. */
export async function stopShowFileWatcher(): Promise<void> {
  console.log("Trying to stop watcher");
  console.log("unwatcher", showFileUnwatch);
  if (showFileUnwatch.state === "starting") {
    showFileUnwatch.stopped = true;
    showFileUnwatch = { state: "off" };
    return;
  }
  if (showFileUnwatch.state === "active") {
    runFlow(showFileUnwatch.unwatch);
    showFileUnwatch = { state: "off" };
    console.log("Watcher stopped");
  }
}

/** True only for a change of kind "modify"; every other kind, text or value is false. */
export function isModifyEvent(type: unknown): boolean {
  return typeof type === "object" && type !== null && Object.hasOwn(type, "modify");
}

/** Answers each modification of the show file with a check (never a sync). */
export async function onShowFileEvent(event: WatchEvent): Promise<void> {
  if (!isModifyEvent(event.type) || event.paths.length === 0) return;
  console.log(event);
  console.log("File modified event, syncing to Quenby");
  await backgroundCheck();
}

/** One check, reported in the log, and by toast and notification when there is something to do. */
export async function backgroundCheck(): Promise<void> {
  await reportCheckOutcome(await checkWithQuenby(), {
    inSyncToast: false,
    outOfSyncToastMs: backgroundToastDurationMs,
    syncNow: backgroundSync,
    notifications: { pluginUpdate: notifyPluginUpdate, outOfSync: notifyOutOfSync },
    replaceEqualToast: true,
  });
}

/** The toast's "Sync Now": one sync, reported in the log only. */
export async function backgroundSync(): Promise<void> {
  const branch = await syncWithQuenby();
  addLog(branch.kind === "in-step" ? inSyncText : branch.error);
}
