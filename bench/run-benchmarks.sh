#!/usr/bin/env bash
# Builds what is missing and runs the benchmarks headless (Xvfb and a private
# D-Bus session); prints a table of the figures. Run on demand; not part of CI.
#
#     bash bench/run-benchmarks.sh [--rounds N] [--checks N]
#         [--only extraction|startup|bridge|sync|download|checks]
set -euo pipefail
cd "$(dirname "$0")/.."

build=${QUENBY_BUILD_DIR:-build}
# The benchmark programs have an option of their own; the harness that the
# watch benchmark drives comes with the tests' option.
options=(-DQUENBY_BUILD_BENCHMARKS=ON -DQUENBY_BUILD_TESTS=ON)
[ -f "$build/CMakeCache.txt" ] || options+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
cmake -S . -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" --target asset_lookup_bench read_file_bench \
  extraction_bench quenby_didorezur_measured bare_webview quenby_didorezur_harness \
  verify_package download_package

xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
  /usr/bin/python3 bench/run_benchmarks.py "$build" "$@" 2> >(grep -v '^dbus-daemon' >&2)
# One benchmark alone (--only) leaves out the tables below.
case " $* " in *" --only "*) exit 0 ;; esac
# The show-file watch, through the harness and its real page.
xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
  /usr/bin/python3 bench/watch_benchmark.py "$build" 2> >(grep -v '^dbus-daemon' >&2)
# The updater's signature check and download, against minisign and curl.
/usr/bin/python3 bench/updater_bench.py "$build" "$@"
