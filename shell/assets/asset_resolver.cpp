/*
 * Turns a request path into an embedded-asset key, looks it up with fallbacks, and picks a content
 * type from the key's extension or the data's leading bytes. resolve_asset calls
 * asset_key_for_path first, then content_type_for on whichever candidate answered.
 */
#include "shell/assets/asset_resolver.h"

#include <array>

#include "shell/core/percent_encoding.h"
#include "shell/core/utf8.h"

namespace shell {
namespace {

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Where the leading bytes name a binary format, that format's type.
std::optional<std::string_view> sniff_magic(std::span<const std::uint8_t> bytes) {
  struct Magic {
    std::string_view prefix;
    std::string_view type;
  };
  static constexpr std::array<Magic, 9> kMagic{{
      {"\x89PNG\r\n\x1a\n", "image/png"},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"GIF8", "image/gif"},
      {std::string_view("\x00\x00\x01\x00", 4), "image/vnd.microsoft.icon"},
      {"wOFF", "font/woff"},
      {"wOF2", "font/woff2"},
      {"%PDF-", "application/pdf"},
      {std::string_view("\x00"
                        "asm",
                        4),
       "application/wasm"},
      {"\x1F\x8B", "application/gzip"},
  }};
  // The bytes are viewed as text so each signature is a plain prefix test; input shorter than a
  // prefix just fails to match.
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (const auto& m : kMagic) {
    if (head.starts_with(m.prefix)) return m.type;
  }
  // This signature is split around a four-byte gap, so it cannot sit in the prefix table; 12 bytes
  // are needed to cover both parts.
  if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") {
    return "image/webp";
  }
  return std::nullopt;
}

}  // namespace

std::string percent_decode_lossy(std::string_view text) {
  return utf8_lossy(percent_decode(text));
}

std::string asset_key_for_path(std::string_view url_path) {
  // Only one slash is dropped, before decoding: "/" becomes empty and then "/index.html", "/docs/"
  // becomes "/docs".
  if (url_path.ends_with('/')) url_path.remove_suffix(1);
  std::string path = percent_decode_lossy(url_path);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }
  return "/" + path;
}

std::optional<ResolvedAsset> resolve_asset(const EmbeddedAssetTable& table,
                                           std::string_view url_path) {
  const std::string key = asset_key_for_path(url_path);
  // For "/about" this tries "/about", "/about.html", then "/index.html", so an unknown path falls
  // back to the main page.
  for (std::string candidate : {key, key + ".html", std::string("/index.html")}) {
    if (auto bytes = table.look_up(candidate)) {
      // The type follows the candidate that answered, so "/about" served from "/about.html" is
      // text/html.
      auto type = content_type_for(candidate, *bytes);
      return ResolvedAsset{std::move(candidate), std::move(*bytes), std::move(type)};
    }
  }
  return std::nullopt;
}

std::string content_type_for(std::string_view key, std::span<const std::uint8_t> bytes) {
  // SVG is text with no signature, so its extension is checked first; a sniffed signature then
  // outranks the other extensions, and anything unknown is sent as text/html.
  if (ends_with(key, ".svg")) return "image/svg+xml";
  if (auto sniffed = sniff_magic(bytes)) return std::string(*sniffed);
  if (ends_with(key, ".html")) return "text/html";
  if (ends_with(key, ".js")) return "text/javascript";
  if (ends_with(key, ".css")) return "text/css";
  if (ends_with(key, ".json")) return "application/json";
  return "text/html";
}

}  // namespace shell
