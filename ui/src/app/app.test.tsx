import { render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { App } from "@/app/app";
import { FakeDesktop } from "@/test/fake-desktop";
import { quietConsole, resetPage } from "@/test/page";

beforeEach(() => {
  quietConsole();
  new FakeDesktop();
});

afterEach(resetPage);

describe("App", () => {
  it("shows one dark main element with the page column and then the toast region", () => {
    render(<App />);
    const main = screen.getByRole("main");
    expect(main).toHaveClass("dark", "min-h-svh");

    const [column, toasts] = Array.from(main.children);
    expect(column).toContainElement(screen.getByText("Quenby COGS Didorezur Installer"));
    const blocks = Array.from(column.children);
    expect(blocks.at(-1)).toContainElement(screen.getByRole("heading", { name: "Logs" }));
    expect(toasts).toHaveAttribute("aria-label", expect.stringMatching(/^Notifications/));
  });
});
