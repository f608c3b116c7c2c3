// Runs in the top frame of the program's own page before the page's own
// script. It keeps the run key and the message handler in this closure and
// leaves the page one frozen, non-enumerable object to call through.
(() => {
  "use strict";
  // Every built-in the bridge calls is taken here, before any page script
  // runs, so that a page that replaces a global or a method later is handed
  // nothing of the bridge's calls. Each method is bound to `call` so that
  // using it looks nothing up on the page's objects.
  const uncurry = Function.prototype.bind.bind(Function.prototype.call);
  const getter = (prototype, name) =>
    uncurry(Object.getOwnPropertyDescriptor(prototype, name).get);
  const { freeze, defineProperty, getPrototypeOf, keys: ownKeys } = Object;
  const objectPrototype = Object.prototype;
  const hasOwn = uncurry(Object.prototype.hasOwnProperty);
  const { isArray } = Array;
  const copyArray = uncurry(Array.prototype.slice);
  const { stringify, parse } = JSON;
  const toText = String;
  const fromCharCode = String.fromCharCode;
  const charCodeAt = uncurry(String.prototype.charCodeAt);
  const startsWith = uncurry(String.prototype.startsWith);
  const sliceText = uncurry(String.prototype.slice);
  const isWellFormed = String.prototype.isWellFormed
    ? uncurry(String.prototype.isWellFormed) : null;
  const NeverSettled = Promise;
  const Bytes = Uint8Array;
  const typedArray = getPrototypeOf(Uint8Array.prototype);
  const view = {
    isView: ArrayBuffer.isView,
    typedBuffer: getter(typedArray, "buffer"),
    typedOffset: getter(typedArray, "byteOffset"),
    typedLength: getter(typedArray, "byteLength"),
    elements: getter(typedArray, "length"),
    dataBuffer: getter(DataView.prototype, "buffer"),
    dataOffset: getter(DataView.prototype, "byteOffset"),
    dataLength: getter(DataView.prototype, "byteLength"),
  };
  const bufferLength = getter(ArrayBuffer.prototype, "byteLength");
  const nativeToBase64 = Uint8Array.prototype.toBase64
    ? uncurry(Uint8Array.prototype.toBase64) : null;
  const nativeFromBase64 = Uint8Array.fromBase64 || null;
  const { btoa: encodeBinary, atob: decodeBinary } = window;
  const encodeText = uncurry(TextEncoder.prototype.encode);
  const encoder = new TextEncoder();
  const channelMap = {
    get: uncurry(Map.prototype.get),
    set: uncurry(Map.prototype.set),
    delete: uncurry(Map.prototype.delete),
  };
  const warn = uncurry(console.warn, console);
  const reportError = uncurry(console.error, console);

  const runKey = __RUN_KEY__;
  const asciiBytesTag = __ASCII_BYTES_TAG__;
  const base64BytesTag = __BASE64_BYTES_TAG__;
  const jsonTag = __JSON_ANSWER_TAG__;
  const textTag = __TEXT_ANSWER_TAG__;
  const lateMark = __LATE_ANSWER_MARK__;
  const handler = window.webkit && window.webkit.messageHandlers &&
      window.webkit.messageHandlers.__HANDLER_NAME__;
  if (!handler) return;
  const post = uncurry(handler.postMessage, handler);
  const never = () => new NeverSettled(() => {});

  function isArrayBuffer(value) {
    try {
      bufferLength(value);
      return true;
    } catch {
      return false;
    }
  }

  // The bytes a typed array or a DataView looks at.
  function viewedBytes(value) {
    try {
      return new Bytes(view.typedBuffer(value), view.typedOffset(value), view.typedLength(value));
    } catch {
      return new Bytes(view.dataBuffer(value), view.dataOffset(value), view.dataLength(value));
    }
  }

  // Raw bytes travel as Base64 text; everything else as JSON text.
  function toBase64(bytes) {
    if (nativeToBase64) return nativeToBase64(bytes);
    let binary = "";
    const length = view.elements(bytes);
    for (let i = 0; i < length; i++) binary += fromCharCode(bytes[i]);
    return encodeBinary(binary);
  }

  function fromBase64(text) {
    if (nativeFromBase64) return nativeFromBase64(text);
    const binary = decodeBinary(text);
    const bytes = new Bytes(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = charCodeAt(binary, i);
    return bytes;
  }

  // The call as the shell reads it. It has no prototype and gets all its
  // members at once, so that no setter of the page sees the key go in.
  function message(command, args) {
    const name = toText(command);
    if (isArrayBuffer(args)) {
      return { __proto__: null, command: name, key: runKey, bytes: toBase64(new Bytes(args)) };
    }
    if (view.isView(args)) {
      return { __proto__: null, command: name, key: runKey, bytes: toBase64(viewedBytes(args)) };
    }
    const { payload, texts } = withLongTextsApart(args === undefined ? {} : args);
    if (texts === undefined) return { __proto__: null, command: name, key: runKey, payload };
    return { __proto__: null, command: name, key: runKey, payload, texts };
  }

  // A show file is a megabyte of text with many escapes, and a request body is
  // its Base64: the shell takes the long texts of a call's arguments as they
  // are, beside the JSON, rather than parsing them out of it. Each is named by
  // its JSON Pointer; null holds its place in the JSON.
  const longText = 0x10000;

  function isLongText(value) {
    return typeof value === "string" && value.length >= longText && isWellFormed !== null &&
        isWellFormed(value);
  }

  function isPlainContainer(value) {
    if (value === null || typeof value !== "object" || typeof value.toJSON === "function") {
      return false;
    }
    const prototype = getPrototypeOf(value);
    return isArray(value) || prototype === objectPrototype || prototype === null;
  }

  function pointerToken(name) {
    let token = "";
    for (let i = 0; i < name.length; i++) {
      const c = name[i];
      token += c === "~" ? "~0" : c === "/" ? "~1" : c;
    }
    return token;
  }

  // `value` with its long texts taken into `texts`; copied only where one was taken.
  function takeLongTexts(value, pointer, texts) {
    if (isLongText(value)) {
      texts[pointer] = value;
      return null;
    }
    if (!isPlainContainer(value)) return value;
    let copy;
    const names = ownKeys(value);
    for (let i = 0; i < names.length; i++) {
      const name = names[i];
      const taken = takeLongTexts(value[name], pointer + "/" + pointerToken(name), texts);
      if (taken === value[name]) continue;
      copy = copy || (isArray(value) ? copyArray(value) : { ...value });
      copy[name] = taken;
    }
    return copy || value;
  }

  function withLongTextsApart(args) {
    const texts = { __proto__: null };
    const rest = takeLongTexts(args, "", texts);
    if (rest === args) return { __proto__: null, payload: stringify(args) };
    return { __proto__: null, payload: stringify(rest), texts };
  }

  // A text answer is the reply itself; any other is [tag, body], read by
  // index (not destructured, which would run the page's array iterator).
  function answerOf(reply) {
    if (typeof reply === "string") return reply;
    const tag = reply[0];
    const body = reply[1];
    if (tag === asciiBytesTag) return encodeText(encoder, body);
    if (tag === base64BytesTag) return fromBase64(body);
    const answer = parse(body);
    if (hasOwn(answer, "error")) throw answer.error;
    return answer.value;
  }

  function isAnswer(reply) {
    return typeof reply === "string" ||
        (isArray(reply) && reply.length === 2 && typeof reply[1] === "string" &&
         (reply[0] === asciiBytesTag || reply[0] === base64BytesTag || reply[0] === jsonTag));
  }

  // An answer that came too late for a script value is the error text of
  // its reply: the mark, a tag of one character, the body. Any other failure
  // is WebKit's own and stays as it is.
  function lateAnswerOf(failure) {
    const text = failure !== null && typeof failure === "object" && hasOwn(failure, "message")
      ? failure.message : undefined;
    if (typeof text !== "string" || !startsWith(text, lateMark)) throw failure;
    const tag = sliceText(text, lateMark.length, lateMark.length + 1);
    const body = sliceText(text, lateMark.length + 1);
    if (tag === textTag) return body;
    const reply = [tag, body];
    if (!isAnswer(reply)) throw failure;
    return answerOf(reply);
  }

  async function invoke(command, args) {
    let reply;
    try {
      reply = await post(message(command, args));
    } catch (failure) {
      return lateAnswerOf(failure);
    }
    if (!isAnswer(reply)) return never();  // the shell dropped the call
    return answerOf(reply);
  }

  const channels = new Map();
  let nextChannelId = 1;

  function channel(onMessage) {
    const id = nextChannelId++;
    channelMap.set(channels, id, onMessage);
    return freeze({
      id,
      toJSON: () => "__CHANNEL_PREFIX__" + id,
      close: () => channelMap.delete(channels, id),
    });
  }

  // Called by the shell with a channel's batch ({messages, dropped} as JSON
  // text); the shell sends the next batch once this one is handled. Without a
  // batch the page asks for what waits. A queue that the page left too long
  // has lost its oldest messages; the batch says how many.
  async function drain(id, batch) {
    const { messages, dropped } = batch === undefined
      ? await invoke("__CHANNEL_COMMAND__", { channel: id })
      : parse(batch);
    const onMessage = channelMap.get(channels, id);
    if (!onMessage) return;
    if (dropped > 0) warn(`channel ${id}: ${dropped} older messages were dropped`);
    for (let i = 0; i < messages.length; i++) {
      try {
        onMessage(messages[i]);
      } catch (error) {
        reportError(error);  // one failing message does not cost the others
      }
    }
  }

  defineProperty(window, "__IPC_OBJECT__", {
    value: freeze({ invoke, channel, drain }),
    enumerable: false,
    configurable: false,
    writable: false,
  });
})();
