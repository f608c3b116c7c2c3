"""Extraction: install_plugin's reading and writing of a plugin archive against
`bsdtar -xzf` of the same archive, each as a process of its own into an empty
folder, alternating; inside the process, the whole-archive check (with the
decompression) and the writing apart."""
import os
import random
import resource
import shutil
import statistics
import subprocess
import tempfile
import time

from .programs import print_load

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


def measure(bench, rounds):
    """The extraction's times and the archive's size."""
    with tempfile.TemporaryDirectory(prefix="quenby-bench-") as work:
        archive = os.path.join(work, PLUGIN + ".tar.gz")
        write_plugin_archive(archive, work)
        times = measure_extraction(os.path.join(bench, "extraction_bench"), archive, rounds, work)
        return times, os.path.getsize(archive)


def print_report(times, archive_size, rounds):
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
    print_load()
