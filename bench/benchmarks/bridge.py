"""Bridge: read_file of a 1 MiB show file, timed in the page, through the
product's bridge and through the bare window's message reply, against the
native command alone (read_file_bench)."""
import json
import os
import statistics
import tempfile

from .programs import google_benchmark, product_and_bare, write_bridge_files


def measure_native(bench, show):
    return google_benchmark(os.path.join(bench, "read_file_bench"), show)


def measure(program, files, runs):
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


def measure_alone(bench, runs):
    """read_file through the bridge against the bare reply and the native command."""
    with tempfile.TemporaryDirectory(prefix="quenby-bench-") as work:
        files = write_bridge_files(work)
        show = files[0]
        programs = product_and_bare(bench, work)
        native = measure_native(bench, show)
        for p in programs:
            p.run("startup", *files)
        bridge = {p.name: measure(p, files, runs) for p in programs}
        return native, bridge, os.path.getsize(show)


def print_report(native, bridge, show_size):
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
