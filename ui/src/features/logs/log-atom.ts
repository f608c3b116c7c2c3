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
