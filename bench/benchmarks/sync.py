"""Sync: syncs of a 1.1 MiB show file through the main screen against a show
server on 127.0.0.1:8000, against their parts alone and the same POST made by
curl."""
import json
import os
import statistics

from show_server import ShowServer

from .programs import curl_times, page_report, write_show_file

# The small bridge calls of one sync besides the large ones: the settings
# store (5), the path service (4), the backups folder (4) and the fetch (2).
SMALL_CALLS_PER_SYNC = 15


def measure(program, work, runs):
    """The page's figures for syncs and their parts, and curl's for the POST."""
    show = os.path.join(work, "sync-show.cogs")
    write_show_file(show, int(1.1 * 2**20))
    with open(show, encoding="utf-8") as f:
        answer = json.dumps({"data": json.load(f)}, ensure_ascii=False).encode()
    files = (show, os.path.join(work, "sync-write.cogs"), os.path.join(work, "sync-report.json"))
    with ShowServer() as server:
        server.answer("/gamecontrol/cogs/check", 200, {})
        server.answer("/gamecontrol/cogs/sync", 200, answer)
        reports = [page_report(program, "sync", files) for _ in range(runs)]
        curl = curl_times(20, "-X", "POST", "-H", "Content-Type: text/plain;charset=UTF-8",
                          "--data-binary", "@" + show, server.url + "/gamecontrol/cogs/sync")
    pooled = {key: [t for r in reports for t in r[key]] for key in reports[0] if key != "showLength"}
    pooled["curl"] = [t * 1e3 for t in curl]
    return pooled, os.path.getsize(show), len(answer)


def print_report(figures, show_size, answer_size):
    mean = {key: statistics.mean(times) for key, times in figures.items()}
    med = {key: statistics.median(times) for key, times in figures.items()}
    row = lambda label, key: print(f"  {label:<44}{mean[key]:8.1f} ms   (median {med[key]:.1f})")
    print(f"\nSync of a {show_size / 2**20:.2f} MiB show file through the main screen "
          f"(answer {answer_size / 2**20:.2f} MiB; {len(figures['syncs'])} syncs back to back, "
          f"{len(figures['loneSyncs'])} with no toast left)")
    row("sync, Confirm to the outcome line", "syncs")
    row("  one with no toast left of earlier ones", "loneSyncs")
    print("  its parts, each alone:")
    row("  read_file of the show file", "readFile")
    row("  write_file of the show file", "writeFile")
    row("  a small bridge call (store get)", "small")
    row("  POST through the fetch service, in all", "posts")
    row("    page: the body made well-formed text", "encode")
    row("    fetch, fetch_send, fetch_read_body", "service")
    row("    page: UTF-8 decoding of the answer", "decode")
    row("  JSON: parse the answer, stringify data", "json")
    row("  the same POST by curl", "curl")
    bridge = 2 * mean["readFile"] + 2 * mean["writeFile"] + SMALL_CALLS_PER_SYNC * mean["small"]
    print(f"  {'split: bridge (2 reads, 2 writes, small calls)':<44}{bridge:8.1f} ms")
    print(f"  {'       HTTP (the POST through the service)':<44}{mean['posts']:8.1f} ms")
    print(f"  {'       JSON':<44}{mean['json']:8.1f} ms")
    parts = 2 * mean["readFile"] + 2 * mean["writeFile"] + mean["posts"] + mean["json"]
    print(f"  {'its parts added up (2 reads, 2 writes, POST, JSON)':<44}{parts:8.1f} ms")
    print(f"  {'ratio sync / its parts':<44}{mean['syncs'] / parts:8.2f}     "
          "(target: at most 1.20)")
    print(f"  {'  with no toast left of earlier syncs':<44}{mean['loneSyncs'] / parts:8.2f}")
    baseline = mean["readFile"] + mean["writeFile"] + mean["curl"]
    print(f"  {'baseline: one read + one write + curl POST':<44}{baseline:8.1f} ms")
    print(f"  {'ratio sync / baseline':<44}{mean['syncs'] / baseline:8.2f}     "
          "(target: at most 1.50)")
