import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { toast } from "sonner";
import { afterEach, describe, expect, it, vi } from "vitest";

import { AppToaster } from "@/components/ui/toaster";

function toastItems() {
  return Array.from(document.querySelectorAll<HTMLElement>("[data-sonner-toast]"));
}

function prefersDark(dark: boolean) {
  vi.spyOn(window, "matchMedia").mockImplementation(
    (query: string) =>
      ({
        matches: dark && query === "(prefers-color-scheme: dark)",
        media: query,
        addEventListener: () => {},
        removeEventListener: () => {},
        addListener: () => {},
        removeListener: () => {},
      }) as unknown as MediaQueryList,
  );
}

afterEach(() => {
  act(() => toast.dismiss());
  vi.useRealTimers();
});

describe("AppToaster", () => {
  it("stands at the bottom right with the page's popover colours", async () => {
    render(<AppToaster />);
    act(() => void toast("Show is out of sync with Quenby."));
    const list = await screen.findByRole("list");
    expect(list).toHaveAttribute("data-x-position", "right");
    expect(list).toHaveAttribute("data-y-position", "bottom");
    expect(list).toHaveClass("toaster", "group");
    expect(list.style.getPropertyValue("--normal-bg")).toBe("var(--popover)");
    expect(list.style.getPropertyValue("--normal-text")).toBe("var(--popover-foreground)");
    expect(list.style.getPropertyValue("--normal-border")).toBe("var(--border)");
  });

  it.each([
    { dark: false, theme: "light" },
    { dark: true, theme: "dark" },
  ])("follows a desktop preference for dark=$dark", async ({ dark, theme }) => {
    prefersDark(dark);
    render(<AppToaster />);
    act(() => void toast("Settings saved successfully"));
    expect(await screen.findByRole("list")).toHaveAttribute("data-sonner-theme", theme);
  });

  it("shows at most three toasts at once", async () => {
    render(<AppToaster />);
    act(() => ["one", "two", "three", "four"].forEach((text) => toast(text)));
    await screen.findByText("four");
    const visible = toastItems().filter((item) => item.dataset.visible === "true");
    expect(visible.map((item) => item.textContent)).toEqual(["four", "three", "two"]);
  });

  it("keeps a toast without a duration for 4000 ms", async () => {
    vi.useFakeTimers();
    render(<AppToaster />);
    act(() => void toast("Show is in sync with Quenby"));
    await act(() => vi.advanceTimersByTimeAsync(3900));
    expect(toastItems()[0]?.dataset.removed).toBe("false");
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(toastItems()[0]?.dataset.removed ?? "true").toBe("true");
  });

  it("spreads the stack out and takes the focus on Alt+T", async () => {
    const user = userEvent.setup();
    render(<AppToaster />);
    act(() => ["one", "two"].forEach((text) => toast(text)));
    const list = await screen.findByRole("list");
    expect(toastItems().every((item) => item.dataset.expanded === "false")).toBe(true);

    await user.keyboard("{Alt>}t{/Alt}");
    expect(list).toHaveFocus();
    expect(toastItems().every((item) => item.dataset.expanded === "true")).toBe(true);
  });
});
