"""Login autostart through the page's bridge: the entry under ~/.config/autostart
as the desktop reads it, also for a program whose path needs quoting."""
import os
import shutil
import signal
import subprocess
import tempfile

from conftest import HARNESS, App, app_fixture, eventually
from program import has_ended, program_pid

ENTRY = os.path.join(".config", "autostart", "quenby-connector.desktop")


def make_config_folder(app):
    os.makedirs(os.path.join(app.home, ".config"))


def ok(answer):
    assert "err" not in answer, answer["err"]
    return answer["ok"]


def entry_text(program):
    return ("[Desktop Entry]\nType=Application\nVersion=1.0\nName=quenby-connector\n"
            "Comment=quenby-connectorstartup script\n"
            f"Exec={program} \nStartupNotify=false\nTerminal=false")


def validate(path):
    checked = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
    assert checked.returncode == 0, checked.stdout + checked.stderr


app = app_fixture(prepare=make_config_folder)


def test_enable_writes_the_entry_in_the_home_folder_and_disable_removes_it(app):
    entry = os.path.join(app.home, ENTRY)
    assert ok(app.invoke("plugin:autostart|is_enabled")) is False
    assert ok(app.invoke("plugin:autostart|enable")) is None
    with open(entry) as f:
        assert f.read() == entry_text(HARNESS)
    validate(entry)
    # XDG_CONFIG_HOME names another folder; the entry is not written there.
    assert not os.path.exists(os.path.join(app.config_home, "autostart"))
    assert ok(app.invoke("plugin:autostart|is_enabled")) is True

    # An entry changed by hand is replaced whole.
    with open(entry, "w") as f:
        f.write("[Desktop Entry]\nExec=/somewhere/else\n")
    assert ok(app.invoke("plugin:autostart|enable")) is None
    with open(entry) as f:
        assert f.read() == entry_text(HARNESS)

    assert ok(app.invoke("plugin:autostart|disable")) is None
    assert not os.path.exists(entry)
    assert ok(app.invoke("plugin:autostart|is_enabled")) is False
    assert ok(app.invoke("plugin:autostart|disable")) is None  # nothing to remove


def test_enable_does_not_make_a_config_folder_that_is_missing():
    app = App()
    try:
        answer = app.invoke("plugin:autostart|enable")
        folder = os.path.join(app.home, ".config", "autostart")
        assert answer == {"err": f"failed to enable autostart in {folder}/quenby-connector.desktop: "
                                 f"cannot create {folder}: No such file or directory"}
        assert not os.path.exists(os.path.join(app.home, ".config"))
        assert ok(app.invoke("plugin:autostart|is_enabled")) is False
    finally:
        app.close()


def processes_running(executable):
    pids = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{name}/exe") == executable and not has_ended(int(name)):
                pids.append(int(name))
        except OSError:
            pass
    return pids


def test_the_entry_of_a_program_whose_path_needs_quoting_starts_that_program(tmp_path):
    # No "%": it is written as "%%", but GLib's launcher looks the program up
    # before it undoes that.
    folder = tmp_path / "Show Tools $HOME 'live'"
    folder.mkdir()
    program = str(folder / "quenby_didorezur_harness")
    shutil.copy2(HARNESS, program)
    app = App(prepare=make_config_folder, binary=program)
    launched_home = tempfile.mkdtemp(prefix="quenby-e2e-launched-")
    try:
        running = program_pid(app)
        assert ok(app.invoke("plugin:autostart|enable")) is None
        entry = os.path.join(app.home, ENTRY)
        with open(entry) as f:
            assert f.read() == entry_text(
                f'"{tmp_path}/Show Tools \\\\$HOME \'live\'/quenby_didorezur_harness"')
        validate(entry)

        # The desktop's launcher starts exactly this program from the entry.
        os.makedirs(os.path.join(launched_home, "run"), mode=0o700)
        env = dict(os.environ, HOME=launched_home, XDG_DATA_HOME=os.path.join(launched_home, "d"),
                   XDG_CACHE_HOME=os.path.join(launched_home, "c"),
                   XDG_RUNTIME_DIR=os.path.join(launched_home, "run"))
        subprocess.run(["gio", "launch", entry], env=env, check=True, timeout=10)
        started = eventually(lambda: [p for p in processes_running(program) if p != running])
        assert started, "the entry did not start the program"
        for pid in started:
            os.kill(pid, signal.SIGKILL)
    finally:
        app.close()
        shutil.rmtree(launched_home, ignore_errors=True)
