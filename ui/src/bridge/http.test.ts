import { afterEach, describe, expect, it } from "vitest";

import { fetch } from "@/bridge/http";
import { installFakeBridge, uninstallFakeBridge } from "@/test/fake-bridge";

type Head = { status: number; statusText?: string; headers?: [string, string][] };

function fakeHttp(head: Head = { status: 200 }, body: Uint8Array = new Uint8Array()) {
  return installFakeBridge({
    "plugin:http|fetch": () => 11,
    "plugin:http|fetch_send": () => ({
      statusText: "",
      headers: [],
      url: "http://10.0.0.1:8000/",
      ...head,
      rid: 12,
    }),
    "plugin:http|fetch_read_body": () => body,
  });
}

const sentConfig = (bridge: ReturnType<typeof fakeHttp>) =>
  bridge.argsOf("plugin:http|fetch")[0].clientConfig as {
    method: string;
    url: string;
    headers: [string, string][];
    data: string | null;
    text?: string;
  };

afterEach(uninstallFakeBridge);

describe("fetch: the request", () => {
  it.each([
    {
      name: "a text body as UTF-8 with the Fetch standard's text type",
      init: { method: "post", body: 'é{"a":1}' },
      method: "POST",
      headers: [["content-type", "text/plain;charset=UTF-8"]],
      data: null,
      text: 'é{"a":1}',
    },
    {
      name: "an empty text body as an empty body, typed all the same",
      init: { method: "POST", body: "" },
      method: "POST",
      headers: [["content-type", "text/plain;charset=UTF-8"]],
      data: null,
      text: "",
    },
    {
      name: "a text body with the caller's own Content-Type",
      init: { method: "PUT", body: "{}", headers: { "CONTENT-TYPE": "application/json" } },
      method: "PUT",
      headers: [["content-type", "application/json"]],
      data: null,
      text: "{}",
    },
    {
      name: "a lone surrogate of a text as U+FFFD, as its UTF-8 encoding has it",
      init: { method: "POST", body: "a\ud800b" },
      method: "POST",
      headers: [["content-type", "text/plain;charset=UTF-8"]],
      data: null,
      text: "a\ufffdb",
    },
    {
      name: "bytes as they are, with no type",
      init: { method: "POST", body: new Uint8Array([0, 255, 10]) },
      method: "POST",
      headers: [],
      data: "AP8K",
    },
    {
      name: "no body as null data, GET by default",
      init: {},
      method: "GET",
      headers: [],
      data: null,
    },
    {
      name: "a method of its own unchanged in case",
      init: { method: "Patch", headers: [["X-Show", "1"]] as [string, string][] },
      method: "Patch",
      headers: [["x-show", "1"]],
      data: null,
    },
  ])("sends $name", async ({ init, method, headers, data, text }) => {
    const bridge = fakeHttp();
    await fetch("http://10.0.0.1:8000/gamecontrol/cogs/check", init);
    expect(sentConfig(bridge)).toEqual({
      method,
      url: "http://10.0.0.1:8000/gamecontrol/cogs/check",
      headers,
      data,
      ...(text === undefined ? {} : { text }),
    });
    expect(bridge.argsOf("plugin:http|fetch_send")).toEqual([{ rid: 11 }]);
  });

  it("sends a large body whole", async () => {
    const bridge = fakeHttp();
    const show = "x".repeat(70_000) + "é";
    await fetch("http://10.0.0.1:8000/", { method: "POST", body: show });
    expect(sentConfig(bridge).text).toBe(show);
  });

  it.each(["GET", "HEAD"])("refuses a %s request with a body, sending nothing", async (method) => {
    const bridge = fakeHttp();
    await expect(fetch("http://10.0.0.1:8000/", { method, body: "x" })).rejects.toThrow(TypeError);
    expect(bridge.calls).toEqual([]);
  });

  it("fails with the service's text when no answer can be had", async () => {
    installFakeBridge({
      "plugin:http|fetch": () => {
        throw "url not allowed on the configured scope: http://10.0.0.1:9000/";
      },
    });
    await expect(fetch("http://10.0.0.1:9000/")).rejects.toBe(
      "url not allowed on the configured scope: http://10.0.0.1:9000/",
    );
  });
});

describe("fetch: the response", () => {
  it.each([
    { status: 200, ok: true },
    { status: 299, ok: true },
    { status: 199, ok: false },
    { status: 409, ok: false },
    { status: 500, ok: false },
  ])("status $status is ok=$ok", async ({ status, ok }) => {
    fakeHttp({ status });
    const response = await fetch("http://10.0.0.1:8000/");
    expect({ status: response.status, ok: response.ok }).toEqual({ status, ok });
  });

  it("gives the head as the service sent it, headers by any case", async () => {
    fakeHttp({
      status: 409,
      statusText: "Conflict",
      headers: [["Content-Type", "application/json"]],
    });
    const response = await fetch("http://10.0.0.1:8000/");
    expect(response.statusText).toBe("Conflict");
    expect(response.headers.get("content-type")).toBe("application/json");
    expect(response.url).toBe("http://10.0.0.1:8000/");
  });

  it("reads the body by its own id, as UTF-8 with replacement, once", async () => {
    const bridge = fakeHttp({ status: 200 }, new Uint8Array([0x7b, 0x22, 0xc3, 0xa9, 0xff]));
    const response = await fetch("http://10.0.0.1:8000/");
    await expect(response.text()).resolves.toBe('{"é\uFFFD');
    expect(bridge.argsOf("plugin:http|fetch_read_body")).toEqual([{ rid: 12 }]);
    expect(response.bodyUsed).toBe(true);
    await expect(response.text()).rejects.toThrow("The response body has already been read");
  });

  it.each([
    { body: '{"detail":"Plugin Error: old"}', parsed: { detail: "Plugin Error: old" } },
    { body: "null", parsed: null },
  ])("parses $body as JSON", async ({ body, parsed }) => {
    fakeHttp({ status: 200 }, new TextEncoder().encode(body));
    await expect((await fetch("http://10.0.0.1:8000/")).json()).resolves.toEqual(parsed);
  });

  it.each(["", "<html>Internal Server Error</html>"])("fails to parse %j as JSON", async (body) => {
    fakeHttp({ status: 500 }, new TextEncoder().encode(body));
    await expect((await fetch("http://10.0.0.1:8000/")).json()).rejects.toThrow(SyntaxError);
  });
});
