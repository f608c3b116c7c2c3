import { act, fireEvent, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { isModifyEvent, stopShowFileWatcher } from "@/features/show-watcher/show-watcher";
import { ShowWatcherProvider } from "@/features/show-watcher/show-watcher-provider";
import { queryClient } from "@/lib/query-client";
import { FakeDesktop, type ShowServerAnswer } from "@/test/fake-desktop";
import { installFakeNotification, uninstallFakeNotification } from "@/test/fake-notification";
import { FakeWatchService, modified, type WatchEventType } from "@/test/fake-watch-service";
import { logLines, quietConsole, renderWithPage, resetPage, toasts } from "@/test/page";

const showFile = "/shows/Main Show.cogs";
const checkUrl = "http://192.168.0.2:8000/gamecontrol/cogs/check";
const syncUrl = "http://192.168.0.2:8000/gamecontrol/cogs/sync";

const inStep: ShowServerAnswer = { status: 200, body: "{}" };
const outOfStep: ShowServerAnswer = {
  status: 409,
  body: '{"detail":"Show differs from Quenby: 3 cues changed"}',
};
const pluginOld: ShowServerAnswer = {
  status: 409,
  body: '{"detail":"Plugin Error: the COGS plugin 1.2.0 is older than 1.3.0"}',
};

let desktop: FakeDesktop;
let files: FakeWatchService;

/** The show server answers checks with `check` and syncs with `sync`. */
function serverAnswers(check: ShowServerAnswer, sync?: ShowServerAnswer) {
  desktop.showServer = (request) => (request.url === syncUrl && sync ? sync : check);
}

function notifications() {
  return desktop.bridge
    .argsOf("plugin:notification|notify")
    .map((args) => (args.options as { body: string }).body);
}

const checkRequests = () => desktop.requests.filter((request) => request.url === checkUrl);
const watchCalls = () => desktop.bridge.argsOf("plugin:fs|watch");
const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

function mount() {
  return renderWithPage(
    <ShowWatcherProvider>
      <p>screen</p>
    </ShowWatcherProvider>,
  );
}

/** Mounts, lets the first check end and the watch start. */
async function mountWatching() {
  const view = mount();
  await advance(1000);
  expect(files.watches.size).toBe(1);
  return view;
}

async function emit(type: WatchEventType, paths = [showFile]) {
  act(() => void files.emit(type, paths));
  await advance(0);
}

beforeEach(() => {
  quietConsole();
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2025, 2, 7, 14, 3, 22));
  desktop = new FakeDesktop();
  files = new FakeWatchService(desktop);
  desktop.putFile(showFile, '{"cues":[1,2]}');
  files.admitted.add(showFile);
  desktop.settings = { quenby: "192.168.0.2", cogs: showFile };
  desktop.bridge.handle({
    "plugin:notification|is_permission_granted": () => true,
    "plugin:notification|request_permission": () => "granted",
    "plugin:notification|notify": () => null,
  });
  installFakeNotification(desktop.bridge);
  serverAnswers(inStep);
});

/** The page hidden (the window in the tray) or shown, as the web view tells it. */
function setDocumentHidden(hidden: boolean) {
  Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
  act(() => void document.dispatchEvent(new Event("visibilitychange")));
}

afterEach(async () => {
  setDocumentHidden(false);
  await act(() => stopShowFileWatcher());
  resetPage();
  uninstallFakeNotification();
});

describe("ShowWatcherProvider: checks and the watch on mount", () => {
  it("renders its children, checks at once and watches the stored show file after 1000 ms", async () => {
    mount();
    expect(screen.getByText("screen")).toBeInTheDocument();
    await advance(0);
    expect(logLines()).toEqual(["Checking with Quenby...", "Show is in sync with Quenby"]);
    expect(checkRequests()).toHaveLength(1);

    await advance(999);
    expect(watchCalls()).toEqual([]);
    await advance(1);
    expect(watchCalls()).toEqual([
      {
        paths: [showFile],
        options: { recursive: false },
        onEvent: expect.stringMatching(/^__quenby_channel__:\d+$/),
      },
    ]);
    // The operator is asked about notifications before the watch starts.
    const calls = desktop.bridge.commandNames();
    expect(calls.indexOf("plugin:notification|is_permission_granted")).toBeLessThan(
      calls.indexOf("plugin:fs|watch"),
    );
    expect(toasts()).toEqual([]);
    expect(notifications()).toEqual([]);
  });

  it("checks a second time after 300000 ms and then only on modifications", async () => {
    await mountWatching();
    await advance(298_999);
    expect(checkRequests()).toHaveLength(1);
    await advance(1);
    expect(checkRequests()).toHaveLength(2);
    await advance(3_000_000);
    expect(checkRequests()).toHaveLength(2);
  });

  it("with no settings stored, runs no watch and reports the missing settings", async () => {
    desktop.settings = {};
    mount();
    await advance(5000);
    expect(watchCalls()).toEqual([]);
    expect(desktop.requests).toEqual([]);
    expect(logLines()).toEqual([
      "Checking with Quenby...",
      "COGS file or Quenby IP address not set",
    ]);
    expect(toasts()).toEqual([{ text: "Show is out of sync with Quenby.", action: "Sync Now" }]);
    expect(notifications()).toEqual(["Show is out of sync with Quenby. Please sync now."]);
  });

  it.each([
    { name: "a show file outside the scope", prepare: () => files.admitted.clear() },
    { name: "a show file that is gone", prepare: () => desktop.files.delete(showFile) },
  ])("with $name, the watch quietly stays off", async ({ prepare }) => {
    prepare();
    mount();
    await advance(5000);
    expect(watchCalls()).toHaveLength(1);
    expect(files.watches.size).toBe(0);
    expect(toasts()).toEqual([]);
    expect(logLines().every((line) => !line.includes("watch"))).toBe(true);
  });

  it("starts the watch even when the notification permission cannot be asked", async () => {
    desktop.bridge.handle({
      "plugin:notification|is_permission_granted": () => {
        throw "Command plugin:notification|is_permission_granted not allowed";
      },
    });
    mount();
    await advance(1000);
    expect(files.watches.size).toBe(1);
  });

  it("strict mode's mount, unmount and mount again leaves one watch", async () => {
    renderWithPage(
      <StrictMode>
        <ShowWatcherProvider>{null}</ShowWatcherProvider>
      </StrictMode>,
    );
    await advance(5000);
    expect(watchCalls()).toHaveLength(1);
    expect(files.watches.size).toBe(1);
  });

  it("mounting again while the watch is active starts no second watch", async () => {
    await mountWatching();
    renderWithPage(<ShowWatcherProvider>{null}</ShowWatcherProvider>);
    await advance(1000);
    expect(watchCalls()).toHaveLength(1);
  });
});

describe("ShowWatcherProvider: unmounting", () => {
  it("within the first 1000 ms leaves no watch behind", async () => {
    const view = mount();
    await advance(500);
    view.unmount();
    await advance(5000);
    expect(watchCalls()).toEqual([]);
  });

  it("later ends the watch and cancels the pending second check", async () => {
    const view = await mountWatching();
    view.unmount();
    await advance(300_000);
    expect(desktop.bridge.argsOf("plugin:fs|unwatch")).toEqual([{ rid: 1 }]);
    expect(files.watches.size).toBe(0);
    expect(desktop.bridge.openChannelCount()).toBe(0);
    expect(checkRequests()).toHaveLength(1);
  });

  it("while the watch is being put in place ends it as soon as it is", async () => {
    let release!: () => void;
    files.hold = new Promise((resolve) => (release = resolve));
    const view = mount();
    await advance(1000);
    expect(watchCalls()).toHaveLength(1);
    view.unmount();

    release();
    await advance(0);
    expect(files.watches.size).toBe(0);
    expect(desktop.bridge.openChannelCount()).toBe(0);
  });
});

describe("file events", () => {
  it.each<{ name: string; type: WatchEventType; paths?: string[]; checks: number }>([
    { name: "a modification", type: modified, checks: 1 },
    {
      name: "a modification of its name",
      type: { modify: { kind: "rename", mode: "any" } },
      checks: 1,
    },
    { name: "an access", type: { access: { kind: "close", mode: "write" } }, checks: 0 },
    { name: "a creation", type: { create: { kind: "file" } }, checks: 0 },
    { name: "a removal", type: { remove: { kind: "file" } }, checks: 0 },
    { name: "'any'", type: "any", checks: 0 },
    { name: "'other'", type: "other", checks: 0 },
    { name: "a modification with no paths", type: modified, paths: [], checks: 0 },
  ])("$name starts $checks checks", async ({ type, paths, checks }) => {
    await mountWatching();
    await emit(type, paths);
    expect(checkRequests()).toHaveLength(1 + checks);
  });

  it("two modifications in quick succession start two checks side by side", async () => {
    await mountWatching();
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    desktop.bridge.handle({
      read_file: async (args) => {
        await held;
        return desktop.files.get(String(args.path));
      },
    });

    act(() => {
      files.emit(modified, [showFile]);
      files.emit(modified, [showFile]);
    });
    await advance(0);
    expect(desktop.bridge.argsOf("read_file")).toHaveLength(3);
    release();
    await advance(0);
    expect(checkRequests()).toHaveLength(3);
    expect(logLines().slice(2)).toEqual([
      "Checking with Quenby...",
      "Checking with Quenby...",
      "Show is in sync with Quenby",
      "Show is in sync with Quenby",
    ]);
  });
});

describe("isModifyEvent", () => {
  it.each([
    { type: { modify: { kind: "data" } }, modify: true },
    { type: { modify: null }, modify: true },
    { type: { access: { kind: "open" } }, modify: false },
    { type: "modify", modify: false },
    { type: "any", modify: false },
    { type: null, modify: false },
    { type: undefined, modify: false },
    { type: ["modify"], modify: false },
  ])("$type gives $modify", ({ type, modify }) => {
    expect(isModifyEvent(type)).toBe(modify);
  });
});

describe("backgroundCheck: reporting", () => {
  it.each<{
    name: string;
    answer: ShowServerAnswer | undefined;
    line: string;
    toast: { text: string; action: string } | undefined;
    notification: string | undefined;
  }>([
    {
      name: "an unreachable server gives log lines only",
      answer: undefined,
      line: "Unable to connect to Quenby",
      toast: undefined,
      notification: undefined,
    },
    {
      name: "a show out of step gives the server's text, the Sync Now toast and a notification",
      answer: outOfStep,
      line: "Show differs from Quenby: 3 cues changed",
      toast: { text: "Show is out of sync with Quenby.", action: "Sync Now" },
      notification: "Show is out of sync with Quenby. Please sync now.",
    },
    {
      name: "a plugin error gives its text, the Update Plugin toast and a notification",
      answer: pluginOld,
      line: "Plugin Error: the COGS plugin 1.2.0 is older than 1.3.0",
      toast: { text: "Plugin is out of date. Please update now.", action: "Update Plugin" },
      notification: "A new plugin update is available. Please update now.",
    },
  ])("$name", async ({ answer, line, toast, notification }) => {
    if (answer) serverAnswers(answer);
    else desktop.showServer = undefined;
    mount();
    await advance(0);
    expect(logLines()).toEqual(["Checking with Quenby...", line]);
    expect(toasts()).toEqual(toast ? [toast] : []);
    expect(notifications()).toEqual(notification ? [notification] : []);
  });

  it.each([
    { name: "out of step", answer: outOfStep },
    { name: "plugin error", answer: pluginOld },
  ])("the $name toast stands for 10000 ms", async ({ answer }) => {
    serverAnswers(answer);
    mount();
    await advance(9_900);
    expect(toasts()).toHaveLength(1);
    await advance(200);
    expect(toasts()).toEqual([]);
  });

  it("every check that finds the show out of step notifies anew", async () => {
    serverAnswers(outOfStep);
    await mountWatching();
    await emit(modified);
    expect(notifications()).toHaveLength(2);
    expect(logLines()).toHaveLength(4);
  });

  const outOfSyncToast = { text: "Show is out of sync with Quenby.", action: "Sync Now" };
  const pluginToast = {
    text: "Plugin is out of date. Please update now.",
    action: "Update Plugin",
  };
  it.each([
    { name: "out of step twice", answers: [outOfStep, outOfStep], shown: [outOfSyncToast] },
    { name: "a plugin error twice", answers: [pluginOld, pluginOld], shown: [pluginToast] },
    {
      name: "out of step, then a plugin error",
      answers: [outOfStep, pluginOld],
      shown: [pluginToast, outOfSyncToast],
    },
  ])("$name leaves one toast of each kind standing", async ({ answers, shown }) => {
    serverAnswers(answers[0]);
    await mountWatching();
    serverAnswers(answers[1]);
    await emit(modified);
    expect(toasts()).toEqual(shown);
  });

  it("an equal toast takes the place of one standing and stands its 10000 ms anew", async () => {
    serverAnswers(outOfStep);
    await mountWatching();
    await advance(5_000);
    await emit(modified);
    await advance(9_700);
    expect(toasts()).toEqual([outOfSyncToast]);
    await advance(600);
    expect(toasts()).toEqual([]);
  });

  it("a flood of checks while the page is hidden holds one toast, which runs out once shown", async () => {
    serverAnswers(outOfStep);
    await mountWatching();
    setDocumentHidden(true);
    for (let save = 0; save < 50; save++) await emit(modified);
    await advance(60_000);
    expect(logLines()).toHaveLength(2 * 51);
    expect(notifications()).toHaveLength(51);
    expect(toasts()).toEqual([outOfSyncToast]);
    expect(document.querySelectorAll("[data-sonner-toast]")).toHaveLength(1);

    setDocumentHidden(false);
    await advance(9_700);
    expect(toasts()).toEqual([outOfSyncToast]);
    await advance(600);
    expect(toasts()).toEqual([]);
  });

  it("with notifications refused, the log and the toast still appear", async () => {
    desktop.bridge.handle({
      "plugin:notification|is_permission_granted": () => false,
      "plugin:notification|request_permission": () => "denied",
    });
    serverAnswers(outOfStep);
    mount();
    await advance(0);
    expect(logLines()).toHaveLength(2);
    expect(toasts()).toHaveLength(1);
    expect(notifications()).toEqual([]);
  });

  it("a show file that cannot be read ends the check after its first line", async () => {
    desktop.files.delete(showFile);
    mount();
    await advance(0);
    expect(logLines()).toEqual(["Checking with Quenby..."]);
    expect(toasts()).toEqual([]);
    expect(notifications()).toEqual([]);
  });
});

describe("toast actions", () => {
  async function press(label: string) {
    fireEvent.click(screen.getByRole("button", { name: label }));
    await advance(0);
  }

  it("Sync Now syncs at once, logs only, writes the show and the write brings a check", async () => {
    serverAnswers(outOfStep, { status: 200, body: '{"data":{"cues":[1,2,3]}}' });
    const invalidate = vi.spyOn(queryClient, "invalidateQueries");
    await mountWatching();
    serverAnswers(inStep, { status: 200, body: '{"data":{"cues":[1,2,3]}}' });
    await press("Sync Now");

    expect(desktop.bridge.commandNames().some((name) => name.startsWith("plugin:dialog|"))).toBe(
      false,
    );
    expect(desktop.files.get(showFile)).toBe('{\n  "cues": [\n    1,\n    2,\n    3\n  ]\n}');
    expect(desktop.backupNames()).toEqual(["Main Show-2025-03-07-14-03-23.cogs"]);
    expect(invalidate).toHaveBeenCalledWith({ queryKey: ["backups"] });
    expect(logLines().slice(2)).toEqual([
      "Syncing with Quenby...",
      "Checking with Quenby...",
      "Show is in sync with Quenby",
      "Show is in sync with Quenby",
    ]);
    expect(toasts()).toEqual([]);
    expect(notifications()).toEqual(["Show is out of sync with Quenby. Please sync now."]);
  });

  it.each([
    {
      name: "a plugin error",
      sync: pluginOld,
      line: "Plugin Error: the COGS plugin 1.2.0 is older than 1.3.0",
    },
    { name: "an unreachable server", sync: undefined, line: "ERROR: Unable to connect to Quenby." },
  ])("a background sync meeting $name logs it and shows nothing", async ({ sync, line }) => {
    serverAnswers(outOfStep);
    mount();
    await advance(0);
    if (sync) serverAnswers(outOfStep, sync);
    else desktop.showServer = undefined;
    await press("Sync Now");
    expect(logLines().slice(2)).toEqual(["Syncing with Quenby...", line]);
    expect(toasts()).toEqual([]);
    expect(notifications()).toHaveLength(1);
  });

  it("a background sync whose backup fails ends after its first line", async () => {
    const bare = "/shows/Main Show";
    desktop.putFile(bare, "{}");
    desktop.settings.cogs = bare;
    serverAnswers(outOfStep);
    const invalidate = vi.spyOn(queryClient, "invalidateQueries");
    mount();
    await advance(0);
    await press("Sync Now");
    expect(logLines().slice(2)).toEqual(["Syncing with Quenby..."]);
    expect(desktop.requests.filter((request) => request.url === syncUrl)).toEqual([]);
    expect(invalidate).not.toHaveBeenCalled();
  });

  it("Update Plugin installs the plugin at once and reports nothing of its own", async () => {
    serverAnswers(pluginOld);
    mount();
    await advance(0);
    await press("Update Plugin");
    expect(desktop.pluginInstalls).toBe(1);
    expect(desktop.bridge.argsOf("install_plugin")).toEqual([{}]);
    expect(logLines()).toHaveLength(2);
    expect(toasts()).toEqual([]);
  });
});
