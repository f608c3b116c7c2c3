import "@testing-library/jest-dom/vitest";

import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";

// jsdom leaves out a few browser interfaces that the headless primitives and
// the toast region call; these stand-ins behave like a window that never
// resizes and matches no media query.
class StillResizeObserver {
  observe() {}
  unobserve() {}
  disconnect() {}
}

function stillMediaQuery(query: string): MediaQueryList {
  return {
    matches: false,
    media: query,
    onchange: null,
    addListener: () => {},
    removeListener: () => {},
    addEventListener: () => {},
    removeEventListener: () => {},
    dispatchEvent: () => false,
  };
}

// The tests of the built page run in plain Node, without a window.
if (typeof window !== "undefined") {
  globalThis.ResizeObserver ??= StillResizeObserver;
  window.matchMedia ??= stillMediaQuery;
  // Toasts capture the pointer when pressed, to follow a swipe.
  Element.prototype.setPointerCapture ??= () => {};
  Element.prototype.releasePointerCapture ??= () => {};
  Element.prototype.hasPointerCapture ??= () => false;
}

afterEach(cleanup);
