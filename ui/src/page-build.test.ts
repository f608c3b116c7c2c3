// @vitest-environment node
import { mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

// Builds the page as the native build embeds it and checks what the window
// loads: the document shell, the stylesheet's tokens and what it leaves out.

const uiDir = fileURLToPath(new URL("..", import.meta.url));
let outDir = "";
let html = "";
let css = "";
let assets: string[] = [];

beforeAll(async () => {
  outDir = await mkdtemp(join(tmpdir(), "page-build-"));
  await build({
    root: uiDir,
    configFile: join(uiDir, "vite.config.ts"),
    logLevel: "silent",
    build: { outDir, emptyOutDir: true },
  });
  html = await readFile(join(outDir, "index.html"), "utf8");
  assets = (await readdir(join(outDir, "assets"))).sort();
  const stylesheet = assets.find((name) => name.endsWith(".css"));
  css = stylesheet ? await readFile(join(outDir, "assets", stylesheet), "utf8") : "";
}, 60_000);

afterAll(async () => {
  await rm(outDir, { recursive: true, force: true });
});

/** Lightness, chroma, hue and opacity of an OKLCH colour, however written. */
function oklch(colour: string | undefined): number[] {
  const parts = /^oklch\(([\d.]+%?) ([\d.]+) ([\d.]+)(?: ?\/ ?([\d.]+%?))?\)$/.exec(colour ?? "");
  if (!parts) return [];
  const [lightness, chroma, hue, opacity = "1"] = parts.slice(1);
  const fraction = (value: string) =>
    Number((value.endsWith("%") ? Number.parseFloat(value) / 100 : Number(value)).toFixed(6));
  return [fraction(lightness), Number(chroma), Number(hue), fraction(opacity)];
}

function declarations(selector: string): Map<string, string> {
  const escaped = selector.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  const block = new RegExp(`(?:^|[{}])${escaped}\\{([^}]*)\\}`).exec(css)?.[1] ?? "";
  return new Map(
    block.split(";").map((declaration) => {
      const colon = declaration.indexOf(":");
      return [declaration.slice(0, colon).trim(), declaration.slice(colon + 1).trim()];
    }),
  );
}

describe("the built page", () => {
  it("holds one script, one stylesheet and the icon", async () => {
    expect(assets).toHaveLength(2);
    expect(assets.filter((name) => /^index-[\w-]{8}\.css$/.test(name))).toHaveLength(1);
    expect(assets.filter((name) => /^index-[\w-]{8}\.js$/.test(name))).toHaveLength(1);
    expect(await readdir(outDir)).toEqual(expect.arrayContaining(["favicon.svg", "index.html"]));
  });

  it("has the document shell in order, loading only its own two assets", () => {
    const [js] = assets.filter((name) => name.endsWith(".js"));
    const [stylesheet] = assets.filter((name) => name.endsWith(".css"));
    const head = [
      '<meta charset="UTF-8" />',
      '<link rel="icon" type="image/svg+xml" href="/favicon.svg" />',
      '<meta name="viewport" content="width=device-width, initial-scale=1.0" />',
      "<title>Quenby COGS Installer</title>",
      `<script type="module" crossorigin src="/assets/${js}"></script>`,
      `<link rel="stylesheet" crossorigin href="/assets/${stylesheet}">`,
    ];
    const positions = head.map((element) => html.indexOf(element));
    expect(positions.every((position) => position > 0)).toBe(true);
    expect(positions).toEqual([...positions].sort((a, b) => a - b));
    expect(html).toMatch(/^<!doctype html>\s*<html lang="en">/i);
    expect(html).toMatch(/<body>\s*<div id="root"><\/div>\s*<\/body>/);
    expect(html.match(/(src|href)="[^"]*"/g)).toEqual([
      'href="/favicon.svg"',
      `src="/assets/${js}"`,
      `href="/assets/${stylesheet}"`,
    ]);
  });

  it.each([
    { token: "--background", light: "oklch(1 0 0)", dark: "oklch(.141 .005 285.823)" },
    { token: "--foreground", light: "oklch(.141 .005 285.823)", dark: "oklch(.985 0 0)" },
    { token: "--popover", light: "oklch(1 0 0)", dark: "oklch(.21 .006 285.885)" },
    { token: "--primary", light: "oklch(.21 .006 285.885)", dark: "oklch(.92 .004 286.32)" },
    {
      token: "--muted-foreground",
      light: "oklch(.552 .016 285.938)",
      dark: "oklch(.705 .015 286.067)",
    },
    { token: "--destructive", light: "oklch(.577 .245 27.325)", dark: "oklch(.704 .191 22.216)" },
    { token: "--border", light: "oklch(.92 .004 286.32)", dark: "oklch(1 0 0/10%)" },
    { token: "--input", light: "oklch(.92 .004 286.32)", dark: "oklch(1 0 0/15%)" },
    { token: "--ring", light: "oklch(.705 .015 286.067)", dark: "oklch(.552 .016 285.938)" },
  ])("defines $token light on the root and dark under .dark", ({ token, light, dark }) => {
    expect(oklch(declarations(":root").get(token))).toEqual(oklch(light));
    expect(oklch(declarations(".dark").get(token))).toEqual(oklch(dark));
    expect(oklch(light)).toHaveLength(4);
  });

  it("colours main from the tokens and loads no fonts", () => {
    expect(css).toMatch(/main\{background-color:var\(--background\);color:var\(--foreground\)\}/);
    expect(css).not.toMatch(/@font-face|url\(/);
    expect(declarations(":root,:host").get("--font-sans")).toMatch(
      /^ui-sans-serif, ?system-ui, ?sans-serif/,
    );
  });

  it("lets a long name break anywhere and shrink in its row", () => {
    expect(declarations(".wrap-anywhere").get("overflow-wrap")).toBe("anywhere");
    expect(declarations(".min-w-0").get("min-width")).toBe("0");
  });

  it("styles the dark variant as descendants of .dark", () => {
    expect(css).toContain(".dark\\:bg-input\\/30:is(.dark *)");
  });

  it("carries the classes the components use and none that only tests use", () => {
    for (const used of [
      ".bg-primary",
      ".grid-cols-\\[100px_minmax\\(100px\\,1fr\\)\\]",
      ".bg-black\\/50",
    ]) {
      expect(css).toContain(used);
    }
    for (const testOnly of [".h-12{", ".px-8{", ".caller-class"]) {
      expect(css).not.toContain(testOnly);
    }
  });
});
