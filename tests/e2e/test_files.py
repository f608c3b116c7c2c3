"""The file and path services through the page's bridge, as the backups use
them, and the file-system scope that bounds every path before the disk is
touched."""
import json
import os
import socket

import pytest

from conftest import App, app_fixture

ID = "zez.irevoveruzozori.dudi.voradevuv.evu"
BASE = {"baseDir": "AppLocalData"}


def ok(answer):
    assert "err" not in answer, answer["err"]
    return answer["ok"]


def name_data_folder(application):
    application.data = os.path.join(application.data_home, ID)


app = app_fixture(ready=name_data_folder)


def fs(app, command, path, **options):
    return app.invoke(f"plugin:fs|{command}", {"path": path, "options": {**BASE, **options}})


def write(path, content=b"show"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)


def test_a_backup_made_listed_read_and_deleted_as_the_page_does(app):
    data = ok(app.invoke("plugin:path|resolve_directory", {"directory": "AppLocalData"}))
    assert data == app.data
    assert ok(fs(app, "exists", "")) is True
    # The page itself may have made the folder already, as its Backups panel lists it.
    if not ok(fs(app, "exists", "backups")):
        assert ok(fs(app, "mkdir", "backups")) is None
    assert ok(fs(app, "exists", "backups")) is True
    assert ok(fs(app, "exists", "backups/none.cogs")) is False
    assert fs(app, "mkdir", "backups") == {
        "err": f"failed to create directory {data}/backups: File exists"}

    show = "/srv/shows/Main Show.cogs"
    extension = ok(app.invoke("plugin:path|extname", {"path": show}))
    stem = ok(app.invoke("plugin:path|basename", {"path": show, "ext": "." + extension}))
    name = f"{stem}-2025-03-07-14-03-22.{extension}"
    path = ok(app.invoke("plugin:path|join", {"paths": [data, "backups", name]}))
    assert path == f"{data}/backups/Main Show-2025-03-07-14-03-22.cogs"
    write(path, '{"show": "Grüße"}\n'.encode() + b"\xff")
    os.mkdir(os.path.join(data, "backups", "folder.cogs"))
    os.symlink(path, os.path.join(data, "backups", "link.cogs"))

    entries = ok(fs(app, "read_dir", "backups"))
    assert sorted(entries, key=lambda e: e["name"]) == [
        {"name": "Main Show-2025-03-07-14-03-22.cogs", "isDirectory": False, "isFile": True,
         "isSymlink": False},
        {"name": "folder.cogs", "isDirectory": True, "isFile": False, "isSymlink": False},
        {"name": "link.cogs", "isDirectory": False, "isFile": False, "isSymlink": True},
    ]
    assert ok(fs(app, "read_text_file", f"backups/{name}")) == '{"show": "Grüße"}\n\ufffd'

    # A link is removed itself; the backup it points to stays.
    assert ok(fs(app, "remove", "backups/link.cogs")) is None
    assert not os.path.lexists(os.path.join(data, "backups", "link.cogs"))
    assert os.path.exists(path)
    assert ok(fs(app, "remove", f"backups/{name}")) is None
    assert not os.path.exists(path)
    assert fs(app, "remove", f"backups/{name}") == {
        "err": f"failed to remove {data}/backups/{name}: No such file or directory"}


def test_read_text_file_refuses_what_is_not_a_regular_file(app):
    folder = os.path.join(app.data, "backups")
    os.makedirs(folder, exist_ok=True)
    pipe = os.path.join(folder, "pipe.cogs")
    os.mkfifo(pipe)
    listening = socket.socket(socket.AF_UNIX)
    listening.bind(os.path.join(folder, "socket.cogs"))
    try:
        for name, kind in [("pipe.cogs", "a named pipe"), ("socket.cogs", "a socket")]:
            assert fs(app, "read_text_file", f"backups/{name}") == {
                "err": f"failed to read file {folder}/{name}: not a regular file ({kind})"}
    finally:
        listening.close()
        os.unlink(pipe)
        os.unlink(os.path.join(folder, "socket.cogs"))


def test_folders_are_made_and_removed_whole_only_when_asked(app):
    assert fs(app, "mkdir", "deep/er/est") == {
        "err": f"failed to create directory {app.data}/deep/er/est: No such file or directory"}
    assert ok(fs(app, "mkdir", "deep/er/est", recursive=True)) is None
    write(os.path.join(app.data, "deep", "er", "est", "show.cogs"))
    assert fs(app, "remove", "deep") == {
        "err": f"failed to remove {app.data}/deep: Directory not empty"}
    assert os.path.isdir(os.path.join(app.data, "deep", "er", "est"))
    # A link inside goes as a link: what it points to stays.
    elsewhere = os.path.join(app.data_home, "elsewhere")
    write(os.path.join(elsewhere, "keep.cogs"))
    os.symlink(elsewhere, os.path.join(app.data, "deep", "er", "link"))
    assert ok(fs(app, "remove", "deep", recursive=True)) is None
    assert not os.path.exists(os.path.join(app.data, "deep"))
    assert os.path.exists(os.path.join(elsewhere, "keep.cogs"))
    os.remove(os.path.join(elsewhere, "keep.cogs"))
    os.rmdir(elsewhere)


def tree_of(folder):
    return sorted(os.path.relpath(os.path.join(root, name), folder)
                  for root, folders, files in os.walk(folder) for name in folders + files)


def test_a_recursive_remove_of_a_tree_that_holds_a_refused_entry_removes_nothing(app):
    write(os.path.join(app.data, "backups", ".hidden.cogs"))
    write(os.path.join(app.data, "backups", "show.cogs"))
    before = tree_of(app.data)
    assert ".persisted-scope" in before and ".webkit" in before
    for path, folder in [("", app.data), ("backups", os.path.join(app.data, "backups"))]:
        answer = fs(app, "remove", path, recursive=True)
        # The walk stops at the first hidden entry it meets, in the order the folders
        # list them: one named with a dot below folders that are not.
        first_hidden = [entry for entry in tree_of(folder)
                        if entry.split("/")[-1].startswith(".")
                        and not any(part.startswith(".") for part in entry.split("/")[:-1])]
        assert answer in [{"err": f"cannot remove {folder}: forbidden path: {folder}/{entry}"}
                          for entry in first_hidden], path
    assert tree_of(app.data) == before
    assert ok(fs(app, "exists", "")) is True


def test_a_folder_admitted_with_its_direct_entries_is_not_removed_with_what_lies_below(home, tmp_path):
    picked = tmp_path / "Picked Shows"

    def prepare(app):
        # As a pick of the folder in the open dialog leaves it.
        data = os.path.join(app.data_home, ID)
        os.makedirs(data)
        with open(os.path.join(data, ".persisted-scope"), "w") as f:
            json.dump({"version": 1, "allowed": [str(picked), f"{picked}/*"], "forbidden": []}, f)

    for name in ["top.cogs", ".hidden.cogs", "nested/deep.cogs"]:
        write(str(picked / name))
    app = App(home=home, prepare=prepare)
    try:
        assert ok(app.invoke("plugin:fs|read_text_file", {"path": str(picked / "top.cogs")})) == "show"
        for name in [".hidden.cogs", "nested/deep.cogs"]:
            assert app.invoke("plugin:fs|read_text_file", {"path": str(picked / name)}) == {
                "err": f"forbidden path: {picked / name}"}
        answer = app.invoke("plugin:fs|remove",
                            {"path": str(picked), "options": {"recursive": True}})
        assert answer in [{"err": f"cannot remove {picked}: forbidden path: {picked / entry}"}
                          for entry in [".hidden.cogs", "nested/deep.cogs"]]
        assert tree_of(str(picked)) == [".hidden.cogs", "nested", "nested/deep.cogs", "top.cogs"]
        # Its direct entries may still go one by one.
        assert ok(app.invoke("plugin:fs|remove", {"path": str(picked / "top.cogs")})) is None
    finally:
        app.close()


@pytest.mark.parametrize("command", ["exists", "mkdir", "read_dir", "read_text_file", "remove"])
def test_a_path_outside_the_scope_is_refused_before_the_disk_is_touched(app, tmp_path, command):
    outside = tmp_path / "show.cogs"
    write(str(outside))
    write(os.path.join(app.data, "backups", ".hidden.cogs"))
    os.makedirs(os.path.join(app.data, "links"), exist_ok=True)
    escape = os.path.join(app.data, "links", "outside")
    if os.path.lexists(escape):
        os.unlink(escape)
    os.symlink(str(tmp_path), escape)
    refused = [
        (str(outside), str(outside)),
        (str(tmp_path / "new"), str(tmp_path / "new")),
        ("../elsewhere", os.path.join(app.data_home, "elsewhere")),
        (".persisted-scope", os.path.join(app.data, ".persisted-scope")),
        ("backups/.hidden.cogs", os.path.join(app.data, "backups", ".hidden.cogs")),
        ("links/outside/show.cogs", str(outside)),
    ]
    for path, named in refused:
        assert fs(app, command, path) == {"err": f"forbidden path: {named}"}, path
    assert outside.read_bytes() == b"show"
    assert not (tmp_path / "new").exists()
    assert not os.path.exists(os.path.join(app.data_home, "elsewhere"))
    assert os.path.exists(os.path.join(app.data, ".persisted-scope"))
    assert os.path.exists(os.path.join(app.data, "backups", ".hidden.cogs"))
    # Without a base, a relative path means nothing.
    answer = app.invoke(f"plugin:fs|{command}", {"path": "backups"})
    assert answer["err"].startswith("forbidden path: backups ("), answer


@pytest.mark.parametrize("command", ["exists", "mkdir", "read_dir", "read_text_file", "remove"])
def test_bad_arguments_are_refused_and_touch_nothing(app, command):
    write(os.path.join(app.data, "victim"))
    name = f"plugin:fs|{command}"
    cases = [
        ({"path": "victim\u0000/x", "options": BASE},
         f"invalid args `path` for command `{name}`: the path holds a NUL byte"),
        ({"path": "victim", "options": {"baseDir": "Desktop"}},
         f"invalid args `options` for command `{name}`: field `baseDir`: unknown variant "
         "`Desktop`, expected `AppLocalData`"),
        ({"options": BASE}, f"invalid args `path` for command `{name}`: command {name} "
                            "missing required key path"),
    ]
    for args, error in cases:
        assert app.invoke(name, args) == {"err": error}
    assert os.path.exists(os.path.join(app.data, "victim"))
    assert not os.path.exists(os.path.join(app.data, "victim\u0000"))


def test_granted_names_that_the_service_does_not_have_are_not_found(app):
    for name in ["plugin:fs|scope-app-index", "plugin:fs|copy_file", "plugin:path|normalize"]:
        assert app.invoke(name, {"path": "x"}) == {"err": f"Command {name} not found"}


def test_the_path_service_answers_the_page(app):
    assert ok(app.invoke("plugin:path|extname", {"path": "/srv/shows/Main Show.cogs"})) == "cogs"
    assert app.invoke("plugin:path|extname", {"path": "/srv/shows/.cogs"}) == {"err": "no extension"}
    assert app.invoke("plugin:path|extname", {"path": "/srv/shows/show"}) == {"err": "no extension"}
    assert ok(app.invoke("plugin:path|basename",
                         {"path": "/srv/shows/show.final.cogs", "ext": ".cogs"})) == "show.final"
    assert ok(app.invoke("plugin:path|join", {"paths": ["/a", "./b", "../c", "d.cogs"]})) == "/a/c/d.cogs"
