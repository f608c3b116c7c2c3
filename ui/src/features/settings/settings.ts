import { toast } from "sonner";

import * as autostart from "@/bridge/autostart";
import { openFile } from "@/bridge/open-dialog";
import type { Settings } from "@/features/settings/settings-schema";
import { getStoredText, loadSettingsStore } from "@/features/settings/settings-store";

/** The stored settings; autostart is the presence of the autostart entry. */
export async function readStoredSettings(): Promise<Settings> {
  const autostartEnabled = await autostart.isEnabled();
  const store = await loadSettingsStore();
  const quenby = await getStoredText(store, "quenby");
  const cogs = await getStoredText(store, "cogs");
  return { autostart: autostartEnabled, quenby, cogs };
}

/**
 * Stores the address and the show file, writes the store to its file, and
 * brings the autostart entry in line with the record (touching it only when
 * it differs). Fails with the first failing step's error, before the toast.
 */
export async function saveSettings(settings: Settings): Promise<void> {
  const store = await loadSettingsStore();
  await store.set("quenby", settings.quenby);
  await store.set("cogs", settings.cogs);
  await store.save();

  if ((await autostart.isEnabled()) !== settings.autostart) {
    console.log("Autostart setting changed, updating", settings.autostart);
    await (settings.autostart ? autostart.enable() : autostart.disable());
  }
  toast.success("Settings saved successfully");
}

/** The show file picked in the desktop's file chooser, or undefined on Cancel. */
export async function pickShowFile(): Promise<string | undefined> {
  const path = await openFile({
    title: "Select COGS project file",
    filters: [{ name: "COGS", extensions: ["cogs"] }],
    directory: false,
  });
  return path ?? undefined;
}
