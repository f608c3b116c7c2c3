import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { type ComponentProps, createRef } from "react";
import { describe, expect, it, vi } from "vitest";

import { Button, buttonStyles } from "@/components/ui/button";
import { Dialog, DialogContent, DialogTitle, DialogTrigger } from "@/components/ui/dialog";

describe("Button inside a form", () => {
  it.each<{ type: ComponentProps<"button">["type"]; submits: boolean }>([
    { type: undefined, submits: true },
    { type: "submit", submits: true },
    { type: "button", submits: false },
  ])("type $type submits: $submits", async ({ type, submits }) => {
    const onSubmit = vi.fn((event: { preventDefault(): void }) => event.preventDefault());
    render(
      <form onSubmit={onSubmit}>
        <Button type={type}>Go</Button>
      </form>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Go" }));
    expect(onSubmit).toHaveBeenCalledTimes(submits ? 1 : 0);
  });
});

describe("Button", () => {
  it("marks its element, passes attributes and the reference through", () => {
    const ref = createRef<HTMLButtonElement>();
    render(
      <Button ref={ref} aria-label="Refresh" disabled name="refresh">
        R
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Refresh" });
    expect(ref.current).toBe(button);
    expect(button).toHaveAttribute("data-slot", "button");
    expect(button).toHaveAttribute("name", "refresh");
    expect(button).toBeDisabled();
  });

  it("lets a caller's data-slot and conflicting class win", () => {
    render(
      <Button data-slot="custom" className="h-12 px-8">
        Big
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Big" });
    expect(button).toHaveAttribute("data-slot", "custom");
    expect(button.className).toMatch(/\bh-12\b/);
    expect(button.className).toMatch(/\bpx-8\b/);
    expect(button.className).not.toMatch(/\bh-9\b/);
    expect(button.className).not.toMatch(/(^| )px-4\b/);
  });

  it("with asChild renders its child with the button's classes and merged handlers", async () => {
    const calls: string[] = [];
    render(
      <Button
        asChild
        variant="outline"
        className="wrapper-class"
        style={{ color: "red", margin: "1px" }}
        onClick={() => calls.push("wrapper")}
      >
        <a
          href="#backups"
          className="child-class"
          style={{ color: "blue" }}
          onClick={() => calls.push("child")}
        >
          Backups
        </a>
      </Button>,
    );
    const link = screen.getByRole("link", { name: "Backups" });
    expect(screen.queryByRole("button")).toBeNull();
    expect(link).toHaveAttribute("data-slot", "button");
    expect(
      link.className.startsWith(buttonStyles({ variant: "outline", className: "wrapper-class" })),
    ).toBe(true);
    expect(link.className.endsWith(" child-class")).toBe(true);
    expect(link.style.color).toBe("blue");
    expect(link.style.margin).toBe("1px");
    await userEvent.click(link);
    expect(calls).toEqual(["child", "wrapper"]);
  });
});

describe("buttonStyles", () => {
  it.each([
    { options: {}, has: ["bg-primary", "h-9"] },
    {
      options: { variant: "outline" as const, size: "sm" as const },
      has: ["border", "bg-background", "h-8"],
    },
    {
      options: { variant: "destructive" as const, size: "lg" as const },
      has: ["bg-destructive", "h-10"],
    },
    {
      options: { variant: "ghost" as const, size: "icon" as const },
      has: ["hover:bg-accent", "size-9"],
    },
    { options: { variant: "link" as const }, has: ["text-primary", "hover:underline"] },
    { options: { variant: "secondary" as const }, has: ["bg-secondary"] },
  ])("$options gives the variant's and size's classes", ({ options, has }) => {
    const classes = buttonStyles(options).split(" ");
    expect(classes).toEqual(expect.arrayContaining(["inline-flex", ...has]));
  });
});

describe("Button as a dialog trigger", () => {
  it("renders one button carrying the trigger's slot and attributes and the button's classes", async () => {
    render(
      <Dialog>
        <DialogTrigger asChild>
          <Button variant="outline" className="caller-class">
            Sync
          </Button>
        </DialogTrigger>
        <DialogContent aria-describedby={undefined}>
          <DialogTitle>Sync with Quenby</DialogTitle>
        </DialogContent>
      </Dialog>,
    );
    const buttons = screen.getAllByRole("button");
    expect(buttons).toHaveLength(1);
    const [trigger] = buttons;
    expect(trigger.tagName).toBe("BUTTON");
    expect(trigger).toHaveAttribute("data-slot", "dialog-trigger");
    expect(trigger).toHaveAttribute("type", "button");
    expect(trigger).toHaveAttribute("aria-haspopup", "dialog");
    expect(trigger).toHaveAttribute("aria-expanded", "false");
    expect(trigger).toHaveAttribute("data-state", "closed");
    expect(trigger.className).toBe(buttonStyles({ variant: "outline", className: "caller-class" }));

    await userEvent.click(trigger);
    expect(trigger).toHaveAttribute("aria-expanded", "true");
    expect(trigger).toHaveAttribute("aria-controls", screen.getByRole("dialog").id);
  });
});
