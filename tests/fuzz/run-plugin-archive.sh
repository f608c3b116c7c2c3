#!/usr/bin/env bash
# Fuzzes the plugin archive's check and reader for a bounded time, from the
# archives that the tests make (each as it is downloaded, and its tar alone).
#   tests/fuzz/run-plugin-archive.sh [seconds]   (default 20)
source "$(dirname "$0")/fuzzer.sh"
build_fuzzer fuzz_plugin_archive
made="$(mktemp -d)"
trap 'rm -rf "$corpus" "$made"' EXIT
for recipe in posix bsdtar-pax sparse-gnu pax-path dotdot symlink-escape symlink-absolute \
  symlink-inside links-inside link-up-later link-through-link hardlink-to-link \
  hardlink-to-nothing hardlink-out setuid fifo two-members truncated gzip-html; do
  bash "$root/tests/support/make-plugin-archive.sh" "$recipe" "$made/$recipe.tgz" /outside
  # The first byte says what follows: 0 a download, 1 a tar to be compressed.
  { printf '\0'; cat "$made/$recipe.tgz"; } >"$corpus/$recipe"
  if gzip -dc "$made/$recipe.tgz" >"$made/$recipe.tar" 2>/dev/null; then
    { printf '\1'; cat "$made/$recipe.tar"; } >"$corpus/$recipe.tar"
  fi
done
run_fuzzer fuzz/plugin_archive/fuzz_plugin_archive "${1:-20}" 131072 -rss_limit_mb=2048
