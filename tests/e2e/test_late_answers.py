"""Calls answered long after the page made them: an install whose show server
never answers, heads and large bodies that a server sends late, one after
another while the page calls on between them. The program stays up and the
page gets every answer and every error, each to its own call."""
import os
import threading

from http_fetch import sha256
# The program, its release host and its show server are those of the install's tests.
from test_install_plugin import (PLUGIN_PATH, SHOW_TEXT, Show, app, certificates,  # noqa: F401
                                 configure, release_host, show_server)

SHOW = "http://127.0.0.1:8000"
MIB = 1024 * 1024
# Longer than WebKit keeps the JavaScript context of a message unused (10 s).
LATE = 13

# The late calls, in the order the page makes them, each once the one before
# is answered: what it asks for and the server's answer.
SILENT_HEAD = "/late/silent"  # never answered: fails after a minute of silence
INSTALL = "install_plugin"  # the show server never answers: fails after its 30 s
HEAD = "/late/head"
BODIES = {
    "/late/ascii": b'{"cue": "Scene 1", "ctl": "\x01\x7f"}\n' * 30000,
    "/late/binary": os.urandom(MIB + 3),
    "/late/text": '{"cue": "Sz\u00e8ne \U0001f3ad"}\n'.encode() * 40000,
}
CHAIN = [INSTALL, HEAD, *BODIES, HEAD + "?again"]
# What the server answers at once, to the page's ordinary calls between the late ones.
AT_ONCE = ("/at-once", '{"cue": "Sz\u00e8ne \\"1\\"\\t\u2014"}\n'.encode() * 40000)

# Sends the silent head, then makes each call of the chain once the one
# before has been answered, and between them reads the quick answer three
# times. Every outcome lands in window.__late under its name.
RUN_CHAIN = """
const [show, chain, bodies, silent, atOnce, done] = arguments;
const ipc = window.__quenby_ipc__;
window.__late = {};
const hex = (digest) =>
  Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
const head = async (path) => {
  const clientConfig = { method: "GET", url: show + path, headers: [] };
  const rid = await ipc.invoke("plugin:http|fetch", { clientConfig });
  return ipc.invoke("plugin:http|fetch_send", { rid });
};
const body = async (path) => {
  const bytes = await ipc.invoke("plugin:http|fetch_read_body", { rid: (await head(path)).rid });
  return { bytes: bytes instanceof Uint8Array, length: bytes.length,
           sha256: hex(await crypto.subtle.digest("SHA-256", bytes)) };
};
const call = (name) => name === "install_plugin" ? ipc.invoke(name, {})
  : bodies.includes(name) ? body(name) : head(name).then((h) => h.status);
const outcome = (promise) => promise.then((ok) => ({ ok: ok === undefined ? null : ok }),
                                          (error) => ({ err: String(error) }));
const record = (name, promise) =>
  outcome(promise).then((result) => { window.__late[name] = result; });
const silentHead = record(silent, head(silent).then((h) => h.status));
(async () => {
  for (const name of chain) {
    await record(name, call(name));
    const quick = [];
    for (let i = 0; i < 3; i++) quick.push((await outcome(body(atOnce))));
    window.__late[name + " then at once"] = quick;
  }
  await silentHead;
})().then(() => { window.__late.done = true; });
done(null);
"""


def body_outcome(body):
    return {"ok": {"bytes": True, "length": len(body), "sha256": sha256(body)}}


def test_answers_long_after_the_call_reach_the_page(app, tmp_path, release_host, show_server):
    show = Show(tmp_path)
    release_host.serve_archive(show.archive("gnu"))
    never = threading.Event()
    show_server.answer(PLUGIN_PATH, 200, b"{}", hold=never, hold_limit=120)
    show_server.answer(SILENT_HEAD, 200, b"{}", hold=never, hold_limit=120)
    show_server.answer(HEAD, 200, b"{}", delay=LATE)
    for path, body in BODIES.items():
        show_server.answer(path, 200, body, body_delay=LATE)
    show_server.answer(AT_ONCE[0], 200, AT_ONCE[1])
    configure(app, quenby="127.0.0.1", cogs=str(show.file))
    try:
        app.session.execute_async(RUN_CHAIN, SHOW, CHAIN, list(BODIES), SILENT_HEAD, AT_ONCE[0])
        app.session.wait_for("return window.__late.done === true", timeout=240)
    finally:
        never.set()

    late = app.session.execute("return window.__late")
    at_once = [body_outcome(AT_ONCE[1])] * 3
    assert late == {
        "done": True,
        SILENT_HEAD: {"err": f"error sending request for url ({SHOW}{SILENT_HEAD}): "
                             "Socket I/O timed out"},
        INSTALL: {"err": "Failed to send post request"},
        HEAD: {"ok": 200},
        **{path: body_outcome(body) for path, body in BODIES.items()},
        HEAD + "?again": {"ok": 200},
        **{name + " then at once": at_once for name in CHAIN},
    }
    assert show.new_plugin_installed()
    assert show.file.read_bytes() == SHOW_TEXT.encode()
