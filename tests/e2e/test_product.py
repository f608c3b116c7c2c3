"""The product binary itself: no automation, no options, a real window."""
import os
import subprocess

from accessibility import application, shown_texts, window
from conftest import PRODUCT, SCREENSHOTS, eventually, window_geometry

TITLE = "Quenby COGS Didorezur"
# What the page shows an operator on a first run, read as a screen reader reads it.
FIRST_RUN_TEXTS = ["Quenby COGS Didorezur Installer", "Quenby IP Address", "COGS Show File",
                   "Select COGS File", "No file selected", "Submit", "Backups", "Backups empty",
                   "Logs"]


def distinct_colours(png):
    return int(subprocess.run(["convert", png, "-crop", "800x600+0+0", "-format", "%k", "info:"],
                              capture_output=True, text=True, check=True).stdout)


def painted(shot):
    """Whether the screen, taken into `shot`, shows more than one flat colour."""
    subprocess.run(["import", "-window", "root", shot], check=True)
    return distinct_colours(shot) > 1


def missing_texts(program):
    shown = window(program, TITLE)
    texts = shown_texts(shown) if shown else []
    return [text for text in FIRST_RUN_TEXTS if text not in texts]


def test_the_product_binary_starts_and_shows_its_page(tmp_path):
    # The page checks the built-in release host for updates: through a proxy on a
    # closed loopback port, so that the check fails without leaving the machine.
    env = dict(os.environ, HOME=str(tmp_path), XDG_DATA_HOME=str(tmp_path / "data"),
               HTTPS_PROXY="http://127.0.0.1:9", https_proxy="http://127.0.0.1:9")
    product = subprocess.Popen([PRODUCT], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        assert window_geometry(TITLE, pid=product.pid) == (800, 600)
        program = application(product.pid)
        assert eventually(lambda: not missing_texts(program), timeout=20), \
            f"the window does not show {missing_texts(program)}"
        shot = str(tmp_path / "product.png")
        assert eventually(lambda: painted(shot))
        assert product.poll() is None
        os.makedirs(SCREENSHOTS, exist_ok=True)
        subprocess.run(["cp", shot, os.path.join(SCREENSHOTS, "product-window.png")], check=True)
    finally:
        product.terminate()
        product.wait(timeout=10)
