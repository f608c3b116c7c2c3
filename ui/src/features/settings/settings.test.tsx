import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { pickShowFile, readStoredSettings, saveSettings } from "@/features/settings/settings";
import { FakeDesktop, appDataDir } from "@/test/fake-desktop";
import { quietConsole, renderWithPage, resetPage, settle, toasts } from "@/test/page";

let desktop: FakeDesktop;

beforeEach(() => {
  quietConsole();
  desktop = new FakeDesktop();
});

afterEach(resetPage);

describe("readStoredSettings", () => {
  it("gives empty fields and no autostart on a first run", async () => {
    await expect(readStoredSettings()).resolves.toEqual({ quenby: "", cogs: "", autostart: false });
  });

  it("gives the stored values and whether the autostart entry exists", async () => {
    desktop.settings = { quenby: "10.0.0.7", cogs: "/shows/Main Show.cogs", other: 1 };
    desktop.autostartEnabled = true;
    await expect(readStoredSettings()).resolves.toEqual({
      quenby: "10.0.0.7",
      cogs: "/shows/Main Show.cogs",
      autostart: true,
    });
  });

  it("loads the store with automatic saving off and asks autostart first", async () => {
    await readStoredSettings();
    expect(desktop.bridge.commandNames()).toEqual([
      "plugin:autostart|is_enabled",
      "plugin:store|load",
      "plugin:store|get",
      "plugin:store|get",
    ]);
    expect(desktop.bridge.argsOf("plugin:store|load")).toEqual([
      { path: "settings.json", options: { autoSave: false } },
    ]);
    expect(desktop.bridge.argsOf("plugin:store|get").map((args) => args.key)).toEqual([
      "quenby",
      "cogs",
    ]);
  });
});

describe("saveSettings", () => {
  it("stores both keys, writes the file, keeps other members and toasts", async () => {
    desktop.settings = { theme: "kept" };
    renderWithPage(null);
    await saveSettings({ quenby: "192.168.0.2", cogs: "", autostart: false });

    expect(JSON.parse(desktop.files.get(`${appDataDir}/settings.json`)!)).toEqual({
      theme: "kept",
      quenby: "192.168.0.2",
      cogs: "",
    });
    await vi.waitFor(() => expect(toasts()).toEqual([{ text: "Settings saved successfully" }]));
  });

  it.each([
    { entry: false, wanted: true, calls: ["plugin:autostart|enable"], after: true },
    { entry: true, wanted: false, calls: ["plugin:autostart|disable"], after: false },
    { entry: true, wanted: true, calls: [], after: true },
    { entry: false, wanted: false, calls: [], after: false },
  ])(
    "with the entry present=$entry and autostart=$wanted touches it by $calls",
    async ({ entry, wanted, calls, after }) => {
      desktop.autostartEnabled = entry;
      await saveSettings({ quenby: "10.0.0.1", cogs: "/shows/a.cogs", autostart: wanted });
      const changes = desktop.bridge
        .commandNames()
        .filter(
          (name) => name === "plugin:autostart|enable" || name === "plugin:autostart|disable",
        );
      expect(changes).toEqual(calls);
      expect(desktop.autostartEnabled).toBe(after);
      if (calls.length > 0) {
        expect(console.log).toHaveBeenCalledWith("Autostart setting changed, updating", wanted);
      }
    },
  );

  it("stops at a failing step: no toast after a failed save", async () => {
    desktop.bridge.handle({
      "plugin:store|save": () => {
        throw "Failed to write settings.json: Permission denied (os error 13)";
      },
    });
    renderWithPage(null);
    await expect(saveSettings({ quenby: "10.0.0.1", cogs: "", autostart: true })).rejects.toBe(
      "Failed to write settings.json: Permission denied (os error 13)",
    );
    await settle();
    expect(desktop.bridge.commandNames()).not.toContain("plugin:autostart|is_enabled");
    expect(toasts()).toEqual([]);
  });
});

describe("pickShowFile", () => {
  it("opens one .cogs file with its title and gives the picked path", async () => {
    desktop.dialogAnswer = "/shows/Main Show.cogs";
    await expect(pickShowFile()).resolves.toBe("/shows/Main Show.cogs");
    expect(desktop.bridge.argsOf("plugin:dialog|open")).toEqual([
      {
        options: {
          title: "Select COGS project file",
          filters: [{ name: "COGS", extensions: ["cogs"] }],
          directory: false,
          multiple: false,
        },
      },
    ]);
  });

  it("gives nothing when the dialog is cancelled", async () => {
    desktop.dialogAnswer = null;
    await expect(pickShowFile()).resolves.toBeUndefined();
  });
});
