"""Files and folders dropped on the window: the page still gets its drop
event, and the file service may then read them (the persisted scope keeps
them for later runs)."""
import os
import subprocess
import sys
import time

from conftest import App, eventually
from program import program_pid

TITLE = "Quenby COGS Didorezur"
SOURCE_TITLE = "drag-source"  # the window of drag_source.py
DRAG_SOURCE = os.path.join(os.path.dirname(__file__), "drag_source.py")

LISTEN = """
window.__dropped = undefined;
document.addEventListener("dragover", (event) => event.preventDefault());
document.addEventListener("drop", (event) => {
  event.preventDefault();
  window.__dropped = Array.from(event.dataTransfer.types);
});
"""


def geometry(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True,
                         text=True, check=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def centre(window):
    x, y, width, height = geometry(window)
    return x + width // 2, y + height // 2


def search(*args):
    return subprocess.run(["xdotool", "search", *args], capture_output=True, text=True).stdout.split()


def moves(start, end, steps=20):
    """xdotool commands that move the pointer from `start` to `end` in steps."""
    commands = []
    for i in range(1, steps + 1):
        commands += ["mousemove", str(start[0] + (end[0] - start[0]) * i // steps),
                     str(start[1] + (end[1] - start[1]) * i // steps), "sleep", "0.03"]
    return commands


def drag(source, target, drop=True):
    """Presses the pointer on `source` and moves it in steps onto `target`;
    there it lets go, or, with drop=False, it goes back and lets go at home.
    The web view asks for the data while the pointer is over it."""
    start, end = centre(source), centre(target)
    commands = ["mousemove", *map(str, start), "sleep", "0.2", "mousedown", "1",
                *moves(start, end), "sleep", "0.5", *moves(end, (end[0] + 5, end[1] + 5), 1),
                "sleep", "0.3"]
    if not drop:
        commands += [*moves(end, start), "sleep", "0.3"]
    subprocess.run(["xdotool", *commands, "mouseup", "1"], check=True)


def read(app, path):
    return app.invoke("plugin:fs|read_text_file", {"path": str(path)})


def test_dropped_files_and_folders_become_readable_by_the_file_service(tmp_path):
    show = tmp_path / "show.cogs"
    show.write_text("dropped show")
    folder = tmp_path / "Show Folder"
    (folder / "inside").mkdir(parents=True)
    (folder / "inside" / "deep.cogs").write_text("deep")
    left_alone = tmp_path / "left alone.cogs"
    left_alone.write_text("not dropped")

    app = App()
    source = None
    try:
        assert read(app, show) == {"err": f"forbidden path: {show}"}
        app.session.execute(LISTEN)
        target = eventually(lambda: search("--pid", str(program_pid(app)), "--onlyvisible",
                                           "--name", f"^{TITLE}$"))
        assert target, "the window main is not on the display"
        x, y, width, _ = geometry(target[0])
        source = subprocess.Popen([sys.executable, DRAG_SOURCE, str(x + width + 20), str(y + 20),
                                   show.as_uri(), folder.as_uri(), "https://example.invalid/x"],
                                  stdout=subprocess.PIPE, text=True)
        assert source.stdout.readline().strip() == "ready"
        source_window = eventually(lambda: search("--name", f"^{SOURCE_TITLE}$"))
        assert source_window, "the drag source is not on the display"

        # Passing over the window without letting go admits nothing.
        drag(source_window[0], target[0], drop=False)
        time.sleep(0.5)
        assert read(app, show) == {"err": f"forbidden path: {show}"}

        drag(source_window[0], target[0])
        # The page's own drop event still comes, with what was dropped.
        assert "text/uri-list" in app.session.wait_for("return window.__dropped")
        assert eventually(lambda: read(app, show) == {"ok": "dropped show"})
        assert read(app, folder / "inside" / "deep.cogs") == {"ok": "deep"}
        assert read(app, left_alone) == {"err": f"forbidden path: {left_alone}"}
    finally:
        if source:
            source.terminate()
            source.wait(timeout=10)
        app.close()
