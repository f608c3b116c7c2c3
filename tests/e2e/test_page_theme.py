"""The page's dark theme in the program's own web view, under a light and a dark desktop."""
import os
import re
import subprocess
import time

import pytest

from conftest import SCREENSHOTS, App

# Dark values of the colour tokens, as (lightness, chroma, hue[, opacity]).
DARK = {
    "background": (0.141, 0.005, 285.823),
    "foreground": (0.985, 0, 0),
    "popover": (0.21, 0.006, 285.885),
    "popover-foreground": (0.985, 0, 0),
    "primary": (0.92, 0.004, 286.32),
    "border": (1, 0, 0, 0.1),
}

# The screen has no dialog or toast of its own yet, so these stand-ins carry
# the classes and attributes through which the dialog box (rendered at the
# end of the body, outside main) and a toast (inside main's toast region)
# take their colours; the component tests pin that the components render them.
STAND_INS = """
const body = document.body;
const overlay = document.createElement("div");
overlay.className = "fixed inset-0 z-50 bg-black/50";
const box = document.createElement("div");
box.className = "dark fixed top-[50%] left-[50%] z-50 grid w-full max-w-[calc(100%-2rem)] "
  + "translate-x-[-50%] translate-y-[-50%] gap-4 rounded-lg border bg-background p-6 "
  + "text-primary shadow-lg sm:max-w-lg";
box.innerHTML = '<h2 class="text-lg leading-none font-semibold">Sync with Quenby</h2>'
  + '<p class="text-sm text-muted-foreground">A backup will be made prior to syncing.</p>';
body.append(overlay, box);

const region = document.querySelector("main section[aria-label^='Notifications']");
const list = document.createElement("ol");
list.className = "toaster group";
list.dataset.sonnerToaster = "";
list.dataset.sonnerTheme = matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light";
list.dataset.xPosition = "right";
list.dataset.yPosition = "bottom";
list.style.cssText = "--normal-bg: var(--popover); --normal-text: var(--popover-foreground); "
  + "--normal-border: var(--border); font-family: inherit; --front-toast-height: 54px; "
  + "--width: 356px; --gap: 14px; --offset-right: 24px; --offset-bottom: 24px";
list.innerHTML = '<li data-sonner-toast data-styled="true" data-mounted="true" data-visible="true" '
  + 'data-y-position="bottom" data-x-position="right" data-front="true" data-index="0" '
  + 'style="--index: 0; --toasts-before: 0; --z-index: 1; --offset: 0px; --initial-height: 54px">'
  + '<div data-content><div data-title>Show is out of sync with Quenby.</div></div></li>';
region.append(list);

const colours = (element) => {
  const style = getComputedStyle(element);
  return { background: style.backgroundColor, text: style.color, border: style.borderTopColor };
};
return {
  prefersDark: matchMedia("(prefers-color-scheme: dark)").matches,
  main: colours(document.querySelector("main")),
  dialog: colours(box),
  overlay: colours(overlay).background,
  toast: colours(list.querySelector("li")),
};
"""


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
        measured = app.session.execute(STAND_INS)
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
