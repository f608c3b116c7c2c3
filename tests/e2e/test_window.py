"""The window main and its embedded page."""
from conftest import window_geometry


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
