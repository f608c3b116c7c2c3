"""What the benchmarks share: the measured programs, the files they read,
and the tools that time the yardsticks."""
import json
import os
import select
import signal
import subprocess
import time


def write_show_file(path, size):
    """A COGS show of about `size` bytes: pretty-printed JSON with escapes and non-ASCII names."""
    cues = []
    text = ""
    step = 500 if size > 64 * 1024 else 1  # a small file is a cue or two
    while len(text.encode()) < size:
        for n in range(len(cues), len(cues) + step):
            cues.append({"id": n, "name": f"Cue {n} \u2014 \u201cOuverture\u201d",
                         "actions": [{"type": "audio", "file": f"sounds/track-{n}.wav",
                                      "volume": 0.8, "fade": 1.5}],
                         "notes": "line one\nline two\t\"quoted\""})
        text = json.dumps({"name": "Benchmark show", "cues": cues}, indent=2, ensure_ascii=False)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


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


def product_and_bare(bench, work):
    return (Program("product", os.path.join(bench, "quenby_didorezur_measured"), work),
            Program("bare", os.path.join(bench, "bare_webview"), work))


def write_bridge_files(work):
    """The show file of 1 MiB, a small one, and where the measuring page reports."""
    show, small = os.path.join(work, "show.cogs"), os.path.join(work, "small.cogs")
    write_show_file(show, 1 << 20)
    write_show_file(small, 1)
    return show, small, os.path.join(work, "report.json")


def page_report(program, mode, files):
    """The report of one run of the measuring page in `mode`."""
    program.run(mode, *files, timeout=600)
    with open(files[2]) as f:
        report = json.load(f)
    if "error" in report:
        raise RuntimeError(f"{program.name} {mode}: {report['error']}")
    return report


def google_benchmark(executable, *args):
    """Median real time in microseconds of each benchmark, by name."""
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


def curl_times(runs, *args):
    """curl's own transfer times (seconds) of `runs` requests."""
    times = []
    for _ in range(runs):
        out = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{time_total}",
                              "-H", "Expect:", *args], check=True, capture_output=True, text=True)
        times.append(float(out.stdout))
    return times


def print_load():
    print(f"  (load average while measured: {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores)")
