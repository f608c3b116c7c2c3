import { useEffect, type ReactNode } from "react";

import { checkForUpdate, secondUpdateCheckDelayMs } from "@/features/app-update/app-update";
import { runFlow } from "@/lib/run-flow";

/**
 * Offers a newer version of the program: checks once on mount and once more
 * five minutes later. Renders its children unchanged.
 */
export function AppUpdateProvider({ children }: { children: ReactNode }) {
  useEffect(() => {
    runFlow(checkForUpdate);
    const secondCheck = setTimeout(() => runFlow(checkForUpdate), secondUpdateCheckDelayMs);
    return () => clearTimeout(secondCheck);
  }, []);

  return children;
}
