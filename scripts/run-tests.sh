#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test headless: the unit
# tests, the page's tests, the end-to-end tests in a real window under Xvfb
# with a private D-Bus session, and the fuzz targets for a bounded time.
# Ends with one line "N passed, N failed" over all suites.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
# The benchmark programs are built too (not run), so that a change that
# breaks one fails here.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENBY_BUILD_TESTS=ON \
  -DQUENBY_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build -j"$(nproc)"

results=build/test-results
rm -rf "$results"
mkdir -p "$results"

set +e
xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- bash scripts/test-suites.sh "$results"
set -e

/usr/bin/python3 tests/summarize.py "$results"
