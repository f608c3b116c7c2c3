"""The settings store through the page's bridge: its file's layout, one store
per file for the whole run, what the file holds after restarts, an orderly
end through the tray's Quit, and a kill in the middle of saving."""
import json
import os
import random
import time

import pytest

from conftest import App
from conftest import eventually
from test_settings_form import wait_for_form
from program import kill_program, quit_from_tray
from tray import Watcher

ID = "zez.irevoveruzozori.dudi.voradevuv.evu"
# An object whose member nests 100,000 arrays deep.
DEEP = '{"quenby": "10.0.0.1", "deep": ' + "[" * 100_000 + "]" * 100_000 + "}"


def settings_path(app):
    return os.path.join(app.data_home, ID, "settings.json")


def settings_in(home):
    return os.path.join(home, "data", ID, "settings.json")


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def write_settings(home, text):
    os.makedirs(os.path.dirname(settings_in(home)), exist_ok=True)
    with open(settings_in(home), "w", encoding="utf-8") as f:
        f.write(text)


def ok(answer):
    assert "err" not in answer, answer["err"]
    return answer["ok"]


def load(app, path="settings.json", options=None):
    return ok(app.invoke("plugin:store|load",
                         {"path": path, "options": options or {"autoSave": False}}))


@pytest.fixture(scope="module")
def watcher():
    running = Watcher()
    yield running
    running.stop()


def test_save_writes_the_settings_layout_and_a_restart_reads_it_back(home):
    app = App(home=home)
    try:
        rid = load(app)
        values = {
            "quenby": "192.168.0.2",
            "cogs": "/srv/shows/Main Show.cogs",
            "nested": {"list": [1, 2.5, {"deep": None}], "empty": {}, "none": []},
            "text": "Grüße \"quoted\" back\\slash\nline\ttab\u0001",
        }
        for key, value in values.items():
            assert ok(app.invoke("plugin:store|set", {"rid": rid, "key": key, "value": value})) is None
        assert ok(app.invoke("plugin:store|save", {"rid": rid})) is None
        assert read_text(settings_path(app)) == (
            '{\n'
            '  "cogs": "/srv/shows/Main Show.cogs",\n'
            '  "nested": {\n'
            '    "empty": {},\n'
            '    "list": [\n'
            '      1,\n'
            '      2.5,\n'
            '      {\n'
            '        "deep": null\n'
            '      }\n'
            '    ],\n'
            '    "none": []\n'
            '  },\n'
            '  "quenby": "192.168.0.2",\n'
            '  "text": "Grüße \\"quoted\\" back\\\\slash\\nline\\ttab\\u0001"\n'
            '}')
        # Every later load is the same store, whatever its options.
        assert load(app, "settings.json", {"autoSave": True}) == rid
        assert load(app, "./settings.json") == rid
    finally:
        app.close(keep_home=True)

    app = App(home=home)
    try:
        rid = load(app)
        for key, value in values.items():
            assert ok(app.invoke("plugin:store|get", {"rid": rid, "key": key})) == [value, True]
        assert ok(app.invoke("plugin:store|get", {"rid": rid, "key": "absent"})) == [None, False]
    finally:
        app.close(keep_home=True)


def test_set_without_save_stays_in_memory_and_is_seen_by_every_load(app):
    first = load(app)
    ok(app.invoke("plugin:store|set", {"rid": first, "key": "quenby", "value": "10.0.0.1"}))
    again = load(app)
    assert ok(app.invoke("plugin:store|get", {"rid": again, "key": "quenby"})) == ["10.0.0.1", True]
    # A store that saves on its own, set after it, is written once its wait is
    # over: an automatic save of the first would have been written before.
    other = load(app, "other.json", {"autoSave": True})
    ok(app.invoke("plugin:store|set", {"rid": other, "key": "quenby", "value": "10.0.0.2"}))
    other_path = os.path.join(os.path.dirname(settings_path(app)), "other.json")
    assert eventually(lambda: os.path.exists(other_path)), "the automatic save never came"
    assert not os.path.exists(settings_path(app))


def test_a_store_loaded_without_options_saves_on_its_own(app):
    rid = ok(app.invoke("plugin:store|load", {"path": "prefs/window.json"}))
    ok(app.invoke("plugin:store|set", {"rid": rid, "key": "width", "value": 800}))
    path = os.path.join(app.data_home, ID, "prefs", "window.json")
    assert eventually(lambda: os.path.exists(path) and read_text(path) == '{\n  "width": 800\n}')


@pytest.mark.parametrize("args,error", [
    ({"path": "../elsewhere.json"}, "the store path must name a file inside the application "
                                    "data directory: ../elsewhere.json"),
    ({"path": "/tmp/quenby-e2e-outside/settings.json"},
     "the store path must name a file inside the application data directory: "
     "/tmp/quenby-e2e-outside/settings.json"),
    ({"path": "settings.json\u0000.txt"}, "invalid args `path` for command `plugin:store|load`: "
                                          "the path holds a NUL byte"),
    ({}, "invalid args `path` for command `plugin:store|load`: command plugin:store|load "
         "missing required key path"),
    ({"path": "settings.json", "options": {"autoSave": "no"}},
     "invalid args `options` for command `plugin:store|load`: field `autoSave`: "
     "invalid type: string \"no\", expected a boolean"),
])
def test_a_bad_load_is_refused_and_writes_nothing(app, args, error):
    assert app.invoke("plugin:store|load", args) == {"err": error}
    assert not os.path.exists(os.path.join(app.data_home, "elsewhere.json"))
    assert not os.path.exists("/tmp/quenby-e2e-outside")
    assert not os.path.exists(settings_path(app))


def test_the_store_opens_no_path_that_the_file_system_scope_refuses(watcher, home, tmp_path):
    elsewhere = tmp_path / "elsewhere.json"
    elsewhere.write_text('{"quenby": "10.0.0.7"}')
    app = App(home=home)
    data = os.path.join(app.data_home, ID)
    scope_file = os.path.join(data, ".persisted-scope")
    try:
        with open(scope_file, "rb") as f:
            scope_before = f.read()
        refused = [
            # (the store's path, the path the refusal names, where it links to if it is a link)
            # Written through the store, it would admit every path from the next start.
            (".persisted-scope", scope_file, None),
            ("./.persisted-scope", scope_file, None),
            (".webkit/quenby.json", os.path.join(data, ".webkit", "quenby.json"), None),
            ("backups/.hidden.json", os.path.join(data, "backups", ".hidden.json"), None),
            # A link is refused by its own name, and never leads to what the folder refuses.
            (".linked.json", os.path.join(data, ".linked.json"), str(elsewhere)),
            ("linked-scope.json", scope_file, scope_file),
            ("backups/linked.json", os.path.join(data, ".hidden", "x.json"),
             os.path.join(data, ".hidden", "x.json")),
        ]
        os.makedirs(os.path.join(data, "backups"), exist_ok=True)
        for path, named, link in refused:
            if link:
                os.symlink(link, os.path.join(data, path))
            assert app.invoke("plugin:store|load", {"path": path, "options": {"autoSave": True}}) == {
                "err": f"the store cannot open {path}: forbidden path: {named}"}, path
        # No store was made for them: the page's own is the first, and the only one
        # that Quit writes.
        assert load(app) == 1
        quit_from_tray(app, watcher)
    finally:
        app.close(keep_home=True)
    with open(scope_file, "rb") as f:
        assert f.read() == scope_before
    assert not os.path.exists(os.path.join(data, ".webkit", "quenby.json"))
    assert not os.path.exists(os.path.join(data, "backups", ".hidden.json"))
    assert not os.path.exists(os.path.join(data, ".hidden"))
    assert elsewhere.read_text() == '{"quenby": "10.0.0.7"}'

    app = App(home=home)
    try:
        assert app.invoke("plugin:fs|read_text_file", {"path": "/etc/hostname"}) == {
            "err": "forbidden path: /etc/hostname"}
    finally:
        app.close(keep_home=True)


def test_a_settings_file_that_is_a_link_is_read_and_written_at_its_target(home, tmp_path):
    # The operator's own setup: settings.json in the data folder links to a
    # file kept elsewhere, which the file service itself would refuse.
    kept = tmp_path / "dotfiles" / "quenby-settings.json"
    kept.parent.mkdir()
    kept.write_text('{"quenby": "10.0.0.7", "cogs": "/srv/shows/Main.cogs"}')
    os.makedirs(os.path.dirname(settings_in(home)))
    os.symlink(kept, settings_in(home))
    app = App(home=home)
    try:
        wait_for_form(app, {"quenby": "10.0.0.7", "cogs": "/srv/shows/Main.cogs",
                            "autostart": False})
        rid = load(app)
        assert ok(app.invoke("plugin:store|get", {"rid": rid, "key": "quenby"})) == ["10.0.0.7", True]
        ok(app.invoke("plugin:store|set", {"rid": rid, "key": "quenby", "value": "10.0.0.8"}))
        assert ok(app.invoke("plugin:store|save", {"rid": rid})) is None
        assert app.invoke("plugin:fs|read_text_file", {"path": str(kept)}) == {
            "err": f"forbidden path: {kept}"}
    finally:
        app.close(keep_home=True)
    assert os.readlink(settings_in(home)) == str(kept)
    assert json.loads(kept.read_text()) == {"quenby": "10.0.0.8", "cogs": "/srv/shows/Main.cogs"}


SET_NESTED = """
const [rid, depth, done] = arguments;
let value = [];
for (let i = 1; i < depth; i++) value = [value];
window.__quenby_ipc__.invoke("plugin:store|set", { rid, key: "deep", value })
  .then((v) => done({ ok: v === undefined ? null : v }), (e) => done({ err: String(e) }));
"""


def nested(depth):
    value = []
    for _ in range(depth - 1):
        value = [value]
    return value


def test_the_page_can_set_only_what_the_store_can_read_back(home):
    app = App(home=home)
    try:
        rid = load(app)
        # The call's arguments are an object around the value: one level more.
        assert app.session.execute_async(SET_NESTED, rid, 128) == {
            "err": "invalid arguments for command `plugin:store|set`: nested deeper than 128 levels"}
        assert ok(app.invoke("plugin:store|get", {"rid": rid, "key": "deep"})) == [None, False]
        assert app.session.execute_async(SET_NESTED, rid, 127) == {"ok": None}
        ok(app.invoke("plugin:store|save", {"rid": rid}))
    finally:
        app.close(keep_home=True)

    app = App(home=home)
    try:
        assert ok(app.invoke("plugin:store|get", {"rid": load(app), "key": "deep"})) == [
            nested(127), True]
    finally:
        app.close(keep_home=True)


def test_a_store_that_was_never_loaded_is_not_found(app):
    assert app.invoke("plugin:store|save", {"rid": 999}) == {"err": "store not found: 999"}
    assert app.invoke("plugin:store|get", {"rid": 999, "key": "k"}) == {"err": "store not found: 999"}
    assert app.invoke("plugin:store|set", {"rid": 999, "key": "k", "value": 1}) == {
        "err": "store not found: 999"}


@pytest.mark.parametrize("before,opens_with,sets,after,set_aside", [
    # A first run that ends with Quit and no Submit.
    (None, [None, False], {}, {}, None),
    # Members the page does not know are kept.
    ('{"extra": {"nested": [1, 2]}, "quenby": "10.0.0.1"}', ["10.0.0.1", True],
     {"cogs": "/shows/a.cogs"},
     {"extra": {"nested": [1, 2]}, "quenby": "10.0.0.1", "cogs": "/shows/a.cogs"}, None),
    # A file that holds no object opens empty and is replaced; its text is kept beside it.
    ("[1, 2]", [None, False], {}, {}, "[1, 2]"),
    ('{"quenby": "10.0.0.1",', [None, False], {"quenby": "10.0.0.2"}, {"quenby": "10.0.0.2"},
     '{"quenby": "10.0.0.1",'),
    # Nested deeper than the program reads: it is set aside, not written back out.
    pytest.param(DEEP, [None, False], {"quenby": "10.0.0.2"}, {"quenby": "10.0.0.2"}, DEEP,
                 id="nested-too-deep"),
])
def test_quit_writes_every_loaded_store_once_more(watcher, home, before, opens_with, sets, after,
                                                  set_aside):
    if before is not None:
        write_settings(home, before)
    app = App(home=home)
    try:
        rid = load(app)
        assert ok(app.invoke("plugin:store|get", {"rid": rid, "key": "quenby"})) == opens_with
        for key, value in sets.items():
            ok(app.invoke("plugin:store|set", {"rid": rid, "key": key, "value": value}))
        quit_from_tray(app, watcher)
        text = read_text(settings_in(home))
        assert json.loads(text) == after
        if not after:
            assert text == "{}"
        aside = settings_in(home) + ".invalid"
        if set_aside is None:
            assert not os.path.exists(aside)
        else:
            assert read_text(aside) == set_aside
    finally:
        app.close(keep_home=True)


def test_a_kill_while_saving_never_leaves_a_broken_settings_file_or_a_temporary_one(home):
    big = 2_000_000
    folder = os.path.dirname(settings_in(home))
    own = {"settings.json", ".persisted-scope", ".webkit", "backups"}
    for round_ in range(3):
        app = App(home=home)
        try:
            rid = load(app)
            if round_ > 0:
                # What the killed run saved last is whole.
                n = ok(app.invoke("plugin:store|get", {"rid": rid, "key": "n"}))
                assert n[1] is True
            app.session.execute("""
                const [rid, size] = arguments;
                const ipc = window.__quenby_ipc__;
                const big = "x".repeat(size);
                window.__saves = 0;
                (async () => {
                  for (let i = 0; ; i++) {
                    await ipc.invoke("plugin:store|set", { rid, key: "big", value: big + i });
                    await ipc.invoke("plugin:store|set", { rid, key: "n", value: i });
                    await ipc.invoke("plugin:store|save", { rid });
                    window.__saves = i + 1;
                  }
                })();
            """, rid, big)
            app.session.wait_for("return window.__saves >= 3")
            time.sleep(random.uniform(0, 0.3))
            kill_program(app)
        finally:
            app.close(keep_home=True)
        content = json.loads(read_text(settings_in(home)))
        assert set(content) == {"big", "n"}
        assert content["big"] == "x" * big + str(content["n"])
        # A kill between naming the new file and renaming it over the old one
        # leaves that one name, which the next save takes over.
        assert set(os.listdir(folder)) - own <= {".settings.json.new"}

    app = App(home=home)
    try:
        ok(app.invoke("plugin:store|save", {"rid": load(app)}))
    finally:
        app.close(keep_home=True)
    assert set(os.listdir(folder)) == own
