/*
 * Decompresses embedded assets on demand and gathers the CSP hashes of a page. look_up finds an
 * asset's stored Brotli stream through the perfect-hash map and decodes the whole stream again on
 * every call; csp_hashes joins the global hashes with those of one page.
 */
#include "shell/assets/embedded_asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace shell {

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream) {
  constexpr std::size_t kBufferSize = 4096;
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> out;
  // Reserving the compressed size is only a starting guess; the vector grows as output comes.
  out.reserve(stream.size());
  std::array<std::uint8_t, kBufferSize> input{};
  std::array<std::uint8_t, kBufferSize> output{};
  std::size_t consumed = 0;
  std::size_t available_in = 0;
  const std::uint8_t* next_in = input.data();

  while (true) {
    // Input goes through a 4096-byte buffer, refilled only after the decoder has taken all of the
    // last chunk: a 10000-byte stream is fed as 4096, 4096 and 1808 bytes.
    if (available_in == 0 && consumed < stream.size()) {
      available_in = std::min(kBufferSize, stream.size() - consumed);
      std::copy_n(stream.data() + consumed, available_in, input.begin());
      consumed += available_in;
      next_in = input.data();
    }
    std::size_t available_out = output.size();
    std::uint8_t* next_out = output.data();
    const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    // The output of this round is kept before the result is looked at, so the last call's bytes
    // are not lost.
    out.insert(out.end(), output.data(), next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the table is not what the build wrote.
        if (available_in != 0 || consumed != stream.size()) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The loop goes round with an empty output buffer; input not yet taken stays counted in
        // available_in.
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // The decoder wants more but the whole stream has been fed to it.
        if (consumed == stream.size()) return std::nullopt;  // truncated stream
        break;
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::look_up(std::string_view key) const {
  const StoredAsset* asset = data_->assets.find(key);
  if (!asset) return std::nullopt;
  return brotli_decompress(asset->stored);
}

std::vector<std::string> EmbeddedAssetTable::csp_hashes(std::string_view html_path) const {
  // Global hashes come first, then the page's own.
  std::vector<std::string> hashes(data_->global_csp_hashes.begin(), data_->global_csp_hashes.end());
  if (const auto* page = data_->page_csp_hashes.find(html_path)) {
    hashes.insert(hashes.end(), page->hashes.begin(), page->hashes.end());
  }
  return hashes;
}

}  // namespace shell
