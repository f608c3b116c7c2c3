"""The updater and process services through the page's bridge: the check
against a release host of the tests' own (HTTPS on loopback, a test CA),
downloads with progress, signatures made by minisign, the install over the
running executable and the restart into the installed build."""
import hashlib
import json
import os
import platform
import re
import shutil
import signal
import ssl
import subprocess
import threading
import time

import pytest

from conftest import App, BUILD_DIR, HARNESS, app_fixture
from program import HANDED_OVER, eventually, handed_over, has_ended, kill_if_running, start_again
from release_host import ReleaseHost, add_refused_certificates, make_certificates
from show_server import ShowServer
from update_signing import Signer, signature_field
from webdriver import WebDriverError

HARNESS_NEXT = os.path.abspath(os.path.join(BUILD_DIR, "tests/quenby_didorezur_harness_next"))
TITLE = "Quenby COGS Didorezur"
IDENTIFIER = "zez.irevoveruzozori.dudi.voradevuv.evu"
# The harness is built for the machine that runs the tests.
PLATFORM = "linux-" + platform.machine()
ENDPOINT_PATH = "/releases/{{target}}-{{arch}}/{{current_version}}/latest.json"
MANIFEST_PATH = f"/releases/linux-{platform.machine()}/0.1.1/latest.json"
MiB = 1 << 20
# What the updater reads at most of a manifest and of a package.
MANIFEST_BOUND = 4 * MiB
PACKAGE_BOUND = 512 * MiB
# What may still go out after the updater has let go of a stream: what the
# sockets and the TLS layers on the way hold (some MiB on loopback).
IN_FLIGHT = 32 * MiB

# Downloads with a channel; every message and the answer in the order the page got them.
DOWNLOAD = """
const [rid, done] = arguments;
const ipc = window.__quenby_ipc__;
const seen = [];
window.__downloadEvents = seen;
const channel = ipc.channel((message) => seen.push(message));
ipc.invoke("plugin:updater|download_and_install", { rid, onEvent: channel })
  .then((value) => { seen.push({ answer: value === undefined ? null : value }); done(seen); },
        (error) => { seen.push({ error: String(error) }); done(seen); });
"""


class Release:
    """The tests' release host with the key that signs its packages."""

    def __init__(self, folder):
        self.folder = folder
        self.certificates = make_certificates(folder)
        self.host = ReleaseHost(self.certificates).start()
        self.signer = Signer(folder)

    def url(self, path):
        return f"https://{self.host.address}{path}"

    def env(self):
        return {"QUENBY_HARNESS_UPDATE_ENDPOINT": self.url(ENDPOINT_PATH),
                "QUENBY_HARNESS_UPDATE_PUBKEY": self.signer.pubkey(),
                "QUENBY_HARNESS_TRUST_FILE": self.certificates.root}

    def publish(self, name, body, **options):
        """Serves `body` at /packages/<name>; gives its URL."""
        self.host.answer("/packages/" + name, 200, body, **options)
        return self.url("/packages/" + name)

    def sign(self, body, signer=None, legacy=False):
        return (signer or self.signer).sign(body, legacy=legacy)

    def offer(self, manifest, status=200):
        self.host.answer(MANIFEST_PATH, status, manifest)


@pytest.fixture(scope="module")
def release(tmp_path_factory):
    found = Release(str(tmp_path_factory.mktemp("release")))
    add_refused_certificates(found.certificates)
    yield found
    found.host.stop()


@pytest.fixture(scope="module")
def plain_host():
    """A host on plain HTTP, which no request that began on https may reach."""
    with ShowServer(port=0) as host:
        yield host


class Installed:
    """A copy of a harness build in a folder of its own: what the updater replaces."""

    def __init__(self, folder, build=HARNESS):
        os.makedirs(folder, exist_ok=True)
        self.folder = folder
        self.path = os.path.join(folder, "quenby_didorezur_harness")
        shutil.copy2(build, self.path)

    def digest(self):
        with open(self.path, "rb") as f:
            return hashlib.sha256(f.read()).hexdigest()

    def contents(self):
        with open(self.path, "rb") as f:
            return f.read()


def start(release, installed):
    return App(extra_env=release.env(), binary=installed.path)


def harness_pid(app, build="current", since=0, timeout=20):
    pattern = re.compile(rf"^harness build {build} started as process (\d+)$")
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for line in app.session.output_lines(since):
            found = pattern.match(line)
            if found:
                return int(found.group(1))
        time.sleep(0.1)
    raise AssertionError(f"harness build {build} did not start")


@pytest.fixture(scope="module")
def installed(tmp_path_factory):
    return Installed(str(tmp_path_factory.mktemp("installed")))


app = app_fixture(start)


def manifest(version="0.2.0", **members):
    return {"version": version, **members}


def check(app):
    return app.invoke("plugin:updater|check")


def offer_package(release, body, chunked=False, signature=None, version="0.2.0"):
    url = release.publish("update", body, chunked=chunked)
    release.offer(manifest(version, url=url,
                           signature=signature_field(signature or release.sign(body))))


# --- check -------------------------------------------------------------------

@pytest.mark.parametrize("offered,newer", [
    ("0.1.1", False),
    ("0.1.1+build.7", False),   # build metadata takes no part in the order
    ("0.1.0", False),
    ("0.0.9", False),
    ("0.1.1-rc.1", False),      # a pre-release comes before its release
    ("0.1.2-alpha.1", True),
    ("0.1.2", True),
    ("0.2.0", True),
    ("1.0.0", True),
])
def test_check_offers_only_a_newer_version(app, release, offered, newer):
    release.offer(manifest(offered, url="https://127.0.0.1/p", signature="s"))
    answer = check(app)
    assert "err" not in answer, answer
    if not newer:
        assert answer["ok"] is None
    else:
        assert answer["ok"]["version"] == offered
        assert answer["ok"]["currentVersion"] == "0.1.1"


def test_check_asks_for_json_at_the_filled_in_endpoint(app, release):
    release.offer(manifest("0.1.1", url="https://127.0.0.1/p", signature="s"))
    release.host.clear()
    assert check(app) == {"ok": None}
    request = release.host.requests[-1]
    assert (request.method, request.path) == ("GET", MANIFEST_PATH)
    assert request.header("Accept") == "application/json"


def test_the_update_record_carries_date_notes_and_the_manifest(app, release):
    offered = manifest("0.3.0", notes="Faster sync", pub_date="2024-05-01T12:30:00.25+02:00",
                       platforms={PLATFORM: {"url": "https://127.0.0.1/p", "signature": "s"}})
    release.offer(offered)
    record = check(app)["ok"]
    assert isinstance(record["rid"], int)
    assert {k: record[k] for k in ("version", "date", "body", "rawJson")} == {
        "version": "0.3.0", "date": "2024-05-01T12:30:00.25+02:00", "body": "Faster sync",
        "rawJson": offered}


def test_no_content_offers_nothing(app, release):
    release.host.answer(MANIFEST_PATH, 204)
    assert check(app) == {"ok": None}


@pytest.mark.parametrize("answer,error", [
    ({"status": 404, "body": b"gone"}, "answered with status 404"),
    ({"status": 500, "body": {}}, "answered with status 500"),
    ({"status": 302}, "answered with status 302"),
    ({"drop": True}, "no answer from"),
    ({"body": "<html>maintenance</html>"}, "is not JSON"),
])
def test_a_check_without_a_manifest_fails(app, release, answer, error):
    release.host.answer(MANIFEST_PATH, **answer)
    answer = check(app)
    assert error in answer.get("err", ""), answer


@pytest.mark.parametrize("members,error", [
    ({"pub_date": "yesterday"}, "`pub_date` \"yesterday\" is not an RFC 3339"),
    ({"pub_date": "2024-02-30T10:00:00Z"}, "is not an RFC 3339"),
    ({"pub_date": "2024-05-01T10:00:00"}, "is not an RFC 3339"),  # no offset
    ({"platforms": {"windows-x86_64": {"url": "https://127.0.0.1/p", "signature": "s"}}},
     f"`platforms` has no package for {PLATFORM}"),
    ({"platforms": {PLATFORM: {"url": "https://127.0.0.1/p"}}},
     f"`signature` is missing in `platforms.{PLATFORM}`"),
    ({"url": None}, "`url` is missing"),
    ({"version": "2"}, "`version` \"2\" is not a semantic version"),
])
def test_a_manifest_that_does_not_read_fails_the_check(app, release, members, error):
    offered = {**manifest(url="https://127.0.0.1/p", signature="s"), **members}
    offered = {k: v for k, v in offered.items() if v is not None}
    release.offer(offered)
    answer = check(app)
    assert "is not valid" in answer.get("err", "") and error in answer["err"], answer



def test_a_manifest_nested_too_deep_fails_the_check_and_the_program_runs_on(release, tmp_path):
    # 120 KB: a valid offer, and a member 60,000 arrays deep.
    offer = json.dumps(manifest("9.9.9", url="https://127.0.0.1/p", signature="s"))
    release.offer(offer[:-1] + ', "deep": ' + "[" * 60_000 + "]" * 60_000 + "}")
    release.host.clear()
    app = start(release, Installed(str(tmp_path / "installed")))
    try:
        pid = harness_pid(app)
        # The page's own check at start has read the manifest.
        release.host.wait_for_requests(1)
        answer = check(app)
        assert "is not valid: it is nested deeper than 128 levels" in answer.get("err", ""), answer
        assert not has_ended(pid)
    finally:
        app.close()

@pytest.mark.parametrize("answer", [
    {"body": b"x" * 65536, "stream_up_to": 16 * MANIFEST_BOUND},
    {"body": b"{}", "content_length": MANIFEST_BOUND + 1},
], ids=["without end", "stated length"])
def test_a_manifest_beyond_its_bound_fails_the_check_and_the_program_runs_on(app, release, answer):
    release.host.answer(MANIFEST_PATH, 200, **answer)
    since = len(app.session.output_lines())
    failed = check(app)
    reason = f"the update manifest at {release.url(MANIFEST_PATH)} is larger than 4 MiB"
    assert failed == {"err": reason}
    if "stream_up_to" in answer:
        assert release.host.streamed(MANIFEST_PATH) < MANIFEST_BOUND + IN_FLIGHT
    assert eventually(lambda: f"the update check failed: {reason}" in
                      app.session.output_lines(since))
    release.offer(manifest("0.2.0", url="https://127.0.0.1/p", signature="s"))
    assert check(app)["ok"]["version"] == "0.2.0"


# The manifest's host refused for its TLS: the offer never reaches the updater.
WEAK_MANIFEST_HOSTS = {
    "TLS 1.0 only": (lambda r: r.host.serve_tls(version=ssl.TLSVersion.TLSv1),
                     "refused a connection that speaks TLS 1.0: TLS 1.2 or later is required"),
    "TLS 1.1 only": (lambda r: r.host.serve_tls(version=ssl.TLSVersion.TLSv1_1),
                     "refused a connection that speaks TLS 1.1: TLS 1.2 or later is required"),
    "RSA key of 1024 bits": (lambda r: r.host.serve_tls(*r.certificates.refused("rsa-1024")),
                             "Unacceptable TLS certificate"),
    "SHA-1 signature": (lambda r: r.host.serve_tls(*r.certificates.refused("sha1")),
                        "Unacceptable TLS certificate"),
}


@pytest.mark.parametrize("case", list(WEAK_MANIFEST_HOSTS))
def test_a_release_host_with_weak_tls_offers_nothing(app, release, case):
    prepare, reason = WEAK_MANIFEST_HOSTS[case]
    release.offer(manifest("0.2.0", url="https://127.0.0.1/p", signature="s"))
    release.host.clear()
    prepare(release)
    try:
        answer = check(app)
    finally:
        release.host.serve_tls()
    assert answer == {"err": f"no answer from {release.url(MANIFEST_PATH)}: {reason}"}
    assert release.host.requests == []


def test_a_manifest_redirected_to_plain_http_offers_nothing(app, release, plain_host):
    plain_host.clear()
    plain_host.answer(MANIFEST_PATH, 200, manifest("0.2.0", url="https://127.0.0.1/p",
                                                   signature="s"))
    plain_url = f"{plain_host.url}{MANIFEST_PATH}"
    release.host.answer(MANIFEST_PATH, 302, headers={"Location": plain_url})
    assert check(app) == {"err": f"no answer from {release.url(MANIFEST_PATH)}: "
                                 f"refused a redirect from https to plain http: {plain_url}"}
    assert plain_host.requests == []


def test_only_the_latest_offer_can_be_installed(app, release, installed):
    package = os.urandom(1024)
    offer_package(release, package, signature=release.sign(b"another package"))
    first = check(app)["ok"]["rid"]
    # The same release again: the same offer, which stays installable.
    assert check(app)["ok"]["rid"] == first
    offer_package(release, package, signature=release.sign(b"another package"), version="0.3.0")
    latest = check(app)["ok"]["rid"]
    assert latest != first
    assert download(app, first) == [{"error": f"update not found: {first}"}]
    # The latest is found: its download begins, and its signature is refused.
    events = download(app, latest)
    assert "the package signature does not verify" in events[-1].get("error", ""), events
    # A host that offers nothing newer leaves nothing to install.
    release.offer(manifest("0.1.1", url="https://127.0.0.1/p", signature="s"))
    assert check(app) == {"ok": None}
    assert download(app, latest) == [{"error": f"update not found: {latest}"}]


# --- download and install -----------------------------------------------------

def download(app, rid):
    return app.session.execute_async(DOWNLOAD, rid, timeout=60)


@pytest.mark.parametrize("with_length", [True, False], ids=["content-length", "chunked"])
def test_download_reports_progress_in_order_then_installs(app, release, installed, with_length):
    package = os.urandom(300 * 1024 + 17)
    offer_package(release, package, chunked=not with_length)
    events = download(app, check(app)["ok"]["rid"])

    assert events[0]["event"] == "Started"
    assert events[0]["data"] == ({"contentLength": len(package)} if with_length else {})
    progress = events[1:-2]
    assert progress and all(e["event"] == "Progress" for e in progress)
    assert sum(e["data"]["chunkLength"] for e in progress) == len(package)
    # The answer comes after the last message, so the page logs "Finished" first.
    assert events[-2:] == [{"event": "Finished"}, {"answer": None}]

    assert installed.contents() == package
    assert os.stat(installed.path).st_mode & 0o777 == 0o755
    assert os.listdir(installed.folder) == ["quenby_didorezur_harness"]


def tampered(release, body):
    signature = release.sign(body)
    return body[:100] + bytes([body[100] ^ 1]) + body[101:], signature


def other_key(release, body):
    other = Signer(release.folder, name="other")
    return body, release.sign(body, signer=other)


def forged_comment(release, body):
    lines = release.sign(body).splitlines(keepends=True)
    lines[2] = "trusted comment: timestamp:0\tfile:update\tapproved\n"
    return body, "".join(lines)


def truncated(release, body):
    return body, "".join(release.sign(body).splitlines(keepends=True)[:3])


def unknown_algorithm(release, body):
    import base64
    lines = release.sign(body).splitlines(keepends=True)
    raw = base64.b64decode(lines[1])
    lines[1] = base64.b64encode(b"EX" + raw[2:]).decode() + "\n"
    return body, "".join(lines)


@pytest.mark.parametrize("make,error,downloaded", [
    (tampered, "the package signature does not verify", True),
    (other_key, "was signed with key", True),
    (forged_comment, "the trusted comment of the package signature does not verify", True),
    (truncated, "the signature is incomplete", False),
    (unknown_algorithm, "the signature uses an unknown algorithm", False),
])
def test_a_package_that_does_not_verify_leaves_the_executable_as_it_was(
        app, release, installed, make, error, downloaded):
    before = installed.digest()
    body, signature = make(release, os.urandom(64 * 1024))
    offer_package(release, body, signature=signature)
    events = download(app, check(app)["ok"]["rid"])

    assert error in events[-1].get("error", ""), events[-1]
    assert ({"event": "Finished"} in events) == downloaded
    assert installed.digest() == before
    assert os.listdir(installed.folder) == ["quenby_didorezur_harness"]


def test_a_package_that_cannot_be_fetched_leaves_the_executable_as_it_was(app, release, installed):
    before = installed.digest()
    release.offer(manifest(url=release.url("/packages/missing"),
                           signature=signature_field(release.sign(b"x"))))
    events = download(app, check(app)["ok"]["rid"])
    assert "with status 404" in events[-1].get("error", ""), events
    assert installed.digest() == before


@pytest.mark.parametrize("answer", [
    {"body": os.urandom(65536), "stream_up_to": 2 * PACKAGE_BOUND},
    {"body": b"x", "content_length": PACKAGE_BOUND + 1},
], ids=["without end", "stated length"])
def test_a_package_beyond_its_bound_fails_and_leaves_the_executable_as_it_was(
        app, release, installed, answer):
    before = installed.digest()
    url = release.url("/packages/endless")
    release.host.answer("/packages/endless", 200, **answer)
    release.offer(manifest(url=url, signature=signature_field(release.sign(b"x"))))
    since = len(app.session.output_lines())
    events = download(app, check(app)["ok"]["rid"])
    reason = f"the update package at {url} is larger than 512 MiB"
    assert events[-1] == {"error": reason}
    if "stream_up_to" in answer:
        assert release.host.streamed("/packages/endless") < PACKAGE_BOUND + IN_FLIGHT
        assert sum(e["data"]["chunkLength"] for e in events if e.get("event") == "Progress") \
            <= PACKAGE_BOUND
    else:
        assert not [e for e in events if "event" in e]
    assert {"event": "Finished"} not in events
    assert f"the update was not installed: {reason}" in app.session.output_lines(since)
    assert installed.digest() == before
    assert os.listdir(installed.folder) == ["quenby_didorezur_harness"]


def test_a_package_redirected_to_plain_http_is_not_fetched(app, release, installed, plain_host):
    before = installed.digest()
    package = os.urandom(4096)
    plain_host.clear()
    plain_host.answer("/packages/plain", 200, package)
    plain_url = f"{plain_host.url}/packages/plain"
    release.host.answer("/packages/moved", 302, headers={"Location": plain_url})
    release.offer(manifest(url=release.url("/packages/moved"),
                           signature=signature_field(release.sign(package))))
    events = download(app, check(app)["ok"]["rid"])
    assert events == [{"error": f"no answer from {release.url('/packages/moved')}: "
                                f"refused a redirect from https to plain http: {plain_url}"}]
    assert plain_host.requests == []
    assert installed.digest() == before


def test_an_unknown_update_and_a_missing_channel_are_refused(app):
    assert app.invoke("plugin:updater|download_and_install",
                      {"rid": 999999, "onEvent": "__quenby_channel__:1"}) == {
        "err": "update not found: 999999"}
    answer = app.invoke("plugin:updater|download_and_install", {"rid": 1, "onEvent": "x"})
    assert answer == {"err": "invalid args `onEvent` for command "
                             "`plugin:updater|download_and_install`: invalid type: "
                             "string \"x\", expected a channel"}


def test_a_killed_download_leaves_the_executable_as_it_was(release, tmp_path):
    installed = Installed(str(tmp_path / "installed"))
    before = installed.digest()
    hold = threading.Event()
    body = os.urandom(2 * 1024 * 1024)
    url = release.publish("held", body, hold=hold, hold_after=len(body) // 2)
    release.offer(manifest(url=url, signature=signature_field(release.sign(body))))
    app = start(release, installed)
    try:
        pid = harness_pid(app)
        rid = check(app)["ok"]["rid"]
        app.session.execute(
            "const ipc = window.__quenby_ipc__; window.__seen = [];"
            "ipc.invoke('plugin:updater|download_and_install', {rid: arguments[0],"
            " onEvent: ipc.channel((m) => window.__seen.push(m))});", rid)
        app.session.wait_for("return window.__seen.some((m) => m.event === 'Progress')")
        os.kill(pid, signal.SIGKILL)
    finally:
        hold.set()
        app.close()
    assert installed.digest() == before
    assert os.listdir(installed.folder) == ["quenby_didorezur_harness"]


# --- restart ------------------------------------------------------------------

def call_soon(app, command, args=None):
    """Calls `command` just after the driver has its answer: the call ends the program.

    On a loaded machine the timer can still fire before the driver has passed the answer on,
    and the driver then reports the vanished browser as an error. The caller checks what the
    command did, so that error says nothing here."""
    try:
        app.session.execute("setTimeout(() => window.__quenby_ipc__.invoke(arguments[0],"
                            " arguments[1]), 300);", command, args or {})
    except WebDriverError:
        pass


def test_an_installed_update_runs_after_the_restart(release, tmp_path):
    with open(HARNESS_NEXT, "rb") as f:
        next_build = f.read()
    url = release.publish("next", next_build)
    release.offer(manifest("0.2.0", platforms={
        "linux-riscv64": {"url": release.url("/packages/wrong"), "signature": "s"},
        PLATFORM: {"url": url, "signature": signature_field(release.sign(next_build))}}))
    installed = Installed(str(tmp_path / "installed"))
    app = start(release, installed)
    pid = None
    try:
        pid = harness_pid(app)
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            arguments = f.read()
        events = download(app, check(app)["ok"]["rid"])
        assert events[-1] == {"answer": None}, events[-1]
        assert installed.contents() == next_build

        # A store change not yet saved: the orderly end writes it.
        rid = app.invoke("plugin:store|load", {"path": "settings.json",
                                                "options": {"autoSave": False}})["ok"]
        assert app.invoke("plugin:store|set", {"rid": rid, "key": "quenby",
                                               "value": "10.0.0.5"}) == {"ok": None}

        since = len(app.session.output_lines())
        call_soon(app, "plugin:process|restart")
        assert harness_pid(app, build="next", since=since) == pid
        assert os.readlink(f"/proc/{pid}/exe") == installed.path
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            assert f.read() == arguments
        with open(os.path.join(app.data_home, IDENTIFIER, "settings.json")) as f:
            assert json.load(f) == {"quenby": "10.0.0.5"}
        # The new build shows its window, and is the one program of its data
        # folder: a second start hands over to it.
        assert eventually(lambda: window_of(pid), timeout=20)
        code, out, err = handed_over(start_again(app, binary=installed.path))
        assert (code, out) == (0, [HANDED_OVER]), err
        assert programs_running(installed.path) == [pid]
    finally:
        if pid:
            kill_if_running(pid)
        app.close()


def programs_running(executable):
    running = []
    for entry in os.listdir("/proc"):
        try:
            if entry.isdigit() and os.readlink(f"/proc/{entry}/exe") == executable:
                running.append(int(entry))
        except OSError:
            pass  # ended meanwhile, or another user's
    return running


def window_of(pid):
    found = subprocess.run(["xdotool", "search", "--pid", str(pid), "--name", f"^{TITLE}$"],
                           capture_output=True, text=True)
    return found.stdout.split()


def test_exit_ends_the_program(release, tmp_path):
    installed = Installed(str(tmp_path / "installed"))
    app = start(release, installed)
    try:
        pid = harness_pid(app)
        call_soon(app, "plugin:process|exit", {"code": 3})
        assert eventually(lambda: has_ended(pid), timeout=15)
    finally:
        app.close()
