import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";

import { Button } from "@/components/ui/button";
import {
  Dialog,
  DialogClose,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  DialogTrigger,
} from "@/components/ui/dialog";

function ConfirmSync({ onConfirm = () => {} }: { onConfirm?: () => void }) {
  return (
    <main className="dark">
      <button>Before</button>
      <Dialog>
        <DialogTrigger asChild>
          <Button variant="outline">Sync</Button>
        </DialogTrigger>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>Sync with Quenby</DialogTitle>
            <DialogDescription>A backup will be made first.</DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <DialogClose asChild>
              <Button variant="secondary">Cancel</Button>
            </DialogClose>
            <DialogClose asChild>
              <Button onClick={onConfirm}>Confirm</Button>
            </DialogClose>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </main>
  );
}

async function openDialog(onConfirm?: () => void) {
  const user = userEvent.setup();
  render(<ConfirmSync onConfirm={onConfirm} />);
  const trigger = screen.getByRole("button", { name: "Sync" });
  await user.click(trigger);
  const dialog = screen.getByRole("dialog");
  return { user, trigger, dialog };
}

describe("Dialog", () => {
  it("opens a dark, named and described box with its corner close button last", async () => {
    const { dialog } = await openDialog();
    expect(dialog).toHaveAttribute("data-slot", "dialog-content");
    expect(dialog).toHaveAttribute("data-state", "open");
    expect(dialog).toHaveClass("dark");
    expect(dialog).toHaveAccessibleName("Sync with Quenby");
    expect(dialog).toHaveAccessibleDescription("A backup will be made first.");
    expect(dialog.closest("main")).toBeNull();
    expect(document.body).toContainElement(dialog);
    expect(document.querySelector('[data-slot="dialog-overlay"]')).toHaveClass("bg-black/50");

    const corner = dialog.lastElementChild;
    expect(corner).toHaveAttribute("data-slot", "dialog-close");
    expect(corner).toHaveAccessibleName("Close");
  });

  it("shows the corner close button when the caller gives no buttons", async () => {
    const user = userEvent.setup();
    render(
      <Dialog>
        <DialogTrigger>Open</DialogTrigger>
        <DialogContent aria-describedby={undefined}>
          <DialogTitle>Plain</DialogTitle>
        </DialogContent>
      </Dialog>,
    );
    await user.click(screen.getByRole("button", { name: "Open" }));
    await user.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("keeps the focus inside the box and returns it to the trigger", async () => {
    const { user, trigger, dialog } = await openDialog();
    const inside = ["Cancel", "Confirm", "Close"].map((name) =>
      screen.getByRole("button", { name }),
    );
    expect(dialog).toContainElement(document.activeElement as HTMLElement);

    for (let step = 0; step < 2 * inside.length; step += 1) {
      await user.tab();
      expect(inside).toContain(document.activeElement);
    }
    await user.tab({ shift: true });
    expect(inside).toContain(document.activeElement);

    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(trigger).toHaveFocus();
  });

  it("stays open when the focus is moved out of the box", async () => {
    const { dialog } = await openDialog();
    screen.getByRole("button", { name: "Before", hidden: true }).focus();
    expect(dialog).toBeInTheDocument();
    expect(dialog).toContainElement(document.activeElement as HTMLElement);
  });

  it("hides the rest of the page from assistive technology while open", async () => {
    await openDialog();
    expect(screen.queryByRole("button", { name: "Before" })).toBeNull();
    expect(screen.getByRole("button", { name: "Before", hidden: true })).toBeInTheDocument();
  });

  it.each([
    { name: "a primary press outside", button: "[MouseLeft]", ctrl: false, closes: true },
    { name: "a secondary press outside", button: "[MouseRight]", ctrl: false, closes: false },
    {
      name: "a primary press outside with Ctrl held",
      button: "[MouseLeft]",
      ctrl: true,
      closes: false,
    },
  ])("$name closes it: $closes", async ({ button, ctrl, closes }) => {
    const { user } = await openDialog();
    const overlay = document.querySelector('[data-slot="dialog-overlay"]') as HTMLElement;
    if (ctrl) await user.keyboard("{Control>}");
    await user.pointer({ keys: button, target: overlay });
    if (ctrl) await user.keyboard("{/Control}");
    expect(screen.queryByRole("dialog") === null).toBe(closes);
  });

  it("runs the caller's press handler, then closes", async () => {
    const order: string[] = [];
    const onConfirm = vi.fn(() => order.push(screen.queryByRole("dialog") ? "open" : "closed"));
    const { user } = await openDialog(onConfirm);
    await user.click(screen.getByRole("button", { name: "Confirm" }));
    expect(order).toEqual(["open"]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
