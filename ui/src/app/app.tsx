import { QueryClientProvider } from "@tanstack/react-query";
import { StrictMode } from "react";

import { MainScreen } from "@/app/main-screen";
import { queryClient } from "@/app/query-client";
import { AppUpdateProvider } from "@/features/app-update/app-update-provider";
import { ShowWatcherProvider } from "@/features/show-watcher/show-watcher-provider";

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
