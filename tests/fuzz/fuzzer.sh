# Sourced by the run-*.sh scripts. Builds one fuzz target with clang and runs
# it for a bounded time on the seeds its script puts into "$corpus" (a
# temporary folder). Any crash, leak, sanitizer report or timeout ends the
# run with a non-zero status.
#
#   build_fuzzer TARGET
#   run_fuzzer PROGRAM SECONDS MAX_LEN [libFuzzer options ...]   PROGRAM below the build folder
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${QUENBY_FUZZ_BUILD_DIR:-$root/build-fuzz}"
corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT

build_fuzzer() {
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G "Unix Makefiles" \
    -DQUENBY_BUILD_FUZZERS=ON -DQUENBY_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" --target "$1" -j"$(nproc)"
}

run_fuzzer() {
  local program="$1" seconds="$2" max_len="$3"
  shift 3
  # A crashing input is kept in the build folder.
  "$build/$program" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
    -artifact_prefix="$build/" "$@" "$corpus"
}
