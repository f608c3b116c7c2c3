"""Runs the benchmarks and prints their figures; run-benchmarks.sh starts it
inside a headless X server and a private D-Bus session.

    run_benchmarks.py BUILD_DIR [--rounds N] [--checks N]
                      [--only extraction|startup|bridge|sync|download|checks]

Each benchmark is a module of benchmarks/, which says what it measures and
against what; this driver runs them in turn, or the one that --only names.
"""
import argparse
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from benchmarks import assets, bridge, checks, download, extraction, startup, sync  # noqa: E402
from benchmarks.programs import Program, product_and_bare, write_bridge_files  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--bridge-runs", type=int, default=3)
    parser.add_argument("--extraction-rounds", type=int, default=15)
    parser.add_argument("--show-server-runs", type=int, default=2)
    parser.add_argument("--checks", type=int, default=2000,
                        help="background checks measured for each answer of the show server")
    parser.add_argument("--only",
                        choices=["extraction", "startup", "bridge", "sync", "download", "checks"],
                        help="run only this benchmark")
    options = parser.parse_args()
    bench = os.path.join(options.build_dir, "bench")

    if options.only in ("sync", "download"):
        return print_show_server(*measure_show_server(bench, options))
    if options.only == "startup":
        return startup.print_report(startup.measure_alone(bench, options.rounds), options.rounds)
    if options.only == "bridge":
        return bridge.print_report(*bridge.measure_alone(bench, options.bridge_runs))
    if options.only == "checks":
        return checks.print_report(checks.measure(options.build_dir, options.checks))

    extracted = extraction.measure(bench, options.extraction_rounds)
    if options.only == "extraction":
        return extraction.print_report(*extracted, options.extraction_rounds)

    with tempfile.TemporaryDirectory(prefix="quenby-bench-") as work:
        files = write_bridge_files(work)
        show = files[0]
        product, bare = product_and_bare(bench, work)
        asset_figures = assets.measure(bench)
        native = bridge.measure_native(bench, show)
        started = startup.measure([product, bare], options.rounds, files)
        bridged = {p.name: bridge.measure(p, files, options.bridge_runs) for p in (product, bare)}
        show_size = os.path.getsize(show)

    startup.print_report(started, options.rounds)
    assets.print_report(asset_figures)
    bridge.print_report(native, bridged, show_size)
    extraction.print_report(*extracted, options.extraction_rounds)
    print_show_server(*measure_show_server(bench, options))
    checks.print_report(checks.measure(options.build_dir, options.checks))


def measure_show_server(bench, options):
    """The sync and the download figures, or the one that --only names, from
    one program with a home of its own."""
    with tempfile.TemporaryDirectory(prefix="quenby-bench-") as work:
        program = Program("show-server", os.path.join(bench, "quenby_didorezur_measured"), work)
        runs = options.show_server_runs
        synced = sync.measure(program, work, runs) if options.only != "download" else None
        downloaded = download.measure(program, work, runs) if options.only != "sync" else None
    return synced, downloaded


def print_show_server(synced, downloaded):
    if synced:
        sync.print_report(*synced)
    if downloaded:
        download.print_report(downloaded)


if __name__ == "__main__":
    sys.exit(main())
