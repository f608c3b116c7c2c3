"""Start-up: from the spawn of the process to the line that the measuring page
makes the program print, after one read_file answer; the product and the bare
window alternate, after one unmeasured start of each."""
import statistics
import tempfile

from .programs import print_load, product_and_bare, write_bridge_files


def measure(programs, rounds, files):
    times = {p.name: [] for p in programs}
    for p in programs:
        p.run("startup", *files)  # creates the data folders and caches an operator already has
    for i in range(rounds):
        for p in programs if i % 2 == 0 else reversed(programs):
            times[p.name].append(p.run("startup", *files))
    return times


def measure_alone(bench, rounds):
    with tempfile.TemporaryDirectory(prefix="quenby-bench-") as work:
        return measure(list(product_and_bare(bench, work)), rounds, write_bridge_files(work))


def print_report(startup, rounds):
    median = {name: statistics.median(t) * 1e3 for name, t in startup.items()}
    spread = {name: (min(t) * 1e3, max(t) * 1e3) for name, t in startup.items()}
    ratio = median["product"] / median["bare"]
    print(f"\nStart-up to the first bridge answer ({rounds} runs each, median, min-max)")
    for name in ("product", "bare"):
        print(f"  {name:<38}{median[name]:8.1f} ms   ({spread[name][0]:.1f}-{spread[name][1]:.1f})")
    print(f"  {'ratio product / bare':<38}{ratio:8.2f}     (target: at most 1.05)")
    print_load()
