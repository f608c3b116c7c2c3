// Runs in the top frame of every page of the window before the page's own
// script. It keeps the run key and the message handler in this closure and
// leaves the page one frozen, non-enumerable object to call through.
(() => {
  "use strict";
  const runKey = __RUN_KEY__;
  const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.__HANDLER_NAME__;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const never = () => new Promise(() => {});

  function toPayload(args) {
    if (args instanceof ArrayBuffer) return new Uint8Array(args);
    if (ArrayBuffer.isView(args)) {
      return new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    }
    return JSON.stringify(args === undefined ? {} : args);
  }

  async function invoke(command, args) {
    const reply = await post({ command: String(command), key: runKey, payload: toPayload(args) });
    if (reply === undefined) return never();  // the shell dropped the call
    if (typeof reply === "string") {
      const answer = JSON.parse(reply);
      if (Object.prototype.hasOwnProperty.call(answer, "error")) throw answer.error;
      return answer.value;
    }
    return reply;  // bytes
  }

  const channels = new Map();
  let nextChannelId = 1;

  function channel(onMessage) {
    const id = nextChannelId++;
    channels.set(id, onMessage);
    return Object.freeze({
      id,
      toJSON: () => "__CHANNEL_PREFIX__" + id,
      close: () => channels.delete(id),
    });
  }

  // Called by the shell when messages wait in a channel's queue.
  async function drain(id) {
    const messages = await invoke("__CHANNEL_COMMAND__", { channel: id });
    const onMessage = channels.get(id);
    if (onMessage) for (const message of messages) onMessage(message);
  }

  Object.defineProperty(window, "__IPC_OBJECT__", {
    value: Object.freeze({ invoke, channel, drain }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
