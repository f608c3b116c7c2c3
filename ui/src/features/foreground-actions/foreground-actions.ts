// The actions the operator starts from the settings card: Submit, Check,
// Sync and Update Plugin, with their log lines and toasts. Each reads the
// stored settings anew; unsaved edits in the form do not count.
import { installPlugin } from "@/bridge/commands";
import { backupShowFile } from "@/features/backups/backups";
import { addLog } from "@/features/logs/log-atom";
import type { Settings } from "@/features/settings/settings-schema";
import { pickShowFile, saveSettings } from "@/features/settings/settings";
import {
  checkWithQuenby,
  offerPluginInstall,
  reportCheckOutcome,
  reportInSync,
  syncWithQuenby,
} from "@/features/show-server/show-exchanges";

/** Submit: store the validated settings, take them as the form's new start, then check. */
export async function onSubmit(
  settings: Settings,
  resetForm: (settings: Settings) => void,
): Promise<void> {
  await saveSettings(settings);
  resetForm(settings);
  addLog("Settings have been updated");
  await checkNow();
}

/** "Select COGS File": a picked path goes into the form; Cancel changes nothing. */
export async function selectShowFile(setShowFile: (path: string) => void): Promise<void> {
  const path = await pickShowFile();
  if (path !== undefined) setShowFile(path);
}

export async function checkNow(): Promise<void> {
  await reportCheckOutcome(await checkWithQuenby(), {
    inSyncToast: true,
    outOfSyncToastMs: 5000,
    syncNow,
  });
}

export async function syncNow(): Promise<void> {
  const branch = await syncWithQuenby();
  switch (branch.kind) {
    case "in-step":
      return reportInSync();
    case "plugin-error":
      addLog(branch.error);
      console.log(branch.error);
      return offerPluginInstall(
        "Plugin is out of date or not installed. Please install now.",
        "Install Plugin",
      );
    default:
      addLog(branch.error);
  }
}

/**
 * Update Plugin, once confirmed: back the show file up, then install. The
 * installation rewrites the show file, and the watcher's check reports it.
 */
export async function updatePlugin(): Promise<void> {
  await backupShowFile();
  await installPlugin();
}
