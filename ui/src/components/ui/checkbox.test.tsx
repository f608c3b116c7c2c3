import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { createRef } from "react";
import { describe, expect, it, vi } from "vitest";

import { Checkbox } from "@/components/ui/checkbox";

type CheckedState = boolean | "indeterminate";

describe("Checkbox", () => {
  it.each<{ from: CheckedState; to: boolean; ariaChecked: string }>([
    { from: false, to: true, ariaChecked: "true" },
    { from: true, to: false, ariaChecked: "false" },
    { from: "indeterminate", to: true, ariaChecked: "true" },
  ])("a press turns $from into $to", async ({ from, to, ariaChecked }) => {
    const onCheckedChange = vi.fn();
    render(
      <Checkbox aria-label="Autostart" defaultChecked={from} onCheckedChange={onCheckedChange} />,
    );
    await userEvent.click(screen.getByRole("checkbox", { name: "Autostart" }));
    expect(onCheckedChange).toHaveBeenCalledExactlyOnceWith(to);
    expect(screen.getByRole("checkbox")).toHaveAttribute("aria-checked", ariaChecked);
  });

  it.each<{ state: CheckedState; ariaChecked: string; dataState: string; indicator: boolean }>([
    { state: false, ariaChecked: "false", dataState: "unchecked", indicator: false },
    { state: true, ariaChecked: "true", dataState: "checked", indicator: true },
    { state: "indeterminate", ariaChecked: "mixed", dataState: "indeterminate", indicator: true },
  ])(
    "shows $state as aria-checked $ariaChecked",
    ({ state, ariaChecked, dataState, indicator }) => {
      render(<Checkbox aria-label="Autostart" checked={state} />);
      const box = screen.getByRole("checkbox");
      expect(box.tagName).toBe("BUTTON");
      expect(box).toHaveAttribute("type", "button");
      expect(box).toHaveAttribute("data-slot", "checkbox");
      expect(box).toHaveAttribute("aria-checked", ariaChecked);
      expect(box).toHaveAttribute("data-state", dataState);
      expect(box).toHaveAttribute("value", "on");
      const shown = box.querySelector('[data-slot="checkbox-indicator"]');
      expect(shown !== null).toBe(indicator);
      if (shown) {
        expect(shown.tagName).toBe("SPAN");
        expect(shown.querySelector("svg")).not.toBeNull();
      }
    },
  );

  it.each([
    { key: "{Enter}", changes: false },
    { key: " ", changes: true },
  ])("key $key changes it: $changes", async ({ key, changes }) => {
    const onCheckedChange = vi.fn();
    render(<Checkbox aria-label="Autostart" onCheckedChange={onCheckedChange} />);
    const box = screen.getByRole("checkbox");
    box.focus();
    await userEvent.keyboard(key);
    expect(onCheckedChange).toHaveBeenCalledTimes(changes ? 1 : 0);
    expect(box).toHaveAttribute("aria-checked", changes ? "true" : "false");
  });

  it("in a form is mirrored by a native checkbox and does not submit", async () => {
    const onSubmit = vi.fn((event: { preventDefault(): void }) => event.preventDefault());
    const ref = createRef<HTMLButtonElement>();
    render(
      <form onSubmit={onSubmit}>
        <Checkbox ref={ref} aria-label="Autostart" name="autostart" />
      </form>,
    );
    await userEvent.click(screen.getByRole("checkbox"));
    expect(ref.current).toBe(screen.getByRole("checkbox"));
    expect(onSubmit).not.toHaveBeenCalled();
    const mirror = document.querySelector<HTMLInputElement>(
      'input[type="checkbox"][name="autostart"]',
    );
    expect(mirror?.checked).toBe(true);
  });
});
