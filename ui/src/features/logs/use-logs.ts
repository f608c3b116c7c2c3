import { useAtomValue, useSetAtom } from "jotai";
import { useCallback } from "react";

import { logAtom, logStore } from "@/features/logs/log-atom";

export function useLogs() {
  const logs = useAtomValue(logAtom, { store: logStore });
  const setLogs = useSetAtom(logAtom, { store: logStore });

  const addLog = useCallback(
    (message: string) => {
      console.log("Adding log", message);
      // Append to the list as it is when the update applies, not as this
      // component last saw it, so quick successive adds are all kept.
      setLogs((current) => [...current, { time: new Date(), message }]);
    },
    [setLogs],
  );

  const clearLogs = useCallback(() => setLogs([]), [setLogs]);

  return { logs, addLog, clearLogs };
}
