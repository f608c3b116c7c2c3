"""The product binary itself: no automation, no options, a real window."""
import os
import subprocess
import time

from conftest import PRODUCT, SCREENSHOTS, window_geometry


def distinct_colours(png):
    return int(subprocess.run(["convert", png, "-crop", "800x600+0+0", "-format", "%k", "info:"],
                              capture_output=True, text=True, check=True).stdout)


def test_the_product_binary_starts_and_shows_its_page(tmp_path):
    # The page checks the built-in release host for updates: through a proxy on a
    # closed loopback port, so that the check fails without leaving the machine.
    env = dict(os.environ, HOME=str(tmp_path), XDG_DATA_HOME=str(tmp_path / "data"),
               HTTPS_PROXY="http://127.0.0.1:9", https_proxy="http://127.0.0.1:9")
    product = subprocess.Popen([PRODUCT], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        assert window_geometry("Quenby COGS Didorezur") == (800, 600)
        shot = str(tmp_path / "product.png")
        # The page has painted once the window shows more than one flat colour.
        deadline = time.monotonic() + 20
        while True:
            subprocess.run(["import", "-window", "root", shot], check=True)
            if distinct_colours(shot) > 1 or time.monotonic() > deadline:
                break
            time.sleep(0.3)
        assert distinct_colours(shot) > 1
        assert product.poll() is None
        os.makedirs(SCREENSHOTS, exist_ok=True)
        subprocess.run(["cp", shot, os.path.join(SCREENSHOTS, "product-window.png")], check=True)
    finally:
        product.terminate()
        product.wait(timeout=10)
