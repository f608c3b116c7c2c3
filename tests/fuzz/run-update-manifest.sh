#!/usr/bin/env bash
# Builds the update-manifest fuzz target with clang and runs it for a bounded time.
#   tests/fuzz/run-update-manifest.sh [seconds]   (default 20)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-20}"
build="${QUENBY_FUZZ_BUILD_DIR:-$root/build-fuzz}"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G "Unix Makefiles" \
  -DQUENBY_BUILD_FUZZERS=ON -DQUENBY_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_update_manifest -j"$(nproc)"
corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT
printf '%s' '{"version":"0.2.0","pub_date":"2024-05-01T12:30:00.25+02:00","platforms":{"linux-x86_64":{"url":"https://h/p","signature":"s"}}}' >"$corpus/platforms"
printf '%s' '{"version":"1.0.0-rc.1+b","notes":"n","url":"https://h/p","signature":"untrusted comment: x"}' >"$corpus/top-level"
printf 'untrusted comment: signature from minisign secret key\nRUQDkMAGQVhJtzY5rIXods6upuIQD/dy/l3zHtWAyTgz9aAInXxdcXn1ahfC8WixXwKb4/N9SvGr1Oa6z5OSEDlVlxetVa8FtgY=\ntrusted comment: timestamp:1\nuW+QE6oh4r9w/+O2nVoPA/KKl6/i8y3Cg/PspyYXjX6VtHaidg1Ptv2ttjrnFrJ2+GVfsywVmijKQYH+VHYdAg==\n' >"$corpus/signature"
"$build/fuzz/update_manifest/fuzz_update_manifest" -max_total_time="$seconds" -max_len=8192 \
  -timeout=10 -rss_limit_mb=1024 "$corpus"
