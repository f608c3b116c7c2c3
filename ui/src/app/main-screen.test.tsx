import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen, within } from "@testing-library/react";
import userEvent, { type UserEvent } from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { MainScreen } from "@/app/main-screen";
import { checkNow, syncNow } from "@/features/foreground-actions/foreground-actions";
import { queryClient } from "@/lib/query-client";
import { appDataDir, FakeDesktop, type ShowServerAnswer } from "@/test/fake-desktop";
import { logLines, quietConsole, resetPage, settle, toasts } from "@/test/page";

const showFile = "/shows/Main Show.cogs";
const backup = "Main Show-2025-03-07-14-03-22.cogs";
let desktop: FakeDesktop;
let user: UserEvent;

beforeEach(() => {
  quietConsole();
  user = userEvent.setup({ delay: null });
  desktop = new FakeDesktop();
  desktop.putFile(showFile, '{"cues":[]}');
  desktop.settings = { quenby: "192.168.0.2", cogs: showFile };
  desktop.showServer = () => ({ status: 200, body: '{"data":{"cues":[1]}}' });
});

afterEach(resetPage);

function serverAnswers(answer: ShowServerAnswer | undefined) {
  desktop.showServer = answer && (() => answer);
}

async function renderScreen() {
  render(
    <QueryClientProvider client={queryClient}>
      <MainScreen />
    </QueryClientProvider>,
  );
  // The form has taken the stored settings once the address shows.
  await vi.waitFor(() =>
    expect(screen.getByRole("textbox", { name: "Quenby IP Address" })).toHaveValue(
      String(desktop.settings.quenby ?? ""),
    ),
  );
  await screen.findByRole("heading", { name: "Backups" });
}

const button = (name: string) => screen.getByRole("button", { name });
const press = (name: string) => user.click(button(name));

async function confirm(trigger: string) {
  await press(trigger);
  await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Confirm" }));
}

const syncPlugin = '{"detail":"Plugin Error: COGS plugin 2.1 required"}';

describe("MainScreen: the settings card", () => {
  it("shows every text, field and button, above the Backups and Logs panels", async () => {
    desktop.settings = {};
    await renderScreen();
    for (const text of [
      "Quenby COGS Didorezur Installer",
      "Automatically sync and notify of Quenby plugin updates",
      "The local IP address of your Quenby server.",
      "COGS Show File",
      "No file selected",
      "This is the .cogs file that contains your show.",
      "Autostart (recommended)",
      "This will ensure the connector starts automatically with your computer and will not fall out of sync.",
    ]) {
      expect(screen.getByText(text)).toBeInTheDocument();
    }
    expect(screen.getByRole("textbox", { name: "Quenby IP Address" })).toHaveAttribute(
      "placeholder",
      "Ex. 192.168.0.2",
    );
    expect(screen.getByRole("checkbox", { name: "Autostart (recommended)" })).not.toBeChecked();
    expect(button("Select COGS File")).toHaveAttribute("type", "button");
    expect(button("Submit")).toHaveAttribute("type", "submit");
    const row = button("Check").parentElement!;
    expect(
      within(row)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Check", "Sync", "Update Plugin"]);

    const column = screen.getByRole("main").firstElementChild!;
    const blocks = Array.from(column.children);
    expect(blocks).toHaveLength(3);
    expect(blocks[0]).toContainElement(button("Submit"));
    expect(blocks[1]).toContainElement(screen.getByRole("heading", { name: "Backups" }));
    expect(blocks[2]).toContainElement(screen.getByRole("heading", { name: "Logs" }));
  });

  it("takes the stored settings and the autostart state when they arrive", async () => {
    desktop.autostartEnabled = true;
    await renderScreen();
    expect(screen.getByText(showFile)).toBeInTheDocument();
    expect(screen.getByRole("checkbox", { name: "Autostart (recommended)" })).toBeChecked();
  });

  it("Submit saves, toasts, logs, then checks", async () => {
    desktop.settings = {};
    await renderScreen();
    desktop.dialogAnswer = showFile;
    await press("Select COGS File");
    await screen.findByText(showFile);
    await user.type(screen.getByRole("textbox", { name: "Quenby IP Address" }), "10.0.0.1");
    await user.click(screen.getByRole("checkbox", { name: "Autostart (recommended)" }));
    serverAnswers({ status: 200, body: "{}" });
    await press("Submit");

    await vi.waitFor(() => expect(logLines()).toHaveLength(3));
    expect(logLines()).toEqual([
      "Settings have been updated",
      "Checking with Quenby...",
      "Show is in sync with Quenby",
    ]);
    expect(JSON.parse(desktop.files.get(`${appDataDir}/settings.json`)!)).toEqual({
      quenby: "10.0.0.1",
      cogs: showFile,
    });
    expect(desktop.autostartEnabled).toBe(true);
    await vi.waitFor(() =>
      expect(toasts()).toEqual([
        { text: "Show is in sync with Quenby" },
        { text: "Settings saved successfully" },
      ]),
    );
  });

  it("Enter in the address field submits", async () => {
    await renderScreen();
    const address = screen.getByRole("textbox", { name: "Quenby IP Address" });
    await user.clear(address);
    await user.type(address, "10.0.0.2{Enter}");
    await vi.waitFor(() => expect(desktop.settings.quenby).toBe("10.0.0.2"));
  });

  it("Submit with an invalid address shows 'Invalid ip', focuses the field and saves nothing", async () => {
    await renderScreen();
    const address = screen.getByRole("textbox", { name: "Quenby IP Address" });
    await user.clear(address);
    await user.type(address, "192.168.000.2");
    await press("Submit");

    expect(await screen.findByText("Invalid ip")).toBeInTheDocument();
    expect(address).toHaveFocus();
    expect(address).toHaveAttribute("aria-invalid", "true");
    expect(desktop.bridge.commandNames()).not.toContain("plugin:store|set");
    expect(logLines()).toEqual([]);

    // After a first submission every change validates again.
    await user.clear(address);
    await user.type(address, "192.168.0.2");
    await vi.waitFor(() => expect(screen.queryByText("Invalid ip")).toBeNull());
  });

  it("a failed save stops Submit: nothing logged, no check, no toast", async () => {
    desktop.bridge.handle({
      "plugin:store|save": () => {
        throw "Failed to write settings.json: No space left on device (os error 28)";
      },
    });
    await renderScreen();
    await press("Submit");
    await settle();
    expect(logLines()).toEqual([]);
    expect(desktop.requests).toEqual([]);
    expect(toasts()).toEqual([]);
    expect(console.error).toHaveBeenCalledWith(
      "Failed to write settings.json: No space left on device (os error 28)",
    );
  });

  it("Select COGS File puts the pick into the field only; Cancel keeps it", async () => {
    await renderScreen();
    desktop.dialogAnswer = "/shows/Other.cogs";
    await press("Select COGS File");
    expect(await screen.findByText("/shows/Other.cogs")).toBeInTheDocument();
    desktop.dialogAnswer = null;
    await press("Select COGS File");
    await settle();
    expect(screen.getByText("/shows/Other.cogs")).toBeInTheDocument();
    expect(desktop.settings.cogs).toBe(showFile);
  });

  it("Check uses the stored settings, not unsaved edits", async () => {
    await renderScreen();
    await user.type(screen.getByRole("textbox", { name: "Quenby IP Address" }), "9");
    await press("Check");
    await vi.waitFor(() => expect(desktop.requests).toHaveLength(1));
    expect(desktop.requests[0].url).toBe("http://192.168.0.2:8000/gamecontrol/cogs/check");
  });
});

describe("MainScreen: Check", () => {
  it.each([
    {
      name: "in step",
      answer: { status: 200, body: "{}" },
      lines: ["Show is in sync with Quenby"],
      shown: [{ text: "Show is in sync with Quenby" }],
    },
    {
      name: "a Plugin Error",
      answer: { status: 409, body: syncPlugin },
      lines: ["Plugin Error: COGS plugin 2.1 required"],
      shown: [{ text: "Plugin is out of date. Please update now.", action: "Update Plugin" }],
    },
    {
      name: "the server out of reach",
      answer: undefined,
      lines: ["Unable to connect to Quenby"],
      shown: [],
    },
    {
      name: "a show out of step",
      answer: { status: 409, body: '{"detail":"Show differs from Quenby"}' },
      lines: ["Show differs from Quenby"],
      shown: [{ text: "Show is out of sync with Quenby.", action: "Sync Now" }],
    },
    {
      name: "an error answer without detail",
      answer: { status: 400, body: "{}" },
      lines: ["Quenby answered with an error and no detail"],
      shown: [{ text: "Show is out of sync with Quenby.", action: "Sync Now" }],
    },
  ])("with $name logs and toasts as the operator needs", async ({ answer, lines, shown }) => {
    serverAnswers(answer);
    await renderScreen();
    await press("Check");
    await vi.waitFor(() => expect(logLines()).toEqual(["Checking with Quenby...", ...lines]));
    await settle();
    expect(toasts()).toEqual(shown);
  });

  it("with no settings stored logs the missing settings and offers Sync Now", async () => {
    desktop.settings = {};
    await renderScreen();
    await press("Check");
    await vi.waitFor(() =>
      expect(logLines()).toEqual([
        "Checking with Quenby...",
        "COGS file or Quenby IP address not set",
      ]),
    );
    await vi.waitFor(() =>
      expect(toasts()).toEqual([{ text: "Show is out of sync with Quenby.", action: "Sync Now" }]),
    );
  });

  it("whose show file is gone stops after its first line", async () => {
    desktop.files.delete(showFile);
    await renderScreen();
    await press("Check");
    await settle();
    expect(logLines()).toEqual(["Checking with Quenby..."]);
    expect(toasts()).toEqual([]);
  });

  it("pressed twice runs two checks", async () => {
    serverAnswers({ status: 200, body: "{}" });
    await renderScreen();
    await press("Check");
    await press("Check");
    await vi.waitFor(() => expect(logLines()).toHaveLength(4));
    expect(logLines().filter((line) => line === "Checking with Quenby...")).toHaveLength(2);
    expect(desktop.requests).toHaveLength(2);
  });

  it("'Update Plugin' in its toast installs at once, closes the toast and logs nothing more", async () => {
    serverAnswers({ status: 409, body: syncPlugin });
    await renderScreen();
    await press("Check");
    await vi.waitFor(() => expect(toasts()).toHaveLength(1));
    const toastAction = document.querySelector<HTMLElement>("[data-sonner-toast] [data-button]")!;
    expect(toastAction).toHaveTextContent("Update Plugin");
    await user.click(toastAction);
    await vi.waitFor(() => expect(desktop.pluginInstalls).toBe(1));
    await vi.waitFor(() => expect(toasts()).toEqual([]));
    expect(desktop.backupNames()).toEqual([]);
    expect(logLines()).toHaveLength(2);
  });

  it("'Sync Now' in its toast syncs at once, without a dialog", async () => {
    serverAnswers({ status: 409, body: '{"detail":"Show differs from Quenby"}' });
    await renderScreen();
    await press("Check");
    await user.click(await screen.findByRole("button", { name: "Sync Now" }));
    await vi.waitFor(() => expect(logLines()).toContain("Syncing with Quenby..."));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("MainScreen: Sync", () => {
  it("asks first; Cancel and Escape do nothing", async () => {
    await renderScreen();
    await press("Sync");
    const dialog = screen.getByRole("dialog", { name: "Sync with Quenby" });
    expect(dialog).toHaveAccessibleDescription(
      "Are you sure you want to sync with Quenby? This will write to the COGS file selected above. Ensure COGS is not running. A backup will be made prior to syncing.",
    );
    await press("Cancel");
    await press("Sync");
    await user.keyboard("{Escape}");
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(logLines()).toEqual([]);
    expect(desktop.requests).toEqual([]);
  });

  it("confirmed, syncs, logs, toasts and lists the backup it made", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2025, 2, 7, 14, 3, 22));
    await renderScreen();
    expect(screen.getByText("Backups empty")).toBeInTheDocument();
    await confirm("Sync");

    await vi.waitFor(() =>
      expect(logLines()).toEqual(["Syncing with Quenby...", "Show is in sync with Quenby"]),
    );
    expect(desktop.files.get(showFile)).toBe('{\n  "cues": [\n    1\n  ]\n}');
    expect(await screen.findByText(backup)).toBeInTheDocument();
    await vi.waitFor(() => expect(toasts()).toEqual([{ text: "Show is in sync with Quenby" }]));
  });

  it.each([
    {
      name: "a Plugin Error offers the installation",
      answer: { status: 409, body: syncPlugin },
      line: "Plugin Error: COGS plugin 2.1 required",
      shown: [
        {
          text: "Plugin is out of date or not installed. Please install now.",
          action: "Install Plugin",
        },
      ],
    },
    {
      name: "another error is logged only",
      answer: { status: 409, body: '{"detail":"Show is locked"}' },
      line: "Show is locked",
      shown: [],
    },
    {
      name: "the server out of reach is logged as it came",
      answer: undefined,
      line: "ERROR: Unable to connect to Quenby.",
      shown: [],
    },
  ])("$name, and the backup is listed all the same", async ({ answer, line, shown }) => {
    serverAnswers(answer);
    await renderScreen();
    await confirm("Sync");
    await vi.waitFor(() => expect(logLines()).toEqual(["Syncing with Quenby...", line]));
    await settle();
    expect(toasts()).toEqual(shown);
    expect(screen.queryByText("Backups empty")).toBeNull();
  });

  it("'Install Plugin' in its toast installs at once, without a backup", async () => {
    serverAnswers({ status: 409, body: syncPlugin });
    await renderScreen();
    await confirm("Sync");
    await user.click(await screen.findByRole("button", { name: "Install Plugin" }));
    await vi.waitFor(() => expect(desktop.pluginInstalls).toBe(1));
    expect(desktop.backupNames()).toHaveLength(1);
  });

  it("whose backup fails stops after its first line and sends nothing", async () => {
    desktop.putFile("/shows/show", "{}");
    desktop.settings.cogs = "/shows/show";
    await renderScreen();
    await confirm("Sync");
    await settle();
    expect(logLines()).toEqual(["Syncing with Quenby..."]);
    expect(desktop.requests).toEqual([]);
  });
});

describe("MainScreen: Update Plugin", () => {
  it("asks first with its own texts; Cancel does nothing", async () => {
    await renderScreen();
    await press("Update Plugin");
    expect(screen.getByRole("dialog", { name: "Update Plugin" })).toHaveAccessibleDescription(
      "Are you sure you want to update the plugin? This will write to the COGS file selected above. Ensure COGS is not running. A backup will be made prior to updating.",
    );
    await press("Cancel");
    await settle();
    expect(desktop.pluginInstalls).toBe(0);
  });

  it("confirmed, backs the show file up, then installs, logging and toasting nothing", async () => {
    await renderScreen();
    await confirm("Update Plugin");
    await vi.waitFor(() => expect(desktop.pluginInstalls).toBe(1));
    const order = desktop.bridge
      .commandNames()
      .filter((name) => name === "write_file" || name === "install_plugin");
    expect(order).toEqual(["write_file", "install_plugin"]);
    expect(desktop.backupNames()).toHaveLength(1);
    expect(desktop.bridge.argsOf("install_plugin")).toEqual([{}]);
    await settle();
    expect(logLines()).toEqual([]);
    expect(toasts()).toEqual([]);
  });

  it("with no show file set installs without a backup", async () => {
    desktop.settings = { quenby: "192.168.0.2" };
    await renderScreen();
    await confirm("Update Plugin");
    await vi.waitFor(() => expect(desktop.pluginInstalls).toBe(1));
    expect(desktop.backupNames()).toEqual([]);
  });

  it("does not install when the backup fails", async () => {
    desktop.files.delete(showFile);
    await renderScreen();
    await confirm("Update Plugin");
    await settle();
    expect(desktop.pluginInstalls).toBe(0);
  });
});

describe("foreground toasts", () => {
  // Each toast's lifetime, measured on the toast component's own clock.
  it.each([
    {
      flow: checkNow,
      answer: { status: 200, body: "{}" },
      text: "Show is in sync with Quenby",
      ms: 4000,
    },
    {
      flow: checkNow,
      answer: { status: 409, body: syncPlugin },
      text: "Plugin is out of date. Please update now.",
      ms: 10000,
    },
    {
      flow: checkNow,
      answer: { status: 409, body: '{"detail":"Show differs from Quenby"}' },
      text: "Show is out of sync with Quenby.",
      ms: 5000,
    },
    {
      flow: syncNow,
      answer: { status: 200, body: '{"data":{}}' },
      text: "Show is in sync with Quenby",
      ms: 4000,
    },
    {
      flow: syncNow,
      answer: { status: 409, body: syncPlugin },
      text: "Plugin is out of date or not installed. Please install now.",
      ms: 10000,
    },
  ])("$text stays $ms ms", async ({ flow, answer, text, ms }) => {
    serverAnswers(answer);
    vi.useFakeTimers();
    render(
      <QueryClientProvider client={queryClient}>
        <MainScreen />
      </QueryClientProvider>,
    );
    await act(() => flow());
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(toasts().map((shown) => shown.text)).toEqual([text]);
    await act(() => vi.advanceTimersByTimeAsync(ms - 300));
    expect(toasts().map((shown) => shown.text)).toEqual([text]);
    await act(() => vi.advanceTimersByTimeAsync(600));
    expect(toasts()).toEqual([]);
  });
});

describe("MainScreen: long names", () => {
  // A path or backup name without a blank or hyphen is one word to the
  // browser; each text that shows one must be free to break anywhere and, in
  // a row beside buttons, to shrink below its own length.
  const longShowFile =
    "/home/operator/Documents/COGS/Projects/EscapeRoom_MainShow/EscapeRoom_MainShow_v12.cogs";
  const longBackup =
    "EscapeRoom_MainShow_Final_Version_With_All_New_Cues_For_Opening_Night_v12-2025-01-01-00-00-00.cogs";

  beforeEach(() => {
    desktop.putFile(longShowFile, '{"cues":[]}');
    desktop.settings = { quenby: "192.168.0.2", cogs: longShowFile };
    desktop.putFile(`${appDataDir}/backups/${longBackup}`, "older show");
  });

  const inRow = ["min-w-0", "wrap-anywhere"];
  it.each([
    { where: "the show file beside its button", text: longShowFile, classes: inRow },
    { where: "the backup's name beside its buttons", text: longBackup, classes: inRow },
    {
      where: "the log line naming the backup",
      text: `Deleting backup ${longBackup}...`,
      classes: inRow,
      before: () => confirmDelete(),
    },
    {
      where: "the Delete dialog's description",
      text: `Are you sure you want to delete this backup? ${longBackup}`,
      classes: ["wrap-anywhere"],
      before: () => user.click(within(rowOf(longBackup)).getByRole("button", { name: "Delete" })),
    },
    {
      where: "the Restore dialog's description",
      text: `Are you sure you want to restore from this backup? ${longBackup}. Ensure COGS is not running before restoring.`,
      classes: ["wrap-anywhere"],
      before: () => user.click(within(rowOf(longBackup)).getByRole("button", { name: "Restore" })),
    },
  ])("$where wraps", async ({ text, classes, before }) => {
    await renderScreen();
    await screen.findByText(longBackup);
    await before?.();
    const shown = await screen.findByText(text);
    expect(Array.from(shown.classList)).toEqual(expect.arrayContaining(classes));
  });

  function rowOf(name: string) {
    return screen.getByText(name).parentElement!;
  }

  async function confirmDelete() {
    await user.click(within(rowOf(longBackup)).getByRole("button", { name: "Delete" }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Confirm" }));
  }
});
