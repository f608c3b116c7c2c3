"""The page's dark theme in the program's own web view, under a light and a dark desktop."""
import os
import re
import subprocess
import time

import pytest

from conftest import SCREENSHOTS, App
from page_ui import eventually, open_dialog, press, wait_for_toast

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
