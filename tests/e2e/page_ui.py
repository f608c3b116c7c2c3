"""The page's screen as the operator sees it, through WebDriver: buttons found
by their text and pressed with real pointer input, keys typed, and what the
screen shows read back (log lines, toasts, backup rows, dialogs)."""
import json
import os

from program import eventually
from webdriver import WebDriverError

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
ESCAPE = "\ue00c"
APP_ID = "zez.irevoveruzozori.dudi.voradevuv.evu"


def app_data_dir(app):
    return os.path.join(app.data_home, APP_ID)


def write_settings(app, settings):
    """Leaves settings.json as an earlier run would have written it."""
    os.makedirs(app_data_dir(app), exist_ok=True)
    with open(os.path.join(app_data_dir(app), "settings.json"), "w") as f:
        json.dump(settings, f, indent=2)


def read_settings(app):
    with open(os.path.join(app_data_dir(app), "settings.json")) as f:
        return json.load(f)


def _xpath_text(text):
    return json.dumps(text)  # a quoted XPath string literal for texts without '"'


def find(app, xpath):
    return app.session.cmd("POST", "/element", {"using": "xpath", "value": xpath})[ELEMENT]


def button(app, text, inside=""):
    """The visible button whose text is `text`, optionally below an XPath."""
    return find(app, f"{inside}//button[normalize-space(.)={_xpath_text(text)}]")


def click(app, element):
    app.session.cmd("POST", f"/element/{element}/click", {})


def press(app, text, inside=""):
    """Presses the button as the operator would. A toast standing over it (they
    stand at the bottom right) takes the press instead, so the button is
    brought to the middle of the window first, and pressed once no toast covers
    it any more. Gives the button's element."""
    element = eventually(lambda: _try_button(app, text, inside))
    assert element, f"no button {text!r}"
    app.session.execute("arguments[0].scrollIntoView({block: 'center'})", {ELEMENT: element})
    assert eventually(lambda: _try_click(app, element), timeout=15), f"{text!r} stayed covered"
    return element


def _try_click(app, element):
    try:
        click(app, element)
        return True
    except WebDriverError as error:
        if "intercepted" not in str(error):
            raise
        return False


def _try_button(app, text, inside):
    try:
        return button(app, text, inside)
    except WebDriverError as error:
        # Not there yet; any other failure (a closed window, a bad XPath) is raised.
        if not str(error).startswith("no such element"):
            raise
        return None


def type_into(app, element, text):
    app.session.cmd("POST", f"/element/{element}/value", {"text": text})


def press_key(app, key):
    app.session.cmd("POST", "/actions", {"actions": [{
        "type": "key", "id": "keyboard",
        "actions": [{"type": "keyDown", "value": key}, {"type": "keyUp", "value": key}]}]})


# The Logs panel's messages, oldest first: a block of them near the window's
# view holds rows (a time and its message), a block far from it the messages
# alone, as text.
LOG_LINES = """(() => {
  const logs = [...document.querySelectorAll("h2")].find((h) => h.textContent === "Logs");
  return [...logs.closest("section").querySelectorAll("[data-slot=log-lines]")].flatMap((lines) =>
    [...lines.childNodes].map((line) =>
      line.nodeType === Node.TEXT_NODE ? line.data : line.querySelector("time + span").textContent));
})()"""


def log_lines(app):
    return app.session.execute(f"return {LOG_LINES};")


def toast_texts(app):
    return app.session.execute("""
        return [...document.querySelectorAll("[data-sonner-toast]")]
            .filter((t) => t.dataset.removed !== "true")
            .map((t) => t.querySelector("[data-title]")?.textContent ?? "");""")


def open_dialog(app):
    """Title and description of the open dialog box, or None."""
    return app.session.execute("""
        const box = document.querySelector("[role=dialog]");
        if (!box) return null;
        return [box.querySelector("[data-slot=dialog-title]").textContent,
                box.querySelector("[data-slot=dialog-description]").textContent];""")


def wait_for_log(app, line, timeout=15):
    assert eventually(lambda: line in log_lines(app), timeout), \
        f"{line!r} never logged; the log holds {log_lines(app)}"


def wait_for_toast(app, text, timeout=15):
    assert eventually(lambda: text in toast_texts(app), timeout), \
        f"no toast {text!r}; showing {toast_texts(app)}"
