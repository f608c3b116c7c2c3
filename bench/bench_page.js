// Runs in the measured page once it has loaded: the page's own script has run
// and its stylesheet and icon have arrived. It reaches the native side through
// the product's bridge when the page has one, otherwise through the bare
// window's message handler, and reports through "write_file", whose line on
// standard output tells the driver that the page is done.
(() => {
  "use strict";
  const config = __BENCH_CONFIG__;

  function bareInvoke(command, args) {
    return window.webkit.messageHandlers.__BARE_HANDLER__.postMessage({ command, args });
  }

  const ipc = window.__quenby_ipc__;
  const invoke = ipc ? ipc.invoke : bareInvoke;
  const report = (content) => invoke("write_file", { path: config.reportPath, content });

  // The time of each call, from the page's call to its settled promise.
  async function timeCalls(path, count) {
    const times = [];
    for (let i = 0; i < count; i++) {
      const start = performance.now();
      const text = await invoke("read_file", { path });
      times.push(performance.now() - start);
      if (typeof text !== "string") throw new Error("read_file answered " + typeof text);
    }
    return times;
  }

  // The page's own share of a call's cost: decoding an answer as large as the show file's.
  function timeDecoding(text, count) {
    const envelope = JSON.stringify({ value: text });
    const times = [];
    for (let i = 0; i < count; i++) {
      const start = performance.now();
      JSON.parse(envelope);
      times.push(performance.now() - start);
    }
    return times;
  }

  async function startup() {
    await invoke("read_file", { path: config.showFile });
    await report("");
  }

  async function bridge() {
    await timeCalls(config.showFile, config.warmupCalls);
    const started = performance.now();
    const large = await timeCalls(config.showFile, config.calls);
    const largeTotal = performance.now() - started;
    const smallStarted = performance.now();
    const small = await timeCalls(config.smallFile, config.smallCalls);
    const smallTotal = performance.now() - smallStarted;
    const text = await invoke("read_file", { path: config.showFile });
    const decoding = timeDecoding(text, config.calls);
    await report(JSON.stringify({ large, largeTotal, small, smallTotal, decoding,
                                  showFileLength: text.length }));
  }

  window.addEventListener("load", () => {
    (config.mode === "bridge" ? bridge() : startup())
        .catch((error) => report(JSON.stringify({ error: String(error) })));
  });
})();
