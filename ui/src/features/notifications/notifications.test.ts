import { afterEach, describe, expect, it, vi } from "vitest";

import {
  ensureNotificationPermission,
  notifyAppUpdate,
  notifyOutOfSync,
  notifyPluginUpdate,
} from "@/features/notifications/notifications";
import { installFakeBridge, uninstallFakeBridge } from "@/test/fake-bridge";
import { installFakeNotification, uninstallFakeNotification } from "@/test/fake-notification";

afterEach(() => {
  uninstallFakeNotification();
  uninstallFakeBridge();
});

const query = "plugin:notification|is_permission_granted";
const request = "plugin:notification|request_permission";
const notify = "plugin:notification|notify";

function desktop({
  permission = "default" as const,
  permitted = true as boolean | null,
  verdict = "granted",
}: {
  permission?: "default" | "granted" | "denied";
  permitted?: boolean | null;
  verdict?: string;
}) {
  const bridge = installFakeBridge({
    [query]: () => permitted,
    [request]: () => verdict,
    [notify]: () => null,
  });
  installFakeNotification(bridge, permission);
  return bridge;
}

/** Lets the notify request, which nobody waits for, reach the bridge. */
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("notification functions", () => {
  it.each([
    { send: notifyOutOfSync, body: "Show is out of sync with Quenby. Please sync now." },
    { send: notifyPluginUpdate, body: "A new plugin update is available. Please update now." },
    { send: notifyAppUpdate, body: "A new update is available. Please update now." },
  ])("$send.name sends '$body' titled Quenby Didorezur", async ({ send, body }) => {
    const bridge = desktop({});
    await send();
    await settle();
    expect(bridge.argsOf(notify)).toEqual([{ options: { title: "Quenby Didorezur", body } }]);
  });

  it("sends a new notification every time, even when it says the same", async () => {
    const bridge = desktop({});
    await notifyOutOfSync();
    await notifyOutOfSync();
    await settle();
    expect(bridge.argsOf(notify)).toHaveLength(2);
  });

  it.each([
    { permission: "default", permitted: true, verdict: "denied", asks: [query], sent: 1 },
    {
      permission: "default",
      permitted: false,
      verdict: "granted",
      asks: [query, request],
      sent: 1,
    },
    { permission: "default", permitted: null, verdict: "denied", asks: [query, request], sent: 0 },
    { permission: "default", permitted: false, verdict: "prompt", asks: [query, request], sent: 0 },
    { permission: "granted", permitted: false, verdict: "denied", asks: [], sent: 1 },
    { permission: "denied", permitted: true, verdict: "granted", asks: [request], sent: 1 },
    { permission: "denied", permitted: true, verdict: "denied", asks: [request], sent: 0 },
  ] as const)(
    "permission $permission, service says $permitted, verdict $verdict: sends $sent",
    async ({ permission, permitted, verdict, asks, sent }) => {
      const bridge = desktop({ permission, permitted, verdict });
      await notifyOutOfSync();
      await settle();
      expect(bridge.commandNames().filter((name) => name !== notify)).toEqual(asks);
      expect(bridge.argsOf(notify)).toHaveLength(sent);
    },
  );

  it("remembers no refusal: a denied permission is requested again each time", async () => {
    const bridge = desktop({ permission: "denied", verdict: "denied" });
    await notifyPluginUpdate();
    await notifyPluginUpdate();
    expect(bridge.argsOf(request)).toHaveLength(2);
    expect(window.Notification.permission).toBe("denied");
  });

  it("a 'prompt' verdict leaves the permission undecided", async () => {
    desktop({ permitted: false, verdict: "prompt" });
    await expect(ensureNotificationPermission()).resolves.toBe(false);
    expect(window.Notification.permission).toBe("default");
  });

  it("fails when the service cannot answer the permission query", async () => {
    const bridge = desktop({});
    bridge.handle({
      [query]: () => {
        throw "Command plugin:notification|is_permission_granted not allowed";
      },
    });
    await expect(notifyAppUpdate()).rejects.toBe(
      "Command plugin:notification|is_permission_granted not allowed",
    );
    expect(bridge.argsOf(notify)).toEqual([]);
  });

  it("does not report a failed notify request", async () => {
    const bridge = desktop({});
    bridge.handle({
      [notify]: () => {
        throw "org.freedesktop.Notifications is not on the session bus";
      },
    });
    await expect(notifyOutOfSync()).resolves.toBeUndefined();
    await settle();
    expect(bridge.argsOf(notify)).toHaveLength(1);
  });

  it("without the service's Notification object, an undecided permission cannot be requested", async () => {
    installFakeBridge({ [query]: () => false });
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    await expect(ensureNotificationPermission()).rejects.toThrow(
      "Desktop notifications are not available in this page",
    );
    expect(errors).not.toHaveBeenCalled();
  });
});
