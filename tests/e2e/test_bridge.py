"""The command bridge and the file commands, through the real page and web view."""
import json
import os
import socket
import stat
import time

import pytest

from conftest import App, eventually
from folder_changes import FolderChanges
from program import has_ended, program_pid
from webdriver import WebDriverError


def test_read_and_write_round_trip(app, tmp_path):
    show = tmp_path / "show.cogs"
    content = '{\n  "name": "Caf\u00e9 \u2014 act 1",\n  "cues": [1, 2, 3]\n}'
    mark = len(app.session.output)
    assert app.invoke("write_file", {"path": str(show), "content": content}) == {"ok": None}
    assert show.read_bytes() == content.encode()
    assert app.invoke("read_file", {"path": str(show)}) == {"ok": content}
    deadline = time.monotonic() + 5
    while f"Wrote file to {show}" not in app.session.output_lines(mark) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert f"Wrote file to {show}" in app.session.output_lines(mark)

    assert app.invoke("write_file", {"path": str(show), "content": ""}) == {"ok": None}
    assert show.read_bytes() == b""
    assert app.invoke("read_file", {"path": str(show)}) == {"ok": ""}


# Texts travel as themselves, except those that need the JSON envelope.
@pytest.mark.parametrize("content", [
    "t starts like the tag",
    "a starts like the ASCII bytes' tag",
    "bYQBi",
    "j{}",
    '["j", "{\\"value\\": 1}"]',
    '{"value": "looks like an envelope"}',
    "a\u0000NUL inside",
    "\u2014 Sz\u00e8ne \U0001F3AD\r\n",
])
def test_texts_of_every_kind_come_back_unchanged(app, tmp_path, content):
    show = tmp_path / "show.cogs"
    assert app.invoke("write_file", {"path": str(show), "content": content}) == {"ok": None}
    assert app.invoke("read_file", {"path": str(show)}) == {"ok": content}


# Long texts travel beside the call's JSON; every kind arrives byte for byte.
@pytest.mark.parametrize("content", [
    "a\u0000NUL inside " * 5000,
    "\u2014 Sz\u00e8ne \U0001F3AD\r\n\"quoted\"\t\\" * 5000,
    "x" * 0x10000,
])
def test_long_texts_of_every_kind_are_written_unchanged(app, tmp_path, content):
    show = tmp_path / "show.cogs"
    assert app.invoke("write_file", {"path": str(show), "content": content}) == {"ok": None}
    assert show.read_bytes() == content.encode()


def test_a_long_text_beside_other_members_keeps_them(app, tmp_path):
    # The path, a short member, comes through the JSON; the content beside it.
    show = tmp_path / "caf\u00e9 show.cogs"
    content = "\u00e9" * 0x10000
    assert app.invoke("write_file", {"content": content, "path": str(show)}) == {"ok": None}
    assert show.read_text(encoding="utf-8") == content


def test_long_texts_anywhere_in_the_arguments_come_back_in_their_places(app):
    # Kept and given back by the store, whose values are any JSON.
    long_a, long_b = "\u00e9" * 0x10000, "b" * 0x10000
    value = {"a/b": long_a, "m~n": [1, long_b, {"deep": long_a, "short": "s"}],
             "": None, "plain": "short"}
    outcome = app.session.execute_async("""
        const [value, done] = arguments;
        const ipc = window.__quenby_ipc__;
        (async () => {
          const rid = await ipc.invoke("plugin:store|load", { path: "texts.json" });
          await ipc.invoke("plugin:store|set", { rid, key: "value", value });
          return await ipc.invoke("plugin:store|get", { rid, key: "value" });
        })().then((ok) => done({ ok }), (error) => done({ err: String(error) }));
    """, value)
    assert outcome == {"ok": [value, True]}, str(outcome)[:200]


@pytest.mark.parametrize("length", [10, 0x10000])
def test_a_text_with_an_unpaired_surrogate_is_refused_and_writes_nothing(app, tmp_path, length):
    # Such a text has no UTF-8 form; the call is answered, not left waiting.
    show = tmp_path / "show.cogs"
    show.write_text("kept")
    outcome = app.session.execute_async("""
        const [path, length, done] = arguments;
        const content = "a".repeat(length) + String.fromCharCode(0xd800);
        window.__quenby_ipc__.invoke("write_file", { path, content })
          .then((value) => done({ ok: value }), (error) => done({ err: String(error) }));
    """, str(show), length)
    assert outcome == {"err": "invalid arguments for command `write_file`: "
                              "not JSON text (is there an unpaired surrogate?)"}
    assert show.read_text() == "kept"


def test_file_command_failures(app, tmp_path):
    (tmp_path / "bad.cogs").write_bytes(b"\xff\xfe not text")
    # Neither a pipe without a writer nor a device may hold the window.
    os.mkfifo(tmp_path / "pipe.cogs")
    listening = socket.socket(socket.AF_UNIX)
    listening.bind(str(tmp_path / "socket.cogs"))
    cases = [
        ("read_file", {"path": str(tmp_path / "pipe.cogs")},
         "Failed to read file: not a regular file (a named pipe)"),
        ("write_file", {"path": str(tmp_path / "pipe.cogs"), "content": "x"},
         "Failed to write file: not a regular file (a named pipe)"),
        ("read_file", {"path": str(tmp_path / "socket.cogs")},
         "Failed to read file: not a regular file (a socket)"),
        ("read_file", {"path": "/dev/zero"},
         "Failed to read file: not a regular file (a character device)"),
        ("write_file", {"path": "/dev/full", "content": "x"},
         "Failed to write file: not a regular file (a character device)"),
        ("read_file", {"path": str(tmp_path / "missing.cogs")},
         "Failed to read file: No such file or directory (os error 2)"),
        ("read_file", {"path": str(tmp_path)}, "Failed to read file: Is a directory (os error 21)"),
        ("read_file", {"path": str(tmp_path / "bad.cogs")},
         "Failed to read file: stream did not contain valid UTF-8"),
        ("write_file", {"path": str(tmp_path / "no" / "show.cogs"), "content": "x"},
         "Failed to write file: No such file or directory (os error 2)"),
    ]
    for command, args, error in cases:
        assert app.invoke(command, args) == {"err": error}, (command, args)
    listening.close()
    assert not (tmp_path / "no").exists()
    assert stat.S_ISFIFO(os.stat(tmp_path / "pipe.cogs").st_mode)


# Files whose size the system gives as 0 are read to their end all the same.
@pytest.mark.parametrize("path,begins", [("/proc/version", "Linux version "),
                                         ("/proc/self/status", "Name:\t")])
def test_a_file_is_read_to_its_end_whatever_size_the_system_gives(app, path, begins):
    assert os.stat(path).st_size == 0
    text = app.invoke("read_file", {"path": path})["ok"]
    assert text.startswith(begins) and text.endswith("\n")
    if path == "/proc/version":
        assert text == open(path).read()


def test_a_write_that_does_not_fit_on_the_disk_keeps_the_show_file(app, full_disk):
    show = full_disk.path / "show.cogs"
    old = ('{"cue": "' + "o" * 90 + '"}\n') * 3000
    show.write_text(old)
    full_disk.fill()
    no_space = {"err": "Failed to write file: No space left on device (os error 28)"}
    assert app.invoke("write_file", {"path": str(show), "content": old * 2}) == no_space
    assert show.read_text() == old
    assert app.invoke("write_file", {"path": str(full_disk.path / "backup.cogs"),
                                     "content": old}) == no_space
    assert not (full_disk.path / "backup.cogs").exists()
    assert app.invoke("read_file", {"path": str(show)}) == {"ok": old}


@pytest.mark.parametrize("command,args,error", [
    ("write_file", {},
     "invalid args `path` for command `write_file`: command write_file missing required key path"),
    ("write_file", {"path": "/tmp/never-written.cogs"},
     "invalid args `content` for command `write_file`: command write_file missing required key content"),
    ("read_file", {"path": None},
     "invalid args `path` for command `read_file`: invalid type: null, expected a string"),
    ("Read_File", {"path": "/etc/hostname"}, "Command Read_File not found"),
    ("install_plugin_now", {}, "Command install_plugin_now not found"),
])
def test_argument_and_name_errors(app, command, args, error):
    assert app.invoke(command, args) == {"err": error}
    assert not os.path.exists("/tmp/never-written.cogs")


def test_bytes_payload_is_refused_by_the_file_commands(app):
    result = app.session.execute_async("""
        const done = arguments[arguments.length - 1];
        window.__quenby_ipc__.invoke("read_file", new Uint8Array([1, 2, 3]))
          .then((v) => done({ ok: v }), (e) => done({ err: String(e) }));
    """)
    assert result == {"err": "invalid args `path` for command `read_file`: command read_file "
                              "expected a value for key path but the IPC call used a bytes payload"}


def test_a_call_without_the_run_key_is_dropped_unanswered(app, tmp_path):
    target = tmp_path / "not-written.cogs"
    mark = len(app.session.output)
    outcome = app.session.execute_async("""
        const [path, done] = arguments;
        const handler = window.webkit.messageHandlers.quenbyIpc;
        const call = (message) => Promise.race([
          handler.postMessage(message).then(() => "answered", () => "answered"),
          new Promise((resolve) => setTimeout(() => resolve("pending"), 1500)),
        ]);
        const payload = JSON.stringify({ path, content: "x" });
        Promise.all([
          call({ command: "write_file", payload }),
          call({ command: "write_file", key: "0000", payload }),
        ]).then(done);
    """, str(target))
    assert outcome == ["pending", "pending"]
    assert not target.exists()
    assert sum("dropped a call without this run's key" in line
               for line in app.session.output_lines(mark)) == 2


def test_the_page_sees_no_api_object_of_the_shell(app):
    visible = app.session.execute(
        "return Object.keys(window).filter((k) => /quenby|ipc|bridge|invoke/i.test(k));")
    assert visible == []
    # The private plumbing cannot be replaced by the page.
    replaced = app.session.execute("""
        try { window.__quenby_ipc__ = null; } catch (e) {}
        return window.__quenby_ipc__ !== null && Object.isFrozen(window.__quenby_ipc__);
    """)
    assert replaced is True


def show_text(size):
    """Pretty-printed JSON of about `size` bytes, with escapes and non-ASCII text."""
    cue = '    {\n      "name": "Cue \\"%d\\" \u2014 Sz\u00e8ne",\n      "notes": "line\\tone"\n    },\n'
    cues, length, n = [], 0, 0
    while length < size:
        cues.append(cue % n)
        length += len(cues[-1].encode())
        n += 1
    return '{\n  "cues": [\n' + "".join(cues) + '    {}\n  ]\n}\n'


# Reads in a row, as the watcher's checks make them; the copy goes back through write_file.
@pytest.mark.parametrize("size,reads", [(1 << 20, 20), (4 << 20, 3)])
def test_large_show_files_travel_whole_both_ways(app, tmp_path, size, reads):
    show = tmp_path / "large.cogs"
    copy = tmp_path / "copy.cogs"
    show.write_text(show_text(size), encoding="utf-8")
    outcome = app.session.execute_async("""
        const [path, copyPath, reads, done] = arguments;
        const ipc = window.__quenby_ipc__;
        (async () => {
          const first = await ipc.invoke("read_file", { path });
          for (let i = 1; i < reads; i++) {
            if (await ipc.invoke("read_file", { path }) !== first) return "read " + i + " differs";
          }
          await ipc.invoke("write_file", { path: copyPath, content: first });
          return "copied";
        })().then(done, (e) => done(String(e)));
    """, str(show), str(copy), reads)
    assert outcome == "copied"
    assert copy.read_bytes() == show.read_bytes()


KILLS = 10


def round_text(round_, size):
    """The text that the page makes for a round, as JSON.stringify writes it."""
    return json.dumps({"round": round_, "cues": "n" * size}, separators=(",", ":"))


def kill_at_the_first_change(app, folder, path, round_, size):
    """Starts a write_file of round_text(round_, size) to `path` and kills the
    program (kill -9) the moment inotify reports the first change in `folder`."""
    pid = program_pid(app)
    with FolderChanges(folder) as changes:
        killer = changes.kill_at_the_first(pid, timeout=30)
        try:
            app.session.execute("""
                const [path, round, size] = arguments;
                const content = JSON.stringify({ round, cues: "n".repeat(size) });
                window.__quenby_ipc__.invoke("write_file", { path, content });
            """, path, round_, size)
        except WebDriverError:
            pass  # the kill came before the driver's answer
        killer.join()
        assert killer.change, f"the write changed nothing in {folder}"
    assert eventually(lambda: has_ended(pid)), "the program outlived SIGKILL"


def is_a_whole_round(text, size):
    try:
        return len(json.loads(text)["cues"]) == size
    except (ValueError, KeyError, TypeError):
        return False


# The show file is replaced (a sync's write-back, a restore); a backup is a new file.
@pytest.mark.parametrize("target", ["show file", "backup"])
def test_a_kill_at_the_first_change_of_a_write_leaves_the_old_text_or_the_new(home, target):
    # Long enough that a write takes some milliseconds: the kill lands inside it.
    size = 32_000_000
    folder = os.path.join(home, "shows" if target == "show file" else "backups")
    os.makedirs(folder)
    show = os.path.join(folder, "show.cogs")
    if target == "show file":
        with open(show, "w") as f:
            f.write(round_text(-1, 24_000_000))
    for round_ in range(KILLS):
        path = show if target == "show file" else os.path.join(folder, f"show-{round_}.cogs")
        before = open(path).read() if os.path.exists(path) else None
        app = App(home=home)
        try:
            kill_at_the_first_change(app, folder, path, round_, size)
        finally:
            app.close(keep_home=True)
        new = round_text(round_, size)
        if os.path.exists(path):
            with open(path) as f:
                assert f.read() in (before, new), f"round {round_}: a mix of the old and the new"
        else:
            assert before is None
        if target == "show file":
            # A kill between naming the new file and renaming it leaves that one
            # hidden name, holding a whole text, which the next write takes over.
            assert set(os.listdir(folder)) <= {"show.cogs", ".show.cogs.new"}
            if os.path.exists(os.path.join(folder, ".show.cogs.new")):
                with open(os.path.join(folder, ".show.cogs.new")) as f:
                    assert is_a_whole_round(f.read(), size)
        else:
            assert set(os.listdir(folder)) <= {f"show-{n}.cogs" for n in range(round_ + 1)}
            for n in range(round_ + 1):
                backup = os.path.join(folder, f"show-{n}.cogs")
                if os.path.exists(backup):
                    with open(backup) as f:
                        assert f.read() == round_text(n, size), f"a partial backup {backup}"
