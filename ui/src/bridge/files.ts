// The shell's file service. Every path is checked against the file-system
// scope before anything touches the disk; a relative path is taken from the
// base directory given in the options.
import { z } from "zod";

import type { BridgeChannel } from "@/bridge/invoke";
import { invokeService, openChannel } from "@/bridge/invoke-service";
import type { BaseDirectory } from "@/bridge/paths";

export type FileOptions = { baseDir?: BaseDirectory };

export const dirEntrySchema = z.object({
  name: z.string(),
  isDirectory: z.boolean(),
  isFile: z.boolean(),
  isSymlink: z.boolean(),
});
export type DirEntry = z.infer<typeof dirEntrySchema>;

export function exists(path: string, options: FileOptions = {}): Promise<boolean> {
  return invokeService("fs", "exists", { path, options }, z.boolean());
}

export async function mkdir(
  path: string,
  options: FileOptions & { recursive?: boolean } = {},
): Promise<void> {
  await invokeService("fs", "mkdir", { path, options }, z.null());
}

/** The folder's entries in the order the system lists them. */
export function readDir(path: string, options: FileOptions = {}): Promise<DirEntry[]> {
  return invokeService("fs", "read_dir", { path, options }, z.array(dirEntrySchema));
}

/** The file's text; invalid UTF-8 sequences become the replacement character. */
export function readTextFile(path: string, options: FileOptions = {}): Promise<string> {
  return invokeService("fs", "read_text_file", { path, options }, z.string());
}

export async function remove(
  path: string,
  options: FileOptions & { recursive?: boolean } = {},
): Promise<void> {
  await invokeService("fs", "remove", { path, options }, z.null());
}

const watchKindSchema = z.object({ kind: z.string(), mode: z.string().optional() });

export const watchEventSchema = z.object({
  type: z.union([
    z.literal("any"),
    z.literal("other"),
    z.object({ access: watchKindSchema }),
    z.object({ create: watchKindSchema }),
    z.object({ modify: watchKindSchema }),
    z.object({ remove: watchKindSchema }),
  ]),
  paths: z.array(z.string()),
  attrs: z.record(z.string(), z.unknown()),
});
export type WatchEvent = z.infer<typeof watchEventSchema>;

export type WatchOptions = FileOptions & { recursive: boolean; delayMs?: number };

/**
 * Watches the paths and hands every change to `onEvent`, in order. Resolves,
 * once the watch is in place, with the function that ends it.
 */
export async function watch(
  paths: string[],
  options: WatchOptions,
  onEvent: (event: WatchEvent) => void,
): Promise<() => Promise<void>> {
  const events: BridgeChannel = openChannel(watchEventSchema, onEvent);
  let rid: number;
  try {
    rid = await invokeService("fs", "watch", { paths, options, onEvent: events }, z.number());
  } catch (error) {
    events.close();
    throw error;
  }
  return async () => {
    events.close();
    await invokeService("fs", "unwatch", { rid }, z.null());
  };
}
