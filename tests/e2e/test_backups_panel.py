"""The Backups panel in the program's window: the list of backup files, Backup
Now, and Restore and Delete with their confirmation, on real files."""
import os
import re

import pytest

from conftest import app_fixture
from page_ui import (ESCAPE, app_data_dir, eventually, log_lines, open_dialog, press, press_key,
                     toast_texts, wait_for_log, wait_for_toast, write_settings)

SHOW_TEXT = '{\n  "cues": [1, 2],\n  "name": "Main Show é"\n}'
OLDER = "Main Show-2025-01-02-03-04-05.cogs"
OLDER_TEXT = '{"cues": []}'
NEW_BACKUP = re.compile(r"^Main Show-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.cogs$")


def show_path(app):
    return os.path.join(app.home, "shows", "Main Show.cogs")


def backups_dir(app):
    return os.path.join(app_data_dir(app), "backups")


def prepare(app):
    """A show file named in the settings, one earlier backup, and two entries
    of the backups folder that are no backups."""
    os.makedirs(os.path.dirname(show_path(app)))
    with open(show_path(app), "w") as f:
        f.write(SHOW_TEXT)
    write_settings(app, {"cogs": show_path(app)})
    os.makedirs(os.path.join(backups_dir(app), "folder.cogs"))
    for name, text in [(OLDER, OLDER_TEXT), ("notes.txt", "not a backup")]:
        with open(os.path.join(backups_dir(app), name), "w") as f:
            f.write(text)


app = app_fixture(prepare=prepare, ready=lambda application: application.session.wait_for(
    "return [...document.querySelectorAll('h2')].some((h) => h.textContent === 'Backups')"))


def backup_rows(app):
    return app.session.execute("""
        const title = [...document.querySelectorAll("h2")].find((h) => h.textContent === "Backups");
        const list = title.closest("section").lastElementChild;
        return [...list.querySelectorAll("span")].map((span) => span.textContent);""")


def backup_files(app):
    """Every regular file in the backups folder, with its text."""
    folder = backups_dir(app)
    return {name: open(os.path.join(folder, name), encoding="utf-8").read()
            for name in os.listdir(folder) if os.path.isfile(os.path.join(folder, name))}


def show_text(app):
    with open(show_path(app), encoding="utf-8") as f:
        return f.read()


def row(name):
    return f"//span[normalize-space(.)='{name}']/.."


def test_lists_the_backup_files_with_the_panel_texts(app):
    assert eventually(lambda: backup_rows(app) == [OLDER]), backup_rows(app)
    text = app.session.execute("""
        const title = [...document.querySelectorAll("h2")].find((h) => h.textContent === "Backups");
        return title.closest("section").querySelector("p").textContent;""")
    assert text == ("Backups are stored locally on this device. Backups are created automatically "
                    "when we make any changes. You may restore from a backup ay any time.")


def test_backup_now_copies_the_show_file_lists_it_logs_and_toasts(app):
    before = backup_files(app)
    press(app, "Backup Now")
    wait_for_log(app, "Backup created successfully")
    lines = log_lines(app)
    assert lines.index("Creating backup of COGS file...") < lines.index("Backup created successfully")
    wait_for_toast(app, "Backup created successfully")

    made = {name: text for name, text in backup_files(app).items() if name not in before}
    assert len(made) == 1, made
    [(name, text)] = made.items()
    assert NEW_BACKUP.match(name), name
    assert text == SHOW_TEXT
    assert eventually(lambda: name in backup_rows(app)), backup_rows(app)


DIALOGS = {
    "Restore": ("Restore backup", f"Are you sure you want to restore from this backup? {OLDER}. "
                                  "Ensure COGS is not running before restoring."),
    "Delete": ("Delete backup", f"Are you sure you want to delete this backup? {OLDER}"),
}


@pytest.mark.parametrize("dismiss", ["Cancel", "Escape"])
@pytest.mark.parametrize("action", ["Restore", "Delete"])
def test_a_dismissed_confirmation_changes_and_logs_nothing(app, action, dismiss):
    files, show, lines = backup_files(app), show_text(app), log_lines(app)
    press(app, action, inside=row(OLDER))
    assert eventually(lambda: open_dialog(app)) == list(DIALOGS[action])

    if dismiss == "Escape":
        press_key(app, ESCAPE)
    else:
        press(app, "Cancel", inside="//*[@role='dialog']")
    assert eventually(lambda: open_dialog(app) is None)
    assert backup_files(app) == files
    assert show_text(app) == show
    assert log_lines(app) == lines
    assert OLDER in backup_rows(app)


def test_restore_confirmed_writes_the_backup_over_the_show_file_and_keeps_a_copy(app):
    with open(show_path(app), "w") as f:
        f.write("edited since")
    before = backup_files(app)
    press(app, "Restore", inside=row(OLDER))
    press(app, "Confirm", inside="//*[@role='dialog']")
    assert eventually(lambda: open_dialog(app) is None)

    wait_for_log(app, f"Backup {OLDER} restored successfully")
    lines = log_lines(app)
    assert lines.index(f"Restoring backup {OLDER}...") < lines.index(
        f"Backup {OLDER} restored successfully")
    wait_for_toast(app, "Backup restored successfully")
    assert show_text(app) == OLDER_TEXT
    # The safety copy is new, or replaces the one made in the same second
    # (Backup Now, a moment ago in this module): either way it holds the edit.
    after = backup_files(app)
    made = {name: text for name, text in after.items() if before.get(name) != text}
    assert list(made.values()) == ["edited since"]
    [name] = made
    assert NEW_BACKUP.match(name), name
    listed = sorted(name for name in after if name.endswith(".cogs"))
    assert eventually(lambda: sorted(backup_rows(app)) == listed), backup_rows(app)


def test_delete_confirmed_removes_the_file_and_its_row(app):
    press(app, "Delete", inside=row(OLDER))
    press(app, "Confirm", inside="//*[@role='dialog']")

    wait_for_log(app, f"Backup {OLDER} deleted successfully")
    lines = log_lines(app)
    assert lines.index(f"Deleting backup {OLDER}...") < lines.index(
        f"Backup {OLDER} deleted successfully")
    wait_for_toast(app, "Backup deleted successfully")
    assert OLDER not in backup_files(app)
    assert eventually(lambda: OLDER not in backup_rows(app)), backup_rows(app)
    assert "Backup deleted successfully" in toast_texts(app)
