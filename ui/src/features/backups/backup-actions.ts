// What the Backups panel's buttons do: each logs its start, runs the backup
// operation, has the list loaded again, then logs and toasts its success. A
// failing step ends the action after its first line.
import { toast } from "sonner";

import {
  backupShowFile,
  backupsQueryKey,
  deleteBackup,
  restoreBackup,
} from "@/features/backups/backups";
import { addLog } from "@/features/logs/log-atom";
import { queryClient } from "@/lib/query-client";

export const noShowFileText = "No COGS file set. Select one and press Submit first.";

function reloadBackups(): void {
  void queryClient.invalidateQueries({ queryKey: backupsQueryKey });
}

// With no show file set nothing was done: say so rather than report a success.
function reportNoShowFile(): void {
  addLog(noShowFileText);
  toast(noShowFileText);
}

export async function backupNow(): Promise<void> {
  addLog("Creating backup of COGS file...");
  if (!(await backupShowFile())) return reportNoShowFile();
  reloadBackups();
  addLog("Backup created successfully");
  toast.success("Backup created successfully");
}

export async function restoreBackupEntry(name: string): Promise<void> {
  addLog(`Restoring backup ${name}...`);
  if (!(await restoreBackup(name))) return reportNoShowFile();
  reloadBackups();
  addLog(`Backup ${name} restored successfully`);
  toast.success("Backup restored successfully");
}

export async function deleteBackupEntry(name: string): Promise<void> {
  addLog(`Deleting backup ${name}...`);
  await deleteBackup(name);
  reloadBackups();
  addLog(`Backup ${name} deleted successfully`);
  toast.success("Backup deleted successfully");
}
