import { QueryClientProvider } from "@tanstack/react-query";
import { StrictMode } from "react";

import { MainScreen } from "@/app/main-screen";
import { AppUpdateProvider } from "@/features/app-update/app-update-provider";
import { ShowWatcherProvider } from "@/features/show-watcher/show-watcher-provider";
import { queryClient } from "@/lib/query-client";

/** The page's component tree, outermost first. */
export function App() {
  return (
    <StrictMode>
      <QueryClientProvider client={queryClient}>
        <ShowWatcherProvider>
          <AppUpdateProvider>
            <MainScreen />
          </AppUpdateProvider>
        </ShowWatcherProvider>
      </QueryClientProvider>
    </StrictMode>
  );
}
