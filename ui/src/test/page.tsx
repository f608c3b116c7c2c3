// Shared set-up of page tests: the screen (or a part of it) under the page's
// query cache with the toast region, and a clean page between tests.
import { QueryClientProvider } from "@tanstack/react-query";
import { act, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { toast } from "sonner";
import { vi } from "vitest";

import { AppToaster } from "@/components/ui/toaster";
import { emptyLog, logAtom, logEntries, logStore } from "@/features/logs/log-atom";
import { queryClient } from "@/lib/query-client";
import { uninstallFakeBridge } from "@/test/fake-bridge";

export function renderWithPage(ui: ReactNode) {
  return render(
    <QueryClientProvider client={queryClient}>
      {ui}
      <AppToaster />
    </QueryClientProvider>,
  );
}

/** Quiets the flows' console lines; tests that read them spy on top. */
export function quietConsole() {
  vi.spyOn(console, "log").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
}

export function resetPage() {
  act(() => void toast.dismiss());
  queryClient.clear();
  logStore.set(logAtom, emptyLog());
  uninstallFakeBridge();
  vi.useRealTimers();
}

/** The activity log's lines, oldest first. */
export function logLines(): string[] {
  return logEntries(logStore.get(logAtom)).map((entry) => entry.message);
}

/** The toasts standing now, newest first, as their text and action label. */
export function toasts(): { text: string; action?: string }[] {
  return Array.from(document.querySelectorAll<HTMLElement>("[data-sonner-toast]"))
    .filter((item) => item.dataset.removed !== "true")
    .map((item) => {
      const action = item.querySelector("[data-button]")?.textContent ?? undefined;
      const text = item.querySelector("[data-title]")?.textContent ?? "";
      return action === undefined ? { text } : { text, action };
    });
}

/** Lets pending answers, renders and toasts through before a "nothing happened" check. */
export async function settle() {
  await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
}
