"""The settings form in the program's window: what it shows on a first run,
validation, Submit writing settings.json and the autostart entry, and the
values coming back in the next run of the program."""
import os

import pytest

from conftest import App, window_ids
from test_open_dialog import TITLE as CHOOSER, chooser_window, pick_by_typing
from test_open_dialog import press as press_in_chooser
from page_ui import (app_data_dir, click, eventually, find, log_lines, press, read_settings, type_into,
                     wait_for_log, wait_for_toast, write_settings)

ADDRESS_FIELD = "//input[@placeholder='Ex. 192.168.0.2']"
# Submit checks with the server at once. A loopback address, and not the usual
# 127.0.0.1, keeps that check away from test servers of the machine.
SERVER = "127.0.0.9"
BACKSPACE = "\ue003"


def autostart_entry(app):
    return os.path.join(app.home, ".config", "autostart", "quenby-connector.desktop")


def settings_file(app):
    return os.path.join(app_data_dir(app), "settings.json")


def form_values(app):
    return app.session.execute("""
        const address = document.querySelector("input[placeholder='Ex. 192.168.0.2']");
        const picker = [...document.querySelectorAll("button")]
            .find((b) => b.textContent === "Select COGS File");
        const autostart = document.querySelector("[role=checkbox]");
        if (!address || !picker || !autostart) return null;  // not drawn yet
        return { quenby: address.value, cogs: picker.nextElementSibling.textContent,
                 autostart: autostart.getAttribute("aria-checked") === "true" };""")


def replace_address(app, text):
    field = find(app, ADDRESS_FIELD)
    current = app.session.execute(
        "return document.querySelector(\"input[placeholder='Ex. 192.168.0.2']\").value")
    type_into(app, field, BACKSPACE * len(current) + text)


def toggle_autostart(app):
    click(app, find(app, "//*[@role='checkbox']"))


def wait_for_form(app, values):
    assert eventually(lambda: form_values(app) == values), form_values(app)


@pytest.fixture
def first_run():
    application = App()
    application.session.wait_for("return !!document.querySelector(\"input[placeholder]\")")
    yield application
    application.close()


def test_a_first_run_shows_an_empty_form(first_run):
    wait_for_form(first_run, {"quenby": "", "cogs": "No file selected", "autostart": False})


def test_an_invalid_address_is_refused_and_nothing_is_saved(first_run):
    replace_address(first_run, "192.168.000.2")
    press(first_run, "Submit")
    assert eventually(lambda: first_run.session.execute(
        "return [...document.querySelectorAll('[data-slot=form-message]')]"
        ".map((m) => m.textContent)") == ["Invalid ip"])
    assert first_run.session.execute(
        "return document.activeElement.getAttribute('placeholder')") == "Ex. 192.168.0.2"
    assert "Settings have been updated" not in log_lines(first_run)
    assert not os.path.exists(settings_file(first_run))


def test_submit_saves_the_settings_and_they_come_back_after_a_restart():
    def earlier_run(app):
        write_settings(app, {"cogs": "/shows/Main Show.cogs", "operator": "kept"})
        # The desktop makes ~/.config; the autostart service adds only its folder.
        os.makedirs(os.path.join(app.home, ".config"))

    app = App(prepare=earlier_run)
    try:
        wait_for_form(app, {"quenby": "", "cogs": "/shows/Main Show.cogs", "autostart": False})
        replace_address(app, SERVER)
        toggle_autostart(app)
        press(app, "Submit")
        wait_for_toast(app, "Settings saved successfully")
        wait_for_log(app, "Settings have been updated")
        wait_for_log(app, "Checking with Quenby...")
        assert read_settings(app) == {"quenby": SERVER, "cogs": "/shows/Main Show.cogs",
                                      "operator": "kept"}
        assert eventually(lambda: os.path.exists(autostart_entry(app)))
    finally:
        app.close(keep_home=True)

    again = App(home=app.home)
    try:
        wait_for_form(again, {"quenby": SERVER, "cogs": "/shows/Main Show.cogs",
                              "autostart": True})
        toggle_autostart(again)
        press(again, "Submit")
        wait_for_toast(again, "Settings saved successfully")
        assert eventually(lambda: not os.path.exists(autostart_entry(again)))
        assert read_settings(again)["quenby"] == SERVER
    finally:
        again.close()


def test_the_show_file_comes_from_the_desktops_chooser_and_cancel_keeps_it(first_run, tmp_path):
    show = tmp_path / "Live Shows" / "Main Show.cogs"
    show.parent.mkdir()
    show.write_text('{"cues": []}')
    wait_for_form(first_run, {"quenby": "", "cogs": "No file selected", "autostart": False})

    press(first_run, "Select COGS File")
    pick_by_typing(chooser_window(), str(show))
    wait_for_form(first_run, {"quenby": "", "cogs": str(show), "autostart": False})

    press(first_run, "Select COGS File")
    press_in_chooser(chooser_window(), "Escape")
    assert eventually(lambda: not window_ids(CHOOSER)), "the chooser stayed open"
    wait_for_form(first_run, {"quenby": "", "cogs": str(show), "autostart": False})
    # Picked, not yet stored: only Submit stores it.
    assert not os.path.exists(settings_file(first_run))

    replace_address(first_run, SERVER)
    press(first_run, "Submit")
    wait_for_toast(first_run, "Settings saved successfully")
    assert read_settings(first_run) == {"quenby": SERVER, "cogs": str(show)}
