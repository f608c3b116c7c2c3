import { useEffect, useRef, useState } from "react";

/** Whether an element is near the window's view, and its height when it was last there. */
export type Nearness = { near: true } | { near: false; lastHeight: number | undefined };

/**
 * Follows whether the element is within `marginPx` of the window's view,
 * as the page scrolls and grows. It counts as far until the browser has
 * said otherwise: a hidden page is told nothing, so nothing of it is near.
 * Without intersection observers (a test document) everything is near.
 */
export function useNearViewport<T extends Element>(marginPx: number) {
  const ref = useRef<T>(null);
  const observable = typeof IntersectionObserver === "function";
  const [nearness, setNearness] = useState<Nearness>(
    observable ? { near: false, lastHeight: undefined } : { near: true },
  );

  useEffect(() => {
    const element = ref.current;
    if (!element || !observable) return;
    const observer = new IntersectionObserver(
      (entries) => {
        const entry = entries[entries.length - 1];
        if (!entry) return;
        setNearness(
          entry.isIntersecting
            ? { near: true }
            : { near: false, lastHeight: entry.boundingClientRect.height },
        );
      },
      { rootMargin: `${marginPx}px 0px` },
    );
    observer.observe(element);
    return () => observer.disconnect();
  }, [marginPx, observable]);

  return [ref, nearness] as const;
}
