"""Access grants of the window main, through the real bridge."""
import http.server
import threading

import pytest

from conftest import App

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


class _Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"<!doctype html><title>elsewhere</title><p>remote"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def test_a_page_from_elsewhere_in_the_window_is_refused(tmp_path):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Page)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    remote = App()
    try:
        url = f"http://127.0.0.1:{server.server_address[1]}/"
        remote.session.cmd("POST", "/url", {"url": url})
        remote.session.wait_for("return document.title === 'elsewhere' && !!window.__quenby_ipc__")
        assert remote.invoke("plugin:window|title") == {"err": REFUSED.format("plugin:window|title")}
        target = tmp_path / "never.cogs"
        assert remote.invoke("write_file", {"path": str(target), "content": "x"}) == {
            "err": REFUSED.format("write_file")}
        assert remote.invoke("read_file", {"path": "/etc/hostname"}) == {
            "err": REFUSED.format("read_file")}
        assert not target.exists()
    finally:
        remote.close()
        server.shutdown()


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
