// The actions the operator starts from the settings card: Submit, Check,
// Sync and Update Plugin, with their log lines and toasts. Each reads the
// stored settings anew; unsaved edits in the form do not count.
import { toast } from "sonner";

import { installPlugin } from "@/bridge/commands";
import { backupShowFile } from "@/features/backups/backups";
import { addLog } from "@/features/logs/log-atom";
import type { Settings } from "@/features/settings/settings-schema";
import { pickShowFile, saveSettings } from "@/features/settings/settings";
import { checkWithQuenby, inSyncText, syncWithQuenby } from "@/features/show-server/show-exchanges";
import { runFlow } from "@/lib/run-flow";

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
  const branch = await checkWithQuenby();
  switch (branch.kind) {
    case "in-step":
      return reportInSync();
    case "plugin-error":
      addLog(branch.error);
      return offerPluginInstall("Plugin is out of date. Please update now.", "Update Plugin");
    case "connection-failure":
      return addLog("Unable to connect to Quenby");
    case "other":
      addLog(branch.error);
      toast("Show is out of sync with Quenby.", {
        action: { label: "Sync Now", onClick: () => runFlow(syncNow) },
        duration: 5000,
      });
  }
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

function reportInSync(): void {
  addLog(inSyncText);
  toast.success(inSyncText);
}

// The toast's button installs at once: no confirmation, no backup, no log.
function offerPluginInstall(text: string, label: string): void {
  toast(text, { action: { label, onClick: () => runFlow(installPlugin) }, duration: 10000 });
}

/**
 * Update Plugin, once confirmed: back the show file up, then install. The
 * installation rewrites the show file, and the watcher's check reports it.
 */
export async function updatePlugin(): Promise<void> {
  await backupShowFile();
  await installPlugin();
}
