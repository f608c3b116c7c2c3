// How a request path on the application's own URI scheme becomes an asset.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets/embedded_asset_table.h"

namespace shell {

struct ResolvedAsset {
  std::string key;  // the key that answered
  std::vector<std::uint8_t> bytes;
  std::string content_type;
};

// The first key tried for a URL path: one trailing "/" dropped, percent-decoded
// (invalid UTF-8 replaced), the empty path meaning "index.html".
std::string asset_key_for_path(std::string_view url_path);

// Looks up the key for `url_path`, then key + ".html", then "/index.html".
std::optional<ResolvedAsset> resolve_asset(const EmbeddedAssetTable& table,
                                           std::string_view url_path);

std::string content_type_for(std::string_view key, std::span<const std::uint8_t> bytes);

// Decodes %XX escapes; byte sequences that are not UTF-8 become U+FFFD.
std::string percent_decode_lossy(std::string_view text);

}  // namespace shell
