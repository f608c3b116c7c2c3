"""install_plugin through the real bridge: the plugin downloaded over HTTPS from
a release host of the tests' own, the plugin folder exchanged beside the show
file, and the show file passed through a show server of the tests' own."""
import contextlib
import os
import shutil
import ssl
import subprocess
import threading

import pytest

from conftest import HARNESS, INVOKE, App, app_fixture
from program import eventually, has_ended, program_pid
from release_host import (ARCHIVE_PATH, ReleaseHost, add_refused_certificates, make_certificates,
                          plugin_archive)
from show_server import ShowServer
from webdriver import WebDriverError

PLUGIN = "com.zidivezuravered.cogs.plugin"
PLUGIN_PATH = "/gamecontrol/cogs/plugin"
PROXY_VARIABLES = ["ALL_PROXY", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY", "REQUEST_METHOD"]
MANIFEST = b'{"id": "com.zidivezuravered.cogs.plugin", "version": "2.0.0"}\n'

# A quotation mark, a line feed, U+001F and non-ASCII text, and how the plugin
# path must get them: one compact JSON string.
SHOW_TEXT = '{"name": "Gala \u2014 act 1",\n "mark": "\u001f"}'
SHOW_BODY = b'"{\\"name\\": \\"Gala \xe2\x80\x94 act 1\\",\\n \\"mark\\": \\"\\u001f\\"}"'

# Starts `count` install_plugin calls at once; their outcomes gather in
# window.__installs in the order they are answered.
START_INSTALLS = """
const [count, done] = arguments;
window.__installs = [];
for (let call = 0; call < count; call++) {
  window.__quenby_ipc__.invoke("install_plugin", {}).then(
    () => window.__installs.push({ call, ok: null }),
    (error) => window.__installs.push({ call, err: String(error) }));
}
done(null);
"""


@pytest.fixture(scope="module")
def certificates(tmp_path_factory):
    made = make_certificates(tmp_path_factory.mktemp("certificates"))
    add_refused_certificates(made)
    return made


@pytest.fixture(scope="module")
def misnamed_host(certificates):
    """A host whose certificate, from the trusted authority, names other.example only."""
    with ReleaseHost(certificates) as host:
        host.serve_tls(*certificates.refused("other-name"))
        yield host


@pytest.fixture(scope="module")
def release_host(certificates):
    with ReleaseHost(certificates) as host:
        yield host


@pytest.fixture(scope="module")
def show_server():
    with ShowServer() as server:
        yield server


@pytest.fixture(scope="module")
def other_server():
    """A server on another loopback port, which an address with a port, a path
    or a query would reach instead of the show server."""
    with ShowServer(port=0) as server:
        yield server


def start_app(release_host, trust_file, **options):
    with pytest.MonkeyPatch.context() as env:
        for name in PROXY_VARIABLES:
            env.delenv(name, raising=False)
            env.delenv(name.lower(), raising=False)
        env.setenv("QUENBY_HARNESS_RELEASE_HOST", release_host.address)
        if trust_file:
            env.setenv("QUENBY_HARNESS_TRUST_FILE", trust_file)
        else:
            env.delenv("QUENBY_HARNESS_TRUST_FILE", raising=False)
        return App(**options)


app = app_fixture(lambda release_host, certificates: start_app(release_host, certificates.root))


def what_is(path):
    """A file's content, a link's text or "folder"."""
    if os.path.islink(path):
        return "-> " + os.readlink(path)
    if os.path.isfile(path):
        with open(path, "rb") as f:
            return f.read()
    return "folder"


class Show:
    """A show folder: the show file, "plugins" with an installed plugin, and a
    folder "outside" beside it that hostile archives aim at."""

    def __init__(self, root):
        self.root = root
        self.folder = root / "show"
        self.plugins = self.folder / "plugins"
        self.plugin = self.plugins / PLUGIN
        self.outside = self.folder / "outside"
        self.file = self.folder / "gala.cogs"
        self.work = root / "archives"
        for folder in (self.plugin, self.outside, self.work):
            folder.mkdir(parents=True)
        (self.plugin / "old-plugin.txt").write_text("the plugin installed before")
        (self.outside / "secret.txt").write_text("secret\n")
        self.file.write_bytes(SHOW_TEXT.encode())

    def archive(self, recipe):
        return plugin_archive(recipe, self.work, self.outside)

    def outside_plugins(self):
        """Everything below the test's folder but outside "plugins": what each
        path is, its content or link text, and its link count."""
        seen = {}
        for top, folders, files in os.walk(self.root):
            if os.path.realpath(top) == os.path.realpath(self.plugins):
                folders[:] = []
                continue
            for name in folders + files:
                path = os.path.join(top, name)
                if os.path.realpath(path) == os.path.realpath(self.plugins):
                    continue
                info = os.lstat(path)
                seen[os.path.relpath(path, self.root)] = (what_is(path), info.st_nlink)
        return seen

    def old_plugin_kept(self):
        return sorted(os.listdir(self.plugin)) == ["old-plugin.txt"]

    def plugins_tree(self):
        """Everything below "plugins": what each path is (its content, link text
        or "folder"), its mode and its modification time."""
        seen = {}
        for top, folders, files in os.walk(self.plugins):
            for name in folders + files:
                path = os.path.join(top, name)
                info = os.lstat(path)
                seen[os.path.relpath(path, self.plugins)] = (what_is(path), info.st_mode,
                                                            info.st_mtime_ns)
        return seen

    def new_plugin_installed(self):
        return (not (self.plugin / "old-plugin.txt").exists()
                and (self.plugin / "manifest.json").read_bytes() == MANIFEST)


@pytest.fixture
def show(tmp_path, release_host, show_server):
    release_host.clear()
    show_server.clear()
    show_server.answer(PLUGIN_PATH, 200, b'{"name": "Gala", "plugin": "2.0.0"}',
                       {"Content-Type": "application/json"})
    return Show(tmp_path)


def configure(app, **values):
    """Sets keys of the settings store that the page has loaded."""
    loaded = app.invoke("plugin:store|load", {"path": "settings.json"})
    assert "ok" in loaded, loaded
    for key, value in values.items():
        assert app.invoke("plugin:store|set",
                          {"rid": loaded["ok"], "key": key, "value": value}) == {"ok": None}


def posts(show_server):
    return [r for r in show_server.requests if r.path == PLUGIN_PATH]


def test_installs_the_plugin_and_writes_the_answer_over_the_show_file(
        app, show, release_host, show_server):
    release_host.serve_archive(show.archive("bsdtar-pax"))
    answer = b'{\n  "name": "Gala \xe2\x80\x94 act 1",\n  "plugin": "2.0.0"\n}'
    show_server.answer(PLUGIN_PATH, 200, answer, {"Content-Type": "application/json"})
    configure(app, quenby="127.0.0.1", cogs=str(show.file))
    mark = len(app.session.output)

    assert app.invoke("install_plugin") == {"ok": None}

    assert show.file.read_bytes() == answer
    assert show.new_plugin_installed()
    assert os.readlink(show.plugin / "run") == "bin/run.sh"
    assert os.listdir(show.plugins) == [PLUGIN]
    assert eventually(lambda: f"Reading cogs from {show.file}" in app.session.output_lines(mark))

    [download] = release_host.downloads()
    assert download.method == "GET"
    assert sorted(download.header_names()) == ["accept", "host"]
    assert download.header("Accept") == "*/*"
    [post] = posts(show_server)
    assert post.method == "POST"
    assert sorted(post.header_names()) == ["accept", "content-length", "content-type", "host"]
    assert post.header("Content-Type") == "application/json"
    assert post.header("Accept") == "*/*"
    assert post.header("Host") == "127.0.0.1:8000"
    assert post.body == SHOW_BODY


def test_a_host_name_is_taken_as_the_show_server(app, show, release_host, show_server):
    release_host.serve_archive(show.archive("gnu"))
    configure(app, quenby="localhost", cogs=str(show.file))
    assert app.invoke("install_plugin") == {"ok": None}
    [post] = posts(show_server)
    assert post.header("Host") == "localhost:8000"
    assert show.file.read_bytes() == b'{"name": "Gala", "plugin": "2.0.0"}'


@pytest.mark.parametrize("headers,body,written", [
    ({"Content-Type": "text/plain; charset=iso-8859-1"}, b"Caf\xe9", "Caf\u00e9"),
    ({"Content-Type": "text/plain; charset=windows-1252"}, b"\x93cue\x94", "\u201ccue\u201d"),
    ({"Content-Type": "text/plain; charset=iso-8859-1"}, b"\xef\xbb\xbfCaf\xc3\xa9", "Caf\u00e9"),
    ({"Content-Type": "application/json"}, b"\xff\xfeC\x00\xe9\x00", "C\u00e9"),
    ({"Content-Type": "application/json"}, b"bad \xff byte", "bad \ufffd byte"),
    ({"Content-Type": "text/plain; charset=x-unknown"}, b"Caf\xc3\xa9", "Caf\u00e9"),
])
def test_the_answer_is_decoded_by_its_charset_and_written_as_utf8(
        app, show, release_host, show_server, headers, body, written):
    release_host.serve_archive(show.archive("gnu"))
    show_server.answer(PLUGIN_PATH, 200, body, headers)
    configure(app, quenby="127.0.0.1", cogs=str(show.file))
    assert app.invoke("install_plugin") == {"ok": None}
    assert show.file.read_bytes() == written.encode()


def serve(recipe, status=200, **options):
    def prepare(show, release_host):
        release_host.answer(ARCHIVE_PATH, status, show.archive(recipe),
                            {"Content-Type": "application/gzip"}, **options)
    return prepare


def serve_bytes(data, status):
    def prepare(show, release_host):
        release_host.answer(ARCHIVE_PATH, status, data, {"Content-Type": "text/html"})
    return prepare


def replace_plugin_with_a_file(show, release_host):
    shutil.rmtree(show.plugin)
    show.plugin.write_text("a file where the plugin folder goes")
    serve("gnu")(show, release_host)


def cut_off_download(show, release_host):
    data = show.archive("gnu")
    release_host.serve_archive(data, content_length=len(data) + 1000)


def show_file_not_text(show, release_host):
    show.file.write_bytes(b"\xff\xfe not UTF-8")
    serve("gnu")(show, release_host)


# error, what the failure leaves: "untouched" (the old plugin and the show
# file) or "installed" (the new plugin, the show file unchanged).
FAILURES = {
    "error page": (serve_bytes(b"<html><body>404 Not Found</body></html>", 404), {},
                   "Error unpacking plugin", "untouched"),
    "compressed error page": (serve("gzip-html", 403), {}, "Error unpacking plugin", "untouched"),
    "cut-off archive": (serve("truncated"), {}, "Error unpacking plugin", "untouched"),
    "uncompressed tar": (serve("uncompressed"), {}, "Error unpacking plugin", "untouched"),
    "download cut off": (cut_off_download, {}, "Error downloading plugin", "untouched"),
    "plain file for the plugin folder": (replace_plugin_with_a_file, {},
                                         "Error deleting plugin folder", "file kept"),
    "show file not UTF-8": (show_file_not_text, {}, "Error reading cogs file", "installed"),
    "quenby not a string": (serve("gnu"), {"quenby": 8000},
                            "Expected a string in JSON value", "installed"),
    "quenby with a port": (serve("gnu"), {"quenby": "127.0.0.1:8000"},
                           "Failed to send post request", "installed"),
    "quenby empty": (serve("gnu"), {"quenby": ""}, "Failed to send post request", "installed"),
    # {other}: host and port of the other server
    "quenby with a port and a path": (serve("gnu"), {"quenby": "{other}/x?"},
                                      "Failed to send post request", "installed"),
    "quenby with a port and a fragment": (serve("gnu"), {"quenby": "{other}/#"},
                                          "Failed to send post request", "installed"),
    "quenby with a user": (serve("gnu"), {"quenby": "operator@127.0.0.1"},
                           "Failed to send post request", "installed"),
}


@pytest.mark.parametrize("case", list(FAILURES))
def test_every_failure_answers_its_text_and_leaves_what_it_should(
        app, show, release_host, show_server, other_server, case):
    prepare, settings, error, left = FAILURES[case]
    prepare(show, release_host)
    other_server.clear()
    for path in ("/", "/x"):
        other_server.answer(path, 200, b'{"not": "the show"}')
    show_bytes = show.file.read_bytes()
    other = f"{other_server.host}:{other_server.port}"
    settings = {key: value.replace("{other}", other) if isinstance(value, str) else value
                for key, value in settings.items()}
    configure(app, **{"quenby": "127.0.0.1", "cogs": str(show.file), **settings})

    assert app.invoke("install_plugin") == {"err": error}

    assert show.file.read_bytes() == show_bytes
    assert posts(show_server) == []
    assert other_server.requests == []
    if left == "untouched":
        assert show.old_plugin_kept()
    elif left == "file kept":
        assert show.plugin.read_text() == "a file where the plugin folder goes"
    else:
        assert show.new_plugin_installed()


@pytest.mark.parametrize("status,content_length,error", [
    (500, None, "Error updating plugin"),
    (404, None, "Error updating plugin"),
    (200, 10_000, "Error parsing response"),
])
def test_a_failed_plugin_exchange_keeps_the_show_file(
        app, show, release_host, show_server, status, content_length, error):
    release_host.serve_archive(show.archive("gnu"))
    show_server.answer(PLUGIN_PATH, status, b'{"detail": "no"}',
                       {"Content-Type": "application/json"}, content_length=content_length)
    configure(app, quenby="127.0.0.1", cogs=str(show.file))
    assert app.invoke("install_plugin") == {"err": error}
    assert show.file.read_bytes() == SHOW_TEXT.encode()
    assert len(posts(show_server)) == 1
    assert show.new_plugin_installed()


def test_a_failed_write_back_answers_the_write_error(app, show, release_host, show_server):
    release_host.serve_archive(show.archive("gnu"))
    hold = threading.Event()
    show_server.answer(PLUGIN_PATH, 200, b"{}", hold=hold)
    configure(app, quenby="127.0.0.1", cogs=str(show.file))
    app.session.execute_async(START_INSTALLS, 1)
    show_server.wait_for_requests(1)
    # While the server thinks, a folder takes the show file's place.
    show.file.unlink()
    show.file.mkdir()
    hold.set()
    app.session.wait_for("return window.__installs.length === 1", timeout=30)
    assert app.session.execute("return window.__installs") == [
        {"call": 0, "err": "Failed to write file: Is a directory (os error 21)"}]
    assert show.new_plugin_installed()


def test_a_write_back_that_does_not_fit_on_the_disk_keeps_the_show_file(
        app, full_disk, release_host, show_server):
    release_host.clear()
    show_server.clear()
    show = Show(full_disk.path)
    old = ('{"cue": "' + "o" * 90 + '"}\n') * 3000
    show.file.write_text(old)
    release_host.serve_archive(show.archive("gnu"))
    hold = threading.Event()
    show_server.answer(PLUGIN_PATH, 200, (old * 2).encode(), hold=hold)
    configure(app, quenby="127.0.0.1", cogs=str(show.file))
    app.session.execute_async(START_INSTALLS, 1)
    try:
        show_server.wait_for_requests(1)
        # The plugin is in place; the disk fills up while the server thinks.
        full_disk.fill()
    finally:
        hold.set()
    app.session.wait_for("return window.__installs.length === 1", timeout=30)
    assert app.session.execute("return window.__installs") == [
        {"call": 0, "err": "Failed to write file: No space left on device (os error 28)"}]
    assert show.file.read_text() == old
    assert show.new_plugin_installed()


HOSTILE = {
    # recipe: the answer, or the error text, for which the archive is refused
    # whole: the installed plugin and the show file stay as they were
    "dotdot": None,
    "absolute": None,
    "pax-path-escape": None,
    "hardlink-absolute": None,
    "links-inside": None,
    "symlink-escape": "Error unpacking plugin",
    "symlink-absolute": "Error unpacking plugin",
    "hardlink-out": "Error unpacking plugin",
    "link-absolute": "Error unpacking plugin",
    "link-up": "Error unpacking plugin",
    "link-top-absolute": "Error unpacking plugin",
    "link-up-later": "Error unpacking plugin",
    "link-through-link": "Error unpacking plugin",
    "hardlink-to-link": "Error unpacking plugin",
}


@pytest.mark.parametrize("recipe", list(HOSTILE))
def test_hostile_archives_write_nothing_outside_plugins(
        app, show, release_host, show_server, recipe):
    release_host.serve_archive(show.archive(recipe))
    configure(app, quenby="127.0.0.1", cogs=str(show.file))
    before = show.outside_plugins()
    show_bytes = show.file.read_bytes()
    answer = app.invoke("install_plugin")
    after = show.outside_plugins()
    # The show file is the one thing outside "plugins" that may change.
    show_file = os.path.relpath(show.file, show.root)
    assert {k: v for k, v in after.items() if k != show_file} == \
        {k: v for k, v in before.items() if k != show_file}
    if HOSTILE[recipe] is None:
        assert answer == {"ok": None}
    else:
        assert answer == {"err": HOSTILE[recipe]}
        assert posts(show_server) == []
        assert show.old_plugin_kept()
        assert sorted(os.listdir(show.plugins)) == [PLUGIN]
        assert show.file.read_bytes() == show_bytes


STAGING = "." + PLUGIN + ".installing"


def on_a_full_disk(request, show, release_host):
    """The show on a small tmpfs that the new plugin does not fit on."""
    full_disk = request.getfixturevalue("full_disk")
    show = Show(full_disk.path)
    release_host.serve_archive(show.archive("zeros"))
    return show


def serving(recipe):
    def prepare(request, show, release_host):
        release_host.serve_archive(show.archive(recipe))
        return show
    return prepare


# The archive is whole and passes the check, but writing it fails.
WRITE_FAILURES = {
    "an entry name too long for the system": serving("long-name"),
    "a full disk": on_a_full_disk,
}


@pytest.mark.parametrize("case", list(WRITE_FAILURES))
def test_a_failure_while_writing_keeps_the_installed_plugin(
        request, app, show, release_host, show_server, case):
    show = WRITE_FAILURES[case](request, show, release_host)
    (show.plugin / "bin").mkdir()
    (show.plugin / "bin" / "run.sh").write_text("#!/bin/sh\necho old plugin\n")
    os.chmod(show.plugin / "bin" / "run.sh", 0o755)
    os.symlink("bin/run.sh", show.plugin / "run")
    before = show.plugins_tree()
    show_bytes = show.file.read_bytes()
    configure(app, quenby="127.0.0.1", cogs=str(show.file))

    assert app.invoke("install_plugin") == {"err": "Error unpacking plugin"}

    assert show.plugins_tree() == before
    assert os.listdir(show.plugins) == [PLUGIN]
    assert show.file.read_bytes() == show_bytes
    assert posts(show_server) == []


def test_what_a_stopped_install_left_is_removed_by_the_next(app, show, release_host):
    # A hidden folder as an install killed while it wrote leaves it behind.
    left = show.plugins / STAGING / "new" / PLUGIN / "bin"
    left.mkdir(parents=True)
    (left / "run.sh").write_text("half written")
    release_host.serve_archive(show.archive("gnu"))
    configure(app, quenby="127.0.0.1", cogs=str(show.file))
    assert app.invoke("install_plugin") == {"ok": None}
    assert show.new_plugin_installed()
    assert os.listdir(show.plugins) == [PLUGIN]


OPEN_FILES = 1024


@pytest.fixture
def few_descriptors(tmp_path, release_host, certificates):
    """The program started with at most OPEN_FILES open files, as a desktop
    session often starts it."""
    wrapper = tmp_path / "harness-with-few-descriptors"
    wrapper.write_text(f'#!/bin/sh\nexec prlimit --nofile={OPEN_FILES}:{OPEN_FILES} -- '
                       f'"{HARNESS}" "$@"\n')
    wrapper.chmod(0o755)
    limited = start_app(release_host, certificates.root, binary=str(wrapper))
    try:
        with open(f"/proc/{program_pid(limited)}/limits") as f:
            [line] = [line for line in f if line.startswith("Max open files")]
        assert line.split()[3:5] == [str(OPEN_FILES)] * 2, line
        yield limited
    finally:
        limited.close()


def test_an_archive_of_more_folders_than_open_files_installs(
        few_descriptors, tmp_path, release_host, show_server):
    release_host.clear()
    show_server.clear()
    show_server.answer(PLUGIN_PATH, 200, b"{}", {"Content-Type": "application/json"})
    show = Show(tmp_path)
    release_host.serve_archive(show.archive("many-folders"))
    configure(few_descriptors, quenby="127.0.0.1", cogs=str(show.file))
    few_descriptors.session.set_script_timeout(120_000)
    try:
        # The second install replaces a plugin of as many folders.
        for _ in range(2):
            assert few_descriptors.session.execute_async(
                INVOKE, "install_plugin", {}, timeout=120) == {"ok": None}
            assert show.new_plugin_installed()
            assert os.listdir(show.plugins) == [PLUGIN]
            wide = show.plugin / "wide"
            assert sum(len(os.listdir(wide / group)) for group in os.listdir(wide)) == 23500
            bottom = show.plugin / "deep" / "/".join(["d"] * 1499)
            assert (bottom / "d.txt").read_text() == "at the bottom\n"
        assert len(posts(show_server)) == 2
    finally:
        # Deeper than Python's own removal goes.
        subprocess.run(["rm", "-rf", str(show.plugins)], check=True)


def test_set_id_bits_are_not_kept(app, show, release_host):
    release_host.serve_archive(show.archive("setuid"))
    configure(app, quenby="127.0.0.1", cogs=str(show.file))
    assert app.invoke("install_plugin") == {"ok": None}
    modes = {name: os.lstat(show.plugin / name).st_mode & 0o7777
             for name in ("suid", "sgid", "shared", "group")}
    assert modes == {"suid": 0o755, "sgid": 0o711, "shared": 0o777, "group": 0o775}


@contextlib.contextmanager
def held_download(app, show, release_host, calls):
    """Starts `calls` installs at once while the release host holds the download
    back until the block ends; then waits for them and adds their outcomes to
    the list it gave, in the order they were answered."""
    hold = threading.Event()
    release_host.serve_archive(show.archive("gnu"), hold=hold)
    configure(app, quenby="127.0.0.1", cogs=str(show.file))
    outcomes = []
    try:
        app.session.execute_async(START_INSTALLS, calls)
        release_host.wait_for_requests(1)
        yield outcomes
    finally:
        hold.set()
    app.session.wait_for(f"return window.__installs.length === {calls}", timeout=30)
    outcomes.extend(app.session.execute("return window.__installs"))


def test_the_window_answers_other_calls_while_an_install_runs(app, show, release_host):
    with held_download(app, show, release_host, 1) as outcomes:
        # The download is held back, so the install cannot have ended.
        assert app.invoke("plugin:fs|exists", {"path": "", "options": {"baseDir": "AppLocalData"}}) \
            == {"ok": True}
        loaded = app.invoke("plugin:store|load", {"path": "settings.json"})
        assert app.invoke("plugin:store|get", {"rid": loaded["ok"], "key": "cogs"}) == \
            {"ok": [str(show.file), True]}
        assert app.session.execute("return window.__installs") == []
    assert outcomes == [{"call": 0, "ok": None}]


# Makes the calls one after another without waiting for their answers, which
# gather in window.__answers in the order they come.
MAKE_CALLS = """
const [calls, done] = arguments;
window.__answers = window.__answers || [];
for (const [command, args] of calls) {
  window.__quenby_ipc__.invoke(command, args).then(
    (value) => window.__answers.push({ command, ok: value === undefined ? null : value }),
    (error) => window.__answers.push({ command, err: String(error) }));
}
done(null);
"""
SYNCED = '{"name": "Gala", "synced": true}'
PLUGIN_ANSWER = b'{"name": "Gala", "plugin": "2.0.0"}'


def hold_download(show, release_host, show_server, hold):
    release_host.serve_archive(show.archive("gnu"), hold=hold)
    return release_host


def hold_plugin_exchange(show, release_host, show_server, hold):
    release_host.serve_archive(show.archive("gnu"))
    show_server.answer(PLUGIN_PATH, 200, PLUGIN_ANSWER, {"Content-Type": "application/json"},
                       hold=hold)
    return show_server


@pytest.mark.parametrize("held", [hold_download, hold_plugin_exchange])
def test_the_page_s_file_calls_during_an_install_take_effect_in_call_order(
        app, show, release_host, show_server, held):
    hold = threading.Event()
    server = held(show, release_host, show_server, hold)
    configure(app, quenby="127.0.0.1", cogs=str(show.file))
    app.session.execute("window.__answers = [];")
    try:
        app.session.execute_async(MAKE_CALLS, [["install_plugin", {}]])
        server.wait_for_requests(1)
        # A check reads the show file, then a sync writes it, while the install waits.
        app.session.execute_async(MAKE_CALLS, [
            ["read_file", {"path": str(show.file)}],
            ["write_file", {"path": str(show.file), "content": SYNCED}],
            ["read_file", {"path": str(show.file)}]])
        assert app.invoke("plugin:path|join", {"paths": ["/srv", "show"]}) == {"ok": "/srv/show"}
        assert app.session.execute("return window.__answers") == []
        assert show.file.read_bytes() == SHOW_TEXT.encode()
    finally:
        hold.set()
    app.session.wait_for("return window.__answers.length === 4", timeout=30)
    assert app.session.execute("return window.__answers") == [
        {"command": "install_plugin", "ok": None},
        {"command": "read_file", "ok": PLUGIN_ANSWER.decode()},
        {"command": "write_file", "ok": None},
        {"command": "read_file", "ok": SYNCED}]
    # The install sent the show file as it was when the install was asked for.
    [post] = posts(show_server)
    assert post.body == SHOW_BODY
    assert show.file.read_bytes() == SYNCED.encode()


def test_installs_run_one_after_another(app, show, release_host, show_server):
    with held_download(app, show, release_host, 2) as outcomes:
        assert not eventually(lambda: len(release_host.downloads()) > 1, timeout=1.5), \
            "a second install began while the first was downloading"
    assert outcomes == [{"call": 0, "ok": None}, {"call": 1, "ok": None}]
    first, second = release_host.downloads()
    post_one, post_two = posts(show_server)
    assert first.at < post_one.at < second.at < post_two.at


def test_an_orderly_end_during_the_write_back_lets_it_finish(tmp_path, release_host,
                                                            show_server, certificates):
    ending = start_app(release_host, certificates.root)
    try:
        release_host.clear()
        show_server.clear()
        show = Show(tmp_path)
        release_host.serve_archive(show.archive("gnu"))
        # Long enough to write that the end comes while it is written.
        answer = b'{"cues": "' + b"x" * (128 << 20) + b'"}'
        hold = threading.Event()
        show_server.answer(PLUGIN_PATH, 200, answer, {"Content-Type": "application/json"},
                           hold=hold)
        configure(ending, quenby="127.0.0.1", cogs=str(show.file))
        pid = program_pid(ending)
        ending.session.execute_async(START_INSTALLS, 1)
        show_server.wait_for_requests(1)
        before = os.stat(show.file)
        hold.set()
        assert eventually(lambda: os.stat(show.file).st_mtime_ns != before.st_mtime_ns,
                          timeout=30), "the write-back did not begin"
        try:
            ending.session.execute("window.__quenby_ipc__.invoke('plugin:process|exit', {});")
        except WebDriverError:
            pass  # the program may have ended before the driver had its answer
        assert eventually(lambda: has_ended(pid), timeout=20)
        assert show.file.read_bytes() == answer
    finally:
        ending.close()


def test_settings_are_checked_in_order_before_anything_is_fetched(tmp_path, release_host,
                                                                   certificates):
    # A program of its own: the settings store of this run starts empty.
    fresh = start_app(release_host, certificates.root)
    try:
        release_host.clear()
        show = Show(tmp_path)
        no_plugins = tmp_path / "elsewhere" / "gala.cogs"
        no_plugins.parent.mkdir()
        steps = [
            ({}, "Quenby not configured"),
            ({"quenby": "127.0.0.1"}, "Cogs file not configured"),
            ({"cogs": 5}, "Expected a string in JSON value"),
            ({"cogs": ""}, "Failed to get parent directory"),
            ({"cogs": "/"}, "Failed to get parent directory"),
            ({"cogs": str(no_plugins)}, "Plugins folder not found"),
        ]
        for settings, error in steps:
            configure(fresh, **settings)
            assert fresh.invoke("install_plugin", {"appHandle": "ignored"}) == {"err": error}
        assert release_host.requests == []
        assert show.old_plugin_kept()
    finally:
        fresh.close()


def redirect(to):
    def prepare(release_host, certificates, other_server, misnamed_host):
        target = {"plain": other_server, "misnamed": misnamed_host}[to]
        scheme = "http" if to == "plain" else "https"
        release_host.answer(ARCHIVE_PATH, 302, b"", {
            "Location": f"{scheme}://{target.host}:{target.port}{ARCHIVE_PATH}"})
    return prepare


def speak(version):
    def prepare(release_host, certificates, other_server, misnamed_host):
        release_host.serve_tls(version=version)
    return prepare


def present(kind):
    def prepare(release_host, certificates, other_server, misnamed_host):
        if kind == "incomplete":  # the server's certificate without its intermediate
            chain = os.path.join(os.path.dirname(certificates.root), "server.pem")
            release_host.serve_tls(chain, certificates.key)
        else:
            release_host.serve_tls(*certificates.refused(kind))
    return prepare


def plain_http(release_host, certificates, other_server, misnamed_host):
    release_host.serve_plain()


# Release hosts that the download must refuse: TLS older than 1.2, the chains
# that `openssl verify -auth_level 2` refuses, chains that no verification
# passes, plain HTTP, and redirects to plain HTTP or to a host that the
# certificate does not name. The system's store alone is the test below.
REFUSED_HOSTS = {
    "TLS 1.0 only": speak(ssl.TLSVersion.TLSv1),
    "TLS 1.1 only": speak(ssl.TLSVersion.TLSv1_1),
    "RSA key of 1024 bits": present("rsa-1024"),
    "authority's RSA key of 1024 bits": present("rsa-1024-issuer"),
    "SHA-1 signature": present("sha1"),
    "self-signed": present("self-signed"),
    "untrusted authority": present("untrusted"),
    "another name": present("other-name"),
    "expired": present("expired"),
    "not yet valid": present("not-yet-valid"),
    "leaf used as an authority": present("leaf-as-issuer"),
    "path length exceeded": present("path-length"),
    "incomplete chain": present("incomplete"),
    "plain HTTP on the HTTPS port": plain_http,
    "redirect to plain HTTP": redirect("plain"),
    "redirect to a host the certificate does not name": redirect("misnamed"),
}


@pytest.mark.parametrize("case", list(REFUSED_HOSTS))
def test_a_release_host_that_is_not_safe_is_refused(
        app, show, release_host, show_server, other_server, misnamed_host, certificates, case):
    # Every host that the download could reach serves a valid plugin.
    archive = show.archive("gnu")
    for host in (release_host, other_server, misnamed_host):
        host.answer(ARCHIVE_PATH, 200, archive, {"Content-Type": "application/gzip"})
        host.clear()
    REFUSED_HOSTS[case](release_host, certificates, other_server, misnamed_host)
    configure(app, quenby="127.0.0.1", cogs=str(show.file))
    try:
        assert app.invoke("install_plugin") == {"err": "Error downloading plugin"}
    finally:
        release_host.serve_tls()
    assert show.old_plugin_kept()
    assert show.file.read_bytes() == SHOW_TEXT.encode()
    assert posts(show_server) == []
    assert other_server.requests == []
    assert misnamed_host.requests == []
    if "redirect" not in case:
        assert release_host.requests == []


def test_a_release_host_that_the_system_does_not_trust_is_refused(tmp_path, release_host,
                                                                   show_server):
    # Without the test's authority only the system's trust store counts.
    untrusting = start_app(release_host, None)
    try:
        release_host.clear()
        show_server.clear()
        show = Show(tmp_path)
        release_host.serve_archive(show.archive("gnu"))
        configure(untrusting, quenby="127.0.0.1", cogs=str(show.file))
        assert untrusting.invoke("install_plugin") == {"err": "Error downloading plugin"}
        assert release_host.requests == []
        assert show.old_plugin_kept()
        assert posts(show_server) == []
    finally:
        untrusting.close()
