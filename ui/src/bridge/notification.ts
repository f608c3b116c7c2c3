// The notification service. Before the page's scripts run, the service puts
// its own `Notification` object into the page: it holds the permission state
// and turns each construction into a notify request to the desktop. This
// module is the page's only way to it.
import { z } from "zod";

import { invokeService, narrow } from "@/bridge/invoke-service";

const permissionSchema = z.enum(["default", "granted", "denied"]);
export type NotificationPermission = z.infer<typeof permissionSchema>;

const verdictSchema = z.enum(["granted", "denied", "prompt", "prompt-with-rationale"]);
export type PermissionVerdict = z.infer<typeof verdictSchema>;

export type NotificationRequest = { title: string; body: string };

/** The page lacks the notification service's `Notification` object. */
export class NotificationsUnavailableError extends Error {
  constructor() {
    super("Desktop notifications are not available in this page");
    this.name = "NotificationsUnavailableError";
  }
}

function notificationObject(): typeof Notification {
  if (typeof window.Notification !== "function") throw new NotificationsUnavailableError();
  return window.Notification;
}

/** "default" until the service has decided, then "granted" or "denied". */
export function permission(): NotificationPermission {
  if (typeof window.Notification !== "function") return "default";
  const state = permissionSchema.safeParse(window.Notification.permission);
  return state.success ? state.data : "default";
}

/** The service's own answer: true when notifications are permitted; no answer counts as no. */
export async function isPermissionGranted(): Promise<boolean> {
  const answer = await invokeService(
    "notification",
    "is_permission_granted",
    {},
    z.boolean().nullable(),
  );
  return answer === true;
}

/**
 * Asks the service to request permission and answers its verdict; the
 * permission state follows it ("prompt" verdicts leave it at "default").
 */
export async function requestPermission(): Promise<PermissionVerdict> {
  const verdict: unknown = await notificationObject().requestPermission();
  return narrow("notification|request_permission", verdict, verdictSchema);
}

/**
 * Sends one notification and returns at once: whether and when the desktop
 * shows it is not reported back, and neither is a failure to send it.
 */
export function notify(request: NotificationRequest): void {
  try {
    // The service reads the title from the options, as the desktop wants it.
    new (notificationObject())(request.title, request as NotificationOptions);
  } catch (error) {
    console.error(error);
  }
}
