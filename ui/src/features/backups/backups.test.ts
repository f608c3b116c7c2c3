import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { backupFileName } from "@/features/backups/backup-name";
import {
  backupShowFile,
  deleteBackup,
  listBackups,
  restoreBackup,
} from "@/features/backups/backups";
import { FakeDesktop, appDataDir, backupsDir } from "@/test/fake-desktop";
import { quietConsole, resetPage } from "@/test/page";

let desktop: FakeDesktop;

function useShowFile(path: string, content = '{"show":1}') {
  desktop.putFile(path, content);
  desktop.settings = { cogs: path, quenby: "10.0.0.1" };
}

const at = (second: number) => new Date(2025, 2, 7, 14, 3, second);

beforeEach(() => {
  quietConsole();
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(at(22));
  desktop = new FakeDesktop();
});

afterEach(resetPage);

describe("backupFileName", () => {
  it.each([
    {
      stem: "Main Show",
      extension: "cogs",
      time: at(22),
      name: "Main Show-2025-03-07-14-03-22.cogs",
    },
    {
      stem: "show.final",
      extension: "cogs",
      time: at(22),
      name: "show.final-2025-03-07-14-03-22.cogs",
    },
    {
      stem: "a",
      extension: "COGS",
      time: new Date(2025, 0, 2, 3, 4, 5),
      name: "a-2025-01-02-03-04-05.COGS",
    },
    {
      stem: "late",
      extension: "cogs",
      time: new Date(2024, 11, 31, 23, 59, 59),
      name: "late-2024-12-31-23-59-59.cogs",
    },
  ])("$stem . $extension at $time is $name", ({ stem, extension, time, name }) => {
    expect(backupFileName({ stem, extension }, time)).toBe(name);
  });
});

describe("backupShowFile", () => {
  it.each([
    { showFile: "/srv/shows/Main Show.cogs", backup: "Main Show-2025-03-07-14-03-22.cogs" },
    { showFile: "/shows/show.final.cogs", backup: "show.final-2025-03-07-14-03-22.cogs" },
  ])("backs $showFile up as $backup with its text unchanged", async ({ showFile, backup }) => {
    useShowFile(showFile, '{\n  "cues": ["é", "/"]\n}');
    await expect(backupShowFile()).resolves.toBe(true);
    expect(desktop.files.get(`${backupsDir}/${backup}`)).toBe('{\n  "cues": ["é", "/"]\n}');
  });

  it("creates the application data folder and backups on a new installation", async () => {
    useShowFile("/shows/a.cogs");
    expect(desktop.folders.has(appDataDir)).toBe(false);
    await backupShowFile();
    expect(desktop.folders.has(appDataDir)).toBe(true);
    expect(desktop.backupNames()).toEqual(["a-2025-03-07-14-03-22.cogs"]);
  });

  it.each(["/shows/show", "/shows/.cogs", "/shows/v1.0/show"])(
    "fails for %s, which has no extension, and writes nothing",
    async (showFile) => {
      useShowFile(showFile);
      await expect(backupShowFile()).rejects.toBe("no extension");
      expect([...desktop.files.keys()].filter((path) => path.startsWith(backupsDir))).toEqual([]);
    },
  );

  it("keeps one file for two backups within one second, holding the later text", async () => {
    useShowFile("/shows/a.cogs", "first");
    await backupShowFile();
    desktop.putFile("/shows/a.cogs", "second");
    await backupShowFile();
    expect(desktop.backupNames()).toEqual(["a-2025-03-07-14-03-22.cogs"]);
    expect(desktop.files.get(`${backupsDir}/a-2025-03-07-14-03-22.cogs`)).toBe("second");
  });

  it("two backups started together, with no folder yet, both succeed", async () => {
    useShowFile("/shows/a.cogs");
    await expect(Promise.all([backupShowFile(), backupShowFile()])).resolves.toEqual([true, true]);
    expect(desktop.backupNames()).toEqual(["a-2025-03-07-14-03-22.cogs"]);
  });

  it("does nothing with no show file set", async () => {
    desktop.settings = { cogs: "" };
    await expect(backupShowFile()).resolves.toBe(false);
    expect(desktop.bridge.commandNames()).toEqual(["plugin:store|load", "plugin:store|get"]);
  });

  it("fails with the read error of a missing show file and writes nothing", async () => {
    desktop.settings = { cogs: "/shows/gone.cogs" };
    await expect(backupShowFile()).rejects.toBe(
      "Failed to read file: No such file or directory (os error 2)",
    );
    expect(desktop.bridge.commandNames()).not.toContain("write_file");
  });

  it("writes its console lines in order", async () => {
    useShowFile("/shows/a.cogs", "{}");
    await backupShowFile();
    expect(vi.mocked(console.log).mock.calls).toEqual([
      ["Reading cogs file", "/shows/a.cogs"],
      ["Backup cogs file", "{}"],
      ["Backup name", "a-2025-03-07-14-03-22.cogs"],
      ["Backup path", `${backupsDir}/a-2025-03-07-14-03-22.cogs`],
    ]);
  });
});

describe("listBackups", () => {
  it("lists regular files ending .cogs in listing order, not folders, other files or .COGS", async () => {
    desktop.putFile(`${backupsDir}/b-2025-03-07-14-03-22.cogs`, "");
    desktop.putFile(`${backupsDir}/notes.txt`, "");
    desktop.putFile(`${backupsDir}/SHOW-2025-03-07-14-03-22.COGS`, "");
    desktop.putFile(`${backupsDir}/folder.cogs/inner.cogs`, "");
    desktop.putFile(`${backupsDir}/a-2025-03-07-14-03-22.cogs`, "");
    const names = (await listBackups()).map((entry) => entry.name);
    expect(names).toEqual(["b-2025-03-07-14-03-22.cogs", "a-2025-03-07-14-03-22.cogs"]);
  });

  it("a SHOW.COGS show file is backed up but not listed", async () => {
    useShowFile("/shows/SHOW.COGS");
    await backupShowFile();
    expect(desktop.backupNames()).toEqual(["SHOW-2025-03-07-14-03-22.COGS"]);
    await expect(listBackups()).resolves.toEqual([]);
  });

  it("creates the folders on a new installation and lists nothing", async () => {
    await expect(listBackups()).resolves.toEqual([]);
    expect(desktop.folders.has(backupsDir)).toBe(true);
  });
});

describe("restoreBackup", () => {
  it("writes the backup over the show file and leaves one more backup, of the text before", async () => {
    useShowFile("/shows/a.cogs", "older");
    await backupShowFile();
    const [older] = desktop.backupNames();
    desktop.putFile("/shows/a.cogs", "newer");
    vi.setSystemTime(at(40));

    await expect(restoreBackup(older)).resolves.toBe(true);
    expect(desktop.files.get("/shows/a.cogs")).toBe("older");
    expect(desktop.backupNames()).toEqual([older, "a-2025-03-07-14-03-40.cogs"]);
    expect(desktop.files.get(`${backupsDir}/a-2025-03-07-14-03-40.cogs`)).toBe("newer");
  });

  it("writes a backup of another show file over the one set now", async () => {
    desktop.putFile(`${backupsDir}/other-2025-01-01-00-00-00.cogs`, "other show");
    useShowFile("/shows/a.cogs", "current");
    await restoreBackup("other-2025-01-01-00-00-00.cogs");
    expect(desktop.files.get("/shows/a.cogs")).toBe("other show");
  });

  it("fails when the backup is gone, leaving the show file and the folder as they were", async () => {
    useShowFile("/shows/a.cogs", "current");
    await expect(restoreBackup("gone-2025-01-01-00-00-00.cogs")).rejects.toBe(
      "No such file or directory (os error 2)",
    );
    expect(desktop.files.get("/shows/a.cogs")).toBe("current");
    expect(desktop.backupNames()).toEqual([]);
  });

  it("restores a backup made in the same second, keeping the text it replaces", async () => {
    useShowFile("/shows/a.cogs", "older");
    await backupShowFile();
    const [justMade] = desktop.backupNames();
    desktop.putFile("/shows/a.cogs", "newer");

    await restoreBackup(justMade);
    expect(desktop.files.get("/shows/a.cogs")).toBe("older");
    expect(desktop.files.get(`${backupsDir}/${justMade}`)).toBe("newer");
  });

  it("does nothing with no show file set", async () => {
    desktop.putFile(`${backupsDir}/a-2025-01-01-00-00-00.cogs`, "x");
    await expect(restoreBackup("a-2025-01-01-00-00-00.cogs")).resolves.toBe(false);
    expect(desktop.bridge.commandNames()).not.toContain("write_file");
  });
});

describe("deleteBackup", () => {
  it("removes only that backup", async () => {
    desktop.putFile(`${backupsDir}/a-1.cogs`, "");
    desktop.putFile(`${backupsDir}/b-1.cogs`, "");
    await deleteBackup("a-1.cogs");
    expect(desktop.backupNames()).toEqual(["b-1.cogs"]);
  });

  it("fails for a name that no longer exists and leaves the others", async () => {
    desktop.putFile(`${backupsDir}/b-1.cogs`, "");
    await expect(deleteBackup("a-1.cogs")).rejects.toBe("No such file or directory (os error 2)");
    expect(desktop.backupNames()).toEqual(["b-1.cogs"]);
  });
});
