#!/usr/bin/env bash
# Builds the URL-pattern fuzzer with clang and runs it for a bounded time
# (seconds, default 20) from its seed corpus. Exits non-zero on any crash,
# leak, sanitizer report or timeout.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-20}"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DQUENBY_BUILD_FUZZERS=ON -DQUENBY_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target url_pattern_fuzzer -j"$(nproc)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$root"/fuzz/url_pattern/corpus/* "$work"/
cd "$work"
"$build/fuzz/url_pattern/url_pattern_fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
  -rss_limit_mb=2048 -print_final_stats=1 "$work"
