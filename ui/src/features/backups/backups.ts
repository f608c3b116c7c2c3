// Time-stamped copies of the show file in "backups" in the application data
// directory. These operations report nothing to the operator (their callers
// log and toast) and write only console lines of their own. Nothing removes
// backups but the operator.
import { invokeReadFile, invokeWriteFile } from "@/bridge/commands";
import { type DirEntry, exists, mkdir, readDir, readTextFile, remove } from "@/bridge/files";
import { basename, BaseDirectory, extname, join, resolveDirectory } from "@/bridge/paths";
import { backupFileName } from "@/features/backups/backup-name";
import { storedShowFilePath } from "@/features/settings/settings-store";

export const backupsFolder = "backups";
export const backupsQueryKey = ["backups"] as const;

const appLocal = { baseDir: BaseDirectory.AppLocalData };

/**
 * Backs up the show file named in the settings. Resolves true once the
 * backup is written, false when no show file is set (nothing is touched).
 */
export async function backupShowFile(): Promise<boolean> {
  const showFile = await readStoredShowFile();
  if (!showFile) return false;
  console.log("Backup cogs file", showFile.content);
  await writeBackup(showFile.path, showFile.content);
  return true;
}

/** The show file named in the settings and its text; undefined when none is set. */
async function readStoredShowFile(): Promise<{ path: string; content: string } | undefined> {
  const path = await storedShowFilePath();
  if (!path) return undefined;
  console.log("Reading cogs file", path);
  return { path, content: await invokeReadFile(path) };
}

/** Writes one backup named after `showFile`; one of that name made earlier in the same second is replaced. */
export async function writeBackup(showFile: string, content: string): Promise<void> {
  const extension = await extname(showFile);
  const stem = await basename(showFile, `.${extension}`);
  const name = backupFileName({ stem, extension }, new Date());
  console.log("Backup name", name);
  await ensureBackupsDir();
  const path = await join(await resolveDirectory(BaseDirectory.AppLocalData), backupsFolder, name);
  console.log("Backup path", path);
  await invokeWriteFile(path, content);
}

/**
 * Backs up the show file as it is now, then writes the named backup over it.
 * Resolves false, touching nothing, when no show file is set.
 */
export async function restoreBackup(name: string): Promise<boolean> {
  const showFile = await readStoredShowFile();
  if (!showFile) return false;
  // Read the backup before the safety copy is written: a copy made in the
  // same second as that backup takes its name and would replace it.
  console.log("Reading backup file", name);
  const restored = await readTextFile(await join(backupsFolder, name), appLocal);
  console.log("Backup current cogs file first", showFile.content);
  await writeBackup(showFile.path, showFile.content);
  await invokeWriteFile(showFile.path, restored);
  return true;
}

export async function deleteBackup(name: string): Promise<void> {
  await ensureBackupsDir();
  await remove(await join(backupsFolder, name), appLocal);
}

/** The show-file backups now in the folder (regular files ending ".cogs"), in listing order. */
export async function listBackups(): Promise<DirEntry[]> {
  await ensureBackupsDir();
  const entries = await readDir(backupsFolder, appLocal);
  console.log("Entries", entries);
  const backups = entries.filter((entry) => entry.isFile && entry.name.endsWith(".cogs"));
  console.log("Backups", backups);
  return backups;
}

export async function ensureAppLocalDataDir(): Promise<void> {
  await ensureFolder("");
}

export async function ensureBackupsDir(): Promise<void> {
  await ensureAppLocalDataDir();
  await ensureFolder(backupsFolder);
}

// Creation is not recursive. Two operations may find the folder missing at
// once; the one whose creation then loses the race still has its folder.
async function ensureFolder(path: string): Promise<void> {
  if (await exists(path, appLocal)) return;
  try {
    await mkdir(path, appLocal);
  } catch (error) {
    if (!(await exists(path, appLocal))) throw error;
  }
}
