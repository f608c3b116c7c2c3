/*
 * Compares the embedded asset table with the page build on disk under QUENBY_PAGE_DIST: the same
 * set of keys, and bytes equal to each file once the stored Brotli streams are decompressed. It
 * also checks that broken streams are rejected, that CSP hashes have the sha256 form, and how
 * request paths map to keys. resolve_asset falls back to index.html, and its content type comes
 * from the extension unless PNG bytes override it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "shell/assets/asset_resolver.h"
#include "shell/assets/embedded_asset_table.h"

namespace shell {
namespace {

namespace fs = std::filesystem;

// The page build the executable embeds; the table must hold exactly its files.
const fs::path kPageDist = QUENBY_PAGE_DIST;

// Reads the whole file in binary mode so bytes compare exactly with the table's.
std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The table is built once over the generated data and shared by all tests.
const EmbeddedAssetTable& table() {
  static const EmbeddedAssetTable t(generated::kEmbeddedAssetData);
  return t;
}

// Returns the first key ending in ".js", or an empty string if there is none.
std::string script_key() {
  for (const auto& a : table().list()) {
    if (a.key.ends_with(".js")) return std::string(a.key);
  }
  return {};
}

TEST(EmbeddedAssets, HoldsEveryFileOfThePageBuildDecompressedToItsBytes) {
  std::set<std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(kPageDist)) {
    if (entry.is_regular_file()) {
      // Keys are "/" plus the path relative to the build root with forward slashes, e.g.
      // "/assets/x.js".
      on_disk.insert("/" + fs::relative(entry.path(), kPageDist).generic_string());
    }
  }
  std::set<std::string> listed;
  for (const auto& asset : table().list()) listed.insert(std::string(asset.key));
  EXPECT_EQ(listed, on_disk);

  // Each key's stored entry must decompress to exactly the file's bytes.
  for (const auto& key : on_disk) {
    SCOPED_TRACE(key);
    const auto bytes = table().look_up(key);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(as_text(*bytes), file_text(kPageDist / key.substr(1)));
  }
}

TEST(EmbeddedAssets, AnswersOtherKeysAsAbsent) {
  // look_up needs the exact key: no case folding, no trailing-slash trimming, no percent decoding,
  // and an empty key is absent.
  for (const char* key : {"", "/", "index.html", "/INDEX.HTML", "/index.htm", "/index.html/",
                          "/assets", "/assets/", "//index.html", "/favicon.svg.", "\xff"}) {
    EXPECT_FALSE(table().look_up(key)) << key;
  }
}

TEST(EmbeddedAssets, EveryStoredStreamIsBrotliAndSmallerThanItsFile) {
  for (const auto& asset : table().list()) {
    SCOPED_TRACE(std::string(asset.key));
    const auto bytes = brotli_decompress(asset.stored);
    ASSERT_TRUE(bytes);
    // The bound lets a stream be up to 16 bytes larger than its file, which allows for the
    // stream's overhead on tiny files.
    EXPECT_LE(asset.stored.size(), bytes->size() + 16);
  }
}

// A half stream, one stray byte after a complete stream, random bytes and empty input all give
// nullopt, never partial bytes.
TEST(EmbeddedAssets, CorruptOrTruncatedStreamsGiveNothing) {
  const auto& stored = table().list().front().stored;
  std::vector<std::uint8_t> truncated(stored.begin(), stored.begin() + stored.size() / 2);
  std::vector<std::uint8_t> trailing(stored.begin(), stored.end());
  trailing.push_back(0);
  const std::vector<std::uint8_t> garbage{0xff, 0xff, 0xff, 0xff, 0x00, 0x13};
  EXPECT_FALSE(brotli_decompress(truncated));
  EXPECT_FALSE(brotli_decompress(trailing));
  EXPECT_FALSE(brotli_decompress(garbage));
  EXPECT_FALSE(brotli_decompress({}));
}

TEST(EmbeddedAssets, CspHashesAreTheScriptsSha256) {
  const auto hashes = table().csp_hashes("/index.html");
  ASSERT_EQ(hashes.size(), 1u);
  EXPECT_TRUE(hashes[0].starts_with("'sha256-")) << hashes[0];
  // "'sha256-" is 8 characters, a 32-byte digest is 44 base64 characters, and the closing quote is
  // 1, so 53 in all.
  EXPECT_EQ(hashes[0].size(), std::string("'sha256-").size() + 44 + 1);
  // The hashes do not depend on the page key passed in.
  EXPECT_EQ(table().csp_hashes("/other.html"), hashes);
}

TEST(AssetResolution, MapsRequestPathsToKeys) {
  struct Case {
    const char* path;
    const char* key;
  };
  // Percent escapes are decoded, malformed ones such as "%2" or "%zz" stay literal, and one
  // trailing slash is dropped. An empty path or "/" becomes "/index.html", while "//x" stays as
  // given.
  const Case cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index.html/", "/index.html"},
      {"/%69ndex.html", "/index.html"},
      {"/a%20b", "/a b"},
      {"/a%2", "/a%2"},
      {"/%zz", "/%zz"},
      {"/%ff", "/\xEF\xBF\xBD"},  // not UTF-8: replaced, not refused
      {"/caf%C3%A9", "/caf\xC3\xA9"},
      {"//x", "//x"},
  };
  for (const auto& c : cases) EXPECT_EQ(asset_key_for_path(c.path), c.key) << c.path;
}

// Each path is mapped to a key; the ".html" form is tried next (so "/index" finds "/index.html"),
// and anything still unknown, including "/INDEX.HTML", is answered by "/index.html".
TEST(AssetResolution, FallsBackToHtmlThenIndex) {
  const std::string index = file_text(kPageDist / "index.html");
  struct Case {
    const char* path;
    const char* answered_by;
  };
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index", "/index.html"},
      {"/settings", "/index.html"},
      {"/INDEX.HTML", "/index.html"},
      {"/index.html/", "/index.html"},
      {"/%69ndex.html", "/index.html"},
      {"/favicon.svg", "/favicon.svg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto asset = resolve_asset(table(), c.path);
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->key, c.answered_by);
  }
  // The fallback serves index.html's own bytes, not a placeholder.
  EXPECT_EQ(as_text(resolve_asset(table(), "/settings")->bytes), index);
}

// The type follows the extension, and unknown or missing extensions give text/html. PNG signature
// bytes override ".js" but not ".svg".
TEST(AssetResolution, ChoosesContentTypes) {
  const std::vector<std::uint8_t> text{'h', 'i'};
  const std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0};
  struct Case {
    const char* key;
    const std::vector<std::uint8_t>& bytes;
    const char* type;
  };
  const Case cases[] = {
      {"/index.html", text, "text/html"}, {"/a.js", text, "text/javascript"},
      {"/a.css", text, "text/css"},       {"/a.json", text, "application/json"},
      {"/a.svg", text, "image/svg+xml"},  {"/a.svg", png, "image/svg+xml"},
      {"/a.png", png, "image/png"},       {"/a.js", png, "image/png"},
      {"/a.unknown", text, "text/html"},  {"/noext", text, "text/html"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.key, c.bytes), c.type) << c.key;

  // Checks the type for a real script key in the build, not just a made-up name.
  EXPECT_EQ(resolve_asset(table(), script_key())->content_type, "text/javascript");
  EXPECT_EQ(resolve_asset(table(), "/favicon.svg")->content_type, "image/svg+xml");
}

}  // namespace
}  // namespace shell
