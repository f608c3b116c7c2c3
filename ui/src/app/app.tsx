import { QueryClientProvider } from "@tanstack/react-query";
import { StrictMode } from "react";

import { MainScreen } from "@/app/main-screen";
import { queryClient } from "@/app/query-client";

/** The page's component tree, outermost first. */
export function App() {
  return (
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <MainScreen />
      </QueryClientProvider>
    </StrictMode>
  );
}
