// The page's client of the command bridge.
//
// The shell places a private object in the page before any of its scripts
// runs; it carries the run key and the message channel. Nothing else of the
// shell is visible to the page.

/** What a call may carry: a JSON argument object, or raw bytes. */
export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer;

/**
 * The page's end of a channel: a service streams messages to it in order.
 * Passed as a call argument it travels as a text naming its id (`toJSON`).
 */
export type BridgeChannel = {
  readonly id: number;
  toJSON(): string;
  /** Stops delivery; messages that arrive later are dropped. */
  close(): void;
};

export type IpcObject = {
  /**
   * Resolves with the answer's value (a Uint8Array for a bytes answer) or
   * fails with the native side's error text, a string.
   */
  invoke(command: string, args?: InvokeArgs): Promise<unknown>;
  channel(onMessage: (message: unknown) => void): BridgeChannel;
  /** Called by the shell when messages wait in a channel's queue. */
  drain(id: number): Promise<void>;
};

declare global {
  interface Window {
    __quenby_ipc__?: IpcObject;
  }
}

export class BridgeUnavailableError extends Error {
  constructor() {
    super("The command bridge is not available in this page");
    this.name = "BridgeUnavailableError";
  }
}

function bridge(): IpcObject {
  const ipc = window.__quenby_ipc__;
  if (!ipc) throw new BridgeUnavailableError();
  return ipc;
}

// Calls `command` with a JSON argument object (or raw bytes); resolves with
// the answer's value or fails with the error text the native side gave.
export function invoke<T = unknown>(command: string, args: InvokeArgs = {}): Promise<T> {
  try {
    return bridge().invoke(command, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error);
  }
}

/** A new channel whose messages go to `onMessage`, unchecked. */
export function channel(onMessage: (message: unknown) => void): BridgeChannel {
  return bridge().channel(onMessage);
}
