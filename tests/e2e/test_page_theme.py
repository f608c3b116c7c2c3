"""The page's dark theme in the program's own web view, under a light and a dark
desktop, and its layout in the window's 800x600 under long names."""
import os
import re
import subprocess
import time

import pytest

from check_flood import prepare_stored_show
from conftest import SCREENSHOTS, App
from page_ui import (ESCAPE, app_data_dir, eventually, open_dialog, press, press_key,
                     wait_for_log, wait_for_toast)
from show_server import ShowServer

# Dark values of the colour tokens, as (lightness, chroma, hue[, opacity]).
DARK = {
    "background": (0.141, 0.005, 285.823),
    "foreground": (0.985, 0, 0),
    "popover": (0.21, 0.006, 285.885),
    "popover-foreground": (0.985, 0, 0),
    "primary": (0.92, 0.004, 286.32),
    "border": (1, 0, 0, 0.1),
}

COLOURS = """
const colours = (element) => {
  const style = getComputedStyle(element);
  return { background: style.backgroundColor, text: style.color, border: style.borderTopColor };
};
"""

# The screen and the toast that the first start's check raises (no settings
# are stored, so the show counts as out of sync).
SCREEN_AND_TOAST = COLOURS + """
const toast = [...document.querySelectorAll("[data-sonner-toast]")]
  .find((t) => t.querySelector("[data-title]")?.textContent === arguments[0]);
return {
  prefersDark: matchMedia("(prefers-color-scheme: dark)").matches,
  main: colours(document.querySelector("main")),
  toast: colours(toast),
};
"""

# The confirmation dialog box, rendered at the end of the body outside main,
# and its dimming layer.
DIALOG = COLOURS + """
return {
  dialog: colours(document.querySelector("[role=dialog]")),
  overlay: colours(document.querySelector("[data-slot=dialog-overlay]")).background,
};
"""

OUT_OF_SYNC = "Show is out of sync with Quenby."


def colour(text):
    """The numbers of a computed colour, rounded; `oklch(1 0 0 / 0.1)` gives (1, 0, 0, 0.1)."""
    numbers = tuple(round(float(n), 3) for n in re.findall(r"-?\d+(?:\.\d+)?", text))
    return numbers[:3] if numbers[3:] == (1,) else numbers


def shoot_window(path, timeout=10):
    """Saves what the X server shows of the window, once the web view has painted it: the web
    view's own snapshot comes out blank under Xvfb, and its first paint takes a moment."""
    window = subprocess.run(["xdotool", "search", "--name", "^Quenby COGS Didorezur$"],
                            capture_output=True, text=True, check=True).stdout.split()[0]
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                              capture_output=True, text=True, check=True).stdout
    box = dict(line.split("=", 1) for line in geometry.split())
    crop = f"{box['WIDTH']}x{box['HEIGHT']}+{box['X']}+{box['Y']}"
    os.makedirs(SCREENSHOTS, exist_ok=True)
    deadline = time.monotonic() + timeout
    while True:
        subprocess.run(["import", "-window", "root", "-crop", crop, "+repage", path], check=True)
        colours = subprocess.run(["convert", path, "-format", "%k", "info:"],
                                 capture_output=True, text=True, check=True).stdout
        if int(colours) > 2 or time.monotonic() > deadline:
            return
        time.sleep(0.25)


@pytest.fixture(scope="module", params=["light", "dark"])
def shown(request):
    patch = pytest.MonkeyPatch()
    patch.setenv("GTK_THEME", "Adwaita:dark" if request.param == "dark" else "Adwaita")
    try:
        app = App()
    finally:
        patch.undo()
    try:
        app.session.wait_for("return !!document.querySelector('main')")
        wait_for_toast(app, OUT_OF_SYNC)
        measured = app.session.execute(SCREEN_AND_TOAST, OUT_OF_SYNC)
        press(app, "Sync")
        assert eventually(lambda: open_dialog(app)), "the Sync dialog did not open"
        measured.update(app.session.execute(DIALOG))
        shoot_window(os.path.join(SCREENSHOTS, f"page-theme-{request.param}.png"))
        yield request.param, measured
    finally:
        app.close()


def test_the_desktop_preference_reaches_the_page(shown):
    preference, measured = shown
    assert measured["prefersDark"] == (preference == "dark")


@pytest.mark.parametrize("part,property,token", [
    ("main", "background", "background"),
    ("main", "text", "foreground"),
    ("dialog", "background", "background"),
    ("dialog", "text", "primary"),
    ("dialog", "border", "border"),
    ("toast", "background", "popover"),
    ("toast", "text", "popover-foreground"),
    ("toast", "border", "border"),
])
def test_the_screen_dialogs_and_toasts_are_dark(shown, part, property, token):
    _, measured = shown
    assert colour(measured[part][property]) == DARK[token], measured[part]


def test_the_dialog_dimming_is_half_black(shown):
    _, measured = shown
    assert colour(measured["overlay"]) == (0, 0, 0, 0.5)


# Names without a blank or hyphen, one word each to the browser, as operators give them.
LONG_SHOW = "EscapeRoom_MainShow_Final_Version_With_All_New_Cues_For_Opening_Night_v12"
LONG_BACKUP = f"{LONG_SHOW}-2025-01-01-00-00-00.cogs"
LONG_DETAIL = "Show_differs_from_Quenby:" + "_cue_changed" * 12

# Every text and button of the page that sticks out of the box it stands in
# (its toast, its dialog, its card or panel), or out of the window; and
# whether the page itself is wider than the window.
OVERFLOWS = """
const boxes = "[data-sonner-toast], [role=dialog], [data-slot=card], main section";
const out = [];
const width = document.documentElement.clientWidth;
for (const element of document.querySelectorAll("main *, [role=dialog] *")) {
  const text = [...element.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim());
  if (!text && element.tagName !== "BUTTON") continue;
  const rect = element.getBoundingClientRect();
  if (rect.width <= 1) continue;  // text for assistive technology alone
  const box = element.parentElement.closest(boxes)?.getBoundingClientRect();
  const inside = (outer) => rect.left >= outer.left - 0.5 && rect.right <= outer.right + 0.5;
  if (!inside({ left: 0, right: width }) || (box && !inside(box))
      || element.scrollWidth > element.clientWidth + 1) {
    out.push([element.tagName, element.textContent.slice(0, 60), Math.round(rect.left),
              Math.round(rect.right), box && Math.round(box.right)]);
  }
}
return { pageWidth: document.documentElement.scrollWidth, width, out };
"""


def prepare_long_names(show_file):
    def prepare(app):
        prepare_stored_show(show_file)(app)
        backups = os.path.join(app_data_dir(app), "backups")
        os.makedirs(backups)
        with open(os.path.join(backups, LONG_BACKUP), "w") as f:
            f.write("{}")
    return prepare


@pytest.fixture(scope="module")
def long_names(tmp_path_factory):
    """The screen at 800x600 with a long show-file path, a long backup name, and
    the out-of-sync toast of a check that logged a long answer of the server."""
    folder = tmp_path_factory.mktemp("EscapeRoom_MainShow_Projects_Documents_COGS")
    show_file = str(folder / f"{LONG_SHOW}.cogs")
    with open(show_file, "w") as f:
        f.write("{}")
    with ShowServer() as server:
        server.answer("/gamecontrol/cogs/check", 409, {"detail": LONG_DETAIL})
        app = App(prepare_long_names(show_file))
        try:
            app.session.wait_for(
                "return [...document.querySelectorAll('h2')].some((h) => h.textContent === 'Logs')")
            wait_for_log(app, LONG_DETAIL)
            wait_for_toast(app, OUT_OF_SYNC)
            app.session.wait_for(f"return document.body.textContent.includes({LONG_BACKUP!r})")
            yield app, show_file
        finally:
            app.close()


@pytest.mark.parametrize("opened", [None, "Restore", "Delete"])
def test_long_names_wrap_inside_their_boxes_and_the_page_never_scrolls_sideways(long_names,
                                                                                 opened):
    app, show_file = long_names
    if opened:
        press(app, opened, inside=f"//span[normalize-space(.)='{LONG_BACKUP}']/..")
        title, description = eventually(lambda: open_dialog(app))
        assert (title, LONG_BACKUP in description) == (f"{opened} backup", True)
    try:
        measured = app.session.execute(OVERFLOWS)
        shoot_window(os.path.join(SCREENSHOTS, f"long-names-{opened or 'screen'}.png"))
        assert measured["out"] == [], measured["out"]
        assert measured["pageWidth"] == measured["width"] == 800
        # Each long text is on the page whole, not cut short.
        shown = app.session.execute("return document.body.textContent")
        for text in (show_file, LONG_BACKUP, LONG_DETAIL):
            assert text in shown, text
    finally:
        if opened:
            press_key(app, ESCAPE)
            assert eventually(lambda: open_dialog(app) is None)
