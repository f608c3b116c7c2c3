import { atom, getDefaultStore } from "jotai";

export type LogEntry = {
  /** When the entry was added, from the page's clock. */
  time: Date;
  message: string;
};

/**
 * The log's entries, oldest first: the first `length` of `entries`. The log
 * only grows at its end or starts anew, so an entry is added to the array
 * that earlier states share, and the new state is that array with a length
 * one more: an entry costs the same however long the log has grown.
 */
export type LogList = { readonly entries: readonly LogEntry[]; readonly length: number };

export const emptyLog = (): LogList => ({ entries: [], length: 0 });

/** The entries of a state of the log, oldest first. */
export const logEntries = (list: LogList): LogEntry[] => list.entries.slice(0, list.length);

/** The page's one activity log, oldest entry first; lives until reload. */
export const logAtom = atom<LogList>(emptyLog());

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
  logStore.set(logAtom, (current) => {
    const entries = current.entries as LogEntry[];
    entries.push({ time: new Date(), message });
    return { entries, length: entries.length };
  });
}
