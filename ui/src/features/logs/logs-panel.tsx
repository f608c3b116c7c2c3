import { format } from "date-fns";
import { Trash2Icon } from "lucide-react";
import { memo, useLayoutEffect, useRef } from "react";

import { Button } from "@/components/ui/button";
import { type LogEntry, type LogList } from "@/features/logs/log-atom";
import { useLogs } from "@/features/logs/use-logs";
import { useNearViewport } from "@/lib/use-near-viewport";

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
        {logs.length === 0 ? <p>Logs empty</p> : logBlocks(logs)}
      </div>
    </section>
  );
}

// The log only grows at its end or empties. Its rows go in blocks of a
// fixed size, and a block whose entries are those it showed before is not
// rendered again, so that an entry added costs the same however long the
// log has grown: only the last block and the list of blocks are rendered.
//
// A row laid out in the window costs the web view some 12 KiB, and one in
// the document but not laid out still over 1 KiB (three elements and their
// text); a day of checks makes thousands. So a block near the window's view
// holds its rows, and a block far from it holds only its entries' messages,
// one text node each (some 60 bytes beside the text), hidden, and keeps its
// place with the height that its rows had, or would have. A block that
// comes near or goes far is made again whole; otherwise its lines are made
// once, as the entries come, and never change, so they are plain nodes of
// the block rather than components with state of their own.
const rowsPerBlock = 100;
const nearMarginPx = 1200;
const rowHeightPx = 28; // a line of small text and the gap below it

type LogBlockProps = { logs: readonly LogEntry[]; start: number; end: number };

function logBlocks({ entries, length }: LogList) {
  const blocks = [];
  for (let start = 0; start < length; start += rowsPerBlock) {
    const end = Math.min(start + rowsPerBlock, length);
    blocks.push(<LogBlock key={start} logs={entries} start={start} end={end} />);
  }
  return blocks;
}

// Entries are never changed once added, and a cleared log starts with new
// ones, so a block's first and last entries tell whether it holds the same.
function sameBlock(before: LogBlockProps, now: LogBlockProps): boolean {
  return (
    before.end === now.end &&
    before.logs[before.start] === now.logs[now.start] &&
    before.logs[before.end - 1] === now.logs[now.end - 1]
  );
}

const LogBlock = memo(function LogBlock({ logs, start, end }: LogBlockProps) {
  const [ref, nearness] = useNearViewport<HTMLDivElement>(nearMarginPx);
  const lines = useRef<HTMLDivElement>(null);
  const madeFrom = useRef({ logs, near: nearness.near });
  useLayoutEffect(() => {
    const holder = lines.current;
    if (!holder) return;
    const made = madeFrom.current;
    // The log started anew, or the block came near or went far.
    if (made.logs !== logs || made.near !== nearness.near) holder.replaceChildren();
    madeFrom.current = { logs, near: nearness.near };
    const line = nearness.near ? logRow : farLine;
    for (let index = start + holder.childNodes.length; index < end; index++) {
      holder.append(line(logs[index]!));
    }
  }, [logs, start, end, nearness.near]);
  const height = nearness.near
    ? undefined
    : Math.max(nearness.lastHeight ?? 0, (end - start) * rowHeightPx);
  return (
    <div ref={ref} style={{ height }} className="flex flex-col gap-2">
      <div ref={lines} data-slot="log-lines" className={nearness.near ? "contents" : "hidden"} />
    </div>
  );
}, sameBlock);

/** An entry far from the view: its message alone, not laid out. */
function farLine(entry: LogEntry): Text {
  return document.createTextNode(entry.message);
}

/** One entry: its time in a 100px column, its message wrapping beside it. */
function logRow(entry: LogEntry): HTMLElement {
  const row = document.createElement("div");
  row.className = "grid grid-cols-[100px_minmax(100px,1fr)] items-center";
  const time = document.createElement("time");
  time.setAttribute("datetime", entry.time.toISOString());
  time.textContent = format(entry.time, "h:mm a");
  const message = document.createElement("span");
  message.className = "min-w-0 wrap-anywhere";
  message.textContent = entry.message;
  row.append(time, message);
  return row;
}
