#!/usr/bin/env bash
# Fuzzes the path glob for a bounded time.
#   tests/fuzz/run-path-glob.sh [seconds]   (default 20)
source "$(dirname "$0")/fuzzer.sh"
build_fuzzer fuzz_path_glob
printf '%s' '/data/**' > "$corpus/recursive"
printf '/data/*.cogs\0/data/show.cogs' > "$corpus/star"
printf '/a/[!b-d]?/**/x\0/a/e1/f/g/x' > "$corpus/class"
printf '[*][[]]\0*[]' > "$corpus/escapes"
run_fuzzer fuzz/path_glob/fuzz_path_glob "${1:-20}" 4096 -rss_limit_mb=1024
