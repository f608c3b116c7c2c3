// The page's fetch, made by the shell's HTTP service, which admits only URLs
// on the HTTP allow-list. Requests are built by the Fetch standard's rules
// for the body kinds the page sends; the body is read on demand.
import { z } from "zod";

import { invokeService } from "@/bridge/invoke-service";
import { toBase64 } from "@/lib/base64";

export type HttpRequestInit = {
  method?: string;
  headers?: HeadersInit;
  body?: string | Uint8Array | ArrayBuffer | null;
};

const responseHeadSchema = z.object({
  status: z.number(),
  statusText: z.string(),
  headers: z.array(z.tuple([z.string(), z.string()])),
  url: z.string(),
  rid: z.number(),
});

// Fetch standard, "normalize a method": these are upper-cased, others kept.
const normalizedMethods = ["DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"];

function normalizeMethod(method: string): string {
  const upper = method.toUpperCase();
  return normalizedMethods.includes(upper) ? upper : method;
}

type RequestBody = { data: string | null; text?: string };

/**
 * The body as the service takes it, with the Content-Type the Fetch standard
 * gives its kind: a text as itself (the service sends its UTF-8, as Fetch
 * does), bytes as Base64.
 */
function extractBody(body: string | Uint8Array | ArrayBuffer): RequestBody & { type?: string } {
  if (typeof body === "string") {
    return { data: null, text: wellFormed(body), type: "text/plain;charset=UTF-8" };
  }
  return { data: toBase64(body instanceof ArrayBuffer ? new Uint8Array(body) : body) };
}

/** The text with each lone surrogate replaced by U+FFFD, as its UTF-8 encoding would have it. */
function wellFormed(text: string): string {
  const native = (text as { toWellFormed?: () => string }).toWellFormed;
  if (typeof native === "function") return native.call(text);
  return new TextDecoder().decode(new TextEncoder().encode(text));
}

/** The answer of one request: its head at once, its body when asked for. */
export class HttpResponse {
  readonly ok: boolean;
  readonly headers: Headers;
  private bodyRead = false;

  constructor(
    readonly status: number,
    readonly statusText: string,
    headers: [string, string][],
    readonly url: string,
    private readonly bodyRid: number,
  ) {
    this.ok = status >= 200 && status <= 299;
    this.headers = new Headers(headers);
  }

  get bodyUsed(): boolean {
    return this.bodyRead;
  }

  /** The body's bytes; like a Fetch Response, a body is read only once. */
  async bytes(): Promise<Uint8Array> {
    if (this.bodyRead) throw new TypeError("The response body has already been read");
    this.bodyRead = true;
    return invokeService(
      "http",
      "fetch_read_body",
      { rid: this.bodyRid },
      z.instanceof(Uint8Array),
    );
  }

  /** The body decoded as UTF-8; invalid sequences become the replacement character. */
  async text(): Promise<string> {
    return new TextDecoder().decode(await this.bytes());
  }

  /** The body parsed as JSON; an empty body or other text fails. */
  async json(): Promise<unknown> {
    return JSON.parse(await this.text());
  }
}

/**
 * Sends one request through the HTTP service. Fails when no answer could be
 * had (URL refused by the allow-list, host unreachable, connection lost), with
 * the service's error text; every status, error statuses too, is an answer.
 */
export async function fetch(url: string, init: HttpRequestInit = {}): Promise<HttpResponse> {
  const method = normalizeMethod(init.method ?? "GET");
  const headers = new Headers(init.headers);
  let body: RequestBody = { data: null };
  if (init.body !== undefined && init.body !== null) {
    if (method === "GET" || method === "HEAD") {
      throw new TypeError(`A ${method} request cannot have a body`);
    }
    const { type, ...extracted } = extractBody(init.body);
    if (type && !headers.has("Content-Type")) headers.set("Content-Type", type);
    body = extracted;
  }

  const clientConfig = { method, url, headers: [...headers], ...body };
  const rid = await invokeService("http", "fetch", { clientConfig }, z.number());
  const head = await invokeService("http", "fetch_send", { rid }, responseHeadSchema);
  return new HttpResponse(head.status, head.statusText, head.headers, head.url, head.rid);
}
