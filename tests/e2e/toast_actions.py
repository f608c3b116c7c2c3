"""Pressing the action button of a toast in the program's window."""
from page_ui import ELEMENT, eventually, press
from webdriver import WebDriverError

# The toasts shown since the check and sync tests last marked those on screen
# as seen; toasts of tests that mark none are all new.
NEW_TOAST = "//*[@data-sonner-toast][not(@data-test-seen)][not(@data-removed='true')]"

# Where the button of the new toast with this label stands, once it is wholly inside the window.
_BUTTON_BOX = """
const button = [...document.querySelectorAll(
    "[data-sonner-toast]:not([data-test-seen]):not([data-removed=true]) button")]
    .find((b) => b.textContent === arguments[0]);
const box = button?.getBoundingClientRect();
return box && box.bottom <= window.innerHeight ? [box.x, box.y] : null;"""


# Whether the toast of this button has closed (or is gone already).
_TOAST_CLOSED = """
const toast = arguments[0].closest("[data-sonner-toast]");
return !toast || toast.dataset.removed === "true";"""

PRESSES = 3


def press_toast_action(app, label):
    """Presses a toast's button once the toast has slid into place: a click
    aimed while it still moves in from below the window lands beside it. A
    press that reaches the button closes its toast at once, so a toast still
    standing after the press was missed, not pressed, and is pressed again."""
    for _ in range(PRESSES):
        _wait_at_rest(app, label)
        element = press(app, label, NEW_TOAST)
        if eventually(lambda: _toast_closed(app, element), timeout=3):
            return
    raise AssertionError(f"the toast with {label!r} stayed open after {PRESSES} presses")


def _wait_at_rest(app, label):
    seen = []

    def at_rest():
        seen.append(app.session.execute(_BUTTON_BOX, label))
        return seen[-1] is not None and seen[-3:] == [seen[-1]] * 3

    assert eventually(at_rest), f"the toast button {label!r} never came to rest in the window"


def _toast_closed(app, element):
    try:
        return app.session.execute(_TOAST_CLOSED, {ELEMENT: element})
    except WebDriverError:
        return True  # the toast and its button have left the page
