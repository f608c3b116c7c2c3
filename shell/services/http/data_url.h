// A data: URL answered from its own content, without any connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/scope/url/url.h"

namespace shell::http {

struct DataUrlContent {
  std::string mime_type;
  std::vector<std::uint8_t> body;
};

// The Fetch standard's "data: URL processor"; nothing when the URL is not a
// well-formed data URL (no comma, or a Base64 body that does not decode).
std::optional<DataUrlContent> process_data_url(const url::Url& data_url);

}  // namespace shell::http
