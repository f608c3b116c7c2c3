import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { AppUpdateProvider } from "@/features/app-update/app-update-provider";
import { type FakeBridge, installFakeBridge } from "@/test/fake-bridge";
import { installFakeNotification, uninstallFakeNotification } from "@/test/fake-notification";
import { logLines, quietConsole, renderWithPage, resetPage, toasts } from "@/test/page";

const offer = (rid: number) => ({
  rid,
  currentVersion: "0.1.1",
  version: "0.2.0",
  date: "2025-03-14T09:05:42Z",
  body: "Faster sync",
  rawJson: { version: "0.2.0" },
});

type Step = { event: string; data?: unknown } | { fail: string };

/**
 * The updater and process services. `checks` answers the checks in turn (an
 * Error fails that check); `download` lists what the download sends on its
 * channel, and a `fail` step ends it with that text.
 */
function updaterService(checks: unknown[], download: Step[] = []) {
  let checkCount = 0;
  const bridge: FakeBridge = installFakeBridge({
    "plugin:updater|check": () => {
      const answer = checks[Math.min(checkCount++, checks.length - 1)];
      if (answer instanceof Error) throw answer.message;
      return answer;
    },
    "plugin:updater|download_and_install": (args) => {
      for (const step of download) {
        if ("fail" in step) throw step.fail;
        bridge.send(args.onEvent, step);
      }
      return null;
    },
    "plugin:process|restart": () => new Promise(() => {}),
    "plugin:notification|is_permission_granted": () => true,
    "plugin:notification|notify": () => null,
  });
  installFakeNotification(bridge);
  return bridge;
}

const notified = (bridge: FakeBridge) =>
  bridge.argsOf("plugin:notification|notify").map((args) => args.options);

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

async function mountAndSettle() {
  renderWithPage(
    <AppUpdateProvider>
      <p>screen</p>
    </AppUpdateProvider>,
  );
  await advance(0);
}

const fullDownload: Step[] = [
  { event: "Started", data: { contentLength: 10240 } },
  { event: "Progress", data: { chunkLength: 4096 } },
  { event: "Progress", data: { chunkLength: 6144 } },
  { event: "Finished" },
];

beforeEach(() => {
  quietConsole();
  vi.useFakeTimers();
});

afterEach(() => {
  resetPage();
  uninstallFakeNotification();
});

describe("AppUpdateProvider: the two checks", () => {
  it("renders its children and checks at mount, once more after 300000 ms, then never", async () => {
    const bridge = updaterService([null]);
    await mountAndSettle();
    expect(screen.getByText("screen")).toBeInTheDocument();
    expect(bridge.argsOf("plugin:updater|check")).toHaveLength(1);

    await advance(299_999);
    expect(bridge.argsOf("plugin:updater|check")).toHaveLength(1);
    await advance(1);
    expect(bridge.argsOf("plugin:updater|check")).toHaveLength(2);

    await advance(3_000_000);
    expect(bridge.argsOf("plugin:updater|check")).toHaveLength(2);
  });

  it("unmounting before the second check cancels it", async () => {
    const bridge = updaterService([null]);
    const view = renderWithPage(<AppUpdateProvider>{null}</AppUpdateProvider>);
    await advance(0);
    view.unmount();
    await advance(300_000);
    expect(bridge.argsOf("plugin:updater|check")).toHaveLength(1);
  });

  it.each([
    { name: "no newer version", answer: null },
    { name: "a failed check", answer: new Error("error sending request for url") },
    { name: "an answer without a handle", answer: { version: "0.2.0", currentVersion: "0.1.1" } },
  ])("$name shows and logs nothing about updates", async ({ answer }) => {
    const bridge = updaterService([answer]);
    await mountAndSettle();
    await advance(0);
    expect(logLines()).toEqual([]);
    expect(toasts()).toEqual([]);
    expect(notified(bridge)).toEqual([]);
  });

  it("a newer version at both checks offers it twice, 300000 ms apart", async () => {
    const bridge = updaterService([offer(1), offer(2)]);
    await mountAndSettle();
    expect(logLines()).toEqual(["A new update is available"]);
    expect(toasts()).toEqual([{ text: "A new update is available.", action: "Update" }]);
    expect(notified(bridge)).toEqual([
      { title: "Quenby Didorezur", body: "A new update is available. Please update now." },
    ]);

    await advance(300_000);
    expect(logLines()).toEqual(["A new update is available", "A new update is available"]);
    expect(notified(bridge)).toHaveLength(2);
  });

  it("the offer stands for 300000 ms", async () => {
    updaterService([offer(1), null]);
    await mountAndSettle();
    await advance(299_000);
    expect(toasts()).toEqual([{ text: "A new update is available.", action: "Update" }]);
    await advance(2_000);
    expect(toasts()).toEqual([]);
  });
});

describe("Update: download, install and restart", () => {
  async function pressUpdate() {
    fireEvent.click(screen.getByRole("button", { name: "Update" }));
    await advance(0);
  }

  it("downloads the freshly checked update, logs each step and then restarts", async () => {
    const consoleLog = vi.mocked(console.log);
    const bridge = updaterService([offer(1), offer(7)], fullDownload);
    await mountAndSettle();
    await pressUpdate();

    expect(toasts()).toEqual([]);
    expect(bridge.argsOf("plugin:updater|download_and_install")).toEqual([
      { rid: 7, onEvent: expect.stringMatching(/^__quenby_channel__:\d+$/) },
    ]);
    expect(logLines()).toEqual([
      "A new update is available",
      "Downloading update...",
      "Download finished. Installing...",
      "Update installed successfully, relaunching...",
    ]);
    expect(consoleLog).toHaveBeenCalledWith("downloaded 4096 from 10240");
    expect(consoleLog).toHaveBeenCalledWith("downloaded 10240 from 10240");
    expect(bridge.commandNames().at(-1)).toBe("plugin:process|restart");
    expect(bridge.openChannelCount()).toBe(0);
  });

  it("a package of unstated size counts against a total of 0", async () => {
    const consoleLog = vi.mocked(console.log);
    updaterService(
      [offer(1)],
      [
        { event: "Started", data: {} },
        { event: "Progress", data: { chunkLength: 4096 } },
        { event: "Finished" },
      ],
    );
    await mountAndSettle();
    await pressUpdate();
    expect(consoleLog).toHaveBeenCalledWith("downloaded 4096 from 0");
  });

  it.each([
    {
      name: "a download that fails before its first chunk",
      download: [{ fail: "error sending request for url" }],
      lines: [],
    },
    {
      name: "a download that fails after its first chunk",
      download: [...fullDownload.slice(0, 2), { fail: "connection reset" }],
      lines: ["Downloading update..."],
    },
    {
      name: "a package whose signature does not verify",
      download: [...fullDownload, { fail: "the package's signature does not match the key" }],
      lines: ["Downloading update...", "Download finished. Installing..."],
    },
  ])("$name ends silently, without a restart", async ({ download, lines }) => {
    const bridge = updaterService([offer(1)], download);
    await mountAndSettle();
    await pressUpdate();
    expect(logLines()).toEqual(["A new update is available", ...lines]);
    expect(bridge.argsOf("plugin:process|restart")).toEqual([]);
    expect(bridge.openChannelCount()).toBe(0);
  });

  it("does nothing when the second look finds no update any more", async () => {
    const bridge = updaterService([offer(1), null]);
    await mountAndSettle();
    await pressUpdate();
    expect(logLines()).toEqual(["A new update is available"]);
    expect(bridge.argsOf("plugin:updater|download_and_install")).toEqual([]);
  });
});
