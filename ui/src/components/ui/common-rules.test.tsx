import { fireEvent, render, screen } from "@testing-library/react";
import { type ComponentType, createRef } from "react";
import { describe, expect, it } from "vitest";

import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { DialogFooter, DialogHeader } from "@/components/ui/dialog";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";

// The parts render different elements; the table only passes props all of them take.
type AnyPart = ComponentType<any>;

// Each part is given a conflicting class: the caller's must replace the part's own.
const parts: {
  name: string;
  Part: AnyPart;
  tag: string;
  slot: string;
  own: string;
  caller: string;
}[] = [
  { name: "Card", Part: Card, tag: "DIV", slot: "card", own: "py-6", caller: "py-2" },
  {
    name: "CardHeader",
    Part: CardHeader,
    tag: "DIV",
    slot: "card-header",
    own: "px-6",
    caller: "px-2",
  },
  {
    name: "CardTitle",
    Part: CardTitle,
    tag: "DIV",
    slot: "card-title",
    own: "font-semibold",
    caller: "font-bold",
  },
  {
    name: "CardDescription",
    Part: CardDescription,
    tag: "DIV",
    slot: "card-description",
    own: "text-sm",
    caller: "text-lg",
  },
  {
    name: "CardContent",
    Part: CardContent,
    tag: "DIV",
    slot: "card-content",
    own: "px-6",
    caller: "px-0",
  },
  {
    name: "DialogHeader",
    Part: DialogHeader,
    tag: "DIV",
    slot: "dialog-header",
    own: "gap-2",
    caller: "gap-4",
  },
  {
    name: "DialogFooter",
    Part: DialogFooter,
    tag: "DIV",
    slot: "dialog-footer",
    own: "gap-2",
    caller: "gap-6",
  },
  { name: "Label", Part: Label, tag: "LABEL", slot: "label", own: "gap-2", caller: "gap-1" },
  { name: "Input", Part: Input, tag: "INPUT", slot: "input", own: "h-9", caller: "h-11" },
];

describe.each(parts)("$name", ({ Part, tag, slot, own, caller }) => {
  it("marks its one element, passes attributes and the reference through", () => {
    const ref = createRef<HTMLElement>();
    render(<Part ref={ref} data-testid="part" title="About" />);
    const element = screen.getByTestId("part");
    expect(element.tagName).toBe(tag);
    expect(element).toHaveAttribute("data-slot", slot);
    expect(element).toHaveAttribute("title", "About");
    expect(ref.current).toBe(element);
  });

  it("lets the caller's class and data-slot replace its own", () => {
    render(<Part data-testid="part" data-slot="custom" className={`${caller} caller-extra`} />);
    const element = screen.getByTestId("part");
    expect(element).toHaveAttribute("data-slot", "custom");
    expect(element).toHaveClass(caller, "caller-extra");
    expect(element).not.toHaveClass(own);
    expect(element.className.endsWith(`${caller} caller-extra`)).toBe(true);
  });
});

describe("Label", () => {
  it.each([
    { name: "a double press on its text", target: "text", detail: 2, selects: false },
    { name: "a single press on its text", target: "text", detail: 1, selects: true },
    { name: "a double press on an input inside it", target: "input", detail: 2, selects: true },
    { name: "a double press on a button inside it", target: "button", detail: 2, selects: true },
  ])("lets $name select text: $selects", ({ target, detail, selects }) => {
    render(
      <Label>
        <span>Autostart</span>
        <input aria-label="inner" />
        <button type="button">inner button</button>
      </Label>,
    );
    const element = {
      text: screen.getByText("Autostart"),
      input: screen.getByRole("textbox"),
      button: screen.getByRole("button"),
    }[target]!;
    const allowed = fireEvent.mouseDown(element, { detail });
    expect(allowed).toBe(selects);
  });
});
