// Desktop notifications, so the operator hears of an out-of-sync show or an
// update also while the window is hidden in the tray. Each is paired with its
// caller's log line and toast and adds nothing else.
import * as notification from "@/bridge/notification";

export const notificationTitle = "Quenby Didorezur";
export const outOfSyncBody = "Show is out of sync with Quenby. Please sync now.";
export const pluginUpdateBody = "A new plugin update is available. Please update now.";
export const appUpdateBody = "A new update is available. Please update now.";

/**
 * True when notifications may be sent. A decided permission answers without
 * asking the service; otherwise the service is asked, and when it says no,
 * asked to request permission. A refusal is not remembered: every run asks again.
 */
export async function ensureNotificationPermission(): Promise<boolean> {
  const state = notification.permission();
  const granted =
    state === "default" ? await notification.isPermissionGranted() : state === "granted";
  if (granted) return true;
  return (await notification.requestPermission()) === "granted";
}

async function notifyWhenPermitted(body: string): Promise<void> {
  if (await ensureNotificationPermission()) {
    notification.notify({ title: notificationTitle, body });
  }
}

export function notifyOutOfSync(): Promise<void> {
  return notifyWhenPermitted(outOfSyncBody);
}

export function notifyPluginUpdate(): Promise<void> {
  return notifyWhenPermitted(pluginUpdateBody);
}

export function notifyAppUpdate(): Promise<void> {
  return notifyWhenPermitted(appUpdateBody);
}
