import { describe, expect, it } from "vitest";

import { settingsSchema } from "@/features/settings/settings-schema";

const record = (quenby: string) => ({ quenby, cogs: "", autostart: false });

describe("settingsSchema", () => {
  it.each([
    { quenby: "192.168.0.2", valid: true },
    { quenby: "10.0.0.1", valid: true },
    { quenby: "0.0.0.0", valid: true },
    { quenby: "255.255.255.255", valid: true },
    { quenby: "1.22.199.250", valid: true },
    { quenby: "192.168.000.2", valid: false },
    { quenby: "192.168.0.02", valid: false },
    { quenby: "256.1.1.1", valid: false },
    { quenby: "1.1.1.300", valid: false },
    { quenby: "192.168.0", valid: false },
    { quenby: "192.168.0.2.5", valid: false },
    { quenby: "192..168.0", valid: false },
    { quenby: "192.168.0.2:8000", valid: false },
    { quenby: "http://192.168.0.2", valid: false },
    { quenby: "192.168.0.2/show", valid: false },
    { quenby: " 192.168.0.2", valid: false },
    { quenby: "192.168.0.2 ", valid: false },
    { quenby: "192.168.0.2\n", valid: false },
    { quenby: "+1.2.3.4", valid: false },
    { quenby: "quenby.local", valid: false },
    { quenby: "١٩٢.١٦٨.٠.٢", valid: false },
    { quenby: "", valid: false },
  ])("address $quenby valid=$valid", ({ quenby, valid }) => {
    const parsed = settingsSchema.safeParse(record(quenby));
    expect(parsed.success).toBe(valid);
    if (!parsed.success) {
      expect(parsed.error.issues).toEqual([
        expect.objectContaining({ path: ["quenby"], message: "Invalid ip" }),
      ]);
    }
  });

  it("takes any text as the show file, the empty text too, and needs a boolean autostart", () => {
    expect(
      settingsSchema.safeParse({ quenby: "10.0.0.1", cogs: "", autostart: true }).success,
    ).toBe(true);
    expect(
      settingsSchema.safeParse({ quenby: "10.0.0.1", cogs: "/shows/a b.cogs", autostart: false })
        .success,
    ).toBe(true);
    expect(
      settingsSchema.safeParse({ quenby: "10.0.0.1", cogs: "", autostart: "yes" }).success,
    ).toBe(false);
  });
});
