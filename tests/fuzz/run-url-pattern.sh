#!/usr/bin/env bash
# Fuzzes the URL-pattern parser and matcher for a bounded time, from its seed corpus.
#   tests/fuzz/run-url-pattern.sh [seconds]   (default 20)
source "$(dirname "$0")/fuzzer.sh"
build_fuzzer url_pattern_fuzzer
cp "$root"/fuzz/url_pattern/corpus/* "$corpus"/
run_fuzzer fuzz/url_pattern/url_pattern_fuzzer "${1:-20}" 4096 -rss_limit_mb=2048 -print_final_stats=1
