import { QueryClient } from "@tanstack/react-query";

/**
 * The page's one query cache. It is built without options on purpose: its
 * defaults are the rules the page relies on (data out of date at once,
 * refetch on becoming visible or online, three retries after 1, 2 and 4 s,
 * unused entries dropped after five minutes).
 */
export const queryClient = new QueryClient();
