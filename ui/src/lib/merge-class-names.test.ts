import { describe, expect, it } from "vitest";

import { mergeClassNames } from "@/lib/merge-class-names";

describe("mergeClassNames", () => {
  it.each([
    {
      name: "later padding of the same sides wins",
      input: ["px-2 text-sm", "px-4"],
      expected: "text-sm px-4",
    },
    {
      name: "all-sides padding replaces earlier one-axis padding",
      input: ["px-2 py-1 font-bold", "p-3"],
      expected: "font-bold p-3",
    },
    {
      name: "one-axis padding after all-sides padding refines it",
      input: ["p-3", "px-2"],
      expected: "p-3 px-2",
    },
    {
      name: "other classes keep their order",
      input: ["flex gap-2 p-1", "items-center p-2 grow"],
      expected: "flex gap-2 items-center p-2 grow",
    },
    {
      name: "later colour of the same property wins",
      input: ["bg-primary text-white", "bg-destructive"],
      expected: "text-white bg-destructive",
    },
    {
      name: "caller's radius replaces the component's",
      input: ["rounded-md border", "rounded-xl"],
      expected: "border rounded-xl",
    },
    {
      name: "variant-prefixed classes conflict only with the same variant",
      input: ["hover:bg-accent bg-background", "hover:bg-input"],
      expected: "bg-background hover:bg-input",
    },
  ])("$name", ({ input, expected }) => {
    expect(mergeClassNames(...input)).toBe(expected);
  });

  it.each([
    {
      name: "false, null, undefined and empty text",
      input: ["a", false, null, undefined, "", "b"],
      expected: "a b",
    },
    { name: "zero", input: [0, "a"], expected: "a" },
    { name: "records by condition", input: [{ a: true, b: false }, "c"], expected: "a c" },
    { name: "nested lists", input: [["a", ["b", false]], "c"], expected: "a b c" },
    { name: "nothing at all", input: [undefined, false], expected: "" },
  ])("drops $name", ({ input, expected }) => {
    expect(mergeClassNames(...input)).toBe(expected);
  });
});
