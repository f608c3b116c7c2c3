"""The HTTP fetch service through the real bridge, against a show server of
the tests' own on 127.0.0.1:8000: what goes out, what comes back, and what
is refused before any connection."""
import os
import threading

import pytest

from http_fetch import (EXCHANGE, HOLD_HEADS, READ_BODIES, client_config, exchange, fetch_only,
                        sha256, status_value)
from program import program_pid
from show_server import ShowServer, port_is_listening
from stream_server import StreamServer

MIB = 1024 * 1024

SHOW = "http://127.0.0.1:8000"


@pytest.fixture
def server():
    with ShowServer() as show_server:
        yield show_server


# ASCII bytes cross the bridge as text, all others as Base64.
ANSWERS = {
    "binary": os.urandom(1024 * 1024 + 3),
    "ascii": (b'{"cue": "Scene \\u00e8", "ctl": "\x01\x7f"}\n' * 30000),
    "text": ("{\"cue\": \"Sz\u00e8ne \U0001f3ad\", \"ctl\": \"\x01\x7f\"}\n" * 30000).encode(),
    "almost text": "Sz\u00e8ne".encode() * 1000 + b"\xed\xa0\x80",  # a surrogate is not UTF-8
}


@pytest.mark.parametrize("kind", ANSWERS)
def test_a_request_goes_out_with_the_services_headers_and_comes_back_whole(app, server, kind):
    show = "{\n  \"cues\": [\"Sz\u00e8ne 1\"]\n}".encode()
    answer = ANSWERS[kind]
    server.answer("/gamecontrol/cogs/check", 200, answer, headers={"X-Show": "in-step"})
    result = exchange(app, SHOW + "/gamecontrol/cogs/check?take=1#cue", "POST",
                      [("Content-Type", "text/plain;charset=UTF-8")], show)
    assert "err" not in result, result
    out = result["ok"]
    assert out["head"]["status"] == 200
    assert out["head"]["statusText"] == "OK"
    assert out["head"]["url"] == SHOW + "/gamecontrol/cogs/check?take=1"
    assert ["X-Show", "in-step"] in out["head"]["headers"]
    assert out["isBytes"] and out["length"] == len(answer) and out["sha256"] == sha256(answer)

    [request] = server.requests
    assert (request.method, request.path) == ("POST", "/gamecontrol/cogs/check?take=1")
    assert request.body == show
    assert request.header("Content-Type") == "text/plain;charset=UTF-8"
    assert request.header("Content-Length") == str(len(show))
    assert request.header("Origin") == "quenby://localhost"
    assert request.header("User-Agent").startswith("quenby-connector/")


@pytest.mark.parametrize("as_text", [False, True])
def test_a_show_sized_request_body_goes_out_byte_for_byte(app, server, as_text):
    # The body, as Base64 or as text, is a long text that crosses the bridge beside the call's JSON.
    show = ("{\"cue\": \"Sz\u00e8ne \U0001f3ad\"}\n" * 40000).encode()
    server.answer("/gamecontrol/cogs/sync", 200, b"{}")
    config = client_config(SHOW + "/gamecontrol/cogs/sync", "POST")
    if as_text:
        config["text"] = show.decode()
    else:
        config = client_config(SHOW + "/gamecontrol/cogs/sync", "POST", body=show)
    result = app.session.execute_async(EXCHANGE, config)
    assert "err" not in result, result
    [request] = server.requests
    assert request.body == show
    assert request.header("Content-Length") == str(len(show))


@pytest.mark.parametrize("status,body", [(204, b""), (409, b'{"detail": "Plugin Error: old"}'),
                                         (500, b"<html>oops</html>")])
def test_every_status_is_answered_with_its_body(app, server, status, body):
    server.answer("/gamecontrol/cogs/sync", status, body)
    result = exchange(app, SHOW + "/gamecontrol/cogs/sync", "POST", body=b"{}")
    assert result["ok"]["head"]["status"] == status
    assert result["ok"]["text"] == body.decode()


def test_a_data_url_is_answered_without_a_connection(app, server):
    result = exchange(app, "data:application/json;base64,eyJyZXN1bHQiOnRydWV9")
    assert result["ok"]["head"]["status"] == 200
    assert result["ok"]["head"]["headers"] == [["content-type", "application/json"]]
    assert result["ok"]["text"] == '{"result":true}'
    assert server.requests == []


def test_a_redirect_leaving_the_allow_list_fails_before_connecting(app, server):
    server.answer("/gamecontrol/cogs/sync", 307,
                  headers={"Location": "http://127.0.0.1:8001/gamecontrol/cogs/sync"})
    with ShowServer(port=8001) as other_port:
        result = exchange(app, SHOW + "/gamecontrol/cogs/sync", "POST", body=b"{}")
    assert result == {"err": "url not allowed on the configured scope: "
                             "http://127.0.0.1:8001/gamecontrol/cogs/sync"}
    assert len(server.requests) == 1
    assert other_port.requests == []


def test_bad_requests_fail_with_a_clear_error(app, server):
    cases = [
        ({"method": "POST", "url": SHOW + "/x", "headers": [["X-Cue", "1\r\nX-Evil: 1"]]},
         "invalid value of header X-Cue"),
        ({"method": "CONNECT", "url": SHOW + "/x", "headers": []},
         "HTTP method CONNECT is not allowed"),
        ({"method": "POST", "url": SHOW + "/x", "headers": [], "data": "%%%"},
         "the request body is not valid Base64"),
        ({"method": "POST", "url": SHOW + "/x", "headers": [["X-Cue"]]},
         "invalid args `clientConfig` for command `plugin:http|fetch`: field `headers`: "
         "a header is a [name, value] pair of texts, not [\"X-Cue\"]"),
        ({"method": "GET", "url": "ftp://127.0.0.1:8000/x", "headers": []},
         "scheme ftp not supported: ftp://127.0.0.1:8000/x"),
    ]
    for config, error in cases:
        assert app.invoke("plugin:http|fetch", {"clientConfig": config}) == {"err": error}
    assert app.invoke("plugin:http|fetch_send", {"rid": 123456}) == {
        "err": "no fetch request with id 123456"}
    assert server.requests == []


def test_a_server_that_is_not_there_fails_the_send(app):
    if port_is_listening(8000):
        pytest.skip("another program holds port 8000")
    rid = fetch_only(app, SHOW + "/gamecontrol/cogs/check", "POST")["ok"]
    result = app.invoke("plugin:http|fetch_send", {"rid": rid})
    assert result["err"].startswith(
        "error sending request for url (http://127.0.0.1:8000/gamecontrol/cogs/check): ")


def test_bodies_held_unread_hold_up_no_later_request(app):
    # More held bodies than the session has connections, for one host and in all. Hosts
    # of their own: a stopped server still answers on the connections it kept alive.
    shows = [ShowServer(host=f"127.0.0.{n}").start() for n in (11, 12, 13)]
    try:
        bodies = {}
        for n, show in zip((11, 12, 13), shows):
            bodies[n] = f"show {n} ".encode() * 5000
            show.answer("/gamecontrol/cogs/check", 200, bodies[n])
        hosts = [11 + i % 3 for i in range(36)]
        urls = [f"http://127.0.0.{n}:8000/gamecontrol/cogs/check" for n in hosts]
        heads = app.session.execute_async(HOLD_HEADS, urls)["ok"]
        assert [head.get("status") for head in heads] == [200] * len(urls), heads
        lengths = app.session.execute_async(READ_BODIES, [head["rid"] for head in heads])["ok"]
        assert lengths == [len(bodies[n]) for n in hosts]
    finally:
        for show in shows:
            show.stop()


# Sends fetch and fetch_send for every URL at once; each head, or its error,
# lands in window.__held under its index.
START_HELD = """
const [urls, done] = arguments;
const ipc = window.__quenby_ipc__;
window.__held = {};
urls.forEach(async (url, index) => {
  try {
    const rid = await ipc.invoke("plugin:http|fetch",
                                 { clientConfig: { method: "GET", url, headers: [] } });
    window.__held[index] = (await ipc.invoke("plugin:http|fetch_send", { rid })).status;
  } catch (error) {
    window.__held[index] = String(error);
  }
});
done(null);
"""


def test_requests_that_a_server_holds_delay_no_other_request_to_it(app):
    # 8 held by each of two hosts, more than libsoup's 10 connections in all.
    shows = [ShowServer(host=f"127.0.0.{n}").start() for n in (21, 22)]
    hold = threading.Event()
    try:
        for show in shows:
            show.answer("/gamecontrol/cogs/check", 200, b"{}", hold=hold, hold_limit=120)
            show.answer("/gamecontrol/cogs/sync", 200, b"at once")
        urls = [f"{show.url}/gamecontrol/cogs/check" for show in shows for _ in range(8)]
        app.session.execute_async(START_HELD, urls)
        for show in shows:
            show.wait_for_requests(8)
        for show in shows:
            at_once = exchange(app, show.url + "/gamecontrol/cogs/sync")
            assert at_once["ok"]["text"] == "at once", at_once
        assert app.session.execute("return window.__held") == {}
        hold.set()
        app.session.wait_for(f"return Object.keys(window.__held).length === {len(urls)}")
        assert app.session.execute("return window.__held") == {
            str(index): 200 for index in range(len(urls))}
    finally:
        hold.set()
        for show in shows:
            show.stop()


@pytest.mark.parametrize("path", [f"/{300 * MIB}", f"/chunked/{300 * MIB}"])
def test_a_body_beyond_256_mib_fails_and_the_program_stays_small(app, path):
    with StreamServer(host="127.0.0.4") as stream:
        assert exchange(app, stream.url + path) == {
            "err": "error reading the response body: it is larger than 256 MiB"}
        # Whatever that connection was, the next request is answered whole.
        small = exchange(app, stream.url + f"/chunked/{MIB}")
        assert small["ok"]["length"] == MIB, small
    peak = status_value(program_pid(app), "VmHWM")
    assert peak < 1_000_000, f"the program's peak resident memory is {peak} kB"


def test_bodies_held_beyond_the_bounds_are_let_go_oldest_first(app, server):
    # By number: 64 bodies are held unread, an older one is let go.
    server.answer("/gamecontrol/cogs/check", 200, b"{}")
    urls = [SHOW + "/gamecontrol/cogs/check"] * 70
    rids = [head["rid"] for head in app.session.execute_async(HOLD_HEADS, urls)["ok"]]
    let_go = ("the response body {} was let go unread: "
              "more than 64 bodies or 512 MiB were held")
    # The requests run side by side: a body's id tells when its head came in.
    oldest = sorted(rids)[:6]
    assert app.session.execute_async(READ_BODIES, rids)["ok"] == [
        {"err": let_go.format(rid)} if rid in oldest else 2 for rid in rids]

    # By size: 512 MiB in all, which five bodies of 100 MiB fit and six do not.
    with StreamServer(host="127.0.0.5") as stream:
        # One after another, so that the sixth is the one that finds no room.
        rids = []
        for sent in range(1, 7):
            heads = app.session.execute_async(HOLD_HEADS, [stream.url + f"/{100 * MIB}"])["ok"]
            rids += [head["rid"] for head in heads]
            stream.wait_for_sent(sent)
        assert app.session.execute_async(READ_BODIES, rids[:1])["ok"] == [
            {"err": let_go.format(rids[0])}]
        for rid in rids[1:]:
            assert app.invoke("plugin:http|fetch_cancel", {"rid": rid}) == {"ok": None}
    peak = status_value(program_pid(app), "VmHWM")
    assert peak < 1_000_000, f"the program's peak resident memory is {peak} kB"
