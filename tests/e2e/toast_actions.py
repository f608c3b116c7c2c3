"""Pressing the action button of a toast in the program's window."""
from page_ui import eventually, press

# The toasts shown since the check and sync tests last marked those on screen
# as seen; toasts of tests that mark none are all new.
NEW_TOAST = "//*[@data-sonner-toast][not(@data-test-seen)]"

# Where the button of the new toast with this label stands, once it is wholly inside the window.
_BUTTON_BOX = """
const button = [...document.querySelectorAll("[data-sonner-toast]:not([data-test-seen]) button")]
    .find((b) => b.textContent === arguments[0]);
const box = button?.getBoundingClientRect();
return box && box.bottom <= window.innerHeight ? [box.x, box.y] : null;"""


def press_toast_action(app, label):
    """Presses a toast's button once the toast has slid into place: a click
    aimed while it still moves in from below the window lands beside it."""
    seen = []

    def at_rest():
        seen.append(app.session.execute(_BUTTON_BOX, label))
        return seen[-1] is not None and seen[-3:] == [seen[-1]] * 3

    assert eventually(at_rest), f"the toast button {label!r} never came to rest in the window"
    press(app, label, NEW_TOAST)
