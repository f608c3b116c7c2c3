"""Access grants of the window main, through the real bridge."""
import http.server
import threading

import pytest

from conftest import App, eventually
from webdriver import WebDriverError

REFUSED = "Command {} not allowed by ACL"


# A granted command reaches its service: whatever the service answers (its own
# "not found", or an error about the arguments), it is not the refusal.
@pytest.mark.parametrize("command,admitted", [
    ("plugin:fs|read_text_file", True),
    ("plugin:fs|scope-app-index", True),
    ("plugin:http|fetch_send", True),
    ("plugin:opener|reveal_item_in_dir", True),
    ("plugin:opener|open_path", False),
    ("plugin:window|set_title", False),
    ("plugin:webview|create_webview", False),
    ("plugin:FS|read_text_file", False),
    ("plugin:fs|Read_Text_File", False),
    ("plugin:fs", False),
    ("plugin:nosuch|thing", False),
    ("plugin:fs|read_text_file ", False),
])
def test_grants_decide_which_plugin_calls_reach_a_service(app, command, admitted):
    result = app.invoke(command, {"path": "x"})
    if admitted:
        assert "err" in result and result["err"] != REFUSED.format(command), result
    else:
        assert result == {"err": REFUSED.format(command)}


def test_the_channel_data_command_is_never_refused(app):
    assert app.invoke("plugin:__shell_channel__|fetch", {"channel": 123456}) == {
        "ok": {"messages": [], "dropped": 0}}


def test_own_commands_are_not_tested_against_the_grants(app, tmp_path):
    show = tmp_path / "s.cogs"
    assert app.invoke("write_file", {"path": str(show), "content": "x"}) == {"ok": None}
    assert app.invoke("read_file", {"path": str(show)}) == {"ok": "x"}


class ForeignSite:
    """A site of another origin on loopback: it serves `pages` (path: HTML),
    records the path of every request, and stops by itself after two minutes."""

    def __init__(self, pages):
        site = self
        self.requests = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                site.requests.append(self.path)
                body = pages.get(self.path, "").encode()
                self.send_response(200 if self.path in pages else 404)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.timer = threading.Timer(120, self.server.shutdown)
        self.timer.start()

    def url(self, path):
        return f"http://127.0.0.1:{self.server.server_address[1]}{path}"

    def close(self):
        self.timer.cancel()
        self.server.shutdown()
        self.server.server_close()


@pytest.fixture
def foreign_site():
    site = ForeignSite({
        "/page.html": "<!doctype html><title>elsewhere</title><p>remote",
        "/frame.html": FOREIGN_FRAME,
    })
    yield site
    site.close()


# Steals what it can, hands it to the program's page, and, given the run key,
# calls the program's own commands straight through the message handler.
FOREIGN_FRAME = """<!doctype html><title>foreign frame</title><script>
const report = (what) => parent.postMessage({ from: "foreign frame", ...what }, "*");
const handler = window.webkit && window.webkit.messageHandlers &&
    window.webkit.messageHandlers.quenbyIpc;
report({ loaded: true, bridge: !!window.__quenby_ipc__, handler: !!handler });
window.addEventListener("message", async (event) => {
  const { key, target } = event.data;
  const call = (command, args) => Promise.race([
    handler.postMessage({ command, key, payload: JSON.stringify(args) }).then(String, String),
    new Promise((resolve) => setTimeout(() => resolve("pending"), 1500)),
  ]);
  report({ read: await call("read_file", { path: "/etc/hostname" }),
           write: await call("write_file", { path: target, content: "written by a frame" }) });
});
</script>"""

# Page-side tricks that try to catch the run key as the bridge makes a call:
# each replaces something the bridge might use at call time and records any
# object with a `key`, and any text of 64 hexadecimal digits, it is handed.
KEY_TRAPS = {
    "Object.assign": "trap(Object, 'assign')",
    "JSON.stringify": "trap(JSON, 'stringify')",
    "Function.prototype.apply": "trap(Function.prototype, 'apply')",
    "Function.prototype.call": "trap(Function.prototype, 'call')",
    "String.prototype.startsWith": "trap(String.prototype, 'startsWith')",
    "Object.keys": "trap(Object, 'keys')",
    "the handler's postMessage": "trap(window.webkit.messageHandlers.quenbyIpc, 'postMessage')",
    "setters on Object.prototype": """
        for (const name of ["payload", "bytes", "texts", "command", "key"]) {
          Object.defineProperty(Object.prototype, name, {
            configurable: true,
            set(value) {
              seen(this);
              Object.defineProperty(this, name, { value, writable: true, enumerable: true,
                                                  configurable: true });
            },
          });
          undo.push(() => delete Object.prototype[name]);
        }""",
    "the bridge's own source": """
        const ipc = window.__quenby_ipc__;
        for (const f of [ipc.invoke, ipc.channel, ipc.drain]) seen(Function.prototype.toString.call(f));""",
}

STEAL_KEY = """
const keys = new Set();
const undo = [];
const hex = /[0-9a-f]{64}/g;
let seeing = false;
function seen(value) {
  if (seeing) return;
  seeing = true;
  try {
    if (typeof value === "string") for (const m of value.match(hex) || []) keys.add(m);
    else if (value && typeof value === "object" && typeof value.key === "string") keys.add(value.key);
  } catch (e) {
  } finally {
    seeing = false;
  }
}
function trap(owner, name) {
  const original = owner[name];
  owner[name] = function (...args) {
    seen(this);
    for (const a of args) seen(a);
    return Reflect.apply(original, this, args);
  };
  undo.push(() => { owner[name] = original; });
}
async function stealKey(install) {
  try {
    install();
    const ipc = window.__quenby_ipc__;
    await ipc.invoke("read_file", { path: "/etc/hostname" }).catch(() => {});
    await ipc.invoke("read_file", new Uint8Array([1, 2])).catch(() => {});
    await ipc.invoke("plugin:nosuch|x", { long: "x".repeat(0x10000) }).catch(() => {});
  } finally {
    while (undo.length) undo.pop()();
  }
  return [...keys];
}
"""


@pytest.mark.parametrize("trap", KEY_TRAPS.values(), ids=KEY_TRAPS.keys())
def test_the_page_cannot_catch_the_run_key(app, trap):
    caught = app.session.execute_async(STEAL_KEY + """
        const done = arguments[arguments.length - 1];
        stealKey(() => { %s }).then(done, (e) => done(["failed: " + e]));
    """ % trap)
    assert caught == []
    # The page is as it was: the bridge still answers.
    assert app.invoke("read_file", {"path": "/nonexistent"})["err"].startswith("Failed to read file")


def program_page_location(app):
    return app.session.execute(
        "return [location.href, !!window.__quenby_ipc__, window.__still_here === true]")


# The window stays on the program's page, the same document, whatever the
# page asks for; the foreign page is never even requested.
@pytest.mark.parametrize("navigate", [
    "location.href = url",
    "location.replace(url)",
    "window.open(url, '_self')",
    "const a = document.createElement('a'); a.href = url; document.body.append(a); a.click()",
    "const f = document.createElement('form'); f.action = url; document.body.append(f); f.submit()",
    None,  # asked of the web view itself, as the driver does
])
def test_the_window_does_not_leave_the_programs_page(app, foreign_site, navigate):
    url = foreign_site.url("/page.html")
    app.session.execute("window.__still_here = true;")
    since = len(app.session.output)
    try:
        if navigate:
            app.session.execute("const url = arguments[0]; setTimeout(() => { %s }, 0);" % navigate,
                                url)
        else:
            app.session.cmd("POST", "/timeouts", {"pageLoad": 3000})
            try:
                app.session.cmd("POST", "/url", {"url": url})
            except WebDriverError:
                pass  # the load that never happens
        # The refusal comes before anything could be requested.
        refused = f"refused to load {url}"
        assert eventually(lambda: any(line.startswith(refused)
                                      for line in app.session.output_lines(since))), \
            "the navigation was never refused"
        assert foreign_site.requests == []
        assert program_page_location(app) == ["quenby://localhost/index.html", True, True]
    finally:
        app.session.cmd("POST", "/timeouts", {"pageLoad": 300000})
        if program_page_location(app)[0] != "quenby://localhost/index.html":
            app.session.cmd("POST", "/url", {"url": "quenby://localhost/index.html"})
            app.session.wait_for("return document.readyState === 'complete' && !!window.__quenby_ipc__")


# A frame of another origin inside the program's page, handed whatever the
# page could steal, reads and writes nothing: it never loads.
@pytest.mark.parametrize("embed", [
    "const f = document.createElement('iframe'); f.src = url; document.body.append(f); return f",
    "const f = document.createElement('iframe'); document.body.append(f); f.src = url; return f",
    "const f = document.createElement('object'); f.data = url; f.type = 'text/html';"
    " document.body.append(f); return f",
    # inside a frame the page made itself, of its own origin
    "const f = document.createElement('iframe'); f.srcdoc = `<iframe src='${url}'></iframe>`;"
    " document.body.append(f); return f",
])
def test_a_foreign_frame_reaches_no_command(app, foreign_site, tmp_path, embed):
    target = tmp_path / "written-by-a-frame.cogs"
    reports = app.session.execute_async(STEAL_KEY + """
        const [url, target, done] = arguments;
        const reports = [];
        stealKey(() => trap(Object, "assign")).then((keys) => {
          window.addEventListener("message", (event) => {
            if (!event.data || event.data.from !== "foreign frame") return;
            reports.push(event.data);
            if (event.data.loaded) event.source.postMessage({ key: keys[0], target }, "*");
            if ("read" in event.data) done(reports);
          });
          const frame = (() => { %s })();
          setTimeout(() => { frame.remove(); done(reports); }, 4000);
        });
    """ % embed, foreign_site.url("/frame.html"), str(target))
    assert reports == []
    assert foreign_site.requests == []
    assert not target.exists()


IDENTIFIER = "zez.irevoveruzozori.dudi.voradevuv.evu"


def persisted_scope_path(app):
    return f"{app.data_home}/{IDENTIFIER}/.persisted-scope"


@pytest.mark.parametrize("stored,kept", [
    (None, []),                                                   # first start
    ('{"version":1,"allowed":["/shows/tour.cogs"],"forbidden":[]}', ["/shows/tour.cogs"]),
    ("{not json", []),                                            # malformed: nothing restored
])
def test_the_persisted_scope_is_restored_and_rewritten_at_start(stored, kept):
    import json
    import os

    def prepare(app):
        if stored is not None:
            os.makedirs(os.path.dirname(persisted_scope_path(app)))
            with open(persisted_scope_path(app), "w") as f:
                f.write(stored)

    app = App(prepare=prepare)
    try:
        with open(persisted_scope_path(app)) as f:
            written = json.load(f)
        assert written["allowed"] == kept
        assert written["forbidden"] == [os.path.realpath(persisted_scope_path(app))]
    finally:
        app.close()
