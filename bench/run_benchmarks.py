"""Runs the benchmarks and prints their figures; run-benchmarks.sh starts it
inside a headless X server and a private D-Bus session.

    run_benchmarks.py BUILD_DIR [--rounds N] [--only extraction|startup|bridge|sync|download]

Start-up: from the spawn of the process to the line that the measuring page
makes the program print, after one read_file answer; the product and the bare
window alternate, after one unmeasured start of each. Bridge: read_file of a
1 MiB show file, timed in the page, against the native command alone.
Sync: syncs of a 1.1 MiB show file through the main screen against a show
server on 127.0.0.1:8000, against their parts alone and the same POST made by
curl. Download: 10 MiB bodies through the fetch service into the page, against
curl and the web view's own fetch of the same URL.
Extraction: install_plugin's reading and writing of a plugin archive against
`bsdtar -xzf` of the same archive, each as a process of its own into an empty
folder, alternating; inside the process, the whole-archive check (with the
decompression) and the writing apart.
"""
import argparse
import json
import os
import random
import resource
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from show_server import ShowServer  # noqa: E402

DOWNLOAD_SIZE = 10 * 1024 * 1024

def write_show_file(path, size):
    """A COGS show of about `size` bytes: pretty-printed JSON with escapes and non-ASCII names."""
    cues = []
    text = ""
    while len(text.encode()) < size:
        for n in range(len(cues), len(cues) + 500):
            cues.append({"id": n, "name": f"Cue {n} \u2014 \u201cOuverture\u201d",
                         "actions": [{"type": "audio", "file": f"sounds/track-{n}.wav",
                                      "volume": 0.8, "fade": 1.5}],
                         "notes": "line one\nline two\t\"quoted\""})
        text = json.dumps({"name": "Benchmark show", "cues": cues}, indent=2, ensure_ascii=False)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


PLUGIN = "com.zidivezuravered.cogs.plugin"


def write_plugin_archive(path, work):
    """A plugin of about 24 MiB: 1,600 files of text from 300 B to 64 KiB in 80
    folders, and four incompressible 2 MiB files; gzip-compressed by GNU tar."""
    rng = random.Random(7)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(2000)]
    text = b" ".join(rng.choice(words) for _ in range(40000))
    tree = os.path.join(work, "plugin-tree")
    for module in range(40):
        folder = os.path.join(tree, PLUGIN, f"module-{module:02}", "lib")
        os.makedirs(folder)
        for n in range(40):
            size = rng.choice([300, 2000, 8000, 30000, 65536])
            start = rng.randrange(len(text) - size)
            with open(os.path.join(folder, f"part-{n:02}.js"), "wb") as f:
                f.write(text[start:start + size])
    for n in range(4):
        with open(os.path.join(tree, PLUGIN, f"asset-{n}.bin"), "wb") as f:
            f.write(rng.randbytes(2 << 20))
    subprocess.run(["tar", "-czf", path, "-C", tree, PLUGIN], check=True)
    shutil.rmtree(tree)


def measure_extraction(executable, archive, rounds, work):
    """Seconds per extraction, of the clock and of the processor (user and
    system): install_plugin's as a process and inside it, and bsdtar's."""
    def ours(target):
        out = subprocess.run([executable, archive, target], check=True, capture_output=True,
                             text=True).stdout.split()
        times["ours_check"].append(float(out[2]))
        times["ours_write"].append(float(out[3]))
        return float(out[1])

    def bsdtar(target):
        subprocess.run(["bsdtar", "-xzf", archive, "-C", target], check=True)

    times = {"ours": [], "ours_inside": [], "ours_check": [], "ours_write": [], "bsdtar": [],
             "ours_cpu": [], "bsdtar_cpu": []}

    def cpu():
        usage = resource.getrusage(resource.RUSAGE_CHILDREN)
        return usage.ru_utime + usage.ru_stime

    def timed(name, run):
        target = tempfile.mkdtemp(dir=work)
        start, start_cpu = time.monotonic_ns(), cpu()
        inside = run(target)
        times[name].append((time.monotonic_ns() - start) / 1e9)
        times[name + "_cpu"].append(cpu() - start_cpu)
        if inside is not None:
            times["ours_inside"].append(inside)
        shutil.rmtree(target)

    runs = [("ours", ours), ("bsdtar", bsdtar)]
    for name, run in runs:  # warms the page cache and the executables
        timed(name, run)
    for name in times:
        times[name].clear()
    for i in range(rounds):
        for name, run in runs if i % 2 == 0 else reversed(runs):
            timed(name, run)
    return times


class Program:
    """One measured program, with a home folder of its own kept over its runs."""

    def __init__(self, name, executable, work):
        self.name = name
        self.executable = executable
        self.home = os.path.join(work, name)
        self.log = os.path.join(work, name + ".log")
        os.makedirs(self.home, exist_ok=True)

    def run(self, mode, show, small, report, timeout=60):
        """Seconds from spawn to the report line; the process group is ended afterwards."""
        env = dict(os.environ, HOME=self.home, XDG_DATA_HOME=os.path.join(self.home, "data"),
                   XDG_CACHE_HOME=os.path.join(self.home, "cache"),
                   XDG_CONFIG_HOME=os.path.join(self.home, "config"))
        if os.path.exists(report):
            os.remove(report)
        marker = f"Wrote file to {report}"
        with open(self.log, "a") as log:
            start = time.monotonic_ns()
            process = subprocess.Popen([self.executable, mode, show, small, report], env=env,
                                       stdout=subprocess.PIPE, stderr=log, text=True,
                                       start_new_session=True)
            try:
                elapsed = self._wait_for(process, marker, start, timeout)
            finally:
                os.killpg(process.pid, signal.SIGTERM)
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
        return elapsed

    def _wait_for(self, process, marker, start, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ready, _, _ = select.select([process.stdout], [], [], 0.5)
            if not ready:
                continue
            line = process.stdout.readline()
            if not line:
                break
            if line.rstrip("\n") == marker:
                return (time.monotonic_ns() - start) / 1e9
        raise RuntimeError(f"{self.name} did not report (see {self.log})")


def google_benchmark(executable, *args):
    """Mean real time in microseconds of each benchmark, by name."""
    out = subprocess.run([executable, *args, "--benchmark_format=json",
                          "--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true"],
                         check=True, capture_output=True, text=True).stdout
    figures = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
        figures[b["run_name"]] = b["real_time"] * scale
    return figures


def measure_startup(programs, rounds, files):
    times = {p.name: [] for p in programs}
    for p in programs:
        p.run("startup", *files)  # creates the data folders and caches an operator already has
    for i in range(rounds):
        for p in programs if i % 2 == 0 else reversed(programs):
            times[p.name].append(p.run("startup", *files))
    return times


def measure_bridge(program, files, runs):
    reports = []
    for _ in range(runs):
        program.run("bridge", *files)
        with open(files[2]) as f:
            report = json.load(f)
        if "error" in report:
            raise RuntimeError(f"{program.name}: {report['error']}")
        reports.append(report)
    pooled = lambda key: [t for r in reports for t in r[key]]
    per_call = lambda key: statistics.median(r[key + "Total"] / len(r[key]) for r in reports)
    return {"large_mean": per_call("large"), "large_median": statistics.median(pooled("large")),
            "small_mean": per_call("small"), "small_median": statistics.median(pooled("small")),
            "decoding_median": statistics.median(pooled("decoding"))}


def curl_times(runs, *args):
    """curl's own transfer times (seconds) of `runs` requests."""
    times = []
    for _ in range(runs):
        out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{time_total}",
                              "-H", "Expect:", *args], check=True, capture_output=True, text=True)
        times.append(float(out.stdout))
    return times


def page_report(program, mode, files):
    program.run(mode, *files, timeout=600)
    with open(files[2]) as f:
        report = json.load(f)
    if "error" in report:
        raise RuntimeError(f"{program.name} {mode}: {report['error']}")
    return report


def measure_sync(program, work, runs):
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


def measure_download(program, work, runs):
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--bridge-runs", type=int, default=3)
    parser.add_argument("--extraction-rounds", type=int, default=15)
    parser.add_argument("--show-server-runs", type=int, default=2)
    parser.add_argument("--only", choices=["extraction", "startup", "bridge", "sync", "download"],
                        help="run only this benchmark")
    options = parser.parse_args()
    bench = os.path.join(options.build_dir, "bench")

    if options.only in ("sync", "download"):
        return print_show_server_report(*measure_show_server(bench, options))
    if options.only == "startup":
        return print_startup(measure_startup_alone(bench, options.rounds), options.rounds)

    if options.only == "bridge":
        return print_bridge(*measure_bridge_only(bench, options))

    with tempfile.TemporaryDirectory(prefix="quenby-bench-") as work:
        archive = os.path.join(work, PLUGIN + ".tar.gz")
        write_plugin_archive(archive, work)
        extraction = measure_extraction(os.path.join(bench, "extraction_bench"), archive,
                                        options.extraction_rounds, work)
        archive_size = os.path.getsize(archive)
    if options.only == "extraction":
        return print_extraction(extraction, archive_size, options.extraction_rounds)

    with tempfile.TemporaryDirectory(prefix="quenby-bench-") as work:
        files = write_bridge_files(work)
        show = files[0]
        product, bare = product_and_bare(bench, work)

        assets = google_benchmark(os.path.join(bench, "asset_lookup_bench"))
        native = google_benchmark(os.path.join(bench, "read_file_bench"), show)
        startup = measure_startup([product, bare], options.rounds, files)
        bridge = {p.name: measure_bridge(p, files, options.bridge_runs) for p in (product, bare)}
        show_size = os.path.getsize(show)

    print_report(assets, native, startup, bridge, show_size, options.rounds)
    print_extraction(extraction, archive_size, options.extraction_rounds)
    print_show_server_report(*measure_show_server(bench, options))


def measure_bridge_only(bench, options):
    """read_file through the bridge against the bare reply and the native command."""
    with tempfile.TemporaryDirectory(prefix="quenby-bench-") as work:
        files = write_bridge_files(work)
        show = files[0]
        programs = product_and_bare(bench, work)
        native = google_benchmark(os.path.join(bench, "read_file_bench"), show)
        for p in programs:
            p.run("startup", *files)
        bridge = {p.name: measure_bridge(p, files, options.bridge_runs) for p in programs}
        return native, bridge, os.path.getsize(show)


def measure_show_server(bench, options):
    """The sync and the download figures, or the one that --only names."""
    with tempfile.TemporaryDirectory(prefix="quenby-bench-") as work:
        program = Program("show-server", os.path.join(bench, "quenby_didorezur_measured"), work)
        runs = options.show_server_runs
        sync = measure_sync(program, work, runs) if options.only != "download" else None
        download = measure_download(program, work, runs) if options.only != "sync" else None
    return sync, download


def print_extraction(times, archive_size, rounds):
    median = {name: statistics.median(t) * 1e3 for name, t in times.items()}
    print(f"\nPlugin archive extraction, {archive_size / 2**20:.1f} MiB gzip-compressed tar "
          f"({rounds} runs each, median)")
    print(f"  {'install_plugin extraction, process':<38}{median['ours']:8.1f} ms")
    print(f"  {'  of which inside the process':<38}{median['ours_inside']:8.1f} ms")
    print(f"  {'    the whole-archive check':<38}{median['ours_check']:8.1f} ms")
    print(f"  {'    the writing':<38}{median['ours_write']:8.1f} ms")
    print(f"  {'bsdtar -xzf, process':<38}{median['bsdtar']:8.1f} ms")
    print(f"  {'ratio install_plugin / bsdtar':<38}{median['ours'] / median['bsdtar']:8.2f}"
          "     (target: at most 1.20)")
    print(f"  {'processor time, install_plugin':<38}{median['ours_cpu']:8.1f} ms")
    print(f"  {'processor time, bsdtar':<38}{median['bsdtar_cpu']:8.1f} ms")
    print(f"  {'ratio of processor times':<38}{median['ours_cpu'] / median['bsdtar_cpu']:8.2f}")
    print(f"  (load average while measured: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores)")


def measure_startup_alone(bench, rounds):
    with tempfile.TemporaryDirectory(prefix="quenby-bench-") as work:
        return measure_startup(list(product_and_bare(bench, work)), rounds,
                               write_bridge_files(work))


def write_bridge_files(work):
    """The show file of 1 MiB, a small one, and where the measuring page reports."""
    show, small = os.path.join(work, "show.cogs"), os.path.join(work, "small.cogs")
    write_show_file(show, 1 << 20)
    write_show_file(small, 1)
    return show, small, os.path.join(work, "report.json")


def product_and_bare(bench, work):
    return (Program("product", os.path.join(bench, "quenby_didorezur_measured"), work),
            Program("bare", os.path.join(bench, "bare_webview"), work))


def print_startup(startup, rounds):
    median = {name: statistics.median(t) * 1e3 for name, t in startup.items()}
    spread = {name: (min(t) * 1e3, max(t) * 1e3) for name, t in startup.items()}
    ratio = median["product"] / median["bare"]
    print(f"\nStart-up to the first bridge answer ({rounds} runs each, median, min-max)")
    for name in ("product", "bare"):
        print(f"  {name:<38}{median[name]:8.1f} ms   ({spread[name][0]:.1f}-{spread[name][1]:.1f})")
    print(f"  {'ratio product / bare':<38}{ratio:8.2f}     (target: at most 1.05)")
    print(f"  (load average while measured: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores)")


def print_report(assets, native, startup, bridge, show_size, rounds):
    print_startup(startup, rounds)

    print("\nAsset look-up with Brotli decompression (median of 5 repetitions)")
    for name, label in (("BM_LookUpScript", "page script"), ("BM_LookUpIndexHtml", "index.html"),
                        ("BM_ResolveRoot", 'resolve_asset("/")'),
                        ("BM_LookUpAbsentKey", "absent key")):
        print(f"  {label:<38}{assets[name]:8.2f} us")
    print_bridge(native, bridge, show_size)


def print_bridge(native, bridge, show_size):
    io = native["BM_ReadFileCommand"] / 1e3
    product, bare = bridge["product"], bridge["bare"]
    print(f"\nread_file of a {show_size / 2**20:.2f} MiB show file "
          "(page timer resolution 1 ms; means from the batch totals)")
    print(f"  {'native read_file command (file I/O)':<38}{io:8.2f} ms")
    print(f"  {'native dispatch incl. answer encoding':<38}"
          f"{native['BM_DispatchReadFile'] / 1e3:8.2f} ms")
    print(f"  {'  of which answer encoding':<38}{native['BM_EncodeAnswer'] / 1e3:8.2f} ms")
    print(f"  {'page: product bridge, per call':<38}{product['large_mean']:8.2f} ms   "
          f"(median {product['large_median']:.0f})")
    print(f"  {'page: bare message reply, per call':<38}{bare['large_mean']:8.2f} ms   "
          f"(median {bare['large_median']:.0f})")
    print(f"  {'page: JSON.parse of the answer':<38}{product['decoding_median']:8.2f} ms")
    overhead = product["large_mean"] - io
    print(f"  {'bridge overhead beyond the file I/O':<38}{overhead:8.2f} ms   (target: under 1)")
    print(f"  {'  of which beyond the bare reply':<38}{product['large_mean'] - bare['large_mean']:8.2f} ms")
    print(f"  {'ratio product / bare reply':<38}{product['large_mean'] / bare['large_mean']:8.2f}"
          "     (target: at most 1.10)")
    print(f"  {'small file (300 B), product, per call':<38}{product['small_mean']:8.3f} ms")
    print(f"  {'small file (300 B), bare, per call':<38}{bare['small_mean']:8.3f} ms")


# The small bridge calls of one sync besides the large ones: the settings
# store (5), the path service (4), the backups folder (4) and the fetch (2).
SMALL_CALLS_PER_SYNC = 15


def print_show_server_report(sync, download):
    if sync:
        print_sync_report(*sync)
    if download:
        print_download_report(download)


def print_sync_report(figures, show_size, answer_size):
    mean = {key: statistics.mean(times) for key, times in figures.items()}
    med = {key: statistics.median(times) for key, times in figures.items()}
    row = lambda label, key: print(f"  {label:<44}{mean[key]:8.1f} ms   (median {med[key]:.1f})")
    print(f"\nSync of a {show_size / 2**20:.2f} MiB show file through the main screen "
          f"(answer {answer_size / 2**20:.2f} MiB; {len(figures['syncs'])} syncs)")
    row("sync, Confirm to the outcome line", "syncs")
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
    baseline = mean["readFile"] + mean["writeFile"] + mean["curl"]
    print(f"  {'baseline: one read + one write + curl POST':<44}{baseline:8.1f} ms")
    print(f"  {'ratio sync / baseline':<44}{mean['syncs'] / baseline:8.2f}     "
          "(target: at most 1.50)")


def print_download_report(download):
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


if __name__ == "__main__":
    sys.exit(main())
