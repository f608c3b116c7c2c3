// How every check and sync begins, from the screen or in the background: the
// log line that opens it, the exchange with the server, and the branch its
// outcome takes. Each caller adds its own report of that branch.
import { backupsQueryKey } from "@/features/backups/backups";
import { addLog } from "@/features/logs/log-atom";
import {
  checkShow,
  classifyOutcome,
  type OutcomeKind,
  syncShow,
} from "@/features/show-server/show-server";
import { queryClient } from "@/lib/query-client";

export const inSyncText = "Show is in sync with Quenby";

export async function checkWithQuenby(): Promise<OutcomeKind> {
  addLog("Checking with Quenby...");
  const outcome = await checkShow();
  console.log(outcome);
  return classifyOutcome(outcome);
}

export async function syncWithQuenby(): Promise<OutcomeKind> {
  addLog("Syncing with Quenby...");
  const outcome = await syncShow();
  // The sync made a backup whatever its outcome; show it in the list.
  void queryClient.invalidateQueries({ queryKey: backupsQueryKey });
  return classifyOutcome(outcome);
}
