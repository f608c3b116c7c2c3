// The file service's watch, behind a fake desktop: watches of admitted,
// existing files, whose events the test sends or the program's own writes
// raise, as the shell's watch does.
import { posix } from "node:path";

import type { FakeDesktop } from "@/test/fake-desktop";

export type WatchEventType =
  | "any"
  | "other"
  | Partial<Record<"access" | "create" | "modify" | "remove", { kind: string; mode?: string }>>;

type Watch = { paths: string[]; channel: unknown };

export const modified: WatchEventType = { modify: { kind: "data", mode: "content" } };
const closedAfterWrite: WatchEventType = { access: { kind: "close", mode: "write" } };

export class FakeWatchService {
  /** Watches in place, by their handle. */
  readonly watches = new Map<number, Watch>();
  /** Paths outside the application data folder that the scope admits. */
  readonly admitted = new Set<string>();
  /** While set, a watch call waits for it before it answers. */
  hold?: Promise<void>;
  private nextRid = 1;

  constructor(private readonly desktop: FakeDesktop) {
    desktop.bridge.handle({
      "plugin:fs|watch": async (args) => {
        const paths = args.paths as string[];
        for (const path of paths) {
          if (!this.admitted.has(path)) throw `forbidden path: ${path}`;
          if (!desktop.files.has(path)) throw "No such file or directory (os error 2)";
        }
        await this.hold;
        const rid = this.nextRid++;
        this.watches.set(rid, { paths, channel: args.onEvent });
        return rid;
      },
      "plugin:fs|unwatch": (args) => {
        if (!this.watches.delete(Number(args.rid))) throw `resource not found: ${String(args.rid)}`;
        return null;
      },
      // A write of a watched file is reported as its modification, then as
      // its closing after the write, as the kernel reports it.
      write_file: (args) => {
        const path = String(args.path);
        if (!desktop.folders.has(posix.dirname(path))) {
          throw "Failed to write file: No such file or directory (os error 2)";
        }
        desktop.files.set(path, String(args.content));
        this.emit(modified, [path]);
        this.emit(closedAfterWrite, [path]);
        return null;
      },
    });
  }

  /** Sends one event to every watch of one of `paths`; the number of watches reached. */
  emit(type: WatchEventType, paths: string[]): number {
    let reached = 0;
    for (const watch of this.watches.values()) {
      if (!paths.some((path) => watch.paths.includes(path)) && paths.length > 0) continue;
      if (this.desktop.bridge.send(watch.channel, { type, paths, attrs: {} })) reached += 1;
    }
    return reached;
  }
}
