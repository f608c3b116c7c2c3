// The shell's path service: base directories and path arithmetic done the
// native way, so the page never splits paths itself.
import { z } from "zod";

import { invokeService } from "@/bridge/invoke-service";

/** Bases for relative paths; the shell knows only the application data directory. */
export const BaseDirectory = { AppLocalData: "AppLocalData" } as const;
export type BaseDirectory = (typeof BaseDirectory)[keyof typeof BaseDirectory];

/** The absolute path of a base directory, joined with `path` when given. */
export function resolveDirectory(directory: BaseDirectory, path?: string): Promise<string> {
  return invokeService("path", "resolve_directory", { directory, path }, z.string());
}

/** One path of the segments in order; "." parts are dropped and ".." resolved. */
export function join(...paths: string[]): Promise<string> {
  return invokeService("path", "join", { paths }, z.string());
}

/**
 * The extension of the file name, without its dot. Fails with "no extension"
 * when the name has no dot, or only a leading one.
 */
export function extname(path: string): Promise<string> {
  return invokeService("path", "extname", { path }, z.string());
}

/** The last path component, with `ext` removed from its end when it ends so. */
export function basename(path: string, ext?: string): Promise<string> {
  return invokeService("path", "basename", { path, ext }, z.string());
}
