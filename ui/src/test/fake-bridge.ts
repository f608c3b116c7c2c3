// A stand-in for the shell's bridge object, for page tests. It answers calls
// from a table of command handlers, records every call in order and streams
// channel messages, passing arguments and answers through JSON as the real
// bridge does (a channel argument arrives as its id text, bytes stay bytes).
import type { BridgeChannel, InvokeArgs, IpcObject } from "@/bridge/invoke";

export const channelPrefix = "__quenby_channel__:";

/** Answers one call: returns (or resolves with) the value, throws the error text. */
export type CommandHandler = (args: Record<string, unknown>) => unknown;

export type RecordedCall = { command: string; args: Record<string, unknown> };

function throughJson<T>(value: T): T {
  return value === undefined ? (null as T) : JSON.parse(JSON.stringify(value));
}

function argsAsSent(args: InvokeArgs | undefined): Record<string, unknown> {
  if (args === undefined) return {};
  if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) return { bytes: args };
  return throughJson(args);
}

export class FakeBridge implements IpcObject {
  readonly calls: RecordedCall[] = [];
  private readonly commands = new Map<string, CommandHandler>();
  private readonly channels = new Map<number, (message: unknown) => void>();
  private nextChannelId = 1;

  constructor(commands: Record<string, CommandHandler> = {}) {
    this.handle(commands);
  }

  /** Adds or replaces handlers, by full command name ("plugin:store|load"). */
  handle(commands: Record<string, CommandHandler>): this {
    for (const [name, handler] of Object.entries(commands)) this.commands.set(name, handler);
    return this;
  }

  /** The arguments of every call of `command`, in call order. */
  argsOf(command: string): Record<string, unknown>[] {
    return this.calls.filter((call) => call.command === command).map((call) => call.args);
  }

  commandNames(): string[] {
    return this.calls.map((call) => call.command);
  }

  async invoke(command: string, args?: InvokeArgs): Promise<unknown> {
    const sent = argsAsSent(args);
    this.calls.push({ command, args: sent });
    const handler = this.commands.get(command);
    if (!handler) throw `Command ${command} not found`;
    const answer = await handler(sent);
    // Bytes come back as the page's own Uint8Array, as from the real bridge
    // (a TextEncoder in the tests may make them in another realm).
    return ArrayBuffer.isView(answer) ? Uint8Array.from(answer as Uint8Array) : throughJson(answer);
  }

  channel(onMessage: (message: unknown) => void): BridgeChannel {
    const id = this.nextChannelId++;
    this.channels.set(id, onMessage);
    return Object.freeze({
      id,
      toJSON: () => channelPrefix + id,
      close: () => void this.channels.delete(id),
    });
  }

  async drain(): Promise<void> {}

  /** Delivers a message to the channel named by its argument text; false when closed. */
  send(channelArgument: unknown, message: unknown): boolean {
    const id = Number(String(channelArgument).slice(channelPrefix.length));
    const onMessage = this.channels.get(id);
    if (!onMessage) return false;
    onMessage(throughJson(message));
    return true;
  }

  openChannelCount(): number {
    return this.channels.size;
  }
}

/** Installs a new fake bridge as the page's bridge object. */
export function installFakeBridge(commands: Record<string, CommandHandler> = {}): FakeBridge {
  const bridge = new FakeBridge(commands);
  window.__quenby_ipc__ = bridge;
  return bridge;
}

export function uninstallFakeBridge(): void {
  delete window.__quenby_ipc__;
}
