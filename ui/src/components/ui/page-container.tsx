import type { ReactNode } from "react";

/** The page's centred column, widening with the window at each breakpoint. */
export function PageContainer({ children }: { children?: ReactNode }) {
  return <div className="container mx-auto flex w-full flex-col gap-4 p-4 pb-16">{children}</div>;
}
