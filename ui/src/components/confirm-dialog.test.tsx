import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";

import { ConfirmDialog } from "@/components/confirm-dialog";
import { Button } from "@/components/ui/button";

function renderDialog(props: { destructive?: boolean; onCancel?: () => void } = {}) {
  const onConfirm = vi.fn();
  render(
    <ConfirmDialog
      title="Delete backup"
      description="Are you sure you want to delete this backup? a.cogs"
      onConfirm={onConfirm}
      {...props}
    >
      <Button variant="outline">Delete</Button>
    </ConfirmDialog>,
  );
  return { onConfirm, open: () => userEvent.click(screen.getByRole("button", { name: "Delete" })) };
}

describe("ConfirmDialog", () => {
  it("opens from its trigger, a single button, with the title, description and two buttons", async () => {
    const dialog = renderDialog();
    const trigger = screen.getByRole("button", { name: "Delete" });
    expect(trigger).toHaveAttribute("data-slot", "dialog-trigger");
    expect(trigger).toHaveAttribute("aria-haspopup", "dialog");
    await dialog.open();

    const box = screen.getByRole("dialog", { name: "Delete backup" });
    expect(box).toHaveAccessibleDescription("Are you sure you want to delete this backup? a.cogs");
    const cancel = screen.getByRole("button", { name: "Cancel" });
    const confirm = screen.getByRole("button", { name: "Confirm" });
    expect(cancel).toHaveAttribute("type", "button");
    expect(cancel.className).toContain("bg-secondary");
    expect(confirm.className).toContain("bg-primary");
  });

  it.each([
    { how: "Cancel", close: () => userEvent.click(screen.getByRole("button", { name: "Cancel" })) },
    { how: "Escape", close: () => userEvent.keyboard("{Escape}") },
    {
      how: "the corner button",
      close: () => userEvent.click(screen.getByRole("button", { name: "Close" })),
    },
    {
      how: "a press outside",
      close: () => userEvent.click(document.querySelector("[data-slot=dialog-overlay]")!),
    },
  ])("closes on $how without confirming, and gives the focus back", async ({ close }) => {
    const dialog = renderDialog();
    await dialog.open();
    await close();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(dialog.onConfirm).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Delete" })).toHaveFocus();
  });

  it("runs onCancel on Cancel", async () => {
    const onCancel = vi.fn();
    const dialog = renderDialog({ onCancel });
    await dialog.open();
    await userEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(onCancel).toHaveBeenCalledOnce();
  });

  it("runs onConfirm once on Confirm and closes", async () => {
    const dialog = renderDialog();
    await dialog.open();
    await userEvent.click(screen.getByRole("button", { name: "Confirm" }));
    expect(dialog.onConfirm).toHaveBeenCalledOnce();
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("styles Confirm as destructive when asked", async () => {
    const dialog = renderDialog({ destructive: true });
    await dialog.open();
    expect(screen.getByRole("button", { name: "Confirm" }).className).toContain("bg-destructive");
  });
});
