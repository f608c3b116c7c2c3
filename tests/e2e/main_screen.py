"""The main screen as an operator sees it, through WebDriver: buttons pressed
with real clicks, the log's lines, the toasts with their action buttons, the
confirmation dialog and the Backups panel's list."""
import time

# The log's messages, oldest first.
LOG_LINES = """
const logs = [...document.querySelectorAll("section")]
  .find((s) => s.querySelector("h2")?.textContent === "Logs");
if (!logs) return null;
return [...logs.querySelectorAll("time + span")].map((span) => span.textContent);
"""

# The toasts on screen, with their action buttons; `seen` marks the ones
# that were there when mark_toasts_seen ran.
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

DIALOG = """
const dialog = document.querySelector("[role=dialog]");
if (!dialog) return null;
return {
  title: dialog.querySelector("h2")?.textContent ?? "",
  description: dialog.querySelector("p")?.textContent ?? "",
};
"""

BACKUP_NAMES = """
const panel = [...document.querySelectorAll("section")]
  .find((s) => s.querySelector("h2")?.textContent === "Backups");
if (!panel) return null;
return [...panel.querySelectorAll("button")]
  .filter((b) => b.textContent.trim() === "Restore")
  .map((b) => b.closest("div.flex.w-full").querySelector("span").textContent);
"""


def eventually(check, timeout=10, interval=0.05):
    """The first truthy value of `check` within `timeout`, else its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


def click(app, xpath):
    """Presses the element at `xpath` with a real WebDriver click."""
    session = app.session
    element = eventually(lambda: _find(session, xpath))
    assert element, f"nothing to click at {xpath}"
    session.cmd("POST", f"/element/{element}/click", {})


def _find(session, xpath):
    found = session.cmd("POST", "/elements", {"using": "xpath", "value": xpath})
    # A found element is a map with one entry, the standard's element key.
    return next(iter(found[0].values())) if found else None


def button(label, within=""):
    return f"{within}//button[normalize-space(.)='{label}']"


def press(app, label):
    click(app, button(label, "//main"))


def log_lines(app):
    return app.session.execute(LOG_LINES) or []


class LogWatch:
    """The lines the log gains from now on: the lines before stay where they are."""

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


def toasts(app):
    return app.session.execute(TOASTS)


def mark_toasts_seen(app):
    app.session.execute(MARK_TOASTS_SEEN)


def new_toasts(app):
    return [{k: t[k] for k in ("text", "type", "actions")} for t in toasts(app) if not t["seen"]]


def dialog(app):
    return app.session.execute(DIALOG)


def confirm(app):
    click(app, "//*[@role='dialog']" + button("Confirm"))
    assert eventually(lambda: dialog(app) is None), "the dialog stayed open"


def cancel(app):
    click(app, "//*[@role='dialog']" + button("Cancel"))
    assert eventually(lambda: dialog(app) is None), "the dialog stayed open"


def backup_names(app):
    return app.session.execute(BACKUP_NAMES) or []
