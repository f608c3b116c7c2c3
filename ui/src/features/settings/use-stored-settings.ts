import { useEffect, useState } from "react";

import type { Settings } from "@/features/settings/settings-schema";
import { readStoredSettings } from "@/features/settings/settings";

/**
 * The stored settings, read once when the screen first shows; undefined
 * while loading, and for good when reading failed (the error goes to the
 * console and the form keeps its defaults).
 */
export function useStoredSettings(): Settings | undefined {
  const [stored, setStored] = useState<Settings>();
  useEffect(() => {
    let mounted = true;
    readStoredSettings().then(
      (settings) => mounted && setStored(settings),
      (error: unknown) => console.error(error),
    );
    return () => {
      mounted = false;
    };
  }, []);
  return stored;
}
