"""The open dialog driven for real: the desktop's file chooser over the window,
a show file picked by typing its path, and its admission to the file-system
scope, which outlives a restart."""
import os
import subprocess

from accessibility import (Atspi, application, button, focused_entry, has_states, text_of, window,
                           window_pid)
from accessibility import press as press_button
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


def chooser_on_the_bus(chooser):
    """The chooser as the accessibility bus shows it."""
    program = application(window_pid(chooser))
    found = eventually(lambda: window(program, TITLE))
    assert found, "the chooser is not on the accessibility bus"
    return found


def open_location_entry(chooser):
    """Opens the location entry with Ctrl+L and gives it once it has the focus."""
    press(chooser, "ctrl+l")
    entry = eventually(lambda: focused_entry(chooser_on_the_bus(chooser)))
    assert entry, "Ctrl+L opened no location entry"
    return entry


def type_and_accept(chooser, entry, path):
    subprocess.run(["xdotool", "type", "--delay", "20", path], check=True)
    # Drops whatever the location entry may have completed after the typed name.
    press(chooser, "Delete")
    assert eventually(lambda: text_of(entry) == path), \
        f"the location entry holds {text_of(entry)!r}"
    # Return right after the typing is sometimes lost while the chooser still
    # looks into the folder; its Open button takes the typed path, once the
    # chooser has made it sensitive to it (a press before that is lost too).
    open_button = button(chooser_on_the_bus(chooser), "Open")
    assert open_button, "the chooser has no Open button"
    assert eventually(lambda: has_states(open_button, Atspi.StateType.SENSITIVE)), \
        "the chooser's Open button stayed insensitive"
    press_button(open_button)


def pick_by_typing(chooser, path):
    type_and_accept(chooser, open_location_entry(chooser), path)


# GTK 3.24 focuses the location entry that Ctrl+L opens one frame before the
# entry is realized (its revealer maps it on the first animation tick). A key
# released within that frame, as xdotool releases Ctrl and L, goes to the
# unrealized entry, and GTK prints this line for each such key; a person's
# keystroke outlasts the frame.
UNREALIZED_ENTRY = "gtk_widget_event: assertion 'WIDGET_REALIZED_FOR_EVENT (widget, event)' failed"


def criticals(lines):
    return [line for line in lines if "-CRITICAL **" in line]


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
        opening = len(app.session.output)
        app.session.execute(START_OPEN, OPTIONS)
        chooser = chooser_window()
        entry = open_location_entry(chooser)
        typing = len(app.session.output)
        type_and_accept(chooser, entry, str(show))
        assert picked(app) == {"ok": str(show)}
        assert not window_ids(TITLE), "the chooser stayed open"
        # Only GTK's lines for the opening keystroke; none from typing,
        # accepting or closing the chooser.
        when_opening = criticals(app.session.output[opening:typing])
        assert len(when_opening) <= 2 and all(line.endswith(UNREALIZED_ENTRY)
                                              for line in when_opening), when_opening
        assert not criticals(app.session.output_lines(typing))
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
    # A chooser that either call opened would be on the screen before the next one.
    app.session.execute(START_OPEN, OPTIONS)
    chooser = chooser_window()
    assert window_ids(TITLE) == [chooser], "a refused call opened a chooser"
    press(chooser, "Escape")
    assert picked(app) == {"ok": None}
