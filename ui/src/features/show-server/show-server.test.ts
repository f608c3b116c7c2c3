import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import {
  checkPath,
  checkShow,
  classifyOutcome,
  showServerUrl,
  type ShowServerOutcome,
  syncPath,
  syncShow,
} from "@/features/show-server/show-server";
import { backupsDir, FakeDesktop, type ShowServerAnswer } from "@/test/fake-desktop";
import { quietConsole, resetPage } from "@/test/page";

const showFile = "/shows/Main Show.cogs";
const showText = '{"cues":[1,2]}';
let desktop: FakeDesktop;

function serverAnswers(answer: ShowServerAnswer) {
  desktop.showServer = () => answer;
}

beforeEach(() => {
  quietConsole();
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2025, 2, 7, 14, 3, 22));
  desktop = new FakeDesktop();
  desktop.putFile(showFile, showText);
  desktop.settings = { quenby: "192.168.0.2", cogs: showFile };
});

afterEach(resetPage);

describe("showServerUrl", () => {
  it.each([
    {
      address: "192.168.0.2",
      path: checkPath,
      url: "http://192.168.0.2:8000/gamecontrol/cogs/check",
    },
    { address: "10.0.0.1", path: syncPath, url: "http://10.0.0.1:8000/gamecontrol/cogs/sync" },
    { address: "a b", path: checkPath, url: "http://a b:8000/gamecontrol/cogs/check" },
  ])("$address with $path is $url", ({ address, path, url }) => {
    expect(showServerUrl(address, path)).toBe(url);
  });
});

describe("checkShow and syncShow: the request", () => {
  it.each([
    { name: "checkShow", send: checkShow, url: "http://192.168.0.2:8000/gamecontrol/cogs/check" },
    { name: "syncShow", send: syncShow, url: "http://192.168.0.2:8000/gamecontrol/cogs/sync" },
  ])("$name posts the show's text as plain text to $url", async ({ send, url }) => {
    serverAnswers({ status: 200, body: '{"data":{}}' });
    await send();
    expect(desktop.requests).toEqual([
      {
        method: "POST",
        url,
        headers: [["content-type", "text/plain;charset=UTF-8"]],
        body: showText,
      },
    ]);
  });

  it("sends an empty show file as an empty body", async () => {
    desktop.putFile(showFile, "");
    serverAnswers({ status: 200, body: "{}" });
    await checkShow();
    expect(desktop.requests.map((request) => [request.url, request.body])).toEqual([
      ["http://192.168.0.2:8000/gamecontrol/cogs/check", ""],
    ]);
  });

  it("reads the settings anew on every call", async () => {
    serverAnswers({ status: 200, body: "{}" });
    await checkShow();
    desktop.settings.quenby = "10.0.0.9";
    await checkShow();
    expect(desktop.requests.map((request) => request.url)).toEqual([
      "http://192.168.0.2:8000/gamecontrol/cogs/check",
      "http://10.0.0.9:8000/gamecontrol/cogs/check",
    ]);
  });
});

describe("checkShow: outcomes", () => {
  it.each<{ name: string; answer?: ShowServerAnswer; outcome: ShowServerOutcome }>([
    {
      name: "200 with an empty object is in step",
      answer: { status: 200, body: "{}" },
      outcome: { result: true, data: {} },
    },
    {
      name: "200 with any JSON is in step, with the whole answer",
      answer: { status: 200, body: '[1,"two"]' },
      outcome: { result: true, data: [1, "two"] },
    },
    {
      name: "409 passes the Plugin Error detail on whole",
      answer: { status: 409, body: '{"detail":"Plugin Error: COGS plugin 2.1 required"}' },
      outcome: { result: false, error: "Plugin Error: COGS plugin 2.1 required" },
    },
    {
      name: "201 is not success: its detail is the error",
      answer: { status: 201, body: '{"detail":"Show differs from Quenby"}' },
      outcome: { result: false, error: "Show differs from Quenby" },
    },
    {
      name: "an error answer without detail gives no text",
      answer: { status: 400, body: '{"message":"bad"}' },
      outcome: { result: false, error: undefined },
    },
    {
      name: "an error answer with a detail that is not text passes it on",
      answer: { status: 422, body: '{"detail":[{"loc":["body"]}]}' },
      outcome: { result: false, error: [{ loc: ["body"] }] },
    },
    {
      name: "200 with an empty body is a connection failure",
      answer: { status: 200, body: "" },
      outcome: { result: false, error: "ERROR: Unable to connect to Quenby." },
    },
    {
      name: "200 with a body that is not JSON is a connection failure",
      answer: { status: 200, body: "OK" },
      outcome: { result: false, error: "ERROR: Unable to connect to Quenby." },
    },
    {
      name: "500 with an HTML page is a connection failure",
      answer: { status: 500, body: "<html><body>Internal Server Error</body></html>" },
      outcome: { result: false, error: "ERROR: Unable to connect to Quenby." },
    },
    {
      name: "204 without a body is a connection failure",
      answer: { status: 204 },
      outcome: { result: false, error: "ERROR: Unable to connect to Quenby." },
    },
    {
      name: "an error status with JSON null is a connection failure",
      answer: { status: 404, body: "null" },
      outcome: { result: false, error: "ERROR: Unable to connect to Quenby." },
    },
    {
      name: "no server listening is a connection failure",
      answer: undefined,
      outcome: { result: false, error: "ERROR: Unable to connect to Quenby." },
    },
  ])("$name", async ({ answer, outcome }) => {
    if (answer) serverAnswers(answer);
    await expect(checkShow()).resolves.toEqual(outcome);
    expect(desktop.files.get(showFile)).toBe(showText);
  });

  it.each([
    { settings: {} },
    { settings: { quenby: "192.168.0.2" } },
    { settings: { cogs: showFile } },
    { settings: { quenby: "", cogs: showFile } },
    { settings: { quenby: "192.168.0.2", cogs: "" } },
  ])("with settings $settings a check and a sync touch nothing", async ({ settings }) => {
    desktop.settings = settings;
    serverAnswers({ status: 200, body: '{"data":{}}' });
    for (const send of [checkShow, syncShow]) {
      await expect(send()).resolves.toEqual({
        result: false,
        error: "COGS file or Quenby IP address not set",
      });
    }
    expect(desktop.requests).toEqual([]);
    expect(desktop.backupNames()).toEqual([]);
    expect(new Set(desktop.bridge.commandNames())).toEqual(
      new Set(["plugin:store|load", "plugin:store|get"]),
    );
  });

  it("fails with the read error of a deleted show file, sending nothing", async () => {
    desktop.files.delete(showFile);
    serverAnswers({ status: 200, body: "{}" });
    await expect(checkShow()).rejects.toBe(
      "Failed to read file: No such file or directory (os error 2)",
    );
    expect(desktop.requests).toEqual([]);
  });
});

describe("syncShow", () => {
  const backup = "Main Show-2025-03-07-14-03-22.cogs";

  it.each([
    {
      name: "the seven-line example",
      answer: '{"data":{"b":1,"a":[1,2.50]}}',
      written: '{\n  "b": 1,\n  "a": [\n    1,\n    2.5\n  ]\n}',
    },
    {
      name: "index names first in numeric order, a repeated name last value first place",
      answer: '{"data":{"b":1,"10":2,"a":3,"2":4,"b":5}}',
      written: '{\n  "2": 4,\n  "10": 2,\n  "b": 5,\n  "a": 3\n}',
    },
    {
      name: "nested empty object and array",
      answer: '{"data":{"cues":[],"meta":{},"deep":[{"x":[[]]}]}}',
      written:
        '{\n  "cues": [],\n  "meta": {},\n  "deep": [\n    {\n      "x": [\n        []\n      ]\n    }\n  ]\n}',
    },
    {
      name: "strings escaping only quotes, backslashes, controls and lone surrogates",
      answer: '{"data":["é/\\"\\\\","\\u0001\\b\\f\\n\\r\\t","\\ud800","😀"]}',
      written: '[\n  "é/\\"\\\\",\n  "\\u0001\\b\\f\\n\\r\\t",\n  "\\ud800",\n  "😀"\n]',
    },
    {
      name: "numbers as the shortest text of their double",
      answer: '{"data":[1.0,1e21,0.1,-0,9007199254740993,1E-7]}',
      written: "[\n  1,\n  1e+21,\n  0.1,\n  0,\n  9007199254740992,\n  1e-7\n]",
    },
    { name: "a text", answer: '{"data":"show"}', written: '"show"' },
    { name: "null", answer: '{"data":null}', written: "null" },
    { name: "a boolean", answer: '{"data":false}', written: "false" },
  ])("writes $name", async ({ answer, written }) => {
    serverAnswers({ status: 200, body: answer });
    await expect(syncShow()).resolves.toEqual({
      result: true,
      data: JSON.parse(answer),
    });
    expect(desktop.files.get(showFile)).toBe(written);
    expect(desktop.backupNames()).toEqual([backup]);
    expect(desktop.files.get(`${backupsDir}/${backup}`)).toBe(showText);
  });

  it("backs up before it reads and sends, and writes after the answer", async () => {
    serverAnswers({ status: 200, body: '{"data":{}}' });
    await syncShow();
    const order = desktop.bridge
      .commandNames()
      .filter((name) => ["read_file", "write_file", "plugin:http|fetch"].includes(name));
    expect(order).toEqual([
      "read_file",
      "write_file",
      "read_file",
      "plugin:http|fetch",
      "write_file",
    ]);
  });

  it.each([
    { name: "no data member", body: '{"detail":"ok"}' },
    { name: "a JSON null answer", body: "null" },
  ])("with $name writes nothing and keeps the backup", async ({ body }) => {
    serverAnswers({ status: 200, body });
    await expect(syncShow()).resolves.toEqual({
      result: false,
      error: "ERROR: Unable to write to cogs file.",
    });
    expect(desktop.files.get(showFile)).toBe(showText);
    expect(desktop.backupNames()).toEqual([backup]);
  });

  it("reports a failed write-back as its own error and on the console", async () => {
    serverAnswers({ status: 200, body: '{"data":{}}' });
    let writes = 0;
    desktop.bridge.handle({
      write_file: (args) => {
        writes += 1;
        if (writes === 2) throw "Failed to write file: Permission denied (os error 13)";
        desktop.files.set(String(args.path), String(args.content));
        return null;
      },
    });
    await expect(syncShow()).resolves.toEqual({
      result: false,
      error: "ERROR: Unable to write to cogs file.",
    });
    expect(console.error).toHaveBeenCalledWith(
      "Failed to write file: Permission denied (os error 13)",
    );
    expect(desktop.backupNames()).toEqual([backup]);
  });

  it("unreachable: the backup is made, then the connection failure", async () => {
    await expect(syncShow()).resolves.toEqual({
      result: false,
      error: "ERROR: Unable to connect to Quenby.",
    });
    expect(desktop.backupNames()).toEqual([backup]);
    expect(desktop.files.get(showFile)).toBe(showText);
  });

  it.each([
    { name: "has no extension", path: "/shows/show", error: "no extension" },
    {
      name: "was deleted",
      path: "/shows/gone.cogs",
      error: "Failed to read file: No such file or directory (os error 2)",
    },
  ])("fails in its backup when the show file $name, sending nothing", async ({ path, error }) => {
    if (path !== "/shows/gone.cogs") desktop.putFile(path, showText);
    desktop.settings.cogs = path;
    serverAnswers({ status: 200, body: '{"data":{}}' });
    await expect(syncShow()).rejects.toBe(error);
    expect(desktop.requests).toEqual([]);
    expect(desktop.backupNames()).toEqual([]);
  });
});

describe("classifyOutcome", () => {
  it.each<{ outcome: ShowServerOutcome; kind: string; error?: string }>([
    { outcome: { result: true, data: {} }, kind: "in-step" },
    {
      outcome: { result: false, error: "Plugin Error: COGS plugin 2.1 required" },
      kind: "plugin-error",
      error: "Plugin Error: COGS plugin 2.1 required",
    },
    {
      outcome: { result: false, error: "Plugin Error" },
      kind: "plugin-error",
      error: "Plugin Error",
    },
    {
      outcome: { result: false, error: "plugin error: old" },
      kind: "other",
      error: "plugin error: old",
    },
    {
      outcome: { result: false, error: "ERROR: Unable to connect to Quenby." },
      kind: "connection-failure",
      error: "ERROR: Unable to connect to Quenby.",
    },
    {
      outcome: { result: false, error: "COGS file or Quenby IP address not set" },
      kind: "other",
      error: "COGS file or Quenby IP address not set",
    },
    {
      outcome: { result: false, error: "ERROR: Unable to write to cogs file." },
      kind: "other",
      error: "ERROR: Unable to write to cogs file.",
    },
    {
      outcome: { result: false, error: undefined },
      kind: "other",
      error: "Quenby answered with an error and no detail",
    },
    {
      outcome: { result: false, error: [{ loc: ["body"] }] },
      kind: "other",
      error: 'Quenby answered with an error: [{"loc":["body"]}]',
    },
  ])("$outcome is $kind", ({ outcome, kind, error }) => {
    expect(classifyOutcome(outcome)).toEqual(error === undefined ? { kind } : { kind, error });
  });
});
