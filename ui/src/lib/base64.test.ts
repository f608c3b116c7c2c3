import { describe, expect, it } from "vitest";

import { toBase64 } from "@/lib/base64";

describe("toBase64", () => {
  it.each([
    { name: "nothing", bytes: [] },
    { name: "one byte, two padding signs", bytes: [0xff] },
    { name: "two bytes, one padding sign", bytes: [0x00, 0xff] },
    { name: "three bytes, no padding", bytes: [0xfb, 0xff, 0xbf] },
    { name: "every byte value", bytes: Array.from({ length: 256 }, (_, n) => n) },
    { name: "a length of 3n + 1", bytes: Array.from({ length: 100 }, (_, n) => (n * 37) & 255) },
  ])("matches the reference for $name", ({ bytes }) => {
    const data = Uint8Array.from(bytes);
    expect(toBase64(data)).toBe(Buffer.from(data).toString("base64"));
  });

  it("reads only the view it is given", () => {
    const whole = Uint8Array.from([1, 2, 3, 4, 5, 6]);
    expect(toBase64(whole.subarray(2, 5))).toBe(Buffer.from([3, 4, 5]).toString("base64"));
  });
});
