// Login autostart: enabled exactly while the program's autostart entry exists.
import { z } from "zod";

import { invokeService } from "@/bridge/invoke-service";

export function isEnabled(): Promise<boolean> {
  return invokeService("autostart", "is_enabled", {}, z.boolean());
}

export async function enable(): Promise<void> {
  await invokeService("autostart", "enable", {}, z.null());
}

export async function disable(): Promise<void> {
  await invokeService("autostart", "disable", {}, z.null());
}
