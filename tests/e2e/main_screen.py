"""What the check and sync tests read of the main screen beyond page_ui: the
toasts with their kind and action buttons, told apart from those shown
before; the log lines that an action adds; the names the Backups panel
lists; and the answers to the confirmation dialog."""
from page_ui import eventually, log_lines, open_dialog, press

# The toasts on screen; `seen` marks those there when mark_toasts_seen ran.
TOASTS = """
return [...document.querySelectorAll("[data-sonner-toast]")]
  .filter((t) => t.dataset.removed !== "true")
  .map((t) => ({
    text: t.querySelector("[data-title]")?.textContent ?? "",
    type: t.dataset.type ?? "",
    actions: [...t.querySelectorAll("button[data-button]")].map((b) => b.textContent),
    seen: t.hasAttribute("data-test-seen"),
  }));
"""

MARK_TOASTS_SEEN = """
document.querySelectorAll("[data-sonner-toast]").forEach((t) => t.setAttribute("data-test-seen", ""));
"""

BACKUP_NAMES = """
const title = [...document.querySelectorAll("h2")].find((h) => h.textContent === "Backups");
if (!title) return [];
return [...title.closest("section").lastElementChild.querySelectorAll("span")]
  .map((span) => span.textContent);
"""


class LogWatch:
    """The lines the log gains from now on."""

    def __init__(self, app):
        self.app = app
        self.start = len(log_lines(app))

    def lines(self):
        return log_lines(self.app)[self.start:]

    def wait_for(self, count, timeout=15):
        """The new lines once there are `count` of them (more fail at once)."""
        eventually(lambda: len(self.lines()) >= count, timeout)
        lines = self.lines()
        assert len(lines) == count, f"new log lines: {lines}, expected {count}"
        return lines


# A toast shows in a timer that the task which asked for it sets (so that its
# drawing is not batched with other changes): a timer set after that task
# runs after it, once the toast is drawn.
AFTER_ASKED_TOASTS = """
const done = arguments[arguments.length - 1];
setTimeout(() => done(null), 0);
"""


def wait_for_asked_toasts(app):
    """Returns once every toast asked for before the call is on the screen."""
    app.session.execute_async(AFTER_ASKED_TOASTS)


def mark_toasts_seen(app):
    app.session.execute(MARK_TOASTS_SEEN)


def new_toasts(app):
    return [{k: t[k] for k in ("text", "type", "actions")}
            for t in app.session.execute(TOASTS) if not t["seen"]]


def confirm(app):
    press(app, "Confirm", "//*[@role='dialog']")
    assert eventually(lambda: open_dialog(app) is None), "the dialog stayed open"


def cancel(app):
    press(app, "Cancel", "//*[@role='dialog']")
    assert eventually(lambda: open_dialog(app) is None), "the dialog stayed open"


def backup_names(app):
    return app.session.execute(BACKUP_NAMES)
