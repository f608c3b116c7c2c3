"""Watches started from the page through the file service, with their events
collected in the page: for tests and the benchmark of the watch."""
import time

IDENTIFIER = "zez.irevoveruzozori.dudi.voradevuv.evu"

# Opens a channel that keeps every event (with its arrival time) under `key`,
# then asks the file service to watch; hands back {"ok": rid} or {"err": text}.
START = """
const [paths, options, key, done] = arguments;
window.__watchEvents = window.__watchEvents || {};
const events = (window.__watchEvents[key] = []);
const channel = window.__quenby_ipc__.channel((event) => {
  event.at = performance.now();
  events.push(event);
});
window.__quenby_ipc__.invoke("plugin:fs|watch", { paths, options, onEvent: channel })
  .then((rid) => done({ ok: rid }), (error) => { channel.close(); done({ err: String(error) }); });
"""


def data_dir(app):
    """The application data directory of the app's run (inside the file-system scope)."""
    return f"{app.data_home}/{IDENTIFIER}"


def start_watch(app, key, paths, **options):
    options.setdefault("recursive", False)
    return app.session.execute_async(START, paths, options, key)


def events(app, key):
    return app.session.execute("return (window.__watchEvents || {})[arguments[0]] || []", key)


def describe(event):
    """An event as one line: "modify data/content /path" (the form the tests compare)."""
    kind = event["type"]
    if not isinstance(kind, str):
        (what, detail), = kind.items()
        kind = f"{what} {detail['kind']}" + (f"/{detail['mode']}" if "mode" in detail else "")
    return " ".join([kind, *event["paths"]])


def lines(app, key):
    return [describe(e) for e in events(app, key)]


def wait_for_line(app, key, line, timeout=10):
    """Every line of the watch once `line` is among them."""
    deadline = time.monotonic() + timeout
    while True:
        seen = lines(app, key)
        if line in seen or time.monotonic() > deadline:
            return seen
        time.sleep(0.02)
