// Serving the page: look-up plus Brotli decompression of its assets, and the
// request-path resolution that the asset scheme runs for every request.
#include <benchmark/benchmark.h>

#include <string>

#include "shell/assets/asset_resolver.h"
#include "shell/assets/embedded_asset_table.h"

namespace {

const shell::EmbeddedAssetTable& page_assets() {
  static const shell::EmbeddedAssetTable table(shell::generated::kEmbeddedAssetData);
  return table;
}

// The script's key carries the build's content hash, so it is found by its extension.
std::string page_script_key() {
  for (const auto& asset : page_assets().list()) {
    if (asset.key.ends_with(".js")) return std::string(asset.key);
  }
  return {};
}

void look_up(benchmark::State& state, const std::string& key) {
  const auto& table = page_assets();
  std::size_t stored = 0;
  for (const auto& asset : table.list()) {
    if (asset.key == key) stored = asset.stored.size();
  }
  if (stored == 0) return state.SkipWithError(("no asset " + key).c_str());
  std::size_t size = 0;
  for (auto _ : state) {
    auto bytes = table.look_up(key);
    size = bytes ? bytes->size() : 0;
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["stored_bytes"] = static_cast<double>(stored);
  state.counters["bytes"] = static_cast<double>(size);
}

void BM_LookUpScript(benchmark::State& state) {
  look_up(state, page_script_key());
}

void BM_LookUpIndexHtml(benchmark::State& state) {
  look_up(state, "/index.html");
}

// "/" names no asset itself: the resolution falls back to "/index.html".
void BM_ResolveRoot(benchmark::State& state) {
  for (auto _ : state) {
    auto asset = shell::resolve_asset(page_assets(), "/");
    benchmark::DoNotOptimize(asset);
  }
}

// A key that is absent costs one probe and no decompression.
void BM_LookUpAbsentKey(benchmark::State& state) {
  for (auto _ : state) {
    auto bytes = page_assets().look_up("/settings");
    benchmark::DoNotOptimize(bytes);
  }
}

}  // namespace

BENCHMARK(BM_LookUpScript)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookUpIndexHtml)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ResolveRoot)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookUpAbsentKey)->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
