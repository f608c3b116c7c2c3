import { useAtomValue, useSetAtom } from "jotai";
import { useCallback } from "react";

import { addLog, emptyLog, logAtom, logStore } from "@/features/logs/log-atom";

export function useLogs() {
  const logs = useAtomValue(logAtom, { store: logStore });
  const setLogs = useSetAtom(logAtom, { store: logStore });
  const clearLogs = useCallback(() => setLogs(emptyLog()), [setLogs]);
  return { logs, addLog, clearLogs };
}
