import { z } from "zod";

// One number of a dotted quad: 0 to 255, no leading zeros (a lone 0 is fine).
const octet = "(?:25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9][0-9]|[0-9])";
const dottedQuad = new RegExp(`^${octet}(?:\\.${octet}){3}$`);

/** The settings form's record: the show server's address, the show file, autostart. */
export const settingsSchema = z.object({
  quenby: z.string().regex(dottedQuad, "Invalid ip"),
  cogs: z.string(),
  autostart: z.boolean(),
});

export type Settings = z.infer<typeof settingsSchema>;

export const defaultSettings: Settings = { quenby: "", cogs: "", autostart: false };
