"""Benchmarks of the show-file watch, through the harness binary and its real
page (WebKitWebDriver), inside run-benchmarks.sh's headless session.

    watch_benchmark.py BUILD_DIR [--writes N] [--flood N]

Latency: from the page's write_file of the show file (as a sync's write-back)
to the modify event arriving in the page, and from a write by another program
(an editor) to the same, for N writes each. Memory: the program's resident
size while the page is held (a hung page takes no messages) and a watched
file changes so often that N events are sent; then the page lets go and
takes what the channel kept.
"""
import argparse
import os
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from page_watch import data_dir, lines, start_watch  # noqa: E402

# Writes the show file `writes` times through write_file, each time timing
# the first modify event after the write began (and the write_file answer),
# and waiting for the write's close before the next. Gives [event, answer]
# pairs in ms.
PAGE_WRITES = """
const [path, writes, done] = arguments;
const ipc = window.__quenby_ipc__;
let onModify = null;
let onClose = null;
const channel = ipc.channel((event) => {
  const type = event.type;
  if (type.modify && onModify) { onModify(performance.now()); onModify = null; }
  if (type.access && type.access.mode === "write" && onClose) { onClose(); onClose = null; }
});
(async () => {
  await ipc.invoke("plugin:fs|watch", { paths: [path], options: { recursive: false },
                                         onEvent: channel });
  const latencies = [];
  for (let n = 0; n < writes; n++) {
    const modified = new Promise((resolve) => { onModify = resolve; });
    const closed = new Promise((resolve) => { onClose = resolve; });
    const start = performance.now();
    await ipc.invoke("write_file", { path, content: JSON.stringify({ write: n }, null, 2) });
    const answered = performance.now() - start;
    latencies.push([(await modified) - start, answered]);
    await closed;
  }
  return latencies;
})().then(done, (error) => done({ error: String(error) }));
"""

# Keeps the wall-clock time (ms since the epoch) of each content change that
# arrives, and counts the closes after writing.
EXTERNAL_WATCH = """
const [path, done] = arguments;
window.__arrivals = [];
window.__closes = 0;
const channel = window.__quenby_ipc__.channel((event) => {
  const type = event.type;
  if (type.modify && type.modify.kind === "data") {
    window.__arrivals.push(performance.timeOrigin + performance.now());
  }
  if (type.access && type.access.mode === "write") window.__closes++;
});
window.__quenby_ipc__.invoke("plugin:fs|watch", { paths: [path], options: { recursive: false },
                                                  onEvent: channel })
  .then(() => done(true), (error) => done(String(error)));
"""


def program_pid(session):
    children = subprocess.run(["pgrep", "-P", str(session.driver.pid)], capture_output=True,
                              text=True).stdout.split()
    return int(children[0])


def resident_kib(pid, field="VmRSS"):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError(f"no {field} for {pid}")


def measure_page_writes(app, show, writes):
    app.session.set_script_timeout(120000)
    latencies = app.session.execute_async(PAGE_WRITES, show, writes, timeout=120)
    if isinstance(latencies, dict):
        raise RuntimeError(latencies["error"])
    return latencies


def measure_external_writes(app, show, writes):
    assert app.session.execute_async(EXTERNAL_WATCH, show) is True
    latencies = []
    for n in range(writes):
        before, closes = app.session.execute("return [window.__arrivals.length, window.__closes]")
        start = time.time() * 1000
        with open(show, "w") as f:
            f.write(f'{{"edited": {n}}}')
        # Polled from here; the page stamps the arrival itself.
        while app.session.execute("return window.__closes") == closes:
            pass
        latencies.append(app.session.execute("return window.__arrivals")[before] - start)
    return latencies


def flood(show, events):
    """Exactly `events` events: attributes, open, close in turn (no two alike,
    so the kernel merges none of them)."""
    for n in range(events):
        step = n % 3
        if step == 0:
            os.chmod(show, 0o600 if n % 2 else 0o644)
        elif step == 1:
            flood.fd = os.open(show, os.O_RDONLY)
        else:
            os.close(flood.fd)


def measure_memory(app, show, events):
    pid = program_pid(app.session)
    assert "ok" in start_watch(app, "flood", [show])
    baseline = resident_kib(pid)
    figures = {}

    def run_flood():
        time.sleep(0.5)  # the page's script is held by then
        start = time.monotonic()
        flood(show, events)
        figures["flood_seconds"] = time.monotonic() - start
        time.sleep(1.0)  # the watcher has read and sent everything
        figures["held"] = resident_kib(pid)

    writer = threading.Thread(target=run_flood)
    writer.start()
    app.session.execute("const end = performance.now() + arguments[0];"
                        "while (performance.now() < end) {}", 20000)
    writer.join()
    if "held" not in figures:
        raise RuntimeError("the flood outlasted the page's hold")
    deadline = time.monotonic() + 30
    while not lines(app, "flood") and time.monotonic() < deadline:
        time.sleep(0.1)
    time.sleep(1.0)
    figures.update(baseline=baseline, after=resident_kib(pid), peak=resident_kib(pid, "VmHWM"),
                   delivered=len(lines(app, "flood")))
    return figures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--writes", type=int, default=100)
    parser.add_argument("--flood", type=int, default=100000)
    options = parser.parse_args()
    os.environ["QUENBY_BUILD_DIR"] = os.path.abspath(options.build_dir)
    from conftest import App  # reads QUENBY_BUILD_DIR

    app = App()
    try:
        show = os.path.join(data_dir(app), "show.cogs")
        with open(show, "w") as f:
            f.write("{}")
        # The page's own start (its first checks, its first watch) is over
        # before the show file is written in earnest.
        time.sleep(3)
        measure_page_writes(app, show, 10)
        timed = measure_page_writes(app, show, options.writes)
        page = [event for event, _ in timed]
        answers = [answer for _, answer in timed]
        external = measure_external_writes(app, show, options.writes)
    finally:
        app.close()
    app = App()  # a fresh program, so that the figures are the flood's alone
    try:
        show = os.path.join(data_dir(app), "show.cogs")
        with open(show, "w") as f:
            f.write("{}")
        memory = measure_memory(app, show, options.flood)
        small = None
        if options.flood > 10000:
            small = measure_memory(app, show, options.flood // 10)
    finally:
        app.close()

    print(f"\nShow file write to modify event in the page ({options.writes} writes each)")
    rows = (("write_file from the page", page), ("  the write_file answer alone", answers),
            ("write by another program", external))
    for label, figures in rows:
        print(f"  {label:<38}median {statistics.median(figures):6.2f} ms   "
              f"worst {max(figures):6.2f} ms")
    print("  (target: a median under 20 ms; the answer alone is the file system's truncate"
          " and write)")
    print(f"\nMemory while the page is held and {options.flood} events are sent")
    print(f"  {'resident before':<38}{memory['baseline'] / 1024:8.1f} MiB")
    print(f"  {'resident with the events sent':<38}{memory['held'] / 1024:8.1f} MiB   "
          f"(+{(memory['held'] - memory['baseline']) / 1024:.1f}; "
          f"flood took {memory['flood_seconds']:.1f} s)")
    print(f"  {'resident after the page took them':<38}{memory['after'] / 1024:8.1f} MiB")
    print(f"  {'peak resident':<38}{memory['peak'] / 1024:8.1f} MiB")
    print(f"  {'events the page received':<38}{memory['delivered']:8d}")
    if small:
        print(f"  {'then %d more events: resident' % (options.flood // 10):<38}"
              f"{small['held'] / 1024:8.1f} MiB   (+{(small['held'] - small['baseline']) / 1024:.1f})")


if __name__ == "__main__":
    sys.exit(main())
