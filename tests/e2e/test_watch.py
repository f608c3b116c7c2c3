"""Watching files through the file service, from the page: the show file's
writes (write_file, a replacement by rename), the kinds of changes, unwatch,
the file-system scope, and channels that end with their page."""
import os
import pathlib
import subprocess
import threading

import pytest

from conftest import BUILD_DIR, App
from program import program_pid
from tray import tray_for
from page_watch import data_dir, events, lines, start_watch, wait_for_line
# The plugin's release host and show server, and a show folder with "plugins".
from test_install_plugin import (PLUGIN_PATH, Show, certificates, configure,  # noqa: F401
                                 release_host, show_server, start_app)

SEND_CLOSE_REQUEST = os.path.abspath(os.path.join(BUILD_DIR, "tests/send_close_request"))


@pytest.fixture
def shows(app, request):
    """A fresh folder inside the application data directory (so inside the scope)."""
    folder = os.path.join(data_dir(app), "shows-" + request.node.name[:40])
    os.makedirs(folder)
    return folder


def write_file(app, path, content):
    assert app.invoke("write_file", {"path": path, "content": content}) == {"ok": None}


def settle(app, shows, key):
    """Changes a marker file under its own watch and waits for its event: every
    change made before it has reached the page by then."""
    marker = os.path.join(shows, "marker.txt")
    open(marker, "w").close()
    assert "ok" in start_watch(app, key, [marker])
    write_file(app, marker, "x")
    assert "modify rename/to " + marker in wait_for_line(app, key, "modify rename/to " + marker)


def collapsed(seen):
    """Consecutive equal lines once (a truncation and a write may be one event or two)."""
    return [line for i, line in enumerate(seen) if i == 0 or seen[i - 1] != line]


def test_each_write_of_the_show_file_arrives_as_its_own_modification(app, shows):
    show = os.path.join(shows, "show.cogs")
    write_file(app, show, '{"cues": []}')
    assert "ok" in start_watch(app, "writes", [show])
    # Two writes at once, as a sync's write-back followed by a restore.
    result = app.session.execute_async("""
        const [path, done] = arguments;
        const write = (content) => window.__quenby_ipc__.invoke("write_file", { path, content });
        Promise.all([write('{"cues": [1]}'), write('{"cues": [1, 2]}')]).then(() => done(true));
    """, show)
    assert result is True
    # Each write puts a whole new file in the old one's place, in one rename.
    settle(app, shows, "writes-settled")
    assert lines(app, "writes") == ["modify rename/to " + show] * 2
    assert all(event["attrs"] == {} for event in events(app, "writes"))


def test_install_plugin_rewrites_the_watched_show_file_as_a_modification(
        release_host, certificates, show_server):
    app = start_app(release_host, certificates.root)
    try:
        show = Show(pathlib.Path(data_dir(app)) / "install")
        release_host.serve_archive(show.archive("gnu"))
        show_server.answer(PLUGIN_PATH, 200, b'{"plugin": "2.0.0"}',
                           {"Content-Type": "application/json"})
        configure(app, quenby="127.0.0.1", cogs=str(show.file))
        assert "ok" in start_watch(app, "installed", [str(show.file)])
        assert app.invoke("install_plugin") == {"ok": None}
        seen = wait_for_line(app, "installed", "modify rename/to " + str(show.file))
        assert "modify rename/to " + str(show.file) in seen
        assert show.file.read_bytes() == b'{"plugin": "2.0.0"}'
    finally:
        app.close()


def test_a_show_file_replaced_by_rename_stays_watched(app, shows):
    show = os.path.join(shows, "show.cogs")
    write_file(app, show, "{}")
    assert "ok" in start_watch(app, "replaced", [show])
    saved = os.path.join(shows, ".show.cogs.tmp")
    with open(saved, "w") as f:
        f.write('{"saved": "by an editor"}')
    os.replace(saved, show)
    assert wait_for_line(app, "replaced", "modify rename/to " + show) == [
        "modify rename/to " + show]
    write_file(app, show, '{"synced": true}')
    settle(app, shows, "replaced-settled")
    assert lines(app, "replaced") == ["modify rename/to " + show] * 2


def test_creation_access_and_removal_carry_their_kinds(app, shows):
    assert "ok" in start_watch(app, "kinds", [shows])
    backup = os.path.join(shows, "show-2026-01-01-10-00-00.cogs")
    write_file(app, backup, "{}")
    assert app.invoke("read_file", {"path": backup}) == {"ok": "{}"}
    os.mkdir(os.path.join(shows, "old"))
    os.remove(backup)
    os.rmdir(os.path.join(shows, "old"))
    seen = wait_for_line(app, "kinds", "remove folder " + os.path.join(shows, "old"))
    # A new file appears whole, under its name at once; the folder is then
    # opened to flush that name to the disk.
    assert collapsed(seen) == [
        "create file " + backup, "access open/any " + shows, "access close/read " + shows,
        "access open/any " + backup, "access close/read " + backup,
        "create folder " + os.path.join(shows, "old"), "remove file " + backup,
        "remove folder " + os.path.join(shows, "old")]
    create = events(app, "kinds")[0]
    assert create["type"] == {"create": {"kind": "file"}}
    assert create["paths"] == [backup]


def test_unwatch_ends_the_events(app, shows):
    show = os.path.join(shows, "show.cogs")
    write_file(app, show, "{}")
    rid = start_watch(app, "ended", [show])["ok"]
    assert app.invoke("plugin:fs|unwatch", {"rid": rid}) == {"ok": None}
    assert app.invoke("plugin:fs|unwatch", {"rid": rid}) == {"err": f"watch not found: {rid}"}
    write_file(app, show, '{"after": "unwatch"}')
    settle(app, shows, "ended-settled")
    assert lines(app, "ended") == []


@pytest.mark.parametrize("name", ["outside", "hidden"])
def test_a_watch_outside_the_file_system_scope_is_refused(app, tmp_path, name):
    if name == "outside":
        path = str(tmp_path / "show.cogs")  # never picked in the open dialog
        open(path, "w").close()
    else:
        path = os.path.join(data_dir(app), ".persisted-scope")
    assert start_watch(app, "refused-" + name, [path]) == {"err": f"forbidden path: {path}"}


def test_watch_arguments(app, shows):
    show = os.path.join(shows, "show.cogs")
    write_file(app, show, "{}")
    relative = os.path.relpath(show, data_dir(app))
    assert "ok" in start_watch(app, "relative", [relative], baseDir="AppLocalData")
    write_file(app, show, "[]")
    assert "modify rename/to " + show in wait_for_line(app, "relative", "modify rename/to " + show)

    lead = "invalid args `options` for command `plugin:fs|watch`: "
    cases = [
        ({"paths": [show], "options": {}, "onEvent": "__quenby_channel__:1"},
         lead + "missing field `recursive`"),
        ({"paths": [show], "options": {"recursive": False, "baseDir": "Home"},
          "onEvent": "__quenby_channel__:1"},
         lead + "field `baseDir`: unknown variant `Home`, expected `AppLocalData`"),
        ({"paths": [show], "options": {"recursive": False, "delayMs": -5},
          "onEvent": "__quenby_channel__:1"},
         lead + "field `delayMs`: invalid type: integer `-5`, expected an unsigned integer"),
        ({"paths": [show], "options": {"recursive": False}, "onEvent": 7},
         "invalid args `onEvent` for command `plugin:fs|watch`: expected a channel"),
        ({"paths": [os.path.join(shows, "missing.cogs")], "options": {"recursive": False},
          "onEvent": "__quenby_channel__:1"},
         f"failed to watch {os.path.join(shows, 'missing.cogs')}: "
         "No such file or directory"),
    ]
    for args, error in cases:
        assert app.invoke("plugin:fs|watch", args) == {"err": error}, args
    assert app.invoke("plugin:fs|unwatch", {"rid": "one"}) == {
        "err": "invalid args `rid` for command `plugin:fs|unwatch`: "
               "invalid type: string \"one\", expected an unsigned integer"}


def test_a_reloaded_page_gets_nothing_of_the_watches_of_the_page_before(app, shows):
    old_show = os.path.join(shows, "old.cogs")
    new_show = os.path.join(shows, "new.cogs")
    write_file(app, old_show, "{}")
    write_file(app, new_show, "{}")
    assert "ok" in start_watch(app, "before-reload", [old_show])
    old_channel = app.session.execute("return window.__quenby_ipc__.channel(() => {}).id") - 1

    app.session.execute("location.reload()")
    app.session.wait_for("return document.readyState === 'complete' && !window.__watchEvents"
                         " && !!window.__quenby_ipc__")
    # The new page numbers its channels from 1 again: it opens every id up to
    # the old watch's, each keeping what it gets.
    assert app.session.execute("""
        window.__stray = [];
        let id = 0;
        while (id < arguments[0]) {
          id = window.__quenby_ipc__.channel((event) => window.__stray.push(event)).id;
        }
        return id;
    """, old_channel) == old_channel
    assert "ok" in start_watch(app, "after-reload", [new_show])
    write_file(app, old_show, '{"written": "after the reload"}')
    write_file(app, new_show, '{"written": "after the reload"}')
    wait_for_line(app, "after-reload", "modify rename/to " + new_show)
    assert app.session.execute("return window.__stray") == []


def test_a_flood_of_events_while_the_page_is_busy_keeps_the_newest(app, shows):
    show = os.path.join(shows, "show.cogs")
    write_file(app, show, "{}")
    assert "ok" in start_watch(app, "flood", [show])
    writes = 1500  # three events each: many more than a channel keeps

    def flood():
        for n in range(writes):
            with open(show, "w") as f:
                f.write(str(n))
        os.chmod(show, 0o600)  # the last change, and the one that must come through

    # The page's script is held for three seconds, as a page that has hung is;
    # the writes run meanwhile and the events wait in the channel.
    writer = threading.Timer(0.5, flood)
    writer.start()
    app.session.execute("const end = performance.now() + 3000; while (performance.now() < end) {}")
    writer.join()
    last = "modify metadata/any " + show
    seen = wait_for_line(app, "flood", last)
    assert seen[-1] == last
    assert len(seen) < 3 * writes, "nothing was dropped while the page was held"




def test_the_watch_goes_on_while_the_window_is_hidden_in_the_tray():
    hidden = App()
    try:
        show = os.path.join(data_dir(hidden), "show.cogs")
        write_file(hidden, show, "{}")
        assert "ok" in start_watch(hidden, "hidden", [show])
        window = subprocess.run(["xdotool", "search", "--sync", "--all", "--onlyvisible", "--pid",
                                 str(program_pid(hidden)), "--name", "^Quenby COGS Didorezur$"],
                                capture_output=True, text=True, timeout=15).stdout.split()[0]
        with tray_for(hidden):
            subprocess.run([SEND_CLOSE_REQUEST, window], check=True)
            hidden.session.wait_for("return document.visibilityState === 'hidden'")
            write_file(hidden, show, '{"synced": true}')
            assert "modify rename/to " + show in wait_for_line(hidden, "hidden",
                                                               "modify rename/to " + show)
    finally:
        hidden.close()
