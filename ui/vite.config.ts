import { fileURLToPath } from "node:url";
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

export default defineConfig({
  plugins: [react(), tailwindcss()],
  resolve: {
    alias: { "@": fileURLToPath(new URL("./src", import.meta.url)) },
  },
  build: {
    // The native shell embeds every file of dist/; keep it to the page itself.
    sourcemap: false,
    assetsInlineLimit: 0,
    // The page is one script by design, read from the executable's memory, so
    // splitting it would only add requests; warn only if it grows a lot more.
    chunkSizeWarningLimit: 1024,
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./src/test/setup.ts"],
    css: false,
    restoreMocks: true,
    // Screen tests drive a whole form in jsdom; leave room for a loaded machine.
    testTimeout: 15_000,
  },
});
