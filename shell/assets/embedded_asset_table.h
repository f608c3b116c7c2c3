// The page's files, compiled into the executable as Brotli streams.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets/perfect_hash.h"

namespace shell {

struct StoredAsset {
  std::string_view key;                  // absolute path, e.g. "/index.html"
  std::span<const std::uint8_t> stored;  // one complete Brotli stream
};

struct PageCspHashes {
  std::string_view key;  // path of an HTML page
  std::span<const std::string_view> hashes;
};

struct EmbeddedAssetData {
  PerfectHashMap<StoredAsset> assets;
  std::span<const std::string_view> global_csp_hashes;
  PerfectHashMap<PageCspHashes> page_csp_hashes;
};

// Refers to the constant tables in place; copying it copies three spans.
class EmbeddedAssetTable {
 public:
  explicit EmbeddedAssetTable(const EmbeddedAssetData& data) : data_(&data) {}

  void prepare() const {}
  // The decompressed asset, or nothing when the key is absent or its stream is corrupt.
  std::optional<std::vector<std::uint8_t>> look_up(std::string_view key) const;
  std::span<const StoredAsset> list() const { return data_->assets.entries; }
  std::vector<std::string> csp_hashes(std::string_view html_path) const;

 private:
  const EmbeddedAssetData* data_;
};

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);

namespace generated {
// Written by tools/embed_assets from the page build.
extern const EmbeddedAssetData kEmbeddedAssetData;
}  // namespace generated

}  // namespace shell
