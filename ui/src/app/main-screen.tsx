import { AppToaster } from "@/components/ui/toaster";
import { PageContainer } from "@/components/ui/page-container";
import { BackupsPanel } from "@/features/backups/backups-panel";
import { LogsPanel } from "@/features/logs/logs-panel";
import { SettingsCard } from "@/features/settings/settings-card";

/**
 * The page's one screen, always dark: the page column with the settings
 * card, the Backups panel and the Logs panel, then the toast region.
 */
export function MainScreen() {
  return (
    <main className="dark flex min-h-svh flex-col">
      <PageContainer>
        <SettingsCard />
        <BackupsPanel />
        <LogsPanel />
      </PageContainer>
      <AppToaster />
    </main>
  );
}
