import type { CSSProperties } from "react";
import { Toaster, type ToasterProps } from "sonner";

// Plain toasts take the page's (dark) popover colours from the tokens. The
// toast library names a font stack of its own, which the web view resolves to
// another face than the page's; inheriting keeps one interface font.
const toastLook = {
  "--normal-bg": "var(--popover)",
  "--normal-text": "var(--popover-foreground)",
  "--normal-border": "var(--border)",
  fontFamily: "inherit",
} as CSSProperties;

// A text without a place to break wraps anywhere rather than leave the toast.
const toastTexts: ToasterProps["toastOptions"] = {
  classNames: { title: "wrap-anywhere", description: "wrap-anywhere" },
};

/**
 * The toast region. The page has no theme setting of its own, so the region
 * follows the desktop's light or dark preference. Everything else stays at the toast library's defaults,
 * which the page relies on: bottom right, at most 3 visible, 4000 ms for a
 * toast without a duration, Alt+T to reach the stack from the keyboard.
 */
export function AppToaster(props: ToasterProps) {
  return (
    <Toaster
      theme="system"
      className="toaster group"
      style={toastLook}
      toastOptions={toastTexts}
      {...props}
    />
  );
}
