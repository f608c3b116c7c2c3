// Runs in the measured product's page once it has loaded, against the
// driver's show server on 127.0.0.1:8000, and reports through "write_file".
//
// "sync": syncs through the main screen (Sync, then Confirm), each timed from
// Confirm to the log's outcome line, back to back and then each once the
// toasts of the ones before it are gone; then the sync's parts alone, each as
// the page makes it: read_file and write_file of the show file, the POST
// through the fetch service with the body encoded and the answer decoded as
// the page's fetch does it, and the JSON work of the write-back.
//
// "download": GETs of the server's large bodies through the fetch service,
// until the bytes are in the page, and the same URLs fetched by the web view
// itself, which no bridge can beat.
(() => {
  "use strict";
  const config = __BENCH_CONFIG__;
  const ipc = window.__quenby_ipc__;
  const invoke = ipc.invoke;
  const report = (content) => invoke("write_file", { path: config.reportPath, content });
  const server = "http://127.0.0.1:8000";
  const inSync = "Show is in sync with Quenby";

  function timed(fn) {
    return async (...args) => {
      const start = performance.now();
      const value = await fn(...args);
      return [performance.now() - start, value];
    };
  }

  async function repeat(count, fn) {
    const times = [];
    for (let i = 0; i < count; i++) times.push((await timed(fn)())[0]);
    return times;
  }

  // Resolves once `predicate` holds, looking again at every change of the page.
  function when(predicate, timeoutMs = 60000) {
    return new Promise((resolve, reject) => {
      if (predicate()) return resolve();
      const timer = setTimeout(() => {
        observer.disconnect();
        reject(new Error("timed out waiting for the page"));
      }, timeoutMs);
      const observer = new MutationObserver(() => {
        if (!predicate()) return;
        observer.disconnect();
        clearTimeout(timer);
        resolve();
      });
      observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    });
  }

  function logLines() {
    const logs = [...document.querySelectorAll("section")].find(
      (s) => s.querySelector("h2")?.textContent === "Logs");
    // Rows near the window's view, messages alone as text far from it.
    return logs ? [...logs.querySelectorAll("[data-slot=log-lines]")].flatMap((lines) =>
      [...lines.childNodes].map((line) =>
        line.nodeType === Node.TEXT_NODE ? line.data : line.querySelector("time + span").textContent)) : [];
  }

  function button(label, within = document) {
    return [...within.querySelectorAll("button")].find((b) => b.textContent.trim() === label);
  }

  async function storeSettings() {
    const rid = await invoke("plugin:store|load", { path: "settings.json", options: { autoSave: false } });
    await invoke("plugin:store|set", { rid, key: "quenby", value: "127.0.0.1" });
    await invoke("plugin:store|set", { rid, key: "cogs", value: config.showFile });
    await invoke("plugin:store|save", { rid });
    return rid;
  }

  // One sync as the operator makes it; the time from Confirm to the outcome.
  async function syncThroughTheScreen() {
    button("Sync", document.querySelector("main")).click();
    await when(() => document.querySelector("[role=dialog]") && button("Confirm"));
    const before = logLines().length;
    const start = performance.now();
    button("Confirm", document.querySelector("[role=dialog]")).click();
    await when(() => logLines().length >= before + 2);
    const elapsed = performance.now() - start;
    const outcome = logLines()[before + 1];
    if (outcome !== inSync) throw new Error("the sync logged: " + outcome);
    await when(() => !document.querySelector("[role=dialog]"));
    return elapsed;
  }

  async function servicePost(url, text, parts) {
    // The body as the page's fetch sends it: the text as it is, once made well-formed.
    let start = performance.now();
    const sent = text.toWellFormed();
    parts.encode.push(performance.now() - start);
    start = performance.now();
    const clientConfig = {
      method: "POST", url, data: null, text: sent,
      headers: [["content-type", "text/plain;charset=UTF-8"]],
    };
    const rid = await invoke("plugin:http|fetch", { clientConfig });
    const head = await invoke("plugin:http|fetch_send", { rid });
    const body = await invoke("plugin:http|fetch_read_body", { rid: head.rid });
    parts.service.push(performance.now() - start);
    start = performance.now();
    const answer = new TextDecoder().decode(body);
    parts.decode.push(performance.now() - start);
    return answer;
  }

  async function sync() {
    // The page's own check at start comes first; its lines are not ours.
    await when(() => logLines().length >= 2);
    const store = await storeSettings();
    const show = await invoke("read_file", { path: config.showFile });
    for (let i = 0; i < config.warmupCalls; i++) await syncThroughTheScreen();
    const syncs = [];
    for (let i = 0; i < config.calls; i++) syncs.push(await syncThroughTheScreen());
    // Back to back, each sync starts under the toasts of the ones before it,
    // which an operator's sync does not: these start once every toast is gone.
    const loneSyncs = [];
    for (let i = 0; i < config.loneSyncs; i++) {
      await when(() => !document.querySelector("[data-sonner-toast]"), 15000);
      loneSyncs.push(await syncThroughTheScreen());
    }

    const readFile = await repeat(config.calls, () => invoke("read_file", { path: config.showFile }));
    const writeFile = await repeat(config.calls, () =>
      invoke("write_file", { path: config.smallFile, content: show }));
    const small = await repeat(config.calls, () =>
      invoke("plugin:store|get", { rid: store, key: "quenby" }));
    const parts = { encode: [], service: [], decode: [] };
    const posts = [];
    let answer = "";
    for (let i = 0; i < config.calls; i++) {
      const [time, text] = await timed(servicePost)(server + "/gamecontrol/cogs/sync", show, parts);
      posts.push(time);
      answer = text;
    }
    const json = await repeat(config.calls, () =>
      JSON.stringify(JSON.parse(answer).data, null, 2));
    await report(JSON.stringify({ syncs, loneSyncs, readFile, writeFile, small, posts, json,
                                  ...parts, showLength: show.length }));
  }

  async function download() {
    const results = {};
    for (const path of config.downloads) {
      const url = server + path;
      const stages = { fetch: [], fetchSend: [], fetchReadBody: [] };
      const stage = async (name, command, args) => {
        const start = performance.now();
        const value = await invoke(command, args);
        stages[name].push(performance.now() - start);
        return value;
      };
      const viaService = async () => {
        const clientConfig = { method: "GET", url, headers: [], data: null };
        const rid = await stage("fetch", "plugin:http|fetch", { clientConfig });
        const head = await stage("fetchSend", "plugin:http|fetch_send", { rid });
        const body = await stage("fetchReadBody", "plugin:http|fetch_read_body", { rid: head.rid });
        if (!(body instanceof Uint8Array) || body.length !== config.downloadSize) {
          throw new Error("the service gave " + (body && body.length) + " bytes");
        }
      };
      const viaWebView = async () => {
        const response = await fetch(url, { cache: "no-store" });
        const body = new Uint8Array(await response.arrayBuffer());
        if (body.length !== config.downloadSize) throw new Error("fetch gave " + body.length);
      };
      await repeat(config.warmupCalls, viaService);
      await repeat(config.warmupCalls, viaWebView);
      for (const times of Object.values(stages)) times.length = 0;
      results[path] = { service: await repeat(config.calls, viaService),
                        webView: await repeat(config.calls, viaWebView), ...stages };
    }
    await report(JSON.stringify(results));
  }

  window.addEventListener("load", () => {
    (config.mode === "sync" ? sync() : download())
        .catch((error) => report(JSON.stringify({ error: String(error) })));
  });
})();
