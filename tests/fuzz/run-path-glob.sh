#!/usr/bin/env bash
# Builds the path-glob fuzz target with clang and runs it for a bounded time.
#   tests/fuzz/run-path-glob.sh [seconds]   (default 20)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-20}"
build="${QUENBY_FUZZ_BUILD_DIR:-$root/build-fuzz}"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G "Unix Makefiles" \
  -DQUENBY_BUILD_FUZZERS=ON -DQUENBY_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_path_glob -j"$(nproc)"
corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT
printf '%s' '/data/**' > "$corpus/recursive"
printf '/data/*.cogs\0/data/show.cogs' > "$corpus/star"
printf '/a/[!b-d]?/**/x\0/a/e1/f/g/x' > "$corpus/class"
printf '[*][[]]\0*[]' > "$corpus/escapes"
"$build/fuzz/path_glob/fuzz_path_glob" -max_total_time="$seconds" -max_len=4096 \
  -timeout=10 -rss_limit_mb=1024 "$corpus"
