import { afterEach, describe, expect, it, vi } from "vitest";
import { z } from "zod";

import * as autostart from "@/bridge/autostart";
import { installPlugin, invokeReadFile, invokeWriteFile } from "@/bridge/commands";
import * as files from "@/bridge/files";
import { BridgeUnavailableError, invoke } from "@/bridge/invoke";
import { invokeService, openChannel, UnexpectedAnswerError } from "@/bridge/invoke-service";
import { openFile } from "@/bridge/open-dialog";
import * as paths from "@/bridge/paths";
import { Store } from "@/bridge/store";
import { installFakeBridge, uninstallFakeBridge } from "@/test/fake-bridge";

afterEach(uninstallFakeBridge);

describe("invokeService", () => {
  it("calls plugin:<service>|<command> and resolves with the narrowed answer", async () => {
    const bridge = installFakeBridge({ "plugin:store|load": () => 3 });
    await expect(invokeService("store", "load", { path: "a" }, z.number())).resolves.toBe(3);
    expect(bridge.calls).toEqual([{ command: "plugin:store|load", args: { path: "a" } }]);
  });

  it("fails with the service's own error text, unchanged", async () => {
    installFakeBridge({
      "plugin:fs|remove": () => {
        throw "forbidden path: /etc/passwd";
      },
    });
    await expect(invokeService("fs", "remove", { path: "/etc/passwd" }, z.null())).rejects.toBe(
      "forbidden path: /etc/passwd",
    );
  });

  it("fails with a text naming the command when the answer has another shape", async () => {
    installFakeBridge({ "plugin:store|load": () => "three" });
    const call = invokeService("store", "load", {}, z.number());
    await expect(call).rejects.toBeInstanceOf(UnexpectedAnswerError);
    await expect(call).rejects.toThrow(/^Unexpected answer from store\|load: .*number/);
  });

  it("fails with the bridge's text for a command it does not know", async () => {
    installFakeBridge();
    await expect(invokeService("nope", "x", {}, z.null())).rejects.toBe(
      "Command plugin:nope|x not found",
    );
  });

  it("fails when the page has no bridge", async () => {
    await expect(invoke("read_file", { path: "/x" })).rejects.toBeInstanceOf(
      BridgeUnavailableError,
    );
  });
});

// Each wrapper against the contract of the native services: command name,
// argument keys and the answer it hands back.
describe("service modules", () => {
  const store = () => Store.load("settings.json", { autoSave: false });
  const appLocal = { baseDir: paths.BaseDirectory.AppLocalData };

  it.each([
    {
      call: () => Store.load("settings.json", { autoSave: false }),
      command: "plugin:store|load",
      args: { path: "settings.json", options: { autoSave: false } },
      answer: 7,
      result: expect.objectContaining({ rid: 7 }),
    },
    {
      call: async () => (await store()).get("quenby", z.string()),
      command: "plugin:store|get",
      args: { rid: 7, key: "quenby" },
      answer: ["10.0.0.1", true],
      result: "10.0.0.1",
    },
    {
      call: async () => (await store()).get("cogs", z.string()),
      command: "plugin:store|get",
      args: { rid: 7, key: "cogs" },
      answer: [null, false],
      result: undefined,
    },
    {
      call: async () => (await store()).set("cogs", "/shows/a.cogs"),
      command: "plugin:store|set",
      args: { rid: 7, key: "cogs", value: "/shows/a.cogs" },
      answer: null,
      result: undefined,
    },
    {
      call: async () => (await store()).save(),
      command: "plugin:store|save",
      args: { rid: 7 },
      answer: null,
      result: undefined,
    },
    {
      call: () => files.exists("", appLocal),
      command: "plugin:fs|exists",
      args: { path: "", options: { baseDir: "AppLocalData" } },
      answer: false,
      result: false,
    },
    {
      call: () => files.mkdir("backups", appLocal),
      command: "plugin:fs|mkdir",
      args: { path: "backups", options: { baseDir: "AppLocalData" } },
      answer: null,
      result: undefined,
    },
    {
      call: () => files.readDir("backups", appLocal),
      command: "plugin:fs|read_dir",
      args: { path: "backups", options: { baseDir: "AppLocalData" } },
      answer: [{ name: "a.cogs", isDirectory: false, isFile: true, isSymlink: false }],
      result: [{ name: "a.cogs", isDirectory: false, isFile: true, isSymlink: false }],
    },
    {
      call: () => files.readTextFile("backups/a.cogs", appLocal),
      command: "plugin:fs|read_text_file",
      args: { path: "backups/a.cogs", options: { baseDir: "AppLocalData" } },
      answer: "{}",
      result: "{}",
    },
    {
      call: () => files.remove("backups/a.cogs", appLocal),
      command: "plugin:fs|remove",
      args: { path: "backups/a.cogs", options: { baseDir: "AppLocalData" } },
      answer: null,
      result: undefined,
    },
    {
      call: () => paths.resolveDirectory(paths.BaseDirectory.AppLocalData),
      command: "plugin:path|resolve_directory",
      args: { directory: "AppLocalData" },
      answer: "/data/app",
      result: "/data/app",
    },
    {
      call: () => paths.join("/data/app", "backups", "a.cogs"),
      command: "plugin:path|join",
      args: { paths: ["/data/app", "backups", "a.cogs"] },
      answer: "/data/app/backups/a.cogs",
      result: "/data/app/backups/a.cogs",
    },
    {
      call: () => paths.extname("/shows/a.cogs"),
      command: "plugin:path|extname",
      args: { path: "/shows/a.cogs" },
      answer: "cogs",
      result: "cogs",
    },
    {
      call: () => paths.basename("/shows/a.cogs", ".cogs"),
      command: "plugin:path|basename",
      args: { path: "/shows/a.cogs", ext: ".cogs" },
      answer: "a",
      result: "a",
    },
    {
      call: () => autostart.isEnabled(),
      command: "plugin:autostart|is_enabled",
      args: {},
      answer: true,
      result: true,
    },
    {
      call: () => autostart.enable(),
      command: "plugin:autostart|enable",
      args: {},
      answer: null,
      result: undefined,
    },
    {
      call: () => autostart.disable(),
      command: "plugin:autostart|disable",
      args: {},
      answer: null,
      result: undefined,
    },
    {
      call: () => openFile({ title: "Pick", filters: [{ name: "COGS", extensions: ["cogs"] }] }),
      command: "plugin:dialog|open",
      args: {
        options: {
          title: "Pick",
          filters: [{ name: "COGS", extensions: ["cogs"] }],
          multiple: false,
        },
      },
      answer: null,
      result: null,
    },
    {
      call: () => invokeReadFile("/shows/a.cogs"),
      command: "read_file",
      args: { path: "/shows/a.cogs" },
      answer: "{}",
      result: "{}",
    },
    {
      call: () => invokeWriteFile("/shows/a.cogs", "{}"),
      command: "write_file",
      args: { path: "/shows/a.cogs", content: "{}" },
      answer: null,
      result: undefined,
    },
    {
      call: () => installPlugin(),
      command: "install_plugin",
      args: {},
      answer: null,
      result: undefined,
    },
  ])("$command sends $args", async ({ call, command, args, answer, result }) => {
    const bridge = installFakeBridge({ "plugin:store|load": () => 7, [command]: () => answer });
    await expect(call()).resolves.toEqual(result);
    expect(bridge.argsOf(command)).toEqual([args]);
  });

  it("fails with a text naming the key when a stored value has another shape", async () => {
    installFakeBridge({
      "plugin:store|load": () => 1,
      "plugin:store|get": () => [42, true],
    });
    const settings = await Store.load("settings.json");
    await expect(settings.get("quenby", z.string())).rejects.toThrow(
      'The stored value of "quenby" has an unexpected shape',
    );
  });
});

describe("channels", () => {
  it("hands on narrowed messages in order and drops those of another shape", async () => {
    const bridge = installFakeBridge();
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: number[] = [];
    const numbers = openChannel(z.object({ n: z.number() }), (message) => seen.push(message.n));

    for (const message of [{ n: 1 }, { n: "two" }, { n: 3 }])
      bridge.send(numbers.toJSON(), message);
    expect(seen).toEqual([1, 3]);
    expect(errors).toHaveBeenCalledOnce();
  });

  it("watch streams the file's events and its stop function ends the watch", async () => {
    const bridge = installFakeBridge({
      "plugin:fs|watch": () => 5,
      "plugin:fs|unwatch": () => null,
    });
    const events: files.WatchEvent[] = [];
    const stop = await files.watch(["/shows/a.cogs"], { recursive: false }, (event) =>
      events.push(event),
    );
    const [watchArgs] = bridge.argsOf("plugin:fs|watch");
    expect(watchArgs).toEqual({
      paths: ["/shows/a.cogs"],
      options: { recursive: false },
      onEvent: expect.stringMatching(/^__quenby_channel__:\d+$/),
    });

    const modified = {
      type: { modify: { kind: "data", mode: "content" } },
      paths: ["/shows/a.cogs"],
      attrs: {},
    };
    bridge.send(watchArgs.onEvent, modified);
    expect(events).toEqual([modified]);

    await stop();
    expect(bridge.argsOf("plugin:fs|unwatch")).toEqual([{ rid: 5 }]);
    expect(bridge.send(watchArgs.onEvent, modified)).toBe(false);
  });

  it("a refused watch leaves no channel open", async () => {
    const bridge = installFakeBridge({
      "plugin:fs|watch": () => {
        throw "forbidden path: /shows/a.cogs";
      },
    });
    await expect(files.watch(["/shows/a.cogs"], { recursive: false }, () => {})).rejects.toBe(
      "forbidden path: /shows/a.cogs",
    );
    expect(bridge.openChannelCount()).toBe(0);
  });
});
