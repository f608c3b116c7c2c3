#!/usr/bin/env bash
# Fuzzes the update-manifest and signature readers for a bounded time.
#   tests/fuzz/run-update-manifest.sh [seconds]   (default 20)
source "$(dirname "$0")/fuzzer.sh"
build_fuzzer fuzz_update_manifest
printf '%s' '{"version":"0.2.0","pub_date":"2024-05-01T12:30:00.25+02:00","platforms":{"linux-x86_64":{"url":"https://h/p","signature":"s"}}}' >"$corpus/platforms"
printf '{"version":"0.2.0","url":"u","signature":"s","deep":%s%s}' "$(printf '[%.0s' $(seq 129))" "$(printf ']%.0s' $(seq 129))" >"$corpus/deep"
printf '%s' '{"version":"1.0.0-rc.1+b","notes":"n","url":"https://h/p","signature":"untrusted comment: x"}' >"$corpus/top-level"
printf 'untrusted comment: signature from minisign secret key\nRUQDkMAGQVhJtzY5rIXods6upuIQD/dy/l3zHtWAyTgz9aAInXxdcXn1ahfC8WixXwKb4/N9SvGr1Oa6z5OSEDlVlxetVa8FtgY=\ntrusted comment: timestamp:1\nuW+QE6oh4r9w/+O2nVoPA/KKl6/i8y3Cg/PspyYXjX6VtHaidg1Ptv2ttjrnFrJ2+GVfsywVmijKQYH+VHYdAg==\n' >"$corpus/signature"
run_fuzzer fuzz/update_manifest/fuzz_update_manifest "${1:-20}" 8192 -rss_limit_mb=1024
