#!/usr/bin/env bash
# Runs each suite inside the headless session; results go to $1 as JUnit XML.
# A suite that fails does not stop the others; one that leaves no result file
# fails the run (tests/summarize.py).
set -uo pipefail
results=$(realpath "$1")
cd "$(dirname "$0")/.."

echo "== source checks"
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/checks --junitxml="$results/checks.xml"

echo "== unit tests"
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 120 \
  --output-junit "$results/unit.xml"

echo "== page tests"
(cd ui && npm test --silent -- --reporter=default --reporter=junit \
   --outputFile.junit="$results/page.xml")

echo "== end-to-end tests"
QUENBY_BUILD_DIR="$PWD/build" /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/e2e \
  --junitxml="$results/e2e.xml"

for fuzz in tests/fuzz/run-*.sh; do
  [ -f "$fuzz" ] || continue
  name=$(basename "$fuzz" .sh)
  echo "== fuzz: $name"
  if bash "$fuzz" 20 >"$results/$name.log" 2>&1; then status=0; else status=1; fi
  /usr/bin/python3 tests/summarize.py --record "$results/$name.xml" "$name" "$status" "$results/$name.log"
done
exit 0
