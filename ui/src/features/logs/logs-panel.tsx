import { format } from "date-fns";
import { Trash2Icon } from "lucide-react";

import { Button } from "@/components/ui/button";
import { type LogEntry } from "@/features/logs/log-atom";
import { useLogs } from "@/features/logs/use-logs";

/** The "Logs" block: every entry since the page loaded, newest at the bottom. */
export function LogsPanel() {
  const { logs, clearLogs } = useLogs();

  return (
    <section className="rounded-lg border bg-background py-4 text-foreground">
      <div className="flex w-full items-center justify-between border-b px-4 pb-4">
        <h2 className="text-xl font-bold">Logs</h2>
        <Button variant="outline" onClick={clearLogs}>
          <Trash2Icon className="size-4" />
          Clear
        </Button>
      </div>
      <div className="flex min-h-24 flex-col gap-2 p-4 text-sm text-muted-foreground">
        {logs.length === 0 ? <p>Logs empty</p> : logs.map(logRow)}
      </div>
    </section>
  );
}

// The log only grows at the end or empties, so an entry's place is its key.
function logRow(entry: LogEntry, index: number) {
  return (
    <div key={index} className="grid grid-cols-[100px_minmax(100px,1fr)] items-center">
      <time dateTime={entry.time.toISOString()}>{format(entry.time, "h:mm a")}</time>
      <span className="min-w-0 wrap-anywhere">{entry.message}</span>
    </div>
  );
}
