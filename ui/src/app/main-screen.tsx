import { AppToaster } from "@/components/ui/toaster";
import { Card, CardDescription, CardHeader, CardTitle } from "@/components/ui/card";
import { PageContainer } from "@/components/ui/page-container";
import { LogsPanel } from "@/features/logs/logs-panel";

/**
 * The page's one screen, always dark: the page column with the settings card
 * (its form and the Backups panel above the log come with their features),
 * the Logs panel, then the toast region.
 */
export function MainScreen() {
  return (
    <main className="dark flex min-h-svh flex-col">
      <PageContainer>
        <Card>
          <CardHeader>
            <CardTitle>Quenby COGS Didorezur Installer</CardTitle>
            <CardDescription>
              Automatically sync and notify of Quenby plugin updates
            </CardDescription>
          </CardHeader>
        </Card>
        <LogsPanel />
      </PageContainer>
      <AppToaster />
    </main>
  );
}
