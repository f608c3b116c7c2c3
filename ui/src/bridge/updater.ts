// The updater service: reads the update manifest, and downloads, verifies
// and installs the package it names. The page never reads the manifest.
import { z } from "zod";

import { invokeService, openChannel } from "@/bridge/invoke-service";

const updateSchema = z.object({
  rid: z.number(),
  currentVersion: z.string(),
  version: z.string(),
  date: z.string().nullish(),
  body: z.string().nullish(),
  rawJson: z.unknown(),
});
/** A newer version on offer; `rid` is its handle for the download. */
export type Update = z.infer<typeof updateSchema>;

export const downloadEventSchema = z.discriminatedUnion("event", [
  z.object({
    event: z.literal("Started"),
    data: z.object({ contentLength: z.number().nullish() }),
  }),
  z.object({ event: z.literal("Progress"), data: z.object({ chunkLength: z.number() }) }),
  z.object({ event: z.literal("Finished"), data: z.unknown().optional() }),
]);
export type DownloadEvent = z.infer<typeof downloadEventSchema>;

/** The update on offer, or null when no version newer than the running one is offered. */
export function check(): Promise<Update | null> {
  return invokeService("updater", "check", {}, updateSchema.nullable());
}

/**
 * Downloads the offered package, reporting progress to `onEvent` in order,
 * verifies its signature and installs it. Resolves once installed; fails
 * when any step fails, and the running version then stays in place.
 */
export async function downloadAndInstall(
  update: Update,
  onEvent: (event: DownloadEvent) => void,
): Promise<void> {
  const events = openChannel(downloadEventSchema, onEvent);
  try {
    await invokeService(
      "updater",
      "download_and_install",
      { rid: update.rid, onEvent: events },
      z.null(),
    );
  } finally {
    events.close();
  }
}
