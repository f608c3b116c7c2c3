import { format } from "date-fns";

/** The show file's name split as the path service splits it. */
export type ShowFileName = { stem: string; extension: string };

/**
 * A backup's file name: the stem, "-", the local time to the second, "." and
 * the extension. Two backups of one show file in the same second share it.
 */
export function backupFileName({ stem, extension }: ShowFileName, time: Date): string {
  return `${stem}-${format(time, "yyyy-MM-dd-HH-mm-ss")}.${extension}`;
}
