// The offer of a newer version of the program: a check that logs, toasts and
// notifies, and the install the offer's "Update" button starts. Nothing is
// installed without that press.
import { toast } from "sonner";

import { restart } from "@/bridge/process";
import * as updater from "@/bridge/updater";
import { addLog } from "@/features/logs/log-atom";
import { notifyAppUpdate } from "@/features/notifications/notifications";
import { runFlow } from "@/lib/run-flow";

export const secondUpdateCheckDelayMs = 300000;
export const updateOfferDurationMs = 300000;

/** One check with the offer. A failed check is not reported. */
export async function checkForUpdate(): Promise<void> {
  const update = await updater.check();
  if (!update) return;
  addLog("A new update is available");
  toast("A new update is available.", {
    action: { label: "Update", onClick: () => runFlow(installUpdate) },
    duration: updateOfferDurationMs,
  });
  await notifyAppUpdate();
}

/**
 * Checks again (the pressed offer may be stale), then downloads, verifies and
 * installs the update and restarts the program. A failure ends it silently
 * after the lines logged so far, with the running version left in place.
 */
export async function installUpdate(): Promise<void> {
  const update = await updater.check();
  if (!update) return;

  let downloaded = 0;
  let total = 0;
  await updater.downloadAndInstall(update, (event) => {
    switch (event.event) {
      case "Started":
        total = event.data.contentLength ?? 0;
        addLog("Downloading update...");
        return;
      case "Progress":
        downloaded += event.data.chunkLength;
        console.log(`downloaded ${downloaded} from ${total}`);
        return;
      case "Finished":
        addLog("Download finished. Installing...");
        return;
    }
  });
  addLog("Update installed successfully, relaunching...");
  await restart();
}
