"""The window main and its embedded page."""
import glob
import os
from unittest.mock import patch

import pytest

from conftest import App, eventually, window_geometry
from program import program_pid


def test_page_loads_from_the_embedded_table(app):
    s = app.session
    assert s.execute("return location.href") == "quenby://localhost/index.html"
    assert s.title() == "Quenby COGS Installer"
    assert s.execute("return document.documentElement.lang") == "en"
    scripts = s.execute("return [...document.scripts].map((e) => new URL(e.src).pathname)")
    assert scripts and all(path.startswith("/assets/index-") for path in scripts)
    loaded = s.execute_async("""
        const done = arguments[arguments.length - 1];
        Promise.all(["/favicon.svg", "/nowhere", "/index", "/INDEX.HTML"].map((p) =>
          fetch(p).then((r) => r.text().then((t) => [p, r.status, r.headers.get("content-type"),
                                                    t.length]))))
          .then(done, (e) => done(String(e)));
    """)
    by_path = {p: (status, ctype, length) for p, status, ctype, length in loaded}
    assert by_path["/favicon.svg"][:2] == (200, "image/svg+xml")
    for fallback in ("/nowhere", "/index", "/INDEX.HTML"):
        assert by_path[fallback][:2] == (200, "text/html"), fallback
    assert len({by_path[p][2] for p in ("/nowhere", "/index", "/INDEX.HTML")}) == 1


def test_served_pages_carry_no_content_security_policy(app):
    header = app.session.execute_async("""
        const done = arguments[arguments.length - 1];
        fetch("/index.html").then((r) => done(r.headers.get("content-security-policy")));
    """)
    assert header is None


def test_window_is_titled_and_sized(app):
    assert window_geometry("Quenby COGS Didorezur") == (800, 600)
    rect = app.session.window_rect()
    assert (rect["width"], rect["height"]) == (800, 600)


def descendants(pid):
    parents = {}
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/stat") as f:
                parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
        except (ValueError, OSError):
            continue
    found, frontier = [], [pid]
    while frontier:
        parent = frontier.pop()
        children = [child for child, p in parents.items() if p == parent]
        found += children
        frontier += children
    return found


def web_process_painting(app):
    """The painting variable in the environment of the program's web process."""
    def environments():
        found = []
        for pid in descendants(program_pid(app)):
            try:
                with open(f"/proc/{pid}/comm") as f:
                    if not f.read().startswith("WebKitWebProces"):
                        continue
                with open(f"/proc/{pid}/environ", "rb") as f:
                    found.append(dict(item.split(b"=", 1) for item in f.read().split(b"\0")
                                      if b"=" in item))
            except OSError:
                continue
        return found
    found = eventually(environments)
    assert found, "no web process below the program"
    return {env.get(b"WEBKIT_SKIA_ENABLE_CPU_RENDERING") for env in found}


no_gpu = pytest.mark.skipif(
    glob.glob("/dev/dri/renderD*") or os.path.exists("/dev/nvidiactl"),
    reason="this machine has a GPU device")


@no_gpu
@pytest.mark.parametrize("preset, painting", [(None, b"1"), ("0", b"0")])
def test_without_a_gpu_the_page_paints_on_the_cpu_unless_the_operator_says_otherwise(
        preset, painting):
    with patch.dict(os.environ):
        os.environ.pop("WEBKIT_SKIA_ENABLE_CPU_RENDERING", None)
        started = App(extra_env=None if preset is None else
                      {"WEBKIT_SKIA_ENABLE_CPU_RENDERING": preset})
    try:
        assert web_process_painting(started) == {painting}
        assert started.session.execute("return document.readyState") == "complete"
    finally:
        started.close()
