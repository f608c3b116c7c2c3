"""Background checks: the web process's memory that each check leaves behind,
through the harness and its real page (WebKitWebDriver). Another program
writes the show file, each write one modification and so one check; the
show server answers in step (200) or out of step (409, with its toast and
notification); the checks are counted where the show server is asked, and
the page is read only once they are all done. The web process's memory of
its own is read after each tenth of the measured checks, once the page has
been idle a while; the slope of
those readings (least squares), less the text that a check's log lines add,
is what a check keeps. A fresh program for each answer.

Its own memory is its share of anonymous and shared-memory pages, without
the pages of the files it maps: the libraries' pages are the same for every
check, but the process's share of them rises and falls by tens of MiB as
other programs that map the same libraries start and end, and as the kernel
drops and reads back their pages. The whole proportional set size is shown
beside it."""
import os
import tempfile
import time
from pathlib import Path

from check_flood import (ShowFileWriter, page_counts, prepare_stored_show, web_memory_kib,
                         web_process)
from conftest import App
from notification_server import NotificationServer
from page_ui import log_lines
from show_server import ShowServer

from .programs import print_load

CHECK = "/gamecontrol/cogs/check"
DIFFERS = "Show differs from Quenby: 3 cues changed"
ANSWERS = {"in sync": (200, {}), "out of sync": (409, {"detail": DIFFERS})}
TARGET_IN_SYNC_KIB = 8.0
WARM_UP = 200
SEGMENTS = 10
# Writes come faster than the window answers them at times; the checks then
# overlap, as they do when an editor saves often.
WRITE_INTERVAL = 0.05
OWN_MEMORY = ("Pss_Anon", "Pss_Shmem")
SETTLE_SECONDS = 20


def run_checks(server, show, count, notifications):
    """Has another program write the show file until the show server has
    been asked `count` more checks, and until no check is under way. Gives
    the number of notifications that the desktop was asked to show. The page
    is not read meanwhile: a read of its whole log makes garbage in step with
    the log's length in the very process measured, whose heap could then be
    counted as kept by the checks."""
    goal = len(server.requests) + count
    shown = 0

    def take_notifications():
        nonlocal shown
        shown += len(notifications.notifications())
        notifications.clear()

    writer = ShowFileWriter(show, WRITE_INTERVAL)
    try:
        while len(server.requests) < goal:
            time.sleep(0.5)
            take_notifications()
    finally:
        writer.stop()
    # The checks under way end; none follows.
    asked = -1
    while len(server.requests) != asked:
        asked = len(server.requests)
        time.sleep(1.5)
    take_notifications()
    return shown


def logged_lines(app, server, timeout=60):
    """The log's lines once every check that the show server was asked has
    logged its two lines."""
    deadline = time.monotonic() + timeout
    while True:
        lines = log_lines(app)
        if len(lines) == 2 * len(server.requests):
            return lines
        if time.monotonic() > deadline:
            raise AssertionError(f"{len(server.requests)} checks asked, {len(lines)} log lines")
        time.sleep(0.5)


def settled_memory_kib(pid):
    """The web process's own memory and its whole proportional set size once
    its page has been idle a while: the reading of least own memory over
    20 s. Its collector gives back what the checks left some 10 s after the
    page goes idle; a reading before that counts what is not kept."""
    readings = []
    for _ in range(SETTLE_SECONDS):
        time.sleep(1.0)
        readings.append((web_memory_kib(pid, OWN_MEMORY), web_memory_kib(pid)))
    return min(readings)


def measure_answer(harness, answer, checks, work):
    show = Path(work) / "Main Show.cogs"
    show.write_text('{"cues": [1, 2, 3]}')
    notifications = NotificationServer()
    try:
        with ShowServer() as server:
            server.answer(CHECK, *answer)
            app = App(prepare_stored_show(show), binary=harness)
            try:
                app.session.wait_for("return document.body.textContent.includes('Logs')")
                pid = web_process(app)
                run_checks(server, show, WARM_UP, notifications)
                warmed_up = len(server.requests)
                readings = [(0, *settled_memory_kib(pid))]
                shown = 0
                for _ in range(SEGMENTS):
                    shown += run_checks(server, show, checks // SEGMENTS, notifications)
                    readings.append((len(server.requests) - warmed_up, *settled_memory_kib(pid)))
                lines = logged_lines(app, server)[2 * warmed_up:]
                counts = page_counts(app)
            finally:
                app.close()
    finally:
        notifications.stop()
    measured = len(lines) // 2
    text_kib = sum(len(line) for line in lines) / 1024  # one byte a character: ASCII
    own = [(checks_done, own_kib) for checks_done, own_kib, _ in readings]
    return {"checks": measured, "before": readings[0][1], "after": readings[-1][1],
            "text": text_kib, "notifications": shown, "counts": counts,
            "readings": readings, "per_check": slope(own) - text_kib / measured}


def slope(points):
    mean_x = sum(x for x, _ in points) / len(points)
    mean_y = sum(y for _, y in points) / len(points)
    return (sum((x - mean_x) * (y - mean_y) for x, y in points)
            / sum((x - mean_x) ** 2 for x, _ in points))


def measure(build_dir, checks):
    harness = os.path.abspath(os.path.join(build_dir, "tests", "quenby_didorezur_harness"))
    figures = {}
    for name, answer in ANSWERS.items():
        with tempfile.TemporaryDirectory(prefix="quenby-bench-checks-") as work:
            figures[name] = measure_answer(harness, answer, checks, work)
    return figures


def print_report(figures):
    print("\nWeb-process memory kept per background check (its share of anonymous and "
          "shared-memory pages; another program writes the show file)")
    for name, f in figures.items():
        print(f"  {name + ', ' + str(f['checks']) + ' checks after ' + str(WARM_UP):<38}"
              f"own {f['before'] / 1024:7.1f} -> {f['after'] / 1024:7.1f} MiB, log text "
              f"{f['text']:.0f} KiB; {f['notifications']} notifications, "
              f"toasts standing {f['counts']['toasts']}, elements {f['counts']['elements']}")
        print(f"  {'':<38}readings (checks, own MiB / whole PSS MiB): " + ", ".join(
            f"{n} {own / 1024:.1f}/{pss / 1024:.1f}" for n, own, pss in f["readings"]))
    in_sync = figures["in sync"]["per_check"]
    out_of_sync = figures["out of sync"]["per_check"]
    print(f"  {'per in-sync check, beyond its log text':<38}{in_sync:8.2f} KiB  "
          f"(target: at most {TARGET_IN_SYNC_KIB:.0f} KiB)")
    print(f"  {'per out-of-sync check, beyond its text':<38}{out_of_sync:8.2f} KiB  "
          f"(target: at most the in-sync figure, {in_sync:.2f} KiB, with its toast and "
          f"notification)")
    print_load()
