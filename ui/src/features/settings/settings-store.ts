// The settings store "settings.json", shared by every feature that needs the
// show file or the server address. It is asked anew on every use, so values
// saved by the settings form count from the next use on.
import { z } from "zod";

import { Store } from "@/bridge/store";

export const settingsFile = "settings.json";

export type SettingKey = "quenby" | "cogs";

export function loadSettingsStore(): Promise<Store> {
  return Store.load(settingsFile, { autoSave: false });
}

/** The stored text under `key`, or the empty text when the key is absent. */
export async function getStoredText(store: Store, key: SettingKey): Promise<string> {
  return (await store.get(key, z.string())) ?? "";
}

/** The show file's path as stored now; the empty text when none is set. */
export async function storedShowFilePath(): Promise<string> {
  return getStoredText(await loadSettingsStore(), "cogs");
}
