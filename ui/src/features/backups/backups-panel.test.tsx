import { screen, within } from "@testing-library/react";
import userEvent, { type UserEvent } from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { BackupsPanel } from "@/features/backups/backups-panel";
import { backupsDir, FakeDesktop } from "@/test/fake-desktop";
import { logLines, quietConsole, renderWithPage, resetPage, settle, toasts } from "@/test/page";

const showFile = "/shows/Main Show.cogs";
const older = "Main Show-2025-03-07-09-00-00.cogs";
const now = "Main Show-2025-03-07-14-03-22.cogs";
let desktop: FakeDesktop;
let user: UserEvent;

beforeEach(() => {
  quietConsole();
  user = userEvent.setup({ delay: null });
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2025, 2, 7, 14, 3, 22));
  desktop = new FakeDesktop();
  desktop.putFile(showFile, "current show");
  desktop.putFile(`${backupsDir}/${older}`, "older show");
  desktop.settings = { cogs: showFile, quenby: "10.0.0.1" };
});

afterEach(resetPage);

async function renderPanel() {
  renderWithPage(<BackupsPanel />);
  return screen.findByRole("heading", { level: 2, name: "Backups" });
}

function rowNames() {
  const panel = screen.getByRole("heading", { name: "Backups" }).closest("section")!;
  return Array.from(
    panel.querySelectorAll("span.text-muted-foreground"),
    (span) => span.textContent,
  );
}

function rowOf(name: string) {
  return screen.getByText(name).parentElement!;
}

async function openDialog(button: "Restore" | "Delete", name = older) {
  await user.click(within(rowOf(name)).getByRole("button", { name: button }));
  return screen.getByRole("dialog");
}

describe("BackupsPanel", () => {
  it("shows nothing at all until the first list has loaded", async () => {
    let answer: (entries: unknown) => void = () => {};
    desktop.bridge.handle({
      "plugin:fs|read_dir": () => new Promise((resolve) => (answer = resolve)),
    });
    renderWithPage(<BackupsPanel />);
    await settle();
    expect(screen.queryByText("Backups")).toBeNull();
    expect(screen.queryByRole("button")).toBeNull();

    answer([]);
    expect(await screen.findByText("Backups empty")).toBeInTheDocument();
  });

  it("shows the title, buttons, explanation and 'Backups empty' for an empty folder", async () => {
    desktop.files.delete(`${backupsDir}/${older}`);
    await renderPanel();
    expect(screen.getByRole("button", { name: "Refresh" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Backup Now" })).toBeInTheDocument();
    expect(
      screen.getByText(
        "Backups are stored locally on this device. Backups are created automatically when we make any changes. You may restore from a backup ay any time.",
      ),
    ).toBeInTheDocument();
    expect(await screen.findByText("Backups empty")).toBeInTheDocument();
  });

  it("lists each backup with its Restore and Delete buttons, in listing order", async () => {
    desktop.putFile(`${backupsDir}/b.cogs`, "");
    desktop.putFile(`${backupsDir}/notes.txt`, "");
    await renderPanel();
    await screen.findByText("b.cogs");
    expect(rowNames()).toEqual([older, "b.cogs"]);
    for (const name of [older, "b.cogs"]) {
      const buttons = within(rowOf(name)).getAllByRole("button");
      expect(buttons.map((button) => button.textContent)).toEqual(["Restore", "Delete"]);
    }
  });

  it("Refresh loads the list again and logs nothing", async () => {
    await renderPanel();
    await screen.findByText(older);
    desktop.putFile(`${backupsDir}/new.cogs`, "");
    await user.click(screen.getByRole("button", { name: "Refresh" }));
    expect(await screen.findByText("new.cogs")).toBeInTheDocument();
    expect(logLines()).toEqual([]);
  });

  it("Backup Now logs, backs up, lists the new backup and toasts", async () => {
    await renderPanel();
    await user.click(screen.getByRole("button", { name: "Backup Now" }));
    expect(await screen.findByText(now)).toBeInTheDocument();
    expect(desktop.files.get(`${backupsDir}/${now}`)).toBe("current show");
    expect(logLines()).toEqual(["Creating backup of COGS file...", "Backup created successfully"]);
    await vi.waitFor(() => expect(toasts()).toEqual([{ text: "Backup created successfully" }]));
  });

  it("Backup Now twice in one second leaves one new file and logs both successes", async () => {
    await renderPanel();
    const backupNow = screen.getByRole("button", { name: "Backup Now" });
    await user.click(backupNow);
    await user.click(backupNow);
    await vi.waitFor(() =>
      expect(logLines().filter((line) => line === "Backup created successfully")).toHaveLength(2),
    );
    expect(desktop.backupNames()).toEqual([older, now]);
  });

  it("Backup Now with no show file set says so and reports no success", async () => {
    desktop.settings = {};
    await renderPanel();
    await user.click(screen.getByRole("button", { name: "Backup Now" }));
    const notSet = "No COGS file set. Select one and press Submit first.";
    await vi.waitFor(() => expect(logLines()).toEqual(["Creating backup of COGS file...", notSet]));
    await vi.waitFor(() => expect(toasts()).toEqual([{ text: notSet }]));
    expect(desktop.backupNames()).toEqual([older]);
  });

  it("Backup Now whose show file is gone stops after its first line, without a toast", async () => {
    desktop.files.delete(showFile);
    await renderPanel();
    await user.click(screen.getByRole("button", { name: "Backup Now" }));
    await settle();
    expect(logLines()).toEqual(["Creating backup of COGS file..."]);
    expect(toasts()).toEqual([]);
    expect(console.error).toHaveBeenCalledWith(
      "Failed to read file: No such file or directory (os error 2)",
    );
  });

  it.each([
    {
      button: "Restore" as const,
      title: "Restore backup",
      description: `Are you sure you want to restore from this backup? ${older}. Ensure COGS is not running before restoring.`,
    },
    {
      button: "Delete" as const,
      title: "Delete backup",
      description: `Are you sure you want to delete this backup? ${older}`,
    },
  ])("$button asks first: $title", async ({ button, title, description }) => {
    await renderPanel();
    await screen.findByText(older);
    const dialog = await openDialog(button);
    expect(within(dialog).getByRole("heading", { name: title })).toBeInTheDocument();
    expect(dialog).toHaveAccessibleDescription(description);
  });

  it.each([
    { button: "Restore" as const, close: "Cancel" },
    { button: "Restore" as const, close: "Escape" },
    { button: "Delete" as const, close: "Cancel" },
    { button: "Delete" as const, close: "Escape" },
  ])("$button then $close changes and logs nothing", async ({ button, close }) => {
    await renderPanel();
    await screen.findByText(older);
    await openDialog(button);
    if (close === "Escape") await user.keyboard("{Escape}");
    else await user.click(screen.getByRole("button", { name: "Cancel" }));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(logLines()).toEqual([]);
    expect(desktop.backupNames()).toEqual([older]);
    expect(desktop.files.get(showFile)).toBe("current show");
  });

  it("Restore, confirmed, restores, lists one more backup, logs and toasts", async () => {
    await renderPanel();
    await screen.findByText(older);
    await openDialog("Restore");
    await user.click(screen.getByRole("button", { name: "Confirm" }));

    expect(await screen.findByText(now)).toBeInTheDocument();
    expect(rowNames()).toEqual([older, now]);
    expect(desktop.files.get(showFile)).toBe("older show");
    expect(desktop.files.get(`${backupsDir}/${now}`)).toBe("current show");
    expect(logLines()).toEqual([
      `Restoring backup ${older}...`,
      `Backup ${older} restored successfully`,
    ]);
    await vi.waitFor(() => expect(toasts()).toEqual([{ text: "Backup restored successfully" }]));
  });

  it("Confirm closes the dialog before the restore has finished", async () => {
    await renderPanel();
    await screen.findByText(older);
    let finishRead: () => void = () => {};
    desktop.bridge.handle({
      read_file: () =>
        new Promise((resolve) => (finishRead = () => resolve(desktop.files.get(showFile)))),
    });
    await openDialog("Restore");
    await user.click(screen.getByRole("button", { name: "Confirm" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(logLines()).toEqual([`Restoring backup ${older}...`]);

    finishRead();
    await vi.waitFor(() => expect(logLines()).toHaveLength(2));
    expect(logLines()[1]).toBe(`Backup ${older} restored successfully`);
  });

  it("Delete, confirmed, removes the entry, logs and toasts", async () => {
    desktop.putFile(`${backupsDir}/kept.cogs`, "");
    await renderPanel();
    await screen.findByText(older);
    await openDialog("Delete");
    await user.click(screen.getByRole("button", { name: "Confirm" }));

    await vi.waitFor(() => expect(screen.queryByText(older)).toBeNull());
    expect(rowNames()).toEqual(["kept.cogs"]);
    expect(logLines()).toEqual([
      `Deleting backup ${older}...`,
      `Backup ${older} deleted successfully`,
    ]);
    await vi.waitFor(() => expect(toasts()).toEqual([{ text: "Backup deleted successfully" }]));
  });

  it("Delete of a backup removed meanwhile stops after its first line", async () => {
    await renderPanel();
    await screen.findByText(older);
    desktop.files.delete(`${backupsDir}/${older}`);
    await openDialog("Delete");
    await user.click(screen.getByRole("button", { name: "Confirm" }));
    await settle();
    expect(logLines()).toEqual([`Deleting backup ${older}...`]);
    expect(toasts()).toEqual([]);
  });
});
