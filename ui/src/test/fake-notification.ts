// A stand-in for the `Notification` object that the notification service puts
// into the page, for page tests. Like the service's own, it asks the bridge
// for permission, keeps the permission state and sends one notify request per
// construction without waiting for it.
import type { NotificationPermission } from "@/bridge/notification";
import type { FakeBridge } from "@/test/fake-bridge";

type Verdict = NotificationPermission | "prompt" | "prompt-with-rationale";

const pageNotification = Object.getOwnPropertyDescriptor(window, "Notification");

export function installFakeNotification(
  bridge: FakeBridge,
  initial: NotificationPermission = "default",
): void {
  class FakeNotification {
    static permission: NotificationPermission = initial;

    static async requestPermission(): Promise<Verdict> {
      const verdict = (await bridge.invoke(
        "plugin:notification|request_permission",
        {},
      )) as Verdict;
      FakeNotification.permission =
        verdict === "prompt" || verdict === "prompt-with-rationale" ? "default" : verdict;
      return verdict;
    }

    constructor(title: string, options: Record<string, unknown> = {}) {
      bridge
        .invoke("plugin:notification|notify", { options: { ...options, title } })
        .catch(() => {});
    }
  }
  Object.defineProperty(window, "Notification", { value: FakeNotification, configurable: true });
}

export function uninstallFakeNotification(): void {
  if (pageNotification) Object.defineProperty(window, "Notification", pageNotification);
  else delete (window as { Notification?: unknown }).Notification;
}
