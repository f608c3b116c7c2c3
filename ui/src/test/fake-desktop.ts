// An operator's machine in memory, behind the fake bridge: files and folders,
// the settings store, the path and file services, autostart, the open dialog,
// the program's own commands and a show server reached through the HTTP
// service. It keeps to the services' contract (argument keys, answers and
// error texts), so the page's flows run here as they run in the window.
import { posix } from "node:path";

import { FakeBridge, installFakeBridge } from "@/test/fake-bridge";

export const home = "/home/operator";
export const appDataDir = `${home}/.local/share/zez.irevoveruzozori.dudi.voradevuv.evu`;
export const backupsDir = `${appDataDir}/backups`;

export type ShowServerRequest = {
  method: string;
  url: string;
  headers: [string, string][];
  body: string;
};
export type ShowServerAnswer = { status: number; body?: string; statusText?: string };
/** Answers one request; throwing stands for a server that cannot be reached. */
export type ShowServer = (request: ShowServerRequest) => ShowServerAnswer;

const notFound = "No such file or directory (os error 2)";

type Args = Record<string, unknown>;
const text = (args: Args, key: string) => String(args[key]);

export class FakeDesktop {
  readonly bridge: FakeBridge;
  /** Regular files by absolute path, in the order they were first written. */
  readonly files = new Map<string, string>();
  readonly folders = new Set<string>([
    "/",
    "/home",
    home,
    `${home}/.local`,
    `${home}/.local/share`,
  ]);
  /** The content of the one settings store, as loaded and set. */
  settings: Record<string, unknown> = {};
  autostartEnabled = false;
  /** What the open dialog answers: a path, or null for Cancel. */
  dialogAnswer: string | null = null;
  /** The show server; absent means nothing listens on its port. */
  showServer?: ShowServer;
  readonly requests: ShowServerRequest[] = [];
  pluginInstalls = 0;

  constructor() {
    this.bridge = installFakeBridge({
      ...this.ownCommands(),
      ...this.storeService(),
      ...this.pathService(),
      ...this.fileService(),
      ...this.autostartService(),
      "plugin:dialog|open": () => this.dialogAnswer,
      ...this.httpService(),
    });
  }

  /** Writes a file, creating its folders, as the operator's own tools would. */
  putFile(path: string, content: string): void {
    this.makeFolders(posix.dirname(path));
    this.files.set(path, content);
  }

  /** Names of the files in the backups folder, in listing order. */
  backupNames(): string[] {
    return this.entriesOf(backupsDir)
      .filter((path) => this.files.has(path))
      .map((path) => posix.basename(path));
  }

  private makeFolders(path: string): void {
    for (let folder = path; !this.folders.has(folder); folder = posix.dirname(folder)) {
      this.folders.add(folder);
    }
  }

  private entriesOf(folder: string): string[] {
    const inside = (path: string) => posix.dirname(path) === folder && path !== "/";
    return [...[...this.folders].filter(inside), ...[...this.files.keys()].filter(inside)];
  }

  private ownCommands() {
    return {
      read_file: (args: Args) => {
        const content = this.files.get(text(args, "path"));
        if (content === undefined) throw `Failed to read file: ${notFound}`;
        return content;
      },
      write_file: (args: Args) => {
        const path = text(args, "path");
        if (!this.folders.has(posix.dirname(path))) throw `Failed to write file: ${notFound}`;
        this.files.set(path, text(args, "content"));
        return null;
      },
      install_plugin: () => {
        this.pluginInstalls += 1;
        return null;
      },
    };
  }

  private storeService() {
    return {
      "plugin:store|load": () => 1,
      "plugin:store|get": (args: Args) => {
        const key = text(args, "key");
        return Object.hasOwn(this.settings, key) ? [this.settings[key], true] : [null, false];
      },
      "plugin:store|set": (args: Args) => {
        this.settings[text(args, "key")] = args.value;
        return null;
      },
      "plugin:store|save": () => {
        this.putFile(`${appDataDir}/settings.json`, JSON.stringify(this.settings, null, 2));
        return null;
      },
    };
  }

  private pathService() {
    return {
      "plugin:path|resolve_directory": (args: Args) =>
        posix.join(appDataDir, args.path === undefined ? "" : text(args, "path")),
      "plugin:path|join": (args: Args) => posix.join(...(args.paths as string[])),
      "plugin:path|extname": (args: Args) => {
        const extension = posix.extname(text(args, "path"));
        if (extension.length < 2) throw "no extension";
        return extension.slice(1);
      },
      "plugin:path|basename": (args: Args) => {
        const name = posix.basename(text(args, "path"));
        const ext = args.ext === undefined ? "" : text(args, "ext");
        return ext && name.endsWith(ext) ? name.slice(0, -ext.length) : name;
      },
    };
  }

  /** A path of an fs call, resolved on its base and checked against the scope. */
  private scoped(args: Args): string {
    const options = (args.options ?? {}) as { baseDir?: string };
    const path = text(args, "path");
    const resolved = posix.isAbsolute(path)
      ? posix.normalize(path)
      : posix.join(options.baseDir === "AppLocalData" ? appDataDir : "", path).replace(/\/$/, "");
    if (resolved !== appDataDir && !resolved.startsWith(`${appDataDir}/`)) {
      throw `forbidden path: ${path}`;
    }
    return resolved;
  }

  private fileService() {
    return {
      "plugin:fs|exists": (args: Args) => {
        const path = this.scoped(args);
        return this.folders.has(path) || this.files.has(path);
      },
      "plugin:fs|mkdir": (args: Args) => {
        const path = this.scoped(args);
        if (this.folders.has(path) || this.files.has(path)) throw "File exists (os error 17)";
        if (!this.folders.has(posix.dirname(path))) throw notFound;
        this.folders.add(path);
        return null;
      },
      "plugin:fs|read_dir": (args: Args) => {
        const path = this.scoped(args);
        if (!this.folders.has(path)) throw notFound;
        return this.entriesOf(path).map((entry) => ({
          name: posix.basename(entry),
          isDirectory: this.folders.has(entry),
          isFile: this.files.has(entry),
          isSymlink: false,
        }));
      },
      "plugin:fs|read_text_file": (args: Args) => {
        const content = this.files.get(this.scoped(args));
        if (content === undefined) throw notFound;
        return content;
      },
      "plugin:fs|remove": (args: Args) => {
        if (!this.files.delete(this.scoped(args))) throw notFound;
        return null;
      },
    };
  }

  private autostartService() {
    return {
      "plugin:autostart|is_enabled": () => this.autostartEnabled,
      "plugin:autostart|enable": () => {
        this.autostartEnabled = true;
        return null;
      },
      "plugin:autostart|disable": () => {
        this.autostartEnabled = false;
        return null;
      },
    };
  }

  private httpService() {
    const pending = new Map<number, ShowServerRequest>();
    const bodies = new Map<number, Uint8Array>();
    let nextRid = 1;
    return {
      "plugin:http|fetch": (args: Args) => {
        const config = args.clientConfig as {
          method: string;
          url: string;
          headers: [string, string][];
          data: string | null;
          text?: string;
        };
        if (config.data !== null && config.text !== undefined) {
          throw "a request has one body: `data` or `text`";
        }
        const rid = nextRid++;
        const body =
          config.text ??
          (config.data === null ? "" : Buffer.from(config.data, "base64").toString());
        pending.set(rid, { method: config.method, url: config.url, headers: config.headers, body });
        return rid;
      },
      "plugin:http|fetch_send": (args: Args) => {
        const request = pending.get(Number(args.rid));
        if (!request) throw `resource not found: ${String(args.rid)}`;
        this.requests.push(request);
        if (!this.showServer) throw `error sending request for url (${request.url})`;
        const answer = this.showServer(request);
        const bodyRid = nextRid++;
        bodies.set(bodyRid, new TextEncoder().encode(answer.body ?? ""));
        return {
          status: answer.status,
          statusText: answer.statusText ?? "",
          headers: [["content-type", "application/json"]],
          url: request.url,
          rid: bodyRid,
        };
      },
      "plugin:http|fetch_read_body": (args: Args) => {
        const body = bodies.get(Number(args.rid));
        if (!body) throw `resource not found: ${String(args.rid)}`;
        bodies.delete(Number(args.rid));
        return body;
      },
    };
  }
}
