import { useEffect, type ReactNode } from "react";

import {
  backgroundCheck,
  secondCheckDelayMs,
  startWatcher,
  stopShowFileWatcher,
  watchStartDelayMs,
} from "@/features/show-watcher/show-watcher";
import { runFlow } from "@/lib/run-flow";

/**
 * Keeps the operator told about the show in the background: a check at mount
 * and five minutes later, and, from one second after mount, a check on every
 * modification of the show file. Renders its children unchanged.
 */
export function ShowWatcherProvider({ children }: { children: ReactNode }) {
  useEffect(() => {
    const watchStart = setTimeout(() => runFlow(startWatcher), watchStartDelayMs);
    return () => {
      clearTimeout(watchStart);
      runFlow(stopShowFileWatcher);
    };
  }, []);

  useEffect(() => {
    runFlow(backgroundCheck);
    const secondCheck = setTimeout(() => runFlow(backgroundCheck), secondCheckDelayMs);
    return () => clearTimeout(secondCheck);
  }, []);

  return children;
}
