"""The open dialog driven for real: the desktop's file chooser over the window,
a show file picked by typing its path, and its admission to the file-system
scope, which outlives a restart."""
import os
import subprocess
import time

from conftest import App, eventually, window_ids

TITLE = "Select COGS project file"
OPTIONS = {"title": TITLE, "filters": [{"name": "COGS", "extensions": ["cogs"]}],
           "multiple": False, "directory": False}

START_OPEN = """
const [options] = arguments;
window.__picked = undefined;
window.__quenby_ipc__.invoke("plugin:dialog|open", { options })
  .then((value) => { window.__picked = { ok: value }; },
        (error) => { window.__picked = { err: String(error) }; });
"""


def chooser_window():
    found = eventually(lambda: window_ids(TITLE), timeout=15)
    assert found, "the file chooser did not appear"
    return found[-1]


def press(window, *keys):
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
    for key in keys:
        subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)


def pick_by_typing(window, path):
    press(window, "ctrl+l")
    time.sleep(0.3)
    subprocess.run(["xdotool", "type", "--delay", "20", path], check=True)
    time.sleep(0.5)
    # Drops whatever the location entry may have completed after the typed name.
    press(window, "Delete", "Return")


def picked(app):
    return app.session.wait_for("return window.__picked", timeout=15)


def test_a_picked_show_file_is_admitted_and_stays_admitted_after_a_restart(home, tmp_path):
    shows = tmp_path / "Live Shows"
    shows.mkdir()
    show = shows / "Main Show.cogs"
    show.write_text('{"cues": []}')
    neighbour = shows / "other.cogs"
    neighbour.write_text("{}")

    app = App(home=home)
    try:
        # Outside the application data directory: refused until picked.
        assert app.invoke("plugin:fs|read_text_file", {"path": str(show)}) == {
            "err": f"forbidden path: {show}"}
        app.session.execute(START_OPEN, OPTIONS)
        pick_by_typing(chooser_window(), str(show))
        assert picked(app) == {"ok": str(show)}
        assert not window_ids(TITLE), "the chooser stayed open"
        assert app.invoke("plugin:fs|read_text_file", {"path": str(show)}) == {"ok": '{"cues": []}'}
        assert app.invoke("plugin:fs|read_text_file", {"path": str(neighbour)}) == {
            "err": f"forbidden path: {neighbour}"}
    finally:
        app.close(keep_home=True)

    app = App(home=home)
    try:
        assert app.invoke("plugin:fs|read_text_file", {"path": str(show)}) == {"ok": '{"cues": []}'}
        assert app.invoke("plugin:fs|read_text_file", {"path": str(neighbour)}) == {
            "err": f"forbidden path: {neighbour}"}
    finally:
        app.close(keep_home=True)


def test_a_cancelled_dialog_answers_null_and_admits_nothing(app, tmp_path):
    (tmp_path / "show.cogs").write_text("{}")
    output_before = len(app.session.output)
    app.session.execute(START_OPEN, {**OPTIONS, "defaultPath": str(tmp_path / "show.cogs")})
    press(chooser_window(), "Escape")
    assert picked(app) == {"ok": None}
    assert not [line for line in app.session.output_lines(output_before) if "Gtk-CRITICAL" in line]
    with open(os.path.join(app.data_home, "zez.irevoveruzozori.dudi.voradevuv.evu",
                           ".persisted-scope")) as f:
        assert str(tmp_path) not in f.read()
    assert app.invoke("plugin:fs|read_text_file", {"path": str(tmp_path / "show.cogs")}) == {
        "err": f"forbidden path: {tmp_path / 'show.cogs'}"}


def test_bad_options_are_refused_without_a_dialog(app):
    answer = app.invoke("plugin:dialog|open", {"options": {"filters": [{"name": "COGS"}]}})
    assert answer == {"err": "invalid args `options` for command `plugin:dialog|open`: "
                             "field `filters`: missing field `extensions`"}
    answer = app.invoke("plugin:dialog|open", {"options": {"defaultPath": "/tmp/\u0000x"}})
    assert answer == {"err": "invalid args `options` for command `plugin:dialog|open`: "
                             "field `defaultPath`: the path holds a NUL byte"}
    time.sleep(0.3)
    assert not window_ids(TITLE)
