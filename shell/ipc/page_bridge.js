// Runs in the top frame of every page of the window before the page's own
// script. It keeps the run key and the message handler in this closure and
// leaves the page one frozen, non-enumerable object to call through.
(() => {
  "use strict";
  const runKey = __RUN_KEY__;
  const textTag = __TEXT_ANSWER_TAG__;
  const asciiBytesTag = __ASCII_BYTES_TAG__;
  const base64BytesTag = __BASE64_BYTES_TAG__;
  const encoder = new TextEncoder();
  const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.__HANDLER_NAME__;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const never = () => new Promise(() => {});

  // Raw bytes travel as Base64 text; everything else as JSON text.
  function toBase64(bytes) {
    if (typeof bytes.toBase64 === "function") return bytes.toBase64();
    let binary = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }

  function fromBase64(text) {
    if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  function message(command, args) {
    const call = { command: String(command), key: runKey };
    if (args instanceof ArrayBuffer) {
      call.bytes = toBase64(new Uint8Array(args));
    } else if (ArrayBuffer.isView(args)) {
      call.bytes = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    } else {
      Object.assign(call, withLongTextsApart(args === undefined ? {} : args));
    }
    return call;
  }

  // A show file is a megabyte of text with many escapes, and a request body is
  // its Base64: the shell takes the long texts of a call's arguments as they
  // are, beside the JSON, rather than parsing them out of it. Each is named by
  // its JSON Pointer; null holds its place in the JSON.
  const longText = 0x10000;

  function isLongText(value) {
    return typeof value === "string" && value.length >= longText &&
        typeof value.isWellFormed === "function" && value.isWellFormed();
  }

  function isPlainContainer(value) {
    if (value === null || typeof value !== "object" || typeof value.toJSON === "function") {
      return false;
    }
    const prototype = Object.getPrototypeOf(value);
    return Array.isArray(value) || prototype === Object.prototype || prototype === null;
  }

  // `value` with its long texts taken into `texts`; copied only where one was taken.
  function takeLongTexts(value, pointer, texts) {
    if (isLongText(value)) {
      texts[pointer] = value;
      return null;
    }
    if (!isPlainContainer(value)) return value;
    let copy;
    for (const name of Object.keys(value)) {
      const token = name.replace(/~/g, "~0").replace(/\//g, "~1");
      const taken = takeLongTexts(value[name], pointer + "/" + token, texts);
      if (taken === value[name]) continue;
      copy = copy || (Array.isArray(value) ? value.slice() : { ...value });
      copy[name] = taken;
    }
    return copy || value;
  }

  function withLongTextsApart(args) {
    const texts = {};
    const rest = takeLongTexts(args, "", texts);
    if (rest === args) return { payload: JSON.stringify(args) };
    return { payload: JSON.stringify(rest), texts };
  }

  async function invoke(command, args) {
    const reply = await post(message(command, args));
    if (typeof reply !== "string") return never();  // the shell dropped the call
    if (reply.startsWith(textTag)) return reply.slice(textTag.length);
    if (reply.startsWith(asciiBytesTag)) return encoder.encode(reply.slice(asciiBytesTag.length));
    if (reply.startsWith(base64BytesTag)) return fromBase64(reply.slice(base64BytesTag.length));
    const answer = JSON.parse(reply);
    if (Object.prototype.hasOwnProperty.call(answer, "error")) throw answer.error;
    return answer.value;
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

  // Called by the shell with a channel's batch ({messages, dropped} as JSON
  // text); the shell sends the next batch once this one is handled. Without a
  // batch the page asks for what waits. A queue that the page left too long
  // has lost its oldest messages; the batch says how many.
  async function drain(id, batch) {
    const { messages, dropped } = batch === undefined
      ? await invoke("__CHANNEL_COMMAND__", { channel: id })
      : JSON.parse(batch);
    const onMessage = channels.get(id);
    if (!onMessage) return;
    if (dropped > 0) console.warn(`channel ${id}: ${dropped} older messages were dropped`);
    for (const message of messages) {
      try {
        onMessage(message);
      } catch (error) {
        console.error(error);  // one failing message does not cost the others
      }
    }
  }

  Object.defineProperty(window, "__IPC_OBJECT__", {
    value: Object.freeze({ invoke, channel, drain }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
