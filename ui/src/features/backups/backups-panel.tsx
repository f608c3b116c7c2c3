import { useQuery } from "@tanstack/react-query";
import { ArrowUpIcon, RefreshCwIcon, SaveIcon, Trash2Icon } from "lucide-react";

import { ConfirmDialog } from "@/components/confirm-dialog";
import { Button } from "@/components/ui/button";
import type { DirEntry } from "@/bridge/files";
import {
  backupNow,
  deleteBackupEntry,
  restoreBackupEntry,
} from "@/features/backups/backup-actions";
import { backupsQueryKey, listBackups } from "@/features/backups/backups";
import { runFlow } from "@/lib/run-flow";

/**
 * The "Backups" block. It shows nothing until a list has loaded once; after
 * that a reload keeps the last list on screen until the new one arrives.
 */
export function BackupsPanel() {
  const { data: backups, refetch } = useQuery({
    queryKey: backupsQueryKey,
    queryFn: listBackups,
  });
  if (backups === undefined) return null;

  return (
    <section className="rounded-lg border bg-background py-4 text-foreground">
      <div className="flex flex-col gap-2 border-b px-4 pb-4">
        <div className="flex w-full items-center justify-between">
          <h2 className="text-xl font-bold">Backups</h2>
          <div className="flex gap-2">
            <Button variant="outline" onClick={() => void refetch()}>
              <RefreshCwIcon className="size-4" />
              Refresh
            </Button>
            <Button variant="outline" onClick={() => runFlow(backupNow)}>
              <SaveIcon className="size-4" />
              Backup Now
            </Button>
          </div>
        </div>
        <p className="text-sm text-muted-foreground">
          Backups are stored locally on this device. Backups are created automatically when we make
          any changes. You may restore from a backup ay any time.
        </p>
      </div>
      <div className="flex min-h-24 flex-col gap-2 p-4 text-sm">
        {backups.length === 0 ? (
          <p className="text-muted-foreground">Backups empty</p>
        ) : (
          backups.map((backup) => <BackupRow key={backup.name} backup={backup} />)
        )}
      </div>
    </section>
  );
}

function BackupRow({ backup: { name } }: { backup: DirEntry }) {
  return (
    <div className="flex w-full items-center justify-between gap-2">
      <span className="min-w-0 wrap-anywhere text-muted-foreground">{name}</span>
      <div className="flex shrink-0 gap-2">
        <ConfirmDialog
          title="Restore backup"
          description={`Are you sure you want to restore from this backup? ${name}. Ensure COGS is not running before restoring.`}
          onConfirm={() => runFlow(() => restoreBackupEntry(name))}
        >
          <Button variant="outline">
            <ArrowUpIcon className="size-4" />
            Restore
          </Button>
        </ConfirmDialog>
        <ConfirmDialog
          title="Delete backup"
          description={`Are you sure you want to delete this backup? ${name}`}
          onConfirm={() => runFlow(() => deleteBackupEntry(name))}
        >
          <Button variant="outline">
            <Trash2Icon className="size-4" />
            Delete
          </Button>
        </ConfirmDialog>
      </div>
    </div>
  );
}
