// The page's client of the command bridge.
//
// The shell places a private object in the page before any of its scripts
// runs; it carries the run key and the message channel. Nothing else of the
// shell is visible to the page.

type IpcObject = {
  invoke(command: string, args?: unknown): Promise<unknown>;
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

// Calls `command` with a JSON argument object (or raw bytes); resolves with
// the answer's value or fails with the error text the native side gave.
export function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> | Uint8Array | ArrayBuffer = {},
): Promise<T> {
  const ipc = window.__quenby_ipc__;
  if (!ipc) return Promise.reject(new BridgeUnavailableError());
  return ipc.invoke(command, args) as Promise<T>;
}
