"""Check and sync with the show server, end to end: the HTTP allow-list as the
real fetch applies it, against show servers of the tests' own on loopback."""
import os
import re

import pytest

from conftest import App, BUILD_DIR
from http_fetch import fetch_only
from show_server import ShowServer

PROXY_VARIABLES = ["ALL_PROXY", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY"]


def vendor_web_domain():
    """The vendor web domain this build was configured with."""
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as cache:
        found = re.search(r"^QUENBY_VENDOR_WEB_DOMAIN:STRING=(.*)$", cache.read(), re.M)
    return found.group(1)


@pytest.fixture(scope="module")
def https_proxy():
    """A recorder that the program uses as its HTTPS proxy, so that an admitted
    HTTPS request shows up as a CONNECT here and never leaves loopback."""
    with ShowServer(port=0) as recorder:
        yield recorder


@pytest.fixture(scope="module")
def app(https_proxy):
    with pytest.MonkeyPatch.context() as env:
        for name in PROXY_VARIABLES:
            env.delenv(name, raising=False)
            env.delenv(name.lower(), raising=False)
        env.setenv("HTTPS_PROXY", https_proxy.url)
        # The harness's updater asks a closed port on loopback; let it go there directly.
        env.setenv("NO_PROXY", "127.0.0.1")
        application = App()
    yield application
    application.close()


@pytest.fixture
def servers(https_proxy):
    """The show server on port 8000 and a server on the next port."""
    https_proxy.clear()
    with ShowServer() as show_server, ShowServer(port=8001) as next_port:
        yield show_server, next_port


def test_the_allow_list_admits_the_show_server_alone_and_refuses_before_connecting(
        app, servers, https_proxy):
    show_server, next_port = servers
    domain = vendor_web_domain()
    cases = [
        # url, admitted, where an admitted request shows up
        ("http://127.0.0.1:8000/gamecontrol/cogs/sync", True, show_server),
        ("http://127.0.0.1:8000/gamecontrol/cogs/check?x=1#cue", True, show_server),
        ("http://127.0.0.1:8001/gamecontrol/cogs/sync", False, None),
        ("https://127.0.0.1:8000/gamecontrol/cogs/sync", False, None),
        (f"https://{domain}/", False, None),
        (f"https://www.{domain}/", True, https_proxy),
    ]
    for url, admitted, _ in cases:
        answer = fetch_only(app, url, "POST")
        if admitted:
            assert "ok" in answer, (url, answer)
            app.invoke("plugin:http|fetch_send", {"rid": answer["ok"]})
        else:
            assert answer == {"err": f"url not allowed on the configured scope: {url}"}, url

    assert [r.path for r in show_server.requests] == ["/gamecontrol/cogs/sync",
                                                      "/gamecontrol/cogs/check?x=1"]
    assert next_port.requests == []
    assert [(r.method, r.path) for r in https_proxy.requests] == [("CONNECT", f"www.{domain}:443")]
