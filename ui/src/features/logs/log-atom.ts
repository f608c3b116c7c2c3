import { atom, getDefaultStore } from "jotai";

export type LogEntry = {
  /** When the entry was added, from the page's clock. */
  time: Date;
  message: string;
};

/** The page's one activity log, oldest entry first; lives until reload. */
export const logAtom = atom<LogEntry[]>([]);

/**
 * Every reader and writer goes through this store, so even a store provider
 * placed somewhere in the tree cannot give part of the page a log of its own.
 */
export const logStore = getDefaultStore();

/**
 * Appends one line, stamped with the current time, to the page's log. Flows
 * outside components call it directly; `useLogs` hands out the same function.
 */
export function addLog(message: string): void {
  console.log("Adding log", message);
  // Append to the list as it is when the update applies, not as a caller
  // last saw it, so quick successive adds are all kept.
  logStore.set(logAtom, (current) => [...current, { time: new Date(), message }]);
}
