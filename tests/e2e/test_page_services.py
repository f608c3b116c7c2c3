"""What the dialog and opener services put into every page: native alert and
confirm, and links to other sites opened by the desktop."""
import os
import subprocess
import time

import pytest

from accessibility import application, focused_dialog_button, window_pid
from conftest import app_fixture, eventually, window_ids

TITLE = "Quenby COGS Didorezur"


def install_fake_browser(app):
    """Makes a desktop entry the default handler of http and https URLs; it
    writes each URL it is given into opened.txt."""
    apps = os.path.join(app.data_home, "applications")
    os.makedirs(apps)
    app.opened = os.path.join(app.home, "opened.txt")
    with open(os.path.join(apps, "fake-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Fake browser\n"
                f"Exec=sh -c 'echo \"$1\" >> {app.opened}' sh %u\n"
                "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    os.makedirs(app.config_home, exist_ok=True)
    with open(os.path.join(app.config_home, "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n"
                "x-scheme-handler/http=fake-browser.desktop\n")


app = app_fixture(prepare=install_fake_browser)


def opened_urls(app):
    if not os.path.exists(app.opened):
        return []
    return open(app.opened).read().split()


def answer_dialog(key, before):
    """Waits for the native dialog to appear and its button to take keys, then
    presses `key` in it."""
    new = eventually(lambda: [w for w in window_ids(TITLE) if w not in before])
    assert new, "no dialog appeared"
    subprocess.run(["xdotool", "windowfocus", "--sync", new[-1]], check=True)
    program = application(window_pid(new[-1]))
    assert eventually(lambda: focused_dialog_button(program)), "the dialog's button has no focus"
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)


@pytest.mark.parametrize("key,answer", [("Return", True), ("Escape", False)])
def test_confirm_returns_a_promise_of_the_operators_answer(app, key, answer):
    app.session.execute("""
        window.__confirmed = undefined;
        const result = window.confirm("Sync the show now?");
        window.__isPromise = result instanceof Promise;
        result.then((v) => { window.__confirmed = v; });
    """)
    before = [w for w in window_ids(TITLE)][:1]
    answer_dialog(key, before)
    app.session.wait_for("return window.__confirmed !== undefined")
    assert app.session.execute("return [window.__isPromise, window.__confirmed]") == [True, answer]


def test_alert_returns_at_once(app):
    took = app.session.execute("""
        const start = performance.now();
        const result = window.alert("Backup written");
        return [result === undefined, performance.now() - start < 200];
    """)
    assert took == [True, True]
    answer_dialog("Return", window_ids(TITLE)[:1])


def click_link(app, href, target="_blank", **modifiers):
    app.session.execute("""
        const [href, target, modifiers] = arguments;
        const a = document.createElement("a");
        a.href = href;
        if (target) a.target = target;
        a.textContent = "link";
        document.body.appendChild(a);
        a.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, button: 0,
                                                  ...modifiers }));
        a.remove();
    """, href, target, modifiers)


def test_links_to_other_sites_open_outside_the_application(app):
    click_link(app, "https://example.org/manual?page=2")
    deadline = time.monotonic() + 10
    while not opened_urls(app) and time.monotonic() < deadline:
        time.sleep(0.1)
    assert opened_urls(app) == ["https://example.org/manual?page=2"]
    assert app.session.execute("return location.href") == "quenby://localhost/index.html"


def test_other_clicks_are_left_to_the_web_view(app):
    before = opened_urls(app)
    click_link(app, "/index.html")                       # the page's own origin
    click_link(app, "ftp://example.org/file")            # a scheme the opener leaves alone
    click_link(app, "https://example.org/", target="")  # no new window asked for
    click_link(app, "https://example.org/", altKey=True)
    click_link(app, "https://example.org/", button=1)
    # A link that does open, clicked last, goes out after every click before it.
    click_link(app, "https://example.org/last")
    assert eventually(lambda: len(opened_urls(app)) > len(before)), "the last link never opened"
    assert opened_urls(app) == before + ["https://example.org/last"]
    # The plain link to another site would take the window itself there,
    # which the window refuses: it stays on the program's page.
    assert app.session.execute("return location.href") == "quenby://localhost/index.html"


def test_the_opener_scope_bounds_what_may_be_opened(app):
    assert app.invoke("plugin:opener|open_url", {"url": "file:///etc/passwd"}) == {
        "err": "Not allowed to open url file:///etc/passwd"}
