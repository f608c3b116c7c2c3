// The desktop's native file chooser. A picked path is also admitted to the
// file-system scope, and stays admitted across restarts.
import { z } from "zod";

import { invokeService } from "@/bridge/invoke-service";

export type DialogFilter = { name: string; extensions: string[] };

export type OpenDialogOptions = {
  title?: string;
  filters?: DialogFilter[];
  directory?: boolean;
  defaultPath?: string;
};

/** The picked path, or null when the operator cancelled. */
export function openFile(options: OpenDialogOptions = {}): Promise<string | null> {
  return invokeService(
    "dialog",
    "open",
    { options: { ...options, multiple: false } },
    z.string().nullable(),
  );
}
