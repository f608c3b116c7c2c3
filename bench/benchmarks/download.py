"""Download: 10 MiB bodies through the fetch service into the page, against
curl and the web view's own fetch of the same URL."""
import json
import os
import statistics

from show_server import ShowServer

from .programs import curl_times, page_report

DOWNLOAD_SIZE = 10 * 1024 * 1024


def measure(program, work, runs):
    chunk = json.dumps([{"id": n, "name": f"Cue {n} \u2014 \u201cOuverture\u201d"}
                        for n in range(5000)], ensure_ascii=False).encode()
    text = (chunk * (DOWNLOAD_SIZE // len(chunk) + 1))[:DOWNLOAD_SIZE]
    # Cut at a character's end and padded, so that the body stays UTF-8 text.
    text = text.decode("utf-8", "ignore").encode().ljust(DOWNLOAD_SIZE, b" ")
    bodies = {"/download/text": text, "/download/binary": os.urandom(DOWNLOAD_SIZE)}
    files = (os.path.join(work, "unused.cogs"), os.path.join(work, "unused-small.cogs"),
             os.path.join(work, "download-report.json"))
    with ShowServer() as server:
        for path, body in bodies.items():
            server.answer(path, 200, body, headers={"Access-Control-Allow-Origin": "*"})
        reports = [page_report(program, "download", files) for _ in range(runs)]
        curl = {path: [t * 1e3 for t in curl_times(20, server.url + path)] for path in bodies}
    keys = ("service", "webView", "fetch", "fetchSend", "fetchReadBody")
    return {path: {**{key: [t for r in reports for t in r[path][key]] for key in keys},
                   "curl": curl[path]} for path in bodies}


def print_report(download):
    print(f"\nDownload of {DOWNLOAD_SIZE / 2**20:.0f} MiB into the page (mean, median)")
    for path, times in download.items():
        m = {key: statistics.mean(t) for key, t in times.items()}
        md = {key: statistics.median(t) for key, t in times.items()}
        kind = path.rsplit("/", 1)[1]
        for key, label in (("service", "through the fetch service"),
                           ("fetch", "  of which fetch"), ("fetchSend", "  of which fetch_send"),
                           ("fetchReadBody", "  of which fetch_read_body"),
                           ("webView", "the web view's own fetch"), ("curl", "curl")):
            print(f"  {kind + ': ' + label:<44}{m[key]:8.1f} ms   (median {md[key]:.1f})")
        print(f"  {kind + ': ratio service / curl':<44}{m['service'] / m['curl']:8.2f}     "
              "(target: at most 1.50)")
        print(f"  {kind + ': ratio service / web view':<44}{m['service'] / m['webView']:8.2f}"
              "     (target: at most 1.30)")
